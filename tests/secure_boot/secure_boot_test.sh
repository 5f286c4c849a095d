#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# collate's Secure Boot check (--db, --dbx) on signed, unsigned, tampered and malformed
# images, held against sbverify --cert and osslsigncode verify on the same files wherever
# they answer (a verifier killed by a signal has not answered), and the image hash against
# osslsigncode's and fwupd's. collate must answer every case itself: exit 0 and TRUE when it
# accepts, exit 3 with the reason when it refuses, never a crash.
# Exits 77 (skipped) when openssl, sbsign, sbverify, osslsigncode or fwupdtool is missing.
# usage: secure_boot_test.sh COLLATE WRITE_FFS IMAGE
set -uo pipefail
collate=$1 write_ffs=$2 image=$3
missing=()
for tool in openssl sbsign sbverify osslsigncode fwupdtool; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "SKIPPED: missing ${missing[*]} (Debian packages openssl, sbsigntool, osslsigncode, fwupd)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/collation-secure-boot.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*" >&2; failed=1; }

quiet() { "$@" >"$work/openssl.log" 2>&1 || { cat "$work/openssl.log" >&2; echo "FAILED: $*" >&2; exit 1; }; }
self_signed() {  # self_signed NAME
  quiet openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1/" \
    -keyout "$work/$1.key" -out "$work/$1.crt"
}
self_signed owner
self_signed stranger
self_signed ca
# A signer whose certificate the CA issued: db may hold either.
quiet openssl req -newkey rsa:2048 -nodes -subj "/CN=issued signer/" -keyout "$work/leaf.key" \
  -out "$work/leaf.csr"
quiet openssl x509 -req -in "$work/leaf.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" \
  -CAcreateserial -days 2 -out "$work/leaf.crt"
quiet openssl x509 -in "$work/owner.crt" -outform DER -out "$work/owner.der"
cat "$work/leaf.crt" "$work/ca.crt" >"$work/chain.crt"

signed=$work/signed.efi
quiet sbsign --key "$work/owner.key" --cert "$work/owner.crt" --output "$signed" "$image"
quiet sbsign --key "$work/leaf.key" --cert "$work/leaf.crt" --output "$work/leaf-signed.efi" "$image"

u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
put32() {  # put32 FILE OFFSET VALUE: little-endian
  local v=$3
  printf '%b' "$(printf '\\%03o\\%03o\\%03o\\%03o' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# The certificate table's directory entry: PE32 has it 128 bytes into the optional header,
# PE32+ 144.
opt=$(($(u32 "$signed" 60) + 24))
[ "$(u16 "$signed" $opt)" = 267 ] && entry=$((opt + 128)) || entry=$((opt + 144))
cert_offset=$(u32 "$signed" "$entry") cert_size=$(u32 "$signed" $((entry + 4)))
size=$(stat -c %s "$signed")
if [ "$cert_size" -eq 0 ] || [ $((cert_offset + cert_size)) -ne "$size" ]; then
  fail "sbsign left no certificate table at the end of $signed"
fi

variant() {  # variant NAME: a copy of the signed image to damage
  cp "$signed" "$work/$1.efi"
  echo "$work/$1.efi"
}
f=$(variant tampered)
text=$(u32 "$f" $((opt + $(u16 "$f" $((opt - 4))) + 20)))  # the first section's (.text) data
byte=$(od -An -tu1 -j $((text + 16)) -N1 "$f" | tr -d ' ')
printf '%b' "\\$(printf '%03o' $((byte ^ 0xFF)))" | dd of="$f" bs=1 seek=$((text + 16)) conv=notrunc status=none
f=$(variant outside) && put32 "$f" "$entry" $((size + 4096))
f=$(variant past-end) && put32 "$f" $((entry + 4)) $((cert_size + 8))
f=$(variant size-zero) && put32 "$f" $((entry + 4)) 0
f=$(variant size-max) && put32 "$f" $((entry + 4)) 4294967295
f=$(variant over-sections) && put32 "$f" "$entry" 512 && put32 "$f" $((entry + 4)) $((size - 512))
f=$(variant garbage) && head -c $((cert_size - 8)) /dev/urandom |
  dd of="$f" bs=1 seek=$((cert_offset + 8)) conv=notrunc status=none
f=$(variant entry-length) && put32 "$f" "$cert_offset" $((cert_size * 2))
f=$(variant bytes-after) && printf 'extra' >>"$f"

# verdict FILE WANT DESCRIPTION CERT...: collate's verdict under --db CERT... (and --dbx for
# each hash in DBX), which must be WANT, checked against the peers named in PEERS (default
# both; they take one PEM certificate, PEER_CERT, default CERT) where they answer.
verdict() {
  local file=$1 want=$2 what=$3
  shift 3
  local args=() c
  for c in "$@"; do args+=(--db "$c"); done
  for c in ${DBX:-}; do args+=(--dbx "$c"); done
  local out rc
  out=$("$collate" "${args[@]}" --image "$file" match a A 2>"$work/collate.err")
  rc=$?
  local ours
  if [ $rc -eq 0 ] && [ "$out" = TRUE ]; then
    ours=accept
  elif [ $rc -eq 3 ] && grep -q 'Secure Boot refuses the image: .' "$work/collate.err"; then
    ours=refuse
  else
    cat "$work/collate.err" >&2
    fail "$what: collate exited $rc ('$out'), neither an acceptance nor a refusal with a reason"
    return
  fi
  if [ "$ours" != "$want" ]; then
    cat "$work/collate.err" >&2
    fail "$what: collate says $ours, expected $want"
    return
  fi
  local peers=""
  local peers_run=${PEERS-sbverify osslsigncode} cert=${PEER_CERT:-${1:-}}
  [ -z "${DBX:-}" ] && [ $# -eq 1 ] || peers_run=
  if [[ " $peers_run " == *" sbverify "* ]]; then
    sbverify --cert "$cert" "$file" >"$work/sbverify.out" 2>&1
    rc=$?
    if [ $rc -ge 128 ]; then
      peers+=" sbverify crashed (signal $((rc - 128)));"
    else
      local sb=refuse
      [ $rc -eq 0 ] && sb=accept
      [ "$sb" = "$ours" ] || { cat "$work/sbverify.out" >&2; fail "$what: sbverify says $sb, collate $ours"; }
      peers+=" sbverify $sb;"
    fi
  fi
  if [[ " $peers_run " == *" osslsigncode "* ]]; then
    out=$(osslsigncode verify -CAfile "$cert" -in "$file" 2>&1)
    rc=$?
    if [ $rc -ge 128 ]; then
      peers+=" osslsigncode crashed (signal $((rc - 128)));"
    else
      local oss=refuse
      [ $rc -eq 0 ] && grep -q '^Signature verification: ok' <<<"$out" && oss=accept
      [ "$oss" = "$ours" ] || { echo "$out" >&2; fail "$what: osslsigncode says $oss, collate $ours"; }
      peers+=" osslsigncode $oss;"
    fi
  fi
  echo "ok: $what: $ours$( [ "$ours" = refuse ] && echo " ($(sed 's/.*refuses the image: //' "$work/collate.err"))");$peers"
}

o=$work/owner.crt s=$work/stranger.crt
verdict "$signed" accept "signed, db the signer's certificate (PEM)" "$o"
# The peers read PEM only: they get the same certificate in that form.
PEER_CERT=$o verdict "$signed" accept "signed, db the signer's certificate (DER)" "$work/owner.der"
verdict "$signed" refuse "signed, db another certificate" "$s"
verdict "$signed" accept "signed, db another certificate and the signer's" "$s" "$o"
verdict "$image" refuse "unsigned" "$o"
verdict "$work/leaf-signed.efi" accept "signed by an issued certificate, db its issuer" "$work/ca.crt"
# osslsigncode wants the chain to end at a self-signed root; Secure Boot, like sbverify, takes
# any certificate of the chain in db.
PEERS=sbverify verdict "$work/leaf-signed.efi" accept "signed by an issued certificate, db that certificate" "$work/leaf.crt"
verdict "$work/leaf-signed.efi" refuse "signed by an issued certificate, db another" "$s"
verdict "$work/tampered.efi" refuse "one .text byte changed after signing" "$o"
verdict "$work/outside.efi" refuse "certificate table outside the file" "$o"
# sbverify does not hold the table's size or an entry's length to the file (it accepts
# these two), so osslsigncode alone is the peer there.
PEERS=osslsigncode verdict "$work/past-end.efi" refuse "certificate table past the end of the file" "$o"
verdict "$work/size-zero.efi" refuse "certificate table of size 0" "$o"
# sbverify tries to read all 4 GiB of that table and is killed, so it is not asked.
PEERS=osslsigncode verdict "$work/size-max.efi" refuse "certificate table of size 0xFFFFFFFF" "$o"
verdict "$work/over-sections.efi" refuse "certificate table over the sections" "$o"
verdict "$work/garbage.efi" refuse "garbage in the certificate table" "$o"
PEERS=osslsigncode verdict "$work/entry-length.efi" refuse "an entry longer than the table" "$o"
verdict "$work/bytes-after.efi" refuse "bytes after the certificate table" "$o"

# The image's hash as osslsigncode computes it (and fwupd, for PE32+ images: for PE32 ones
# fwupd's hash is neither osslsigncode's nor the one sbsign signs): in dbx, it refuses the
# image, signed or not.
hash=$(osslsigncode verify -CAfile "$o" -in "$signed" 2>&1 |
  sed -nE 's/^Calculated message digest *: *([0-9A-F]{64}).*/\1/p' | tr 'A-F' 'a-f')
fwupd_hash=$(fwupdtool firmware-parse "$signed" pefile 2>/dev/null |
  sed -nE 's|.*<authenticode_hash>([0-9a-f]{64})</authenticode_hash>.*|\1|p')
if [ "$(u16 "$signed" $opt)" = 523 ]; then
  if [ -n "$hash" ] && [ "$fwupd_hash" = "$hash" ]; then
    echo "ok: fwupd and osslsigncode agree on the image hash $hash"
  else
    fail "fwupd's image hash '$fwupd_hash' is not osslsigncode's '$hash'"
  fi
fi
if [ -z "$hash" ]; then
  fail "osslsigncode gives no image hash for $signed"
else
  other=$(printf '%064d' 0)
  DBX=$hash verdict "$signed" refuse "signed, db the signer's, dbx its hash" "$o"
  DBX=$hash verdict "$image" refuse "unsigned, no db, dbx its hash"
  DBX="$other $hash" verdict "$image" refuse "unsigned, no db, dbx two hashes, one of it"
  DBX=$other verdict "$signed" accept "signed, db the signer's, dbx another hash" "$o"
  DBX=$other verdict "$image" accept "unsigned, no db, dbx another hash"
fi

# A signed image's firmware file passes the same check on the same bytes.
kind=$(basename "$image" .efi)
if ! "$write_ffs" --guid 7C752FFF-94FC-4361-8DB3-28B11E6F7E44 --name "$kind" --version 0 \
  "$signed" "$work/signed.ffs"; then
  fail "write_ffs on $signed"
else
  PEERS="" verdict "$work/signed.ffs" accept "the signed image's firmware file, db the signer's" "$o"
  out=$("$collate" --db "$s" --image "$work/signed.ffs" match a A 2>&1)
  rc=$?
  if [ $rc -eq 3 ]; then echo "ok: under another certificate the firmware file exits 3: $out"; else fail "signed.ffs under another certificate exited $rc"; fi
fi

# A --db that is no certificate is a usage error, found before any image is read.
for bad in "$work/absent.crt" "$image"; do
  out=$("$collate" --db "$bad" --image /nonexistent match a A 2>&1)
  rc=$?
  if [ $rc -eq 2 ]; then echo "ok: --db $(basename "$bad") refused: $out"; else fail "--db $bad exited $rc: $out"; fi
done
out=$("$collate" --dbx 1234 --image "$image" match a A 2>&1)
rc=$?
if [ $rc -eq 2 ]; then echo "ok: --dbx of 4 digits refused: $out"; else fail "--dbx 1234 exited $rc: $out"; fi
exit $failed
