#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Signing with a platform owner's key, end to end: a throwaway key and self-signed certificate,
# an image-only build told to sign with them, and then for every signed image: two independent
# verifiers (sbverify, osslsigncode) accept it with that certificate and refuse it with another;
# without its signature it is the unsigned image again; it still loads and passes the image
# scenarios in the firmware host of its width; and with one byte of .text flipped both
# verifiers refuse it.
# Exits 77 (skipped) when a tool it needs is missing, and only then.
# usage: signing_test.sh SOURCE_DIR CLANGXX GENERATOR LLVM_READOBJ X64_IMAGE_TESTS IA32_IMAGE_TESTS
#        [AA64_IMAGE_TESTS [EMULATOR...]]
# (an image-tests path of "-", or none given, skips loading the images of that architecture;
# EMULATOR, such as qemu-aarch64 -L SYSROOT, runs the AArch64 image tests on another machine)
set -uo pipefail
source_dir=$1 clangxx=$2 generator=$3 readobj=$4
declare -A image_tests=([x64]=$5 [ia32]=$6 [aa64]=${7:--})
declare -A emulator=([x64]='' [ia32]='' [aa64]="${*:8}")

missing=()
for tool in openssl sbsign sbverify sbattach osslsigncode; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIPPED: missing ${missing[*]} (Debian packages openssl, sbsigntool, osslsigncode)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/collation-sign.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }

make_cert() {  # make_cert NAME COMMON_NAME
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2/" \
    -keyout "$work/$1.key" -out "$work/$1.crt" >"$work/$1.log" 2>&1 ||
    { cat "$work/$1.log" >&2; echo "FAILED: openssl could not make $1" >&2; exit 1; }
}
make_cert owner "Collation test platform owner"
make_cert stranger "Someone else"

# image_only_configure DIR CMAKE_ARG...: the images preset, in DIR.
image_only_configure() {
  local dir=$1
  shift
  cmake -S "$source_dir" --preset images -B "$dir" -G "$generator" -DCMAKE_CXX_COMPILER="$clangxx" "$@"
}

# Half a signing set-up, or a key that is not there, is refused at configure time.
configure_refuses() {  # configure_refuses DESCRIPTION EXPECTED_MESSAGE CMAKE_ARG...
  local what=$1 want=$2 out
  shift 2
  if out=$(image_only_configure "$work/refused" "$@" 2>&1); then
    fail "configure accepted $what"
  elif ! grep -qF -- "$want" <<<"$out"; then
    echo "$out" >&2
    fail "configure refused $what without saying '$want'"
  else
    echo "ok: configure refuses $what"
  fi
  rm -rf "$work/refused"
}
configure_refuses "a key without a certificate" "needs both" -DCOLLATION_SIGN_KEY="$work/owner.key"
configure_refuses "a certificate without a key" "needs both" -DCOLLATION_SIGN_CERT="$work/owner.crt"
configure_refuses "a missing key file" "no such file" -DCOLLATION_SIGN_KEY="$work/absent.key" \
  -DCOLLATION_SIGN_CERT="$work/owner.crt"

build=$work/build
if ! image_only_configure "$build" \
  -DCOLLATION_SIGN_KEY="$work/owner.key" -DCOLLATION_SIGN_CERT="$work/owner.crt" \
  >"$work/build.log" 2>&1 || ! cmake --build "$build" -j4 >>"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  echo "FAILED: the signing build" >&2
  exit 1
fi

# verifies CERT FILE: 0 when both verifiers accept FILE under CERT, 1 when both refuse, and
# 2 (with the reason) when they disagree or osslsigncode's output contradicts its exit status.
verifies() {
  local sb oss out
  sbverify --cert "$1" "$2" >"$work/sbverify.out" 2>&1
  sb=$?
  out=$(osslsigncode verify -CAfile "$1" -in "$2" 2>&1)
  oss=$?
  if [ $oss -eq 0 ] && ! grep -q '^Signature verification: ok' <<<"$out"; then
    echo "osslsigncode exited 0 without 'Signature verification: ok'" >&2; return 2
  fi
  if [ $oss -ne 0 ] && grep -q '^Signature verification: ok' <<<"$out" && ! grep -qE 'failed|MISMATCH' <<<"$out"; then
    echo "osslsigncode failed without saying why" >&2; return 2
  fi
  if [ $sb -eq 0 ] && [ $oss -eq 0 ]; then return 0; fi
  if [ $sb -ne 0 ] && [ $oss -ne 0 ]; then return 1; fi
  echo "the verifiers disagree: sbverify $sb, osslsigncode $oss" >&2
  cat "$work/sbverify.out" >&2
  echo "$out" >&2
  return 2
}

for arch in ia32 x64 aa64; do
  dir=$build
  [ $arch != ia32 ] && dir=$build/$arch
  for name in English EnglishCollation2; do
    image=$dir/$name.efi signed=$dir/$name.signed.efi
    if [ ! -f "$signed" ]; then fail "the build made no $signed"; continue; fi
    if ! "$readobj" --file-headers "$signed" | grep -qE 'CertificateTableSize: 0x[1-9A-F]'; then
      fail "$arch $name.signed.efi has no certificate table"
    fi

    verifies "$work/owner.crt" "$image"
    case $? in
      1) echo "ok: $arch $name.efi, unsigned, refused by both verifiers" ;;
      *) fail "$arch $name.efi, unsigned, not refused by both verifiers" ;;
    esac
    verifies "$work/owner.crt" "$signed"
    case $? in
      0) echo "ok: $arch $name.signed.efi verifies under the owner's certificate" ;;
      *) fail "$arch $name.signed.efi does not verify under the owner's certificate" ;;
    esac
    verifies "$work/stranger.crt" "$signed"
    case $? in
      1) echo "ok: $arch $name.signed.efi refused under another certificate" ;;
      *) fail "$arch $name.signed.efi not refused under another certificate" ;;
    esac

    # Stripped of its signature, the signed image is the unsigned one again but for the
    # optional header's CheckSum, which sbsign fills in: how a signed image is checked
    # against a rebuild of its commit.
    stripped=$work/$arch-$name.stripped.efi
    cp "$signed" "$stripped"
    if ! sbattach --remove "$stripped" >/dev/null 2>&1; then
      fail "sbattach --remove on $arch $name.signed.efi"
    else
      checksum=$(($(od -An -tu4 -j 60 -N4 "$image" | tr -d ' ') + 88))
      others=$(cmp -l "$stripped" "$image" 2>&1 | awk -v lo=$((checksum + 1)) -v hi=$((checksum + 4)) \
        '$1 !~ /^[0-9]+$/ || $1 < lo || $1 > hi')
      if [ -n "$others" ]; then
        fail "$arch $name.signed.efi without its signature differs from $name.efi beyond CheckSum: $others"
      else
        echo "ok: $arch $name.signed.efi without its signature is $name.efi but for CheckSum"
      fi
    fi

    # One byte of code flipped after signing.
    tampered=$work/$arch-$name.tampered.efi
    cp "$signed" "$tampered"
    text=$("$readobj" --sections "$signed" | awk '/Name: \.text/ {t = 1} t && /PointerToRawData:/ {print $2; exit}')
    if [ -z "$text" ]; then fail "$arch $name.signed.efi: no .text section"; continue; fi
    offset=$((text + 16))
    byte=$(od -An -tu1 -j "$offset" -N1 "$signed" | tr -d ' ')
    printf '%b' "\\$(printf '%03o' $((byte ^ 0xFF)))" | dd of="$tampered" bs=1 seek="$offset" conv=notrunc status=none
    if [ "$(cmp -l "$signed" "$tampered" | wc -l)" -ne 1 ]; then fail "flipping one byte of $tampered"; continue; fi
    verifies "$work/owner.crt" "$tampered"
    case $? in
      1) echo "ok: $arch $name.signed.efi with a flipped .text byte refused by both verifiers" ;;
      *) fail "$arch $name.signed.efi with a flipped .text byte not refused by both verifiers" ;;
    esac
  done

  # The signed images in the firmware host: every scenario of both entries.
  tests=${image_tests[$arch]}
  if [ "$tests" = - ]; then
    echo "note: no $arch image tests in this build; the $arch signed images were not loaded"
    continue
  fi
  out=$(COLLATION_TEST_IMAGE=$dir/English.signed.efi COLLATION_TEST_IMAGE2=$dir/EnglishCollation2.signed.efi \
    ${emulator[$arch]} "$tests" --gtest_filter='BothImages/*:EnglishStart.*:Collation2Start.*' 2>&1)
  rc=$?
  ran=$(sed -nE 's/^\[==========\] ([0-9]+) tests? from .* ran\..*/\1/p' <<<"$out")
  if [ $rc -eq 0 ] && [ "${ran:-0}" -gt 0 ] && grep -q "^\[  PASSED  \] $ran test" <<<"$out"; then
    echo "ok: $arch signed images pass the image scenarios ($ran tests)"
  else
    echo "$out" >&2
    fail "$arch signed images in the firmware host"
  fi
done
exit $failed
