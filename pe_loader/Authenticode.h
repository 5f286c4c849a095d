// SPDX-License-Identifier: BSD-2-Clause
// The check UEFI Secure Boot makes before a driver image runs: the image's Authenticode
// signature (a PKCS#7 SignedData in the PE certificate table) must hold the image's own hash
// and chain to a certificate of the signature database db, and the image's hash must not be
// in the forbidden database dbx. The image hash follows the Authenticode rules (the PE/COFF
// specification's "Attribute Certificate Table" and Microsoft's Authenticode PE format):
// everything but the checksum, the certificate table's directory entry and the table
// itself, the sections in file order. The hash is computed here; OpenSSL checks the PKCS#7
// signature and the certificate chain.
#ifndef AUTHENTICODE_H
#define AUTHENTICODE_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace authenticode {

enum class Digest { Sha1, Sha256, Sha384, Sha512 };

using Sha256 = std::array<uint8_t, 32>;

// The Authenticode hash of a PE image. Refuses, with why in Error, headers it cannot follow,
// sections outside the file and a certificate table that is not where the rules put it (past
// the end of the file, before the end of the sections, or of size 0 or 0xFFFFFFFF).
bool ImageHash(const std::vector<uint8_t> &File, Digest D, std::vector<uint8_t> &Hash,
               std::string &Error);

// What the verifier trusts and forbids.
struct Policy {
  std::vector<std::vector<uint8_t>> Db;  // DER certificates
  std::vector<std::string> DbNames;      // where each came from, for messages
  std::vector<Sha256> Dbx;               // forbidden image hashes (SHA-256)
};

// Reads a certificate file, PEM or DER, as DER.
bool ReadCertificate(const std::string &Path, std::vector<uint8_t> &Der, std::string &Error);

// Reads 64 hex digits.
bool ParseSha256(std::string_view Text, Sha256 &Out);

// Checks File against P: refused when its SHA-256 image hash is in Dbx; when Db is not empty,
// refused unless one of its signatures holds its image hash and chains to a certificate of Db.
// On acceptance Signer names the certificate that signed (empty when Db is empty).
bool Verify(const std::vector<uint8_t> &File, const Policy &P, std::string &Signer,
            std::string &Error);

std::string HexText(const std::vector<uint8_t> &Bytes);

}  // namespace authenticode

#endif
