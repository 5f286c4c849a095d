#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Signing as key custody needs it: a passphrase-protected key is refused at configure time
# with the way out; a build told to sign makes X.signed.ffs beside every X.signed.efi; and
# after the build, the sign target signs every image again with a key and certificate named
# only then, each verified by sbverify and osslsigncode, each firmware file holding its
# signed image (collate --db accepts the x64 ones); a failed signing leaves nothing behind.
# Exits 77 (skipped) when openssl, sbsign, sbverify or osslsigncode is missing.
# usage: sign_test.sh SOURCE_DIR CLANGXX GENERATOR COLLATE
set -uo pipefail
source_dir=$1 clangxx=$2 generator=$3 collate=$4
missing=()
for tool in openssl sbsign sbverify osslsigncode; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIPPED: missing ${missing[*]} (Debian packages openssl, sbsigntool, osslsigncode)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/collation-sign-after.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }
quiet() { "$@" >"$work/cmd.log" 2>&1 || { cat "$work/cmd.log" >&2; echo "FAILED: $*" >&2; exit 1; }; }

for name in owner custodian; do
  quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$name/" \
    -keyout "$work/$name.key" -out "$work/$name.crt"
done
quiet openssl pkey -in "$work/owner.key" -aes256 -passout pass:secret -out "$work/pkcs8-locked.key"
quiet openssl rsa -in "$work/owner.key" -aes256 -passout pass:secret -traditional \
  -out "$work/pem-locked.key"

configure() {  # configure DIR CMAKE_ARG...: the images preset, in DIR
  local dir=$1
  shift
  cmake -S "$source_dir" --preset images -B "$dir" -G "$generator" -DCMAKE_CXX_COMPILER="$clangxx" "$@"
}
for locked in pkcs8-locked pem-locked; do
  configure "$work/refused" -DCOLLATION_SIGN_KEY="$work/$locked.key" \
    -DCOLLATION_SIGN_CERT="$work/owner.crt" >"$work/refused.log" 2>&1 </dev/null
  rc=$?
  # CMake wraps its messages: the words are looked for with the lines joined.
  out=$(tr -s ' \n' '  ' <"$work/refused.log")
  if [ $rc -eq 0 ]; then
    fail "configure accepted the passphrase-protected key $locked.key"
  elif ! grep -q 'cannot be read without a passphrase' <<<"$out" || ! grep -q 'tools/sign.sh' <<<"$out"; then
    cat "$work/refused.log" >&2
    fail "configure refused $locked.key without saying why and what to do"
  else
    echo "ok: configure refuses the passphrase-protected $locked.key"
  fi
  rm -rf "$work/refused"
done

build=$work/build
if ! configure "$build" -DCOLLATION_SIGN_KEY="$work/owner.key" -DCOLLATION_SIGN_CERT="$work/owner.crt" \
  >"$work/build.log" 2>&1 || ! cmake --build "$build" -j4 >>"$work/build.log" 2>&1; then
  cat "$work/build.log" >&2
  echo "FAILED: the signing build" >&2
  exit 1
fi
mapfile -t images < <(sed -n 's/^image \([^ ]*\) .*/\1/p' "$build/signing-manifest.txt")
[ ${#images[@]} -ge 4 ] || fail "the manifest names ${#images[@]} images"
for image in "${images[@]}"; do
  [ -f "${image%.efi}.signed.ffs" ] || fail "the signing build made no ${image%.efi}.signed.ffs"
done

# The key of the person who signs after the build, given only now.
if ! COLLATION_SIGN_KEY=$work/custodian.key COLLATION_SIGN_CERT=$work/custodian.crt \
  cmake --build "$build" --target sign >"$work/sign.log" 2>&1; then
  cat "$work/sign.log" >&2
  fail "the sign target"
fi
for image in "${images[@]}"; do
  signed=${image%.efi}.signed.efi
  if sbverify --cert "$work/custodian.crt" "$signed" >/dev/null 2>&1 &&
    osslsigncode verify -CAfile "$work/custodian.crt" -in "$signed" 2>&1 | grep -q '^Signature verification: ok' &&
    ! sbverify --cert "$work/owner.crt" "$signed" >/dev/null 2>&1; then
    echo "ok: the sign target signed $signed with the key given then"
  else
    fail "$signed is not signed by the key given to the sign target"
  fi
  case $image in
    */x64/*)
      out=$("$collate" --db "$work/custodian.crt" --image "${signed%.efi}.ffs" match a A 2>&1)
      if [ "$out" = TRUE ]; then
        echo "ok: collate --db accepts ${signed%.efi}.ffs"
      else
        fail "collate --db on ${signed%.efi}.ffs: $out"
      fi ;;
  esac
done

# A key the engine cannot reach: sbsign fails, sign.sh says so, and no signed file is half made.
rm -f "$build"/*.signed.* "$build"/*/*.signed.*
if bash "$source_dir/tools/sign.sh" --engine no-such-engine --key id --cert "$work/custodian.crt" \
  "$build" >"$work/engine.log" 2>&1; then
  fail "sign.sh succeeded with an engine that does not exist"
elif ! grep -q 'sbsign failed' "$work/engine.log"; then
  cat "$work/engine.log" >&2
  fail "sign.sh failed without saying sbsign failed"
elif compgen -G "$build/*.signed.*" >/dev/null || compgen -G "$build/*/*.signed.*" >/dev/null; then
  fail "a failed signing left files behind: $(ls "$build"/*.signed.* "$build"/*/*.signed.* 2>/dev/null)"
else
  echo "ok: an unreachable engine key fails the signing and leaves nothing behind"
fi
exit $failed
