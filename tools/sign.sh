#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Signs the images of a finished build with the platform owner's key, named now rather than at
# configure time: every image X.efi of the build becomes X.signed.efi beside it (sbsign), is
# checked with sbverify under the certificate, and gets its firmware file X.signed.ffs.
#
# usage: tools/sign.sh [--key KEY] [--cert CERT] [--engine ENGINE] BUILD_DIR
#   --key KEY        the private key: a PEM file, or with --engine the engine's key name
#                    (for a token through the pkcs11 engine, a PKCS#11 URI)
#   --cert CERT      the key's certificate, PEM
#   --engine ENGINE  reach the key through this OpenSSL engine (sbsign --engine)
# Without the options, COLLATION_SIGN_KEY, COLLATION_SIGN_CERT and COLLATION_SIGN_ENGINE from
# the environment give them (the sign target: cmake --build BUILD_DIR --target sign).
# A key on disk protected by a passphrase is asked for by sbsign, once per image.
# Exits 0 when every image was signed and verified, 1 when one failed, 2 on a usage error.
set -euo pipefail
key=${COLLATION_SIGN_KEY:-} cert=${COLLATION_SIGN_CERT:-} engine=${COLLATION_SIGN_ENGINE:-}
build=
usage() {
  echo "sign.sh: $*" >&2
  echo "usage: tools/sign.sh [--key KEY] [--cert CERT] [--engine ENGINE] BUILD_DIR" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
    --key | --cert | --engine)
      [ $# -ge 2 ] || usage "$1 needs a value"
      case $1 in --key) key=$2 ;; --cert) cert=$2 ;; --engine) engine=$2 ;; esac
      shift 2 ;;
    -*) usage "unknown option $1" ;;
    *) [ -z "$build" ] || usage "one build folder only"; build=$1; shift ;;
  esac
done
[ -n "$build" ] || usage "no build folder given"
[ -n "$key" ] || usage "no key: --key KEY, or COLLATION_SIGN_KEY in the environment"
[ -n "$cert" ] || usage "no certificate: --cert CERT, or COLLATION_SIGN_CERT in the environment"
[ -f "$cert" ] || usage "$cert: no such certificate file"
[ -n "$engine" ] || [ -f "$key" ] || usage "$key: no such key file"
manifest=$build/signing-manifest.txt
[ -f "$manifest" ] || usage "$build: no signing-manifest.txt; is it a configured build with images?"
missing=()
for tool in sbsign sbverify; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "sign.sh: missing ${missing[*]} (Debian package sbsigntool)" >&2
  exit 2
fi

version=$(sed -n 's/^version //p' "$manifest")
write_ffs=$(sed -n 's/^write_ffs //p' "$manifest")
sbsign_key=(--key "$key")
[ -z "$engine" ] || sbsign_key=(--engine "$engine" --key "$key")
signed_count=0
while read -r what image kind guid; do
  [ "$what" = image ] || continue
  if [ ! -f "$image" ]; then
    echo "sign.sh: $image is not built; build first (cmake --build $build)" >&2
    exit 1
  fi
  signed=${image%.efi}.signed.efi
  # Into a temporary name, so a failed signing leaves no half-written image behind.
  if ! sbsign "${sbsign_key[@]}" --cert "$cert" --output "$signed.tmp" "$image"; then
    rm -f "$signed.tmp"
    echo "sign.sh: sbsign failed on $image" >&2
    exit 1
  fi
  if ! sbverify --cert "$cert" "$signed.tmp" >/dev/null; then
    rm -f "$signed.tmp"
    echo "sign.sh: $signed does not verify under $cert" >&2
    exit 1
  fi
  mv "$signed.tmp" "$signed"
  "$write_ffs" --guid "$guid" --name "$kind" --version "$version" "$signed" "${signed%.efi}.ffs"
  echo "signed $signed and ${signed%.efi}.ffs"
  signed_count=$((signed_count + 1))
done <"$manifest"
[ "$signed_count" -gt 0 ] || { echo "sign.sh: $manifest names no image" >&2; exit 1; }
