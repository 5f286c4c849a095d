#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# collate, end to end: each row runs it on the image and checks its exit status and output.
# usage: collate_test.sh COLLATE IMAGE ARCHITECTURE VERSION [COLLATION2_IMAGE]
#   COLLATE is bin/collate or bin/collate-x64, IMAGE the driver image (any architecture:
#   collate hands it to its sibling), ARCHITECTURE the name collate gives the image's, VERSION
#   the project's, COLLATION2_IMAGE an image that also publishes the Unicode Collation 2 record.
# The rows hold UEFI paths and escapes: a backslash in single quotes is meant literally.
# shellcheck disable=SC1003
set -uo pipefail
collate=$1 image=$2 arch=$3 version=$4 image2=${5:-}
failed=0 passed=0
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
missing=$dir/missing/English.efi

fail() {
  failed=$((failed + 1))
  printf 'FAILED: %s\n' "$1" >&2
  shift
  printf '  %s\n' "$@" >&2
}

# Runs collate with the arguments given, standard input from $in (default: none), and sets
# rc, out (standard output, NUL bytes shown as @) and err.
run() {
  "$collate" "$@" <"${in:-/dev/null}" >"$dir/out" 2>"$dir/err"
  rc=$?
  out=$(tr '\0' '@' <"$dir/out")
  err=$(<"$dir/err")
}

# raw EXIT STDOUT STDERR_REGEX ARG...: the exit status, standard output exactly, and standard
# error matching the regex (an empty regex: standard error must be empty).
raw() {
  local want_rc=$1 want_out=$2 want_err=$3
  shift 3
  run "$@"
  if [ "$rc" -eq "$want_rc" ] && [ "$out" == "$want_out" ] &&
    if [ -z "$want_err" ]; then [ -z "$err" ]; else LC_ALL=C grep -qE -- "$want_err" <<<"$err"; fi; then
    passed=$((passed + 1))
  else
    fail "collate $*" "exit $rc, wanted $want_rc" "stdout: $out" "wanted: $want_out" \
      "stderr: $err" "wanted: ${want_err:-(nothing)}"
  fi
}

# t EXIT STDOUT STDERR_REGEX ARG...: raw, on the image under test.
t() {
  local want_rc=$1 want_out=$2 want_err=$3
  shift 3
  raw "$want_rc" "$want_out" "$want_err" --image "$image" "$@"
}

# has EXIT REGEX ARG...: the exit status, and standard output and error together matching.
has() {
  local want_rc=$1 want=$2
  shift 2
  run "$@"
  if [ "$rc" -eq "$want_rc" ] && LC_ALL=C grep -qE -- "$want" <<<"$out"$'\n'"$err"; then
    passed=$((passed + 1))
  else
    fail "collate $*" "exit $rc, wanted $want_rc" "output: $out" "$err" "wanted: $want"
  fi
}

# bad STDERR_REGEX ARG...: a usage error (exit 2, nothing on standard output), found before
# any image is read: the image named does not exist, so reading it would give exit 3.
bad() {
  local want=$1
  shift
  raw 2 '' "$want" --image "$missing" "$@"
}

# Input files.
printf 'Readme.TXT\nnotes.md\n\\EFI\\Boot\\bootx64.efi\nreadme.txt\nZeta\nalpha\n' >"$dir/names"
printf 'readme.txt\nb\nReadme.TXT\nB' >"$dir/ties"  # no newline at the end
printf 'good.txt\n\377.txt\nsmile\360\237\230\200.txt\nlast.TXT\n' >"$dir/bad"
printf 'a.txt\000b.txt\nc.TXT\n' >"$dir/nul"
printf 'b\nx.txt\000A.TXT\000a.txt\000' >"$dir/z"
printf 'q.TXT\000p.txt' >"$dir/z-open"  # no NUL at the end

echo '## exit statuses'
t 0 TRUE '' match Readme.TXT '*.txt'
t 1 FALSE '' match README '*.*'
t 0 0 '' compare abc ABC
t 0 67 '' compare abc ab
t 0 0 '' compare --equal abc ABC
t 1 67 '' compare --equal abc ab
t 1 -121 '' compare 'ÿ' 'Ÿ' --equal
t 0 65535 '' -e compare '\uFFFF' ''
raw 3 '' 'cannot open' --image "$missing" match a a
printf 'not an image' >"$dir/not-pe"
raw 3 '' "$dir/not-pe" --image "$dir/not-pe" match a a
raw 3 '' "$dir" --image "$dir" match a a
raw 3 '' /dev/null --image /dev/null match a a
truncate -s 1G "$dir/huge.efi"  # sparse: refused by its size, before it is read
raw 3 '' "$dir/huge.efi" --image "$dir/huge.efi" match a a
rm -f "$dir/huge.efi"

echo '## options before and after the command, and --'
t 0 TRUE "^collate: loaded the $arch image $image\$" --verbose match a A
t 0 TRUE "^collate: loaded the $arch image $image\$" match a A --verbose
t 0 TRUE "^collate: loaded the $arch image $image\$" match --verbose a A
raw 0 TRUE '' match a A --image "$image"
raw 0 TRUE '' match --image="$image" a A
t 0 TRUE '' match -- -a -A
t 1 FALSE '' -- match -a -b
t 0 '-ABC' '' upper -- -abc
t 0 '--X' '' upper -- --x
t 0 '0' '' compare --equal -- --equal --EQUAL
t 0 "collate $version" '' --version
t 0 "collate $version" '' match a a --version
has 0 '^usage: collate' --help
has 0 'exit status: 0 true' upper x -h
has 0 'skipped, as grep' --help

# The help fits 80 columns and ends with examples; help and version check their writes.
run --help
if [ "$(awk 'length($0) > 80' <<<"$out")" = '' ] && grep -q '^examples:$' <<<"$out" &&
  [ "$(tail -n 1 <<<"$out" | cut -c1-10)" = '  collate ' ]; then
  passed=$((passed + 1))
else
  fail 'collate --help: lines wider than 80 columns, or no examples at its end'
fi
for option in --help --version; do
  "$collate" $option >/dev/full 2>"$dir/err"
  rc=$?
  if [ "$rc" -eq 2 ] && grep -q 'standard output: No space left' "$dir/err"; then
    passed=$((passed + 1))
  else
    fail "collate $option >/dev/full" "exit $rc, wanted 2" "stderr: $(<"$dir/err")"
  fi
done
# Messages show control bytes escaped, as the loader does.
bad "unknown command 'a\\\\x1B\]0;x\\\\x07'" $'a\e]0;x\a'
bad "unknown option --x\\\\x1B" $'--x\e'

echo '## escapes: off unless asked for'
t 0 TRUE '' match '\EFI\ubuntu\grubx64.efi' '*.EFI'
t 0 '\EFI\BOOT' '' upper '\EFI\Boot'
t 1 FALSE '' match A '\u0041'
t 0 '\U0041' '' upper '\u0041'
t 0 TRUE '' -e match A '\u0041'
t 0 TRUE '' --escapes match '\u03B3' '[\u03b1-\u03c9]'
t 0 TRUE '' match 'γ' '[α-ω]'
t 0 'É\B' '' -e upper '\u00e9\\b'
t 0 '\\EFI\\BOOT' '' --escape-output upper '\EFI\Boot'
t 0 'a\u0001\\' '' -e --escape-output lower '\u0041\u0001\\'
t 0 $'a\001' '' -e lower '\u0041\u0001'
t 0 '\uD800\uFFFF\uFDD0\u009F' '' -e --escape-output lower '\uD800\uFFFF\uFDD0\u009F'
t 0 '�' '' -e upper '\uD800'
t 0 '😀' '' -e upper '\uD83D\uDE00'
t 0 'ABCÉÿα' '' upper 'abcéÿα'
t 0 '×þ' '' lower '×Þ'

echo '## the FAT name commands'
t 0 $'bytes: 52 45 41 44 4D 45 54 58\nlossy: FALSE' '' str-to-fat 8 readme.txt
t 0 $'bytes: 4D 59 46 49 4C 45 54 58 54\nlossy: FALSE' '' str-to-fat 11 'My File.Txt'
t 0 $'bytes: 41 5F\nlossy: TRUE' '' str-to-fat 3 'a+'
t 0 $'bytes: (none)\nlossy: FALSE' '' str-to-fat 0 abc
t 0 $'bytes: 5C 45 46 49\nlossy: FALSE' '' str-to-fat 4 '\efi'
t 0 $'bytes: 41\nlossy: FALSE' '' str-to-fat 007 a
t 0 'README  ' '' fat-to-str 52 45 41 44 4D 45 20 20
t 0 'README' '' fat-to-str '52 45 41' '44 4D 45'
t 0 'AB' '' fat-to-str 41 42 00 43 44
t 0 'éÉ' '' fat-to-str e9 C9
t 0 '\u0001\\' '' --escape-output fat-to-str '01 5C'

echo '## usage errors, each found before the image is read'
bad 'no command given'
bad "unknown command 'frobnicate'" frobnicate
bad 'match takes STRING PATTERN, not 1 argument' match onlyone
bad 'compare takes STR1 STR2, not 3 arguments' compare a b c
bad 'upper takes STRING, not 0 arguments' upper
bad 'start takes no arguments, not 1 argument' start x
bad 'filter takes PATTERN' filter
bad 'fat-to-str takes at least one BYTE' fat-to-str
bad 'unknown option -1' str-to-fat -1 abc
bad "size '-1' must be a whole number" str-to-fat -- -1 abc
bad "size '\+5'" str-to-fat +5 a
bad "size ' 5'" str-to-fat ' 5' a
bad "size '5 '" str-to-fat '5 ' a
bad "size ''" str-to-fat '' a
bad "size '65537'" str-to-fat 65537 a
bad "size '0x10'" str-to-fat 0x10 a
bad "size '184467440737095516160'" str-to-fat 184467440737095516160 a
bad "byte argument '5 2'" fat-to-str '5 2'
bad "byte argument '5245'" fat-to-str 5245
bad "byte argument ' 52'" fat-to-str ' 52'
bad "byte argument '52 '" fat-to-str '52 '
bad "byte argument '52  45'" fat-to-str '52  45'
bad "byte argument '4G'" fat-to-str 41 4G
bad "byte argument ''" fat-to-str ''
bad "byte argument '\+1'" fat-to-str +1
bad 'STRING .*above U\+FFFF' match '😀' x
bad 'PATTERN .*invalid UTF-8' match x $'\xff'
bad 'invalid UTF-8' upper $'\xc0\xaf'
bad 'invalid UTF-8' upper $'\xed\xa0\x80'
bad 'invalid UTF-8' upper $'a\xe2\x82'
bad 'PATTERN .*invalid UTF-8' filter $'\xff' "$dir/names"
bad 'four hex digits' -e match '\u12' x
bad 'four hex digits' -e match '\u12G4' x
bad 'would end the string' -e upper '\u0000'
bad 'a backslash must start' -e upper '\q'
bad 'a backslash must start' -e upper 'x\'
bad '--image needs a path, not an empty string' --image= match a a
bad '--image needs a path, not an empty string' --image '' match a a
bad '--image needs a value' match a a --image
bad "--language 'fr': eng or en" --language fr match a a
bad "--language needs a value" match a a --language
bad 'unknown option --frobnicate' --frobnicate match a a
bad '--quiet applies to filter, not to match' match -q a a
bad 'unknown option -x' match -vx a a
bad 'unknown option -a' match -a -A
bad '--equal applies to compare, not to match' match a a --equal
bad '--null applies to filter and sort' upper a -z
bad '--strict applies to filter and sort' compare a b --strict
bad '--escapes applies to .* not to sort' sort -e
bad '--escape-output applies to .* not to match' match a a --escape-output

echo '## filter and sort'
n=$dir/names
t 0 $'Readme.TXT\nreadme.txt' '' filter '*.txt' "$n"
t 1 '' '' filter '*.zip' "$n"
t 0 '\EFI\Boot\bootx64.efi' '' filter '\EFI\*\*.EFI' "$n"
t 0 'alpha' '' -e filter '\u0041*' "$n"
in=$n t 0 $'Readme.TXT\nreadme.txt' '' filter '*.txt'
in=$n t 0 $'Readme.TXT\nreadme.txt\nReadme.TXT\nreadme.txt' '' filter '*.txt' - "$n"
t 0 $'readme.txt\nReadme.TXT' '' filter 'readme.txt' "$dir/ties"
t 2 $'readme.txt\nReadme.TXT' "$dir/missing-input: No such file" filter 'readme*' "$dir/missing-input" \
  "$dir/ties"
t 2 '' "$dir/missing-input" filter x "$dir/missing-input"
t 0 $'alpha\nnotes.md\nReadme.TXT\nreadme.txt\nZeta\n\\EFI\\Boot\\bootx64.efi' '' sort "$n"
t 0 $'b\nB\nreadme.txt\nReadme.TXT' '' sort "$dir/ties"
in=$dir/ties t 0 $'b\nB\nb\nB\nreadme.txt\nReadme.TXT\nreadme.txt\nReadme.TXT' '' sort - \
  "$dir/ties"
t 0 '' '' sort /dev/null
# Enough ties that an unstable sort would show: all equal without regard to case.
for i in $(seq 40); do case $((i % 4)) in 0) echo ab ;; 1) echo AB ;; 2) echo Ab ;; 3) echo aB ;; esac; done >"$dir/many"
t 0 "$(cat "$dir/many")"$'\nzz' '' sort <(echo zz; cat "$dir/many")
t 2 '' "$dir/missing-input" sort "$dir/ties" "$dir/missing-input"

# Output that cannot be written fails the run.
for command in "match a a" "sort $n" "filter * $n" start; do
  read -ra args <<<"$command"
  "$collate" --image "$image" "${args[@]}" >/dev/full 2>"$dir/err"
  rc=$?
  if [ "$rc" -eq 2 ] && grep -q 'standard output: No space left' "$dir/err"; then
    passed=$((passed + 1))
  else
    fail "collate $command >/dev/full" "exit $rc, wanted 2" "stderr: $(<"$dir/err")"
  fi
done

echo '## grep and sort conventions'
t 0 $'notes.md\n\\EFI\\Boot\\bootx64.efi\nZeta\nalpha' '' filter -v '*.txt' "$n"
t 1 '' '' filter -v '*' "$n"
t 0 2 '' filter -c '*.txt' "$n"
t 0 4 '' filter -vc '*.txt' "$n"
t 1 0 '' filter --count '*.zip' "$n"
in=$n t 0 4 '' filter -c '*.txt' - "$n"
t 0 '' '' filter -q '*.txt' "$n"
t 1 '' '' filter --quiet '*.zip' "$n"
t 2 0 "$dir/missing-input" filter -c x "$dir/missing-input"
t 0 $'b\nreadme.txt' '' sort -u "$dir/ties"
t 0 $'readme.txt\nReadme.TXT\nb\nB' '' sort -r "$dir/ties"
t 0 $'readme.txt\nb' '' sort --reverse --unique "$dir/ties"
t 0 $'alpha\nZeta' '' sort -u <(printf 'Zeta\nalpha\nZETA\nALPHA\nzeta\n')
in=$n t 0 "$(sort -f -s "$n" | LC_ALL=C sort -f -s -r)" '' sort -r
bad '--invert-match applies to filter, not to sort' sort -v
bad '--count applies to filter, not to compare' compare -c a b
bad '--unique applies to sort, not to filter' filter -u x
bad '--reverse applies to sort, not to filter' filter x -r
bad '--line-buffered applies to filter, not to sort' sort --line-buffered
bad 'unknown option --verbose=1' --verbose=1 match a a

echo '## filter streams'
# Input without end: -q answers at the first line selected, and filter prints as it reads.
# shellcheck disable=SC2016 # the inner shell expands its arguments
if timeout 10 bash -c '"$1" --image "$2" filter -q y < <(yes)' _ "$collate" "$image"; then
  passed=$((passed + 1))
else
  fail "yes | collate filter -q y: exit $?, wanted 0 at once"
fi
# shellcheck disable=SC2016
first=$(timeout 10 bash -c 'yes | "$1" --image "$2" filter y | head -n 1' _ "$collate" "$image")
if [ "$first" = y ]; then
  passed=$((passed + 1))
else
  fail "yes | collate filter y | head -n 1" "printed '$first', wanted y at once"
fi
# --line-buffered passes a line on while its input is still open, as under tail -f.
mkfifo "$dir/fifo"
{ printf 'a.txt\nb.md\n'; sleep 4; } |
  "$collate" --image "$image" filter --line-buffered '*.txt' >"$dir/fifo" &
if read -r -t 2 line <"$dir/fifo" && [ "$line" = a.txt ]; then
  passed=$((passed + 1))
else
  fail "filter --line-buffered: no line within 2 s while the input stays open"
fi
wait
# Reading and writing go by blocks: far fewer system calls than lines. (Under an emulator
# the calls counted are the emulator's, and its code buffer alone is more than the address
# space the next checks allow: they are left to a machine that runs the host itself.)
emulated=0
[ "$arch" = AArch64 ] && [ "$(uname -m)" != aarch64 ] && emulated=1
[ $emulated = 1 ] && echo "note: the AArch64 host runs under qemu-aarch64 here; system calls and address space unchecked"
if command -v strace >/dev/null && [ $emulated = 0 ]; then
  seq 100000 | sed 's/$/.txt/' >"$dir/many-lines"
  for command in "filter *.txt" sort; do
    read -ra args <<<"$command"
    strace -f -c -o "$dir/calls" "$collate" --image "$image" "${args[@]}" "$dir/many-lines" >/dev/null
    # One summary for each system-call personality (a 32-bit host that hands on to a 64-bit one
    # has two); the fourth column is the number of calls.
    calls=$(awk '$NF == "total" { n += $4 } END { print n }' "$dir/calls")
    # A block is some thousands of lines; sort's threads add a few calls each.
    if [ -n "$calls" ] && [ "$calls" -lt 5000 ]; then
      passed=$((passed + 1))
    else
      fail "collate $command on 100000 lines made ${calls:-?} system calls"
    fi
  done
fi
# A line longer than the read buffer is taken whole.
head -c 1000000 /dev/zero | tr '\0' a >"$dir/long"
printf '\nshort\n' >>"$dir/long"
run --image "$image" filter -c 'a*' "$dir/long"
if [ "$rc" -eq 0 ] && [ "$out" = 1 ]; then passed=$((passed + 1)); else fail "a 1 MB line: exit $rc, $out"; fi
# Past what the host can hold, sort stops with the size it reached; filter needs only a line.
# (A sanitizer's shadow memory cannot start in so small an address space, and an emulator's
# own mappings do not fit either: then skipped.)
if [ "$emulated" = 0 ] && (ulimit -v 200000 && "$collate" --version >/dev/null 2>&1); then
  # 100 MB of lines take 200 MB as code units, more than the address space allowed.
  yes name.txt | head -c 100000000 >"$dir/big"
  (ulimit -v 200000 && "$collate" --image "$image" sort "$dir/big" >/dev/null 2>"$dir/err")
  rc=$?
  if [ "$rc" -eq 2 ] && grep -qE 'the input to sort reached [0-9]+ bytes, more than this host can hold' \
    "$dir/err"; then
    passed=$((passed + 1))
  else
    fail "sort of 100 MB under a 200 MB address space: exit $rc, wanted 2" "stderr: $(<"$dir/err")"
  fi
  (ulimit -v 200000 && "$collate" --image "$image" filter -c 'name.txt' "$dir/big" >"$dir/out" 2>"$dir/err")
  rc=$?
  if [ "$rc" -eq 0 ] && [ "$(<"$dir/out")" -gt 0 ] && [ ! -s "$dir/err" ]; then
    passed=$((passed + 1))
  else
    fail "filter of 100 MB under a 200 MB address space: exit $rc, wanted 0" "stderr: $(<"$dir/err")"
  fi
else
  echo "collate_test: no run in a 200 MB address space (a sanitized build?); size limits skipped"
fi
rm -f "$dir/big"

echo '## NUL-separated lines'
t 0 'A.TXT@a.txt@b'$'\n''x.txt@' '' sort -z "$dir/z"
in=$dir/z t 0 'b'$'\n''x.txt@A.TXT@a.txt@' '' filter --null '*.txt'
in=$dir/z t 0 'A.TXT@a.txt@' '' -z filter '[a]*'
t 0 'p.txt@q.TXT@' '' sort -z "$dir/z-open"
t 0 'a.txt@' '' -z filter '*.txt' "$dir/nul"

echo '## lines that are not text'
t 0 $'good.txt\nlast.TXT' "$dir/bad:2: invalid UTF-8; line skipped" filter '*.txt' "$dir/bad"
t 0 $'good.txt\nlast.TXT' "$dir/bad:3: U\\+1F600 lies above U\\+FFFF" filter '*.txt' "$dir/bad"
t 0 $'good.txt\nlast.TXT' "$dir/bad:3: " sort "$dir/bad"
in=$dir/bad t 0 $'good.txt\nlast.TXT' '^collate: \(standard input\):2: invalid' filter '*.txt'
# Under --strict the run ends at the bad line: what came before it was printed, nothing after.
t 2 'good.txt' "$dir/bad:2: invalid UTF-8\$" --strict filter '*.txt' "$dir/bad"
t 2 $'Readme.TXT\nreadme.txt' "$dir/bad:2: invalid UTF-8\$" --strict filter 'r*' "$n" "$dir/bad" \
  "$n"
t 2 '' "$dir/bad:2: invalid UTF-8\$" sort "$dir/bad" --strict
t 0 'c.TXT' "$dir/nul:1: a NUL byte \(use -z" filter '*.txt' "$dir/nul"
t 2 '' "$dir/nul:1: a NUL byte" filter --strict '*.txt' "$dir/nul"

echo '## start, and which record the operations run through'
collation_guid=1D85CD7F-F43D-11D2-9A0C-0090273FC14D
# The record's offset differs from build to build; it is checked where faulty_image.py uses
# it to find the record.
run --image "$image" start
shown=$(sed -E 's/ at image offset 0x[0-9A-F]+,/ at image offset 0x?,/' <<<"$out")
if [ "$rc" -eq 0 ] && [ -z "$err" ] && [ "$shown" == "AllocatePool -> 0x0 (EFI_SUCCESS)
SetMem -> 0x0 (EFI_SUCCESS)
InstallProtocolInterface -> 0x0 (EFI_SUCCESS)
entry returned 0x0 (EFI_SUCCESS)
installed $collation_guid: Unicode Collation (EFI 1.10) at image offset 0x?, SupportedLanguages \"eng\"" ]; then
  passed=$((passed + 1))
else
  fail "collate start" "exit $rc" "stdout: $out" "stderr: $err"
fi
t 0 TRUE '' --language eng match a A
t 4 '' "no usable Unicode Collation 2 record for 'en'" --language en match a A
t 4 '' "no usable Unicode Collation 2 record for 'en'" --language=en sort /dev/null
# The default image publishes both records.
raw 0 TRUE '' --language en match a A
raw 0 TRUE '' --language eng match a A

# patched FROM TO IMAGE COPY: a copy of the image with the one occurrence of the bytes FROM replaced.
patched() {
  perl -0777 -e '
    my ($from, $to, $in, $out) = @ARGV;
    open(my $f, "<:raw", $in) or die "$in: $!";
    my $bytes = <$f>;
    my $n = () = $bytes =~ /\Q$from\E/g;
    die "the image holds the bytes $n times, not once\n" unless $n == 1;
    $bytes =~ s/\Q$from\E/$to/;
    open(my $g, ">:raw", $out) or die "$out: $!";
    print $g $bytes;' "$@"
}
guid_bytes=$'\x7F\xCD\x85\x1D\x3D\xF4\xD2\x11'
if patched "$guid_bytes" $'\x7E\xCD\x85\x1D\x3D\xF4\xD2\x11' "$image" "$dir/other-guid.efi" &&
  patched $'eng\0' $'fra\0' "$image" "$dir/fra.efi"; then
  has 4 'installed 1D85CD7E-F43D-11D2-9A0C-0090273FC14D: unknown protocol GUID' \
    --image "$dir/other-guid.efi" start
  has 4 'installed no usable Unicode Collation record' --image "$dir/other-guid.efi" start
  raw 4 '' 'no usable Unicode Collation \(EFI 1.10\) record' --image "$dir/other-guid.efi" \
    match a a
  has 0 "installed $collation_guid: Unicode Collation \(EFI 1.10\) at image offset 0x[0-9A-F]+, SupportedLanguages \"fra\"" \
    --image "$dir/fra.efi" start
  raw 4 '' "record for 'eng'; one supports \"fra\"" --image "$dir/fra.efi" match a a
else
  fail 'the image fixtures could not be made'
fi

if [ -n "$image2" ]; then
  # Both records of the second image: every operation gives the same through either.
  has 0 "SupportedLanguages \"eng\"" --image "$image2" start
  has 0 "Unicode Collation 2 at image offset 0x[0-9A-F]+, SupportedLanguages \"en\"" --image "$image2" start
  rows=("match Readme.TXT *.txt" "match README *.*" "compare abc ab" "compare --equal a b"
    "upper aé" "lower ÀZ" "str-to-fat 4 a+b.c" "fat-to-str 52 E9" "filter *.txt $n"
    "filter *.zip $n" "sort $n" "sort -z $dir/z")
  for row in "${rows[@]}"; do
    read -ra args <<<"$row"
    run --image "$image2" --language eng "${args[@]}"
    eng="$rc $out $err"
    run --image "$image2" --language en "${args[@]}"
    if [ "$eng" == "$rc $out $err" ] && [ -z "$err" ]; then
      passed=$((passed + 1))
    else
      fail "--language en $row" "eng: $eng" "en: $rc $out $err"
    fi
  done
fi

# Records that point astray are not used: collate says why, and calls none of their members.
for row in "SupportedLanguages:SupportedLanguages points outside the image" \
  "MetaiMatch:MetaiMatch points outside the image's code" \
  "StrToFat:StrToFat points outside the image's code"; do
  if python3 "$(dirname "$0")/faulty_image.py" "$collate" "$image" "$dir/astray.efi" "${row%%:*}" \
    astray; then
    has 4 "installed $collation_guid: Unicode Collation \(EFI 1.10\) at image offset 0x[0-9A-F]+, not usable: ${row#*:}" \
      --image "$dir/astray.efi" start
    raw 4 '' "record for 'eng'; one ${row#*:}" --image "$dir/astray.efi" upper a
  else
    fail "no image with ${row%%:*} astray could be made"
  fi
done

echo '## a fault in the image'
# PLACE:RUNNING:COMMAND: a copy of the image that faults at PLACE, and a command that gets there.
faults=("entry:entry point:start" "entry:entry point:match a a" "StriColl:StriColl:compare a b"
  "StriColl:StriColl:sort $n" "MetaiMatch:MetaiMatch:match a a"
  "MetaiMatch:MetaiMatch:filter a $n" "StrLwr:StrLwr:lower A" "StrUpr:StrUpr:upper a"
  "FatToStr:FatToStr:fat-to-str 41" "StrToFat:StrToFat:str-to-fat 3 a")
for row in "${faults[@]}"; do
  IFS=: read -r place running command <<<"$row"
  read -ra args <<<"$command"
  for kind in ud2 store; do
    if python3 "$(dirname "$0")/faulty_image.py" "$collate" "$image" "$dir/faulty.efi" "$place" \
      "$kind"; then
      has 5 "^collate: .*$running" --image "$dir/faulty.efi" "${args[@]}"
    else
      fail "no image faulting in $place could be made"
    fi
  done
done

echo '## the image is handed on once, never back'
bin=$(dirname "$collate")
if [ -x "$bin/collate" ] && [ -x "$bin/collate-x64" ]; then
  ia32=$(dirname "$bin")/share/english-collation/ia32/English.efi
  x64=$(dirname "$bin")/share/english-collation/x64/English.efi
  collate=$bin/collate raw 0 TRUE 'handing the X64 image .* to .*/collate-x64' \
    --image "$x64" --verbose match a a
  collate=$bin/collate-x64 raw 0 TRUE 'handing the IA-32 image .* to .*/collate$' \
    --image "$ia32" --verbose match a a
  exec 3<"$x64" 4<"$ia32"
  collate=$bin/collate raw 3 '' 'handed an X64 image, but this collate runs IA-32' \
    --image-fd=3 match a a
  collate=$bin/collate-x64 raw 3 '' 'handed an IA-32 image, but this collate runs X64' \
    --image-fd=4 match a a
  collate=$bin/collate-x64 raw 0 TRUE '' --image-fd=3 match a a
  # Handed bytes, the host never reads the path it is told of.
  collate=$bin/collate-x64 raw 0 TRUE '' --image-fd=3 --image "$missing" match a a
  collate=$bin/collate raw 0 TRUE '' --image-fd=4 --image "$missing" match a a
  exec 3<&- 4<&-
fi
# The AArch64 host, run by qemu-aarch64 on a machine of another architecture.
if [ -x "$bin/collate-aa64" ] && [ -x "$bin/collate-x64" ] && [ "$(uname -m)" != aarch64 ]; then
  share=$(dirname "$bin")/share/english-collation
  collate=$bin/collate-x64 raw 0 TRUE 'handing the AArch64 image .* to .*/collate-aa64 through .*qemu-aarch64$' \
    --image "$share/aa64/English.efi" --verbose match a a
  collate='env' raw 3 '' \
    'the AArch64 image needs .*/collate-aa64 run by qemu-aarch64, which is not installed \(Debian package qemu-user\)$' \
    PATH="$dir/empty" "$bin/collate-x64" --image "$share/aa64/English.efi" match a a
  exec 3<"$share/x64/English.efi" 4<"$share/aa64/English.efi"
  emulator=(-E COLLATION_HOST_EMULATOR=qemu-aarch64 "$bin/collate-aa64")
  collate='qemu-aarch64' raw 3 '' 'handed an X64 image, but this collate runs AArch64' \
    "${emulator[@]}" --image-fd=3 match a a
  collate=$bin/collate-x64 raw 3 '' 'handed an AArch64 image, but this collate runs X64' \
    --image-fd=4 match a a
  collate='qemu-aarch64' raw 0 TRUE '' "${emulator[@]}" --image-fd=4 --image "$missing" match a a
  exec 3<&- 4<&-
fi

echo "collate: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
