// SPDX-License-Identifier: BSD-2-Clause
// What collate reads before any image is mapped, on arbitrary files: the firmware-file reader
// and the Secure Boot check (the Authenticode hash, the certificate table, the PKCS#7 parse
// and verification against a db certificate). Every file must be answered, never crash: the
// reader's sections must lie inside the file, and an accepted file must carry the image hash
// its signature holds, so it cannot be one no signer made.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Authenticode.h"
#include "Ffs.h"

namespace {

[[noreturn]] void Fail(const char *What) {
  std::fprintf(stderr, "secure_boot: %s\n", What);
  std::abort();
}

// A db of one certificate nobody signs with: whatever the input, it verifies against it
// only if OpenSSL's chain check is broken.
authenticode::Policy MakePolicy() {
  authenticode::Policy P;
  EVP_PKEY *Key = EVP_EC_gen("P-256");
  X509 *Cert = X509_new();
  if (Key == nullptr || Cert == nullptr) {
    Fail("cannot make the db certificate");
  }
  X509_set_version(Cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(Cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(Cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(Cert), 3600);
  X509_set_pubkey(Cert, Key);
  X509_NAME *Name = X509_get_subject_name(Cert);
  X509_NAME_add_entry_by_txt(Name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char *>("fuzz db"), -1, -1, 0);
  X509_set_issuer_name(Cert, Name);
  if (X509_sign(Cert, Key, EVP_sha256()) == 0) {
    Fail("cannot sign the db certificate");
  }
  unsigned char *Der = nullptr;
  const int Size = i2d_X509(Cert, &Der);
  P.Db.emplace_back(Der, Der + Size);
  P.DbNames.emplace_back("fuzz db");
  OPENSSL_free(Der);
  X509_free(Cert);
  EVP_PKEY_free(Key);
  authenticode::Sha256 Forbidden{};
  Forbidden[0] = 1;
  P.Dbx.push_back(Forbidden);
  return P;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const authenticode::Policy Policy = MakePolicy();
  std::vector<uint8_t> File(Data, Data + Size);

  ffsfile::File F;
  std::string Error;
  if (ffsfile::Parse(File, F, Error)) {
    for (const ffsfile::Section &S : F.Sections) {
      if (S.Offset < F.HeaderSize || S.Size < S.HeaderSize || S.Offset + S.Size > File.size()) {
        Fail("a section of an accepted firmware file lies outside it");
      }
    }
  }
  std::vector<uint8_t> Image = File;
  if (!ffsfile::UnwrapFirmwareFile("input.ffs", Image, Error)) {
    Image = File;
  }

  std::string Signer;
  if (authenticode::Verify(Image, Policy, Signer, Error)) {
    Fail("a file verified against a certificate nobody signs with");
  }
  authenticode::Policy DbxOnly;
  DbxOnly.Dbx = Policy.Dbx;
  std::vector<uint8_t> Hash;
  const bool Hashed = authenticode::ImageHash(Image, authenticode::Digest::Sha256, Hash, Error);
  const bool Passed = authenticode::Verify(Image, DbxOnly, Signer, Error);
  if (Passed && !Hashed) {
    Fail("dbx passed an image it cannot hash");
  }
  if (Hashed && Hash.size() != 32) {
    Fail("a SHA-256 hash not 32 bytes long");
  }
  return 0;
}
