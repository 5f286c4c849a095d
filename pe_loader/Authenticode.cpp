// SPDX-License-Identifier: BSD-2-Clause
#include "Authenticode.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace authenticode {
namespace {

// Decides whether a PE image may be loaded, by its Authenticode hash and signatures. ReadLayout
// checks the headers and produces a Layout of byte ranges, HashRanges digests those ranges, and
// SignedDigest extracts the hash a signature claims. Verify first holds the image's SHA-256
// against the forbidden list, then walks the certificate table and passes PKCS#7 entries to
// CheckSignature until one is accepted. The readers of raw bytes rely on bounds established
// beforehand, so ReadLayout must succeed before its Layout is used. Failures are reported as false
// with a text in Error.
constexpr uint64_t DirSecurity = 4;
constexpr uint16_t CertRevision2 = 0x0200;
constexpr uint16_t CertTypePkcsSignedData = 0x0002;
constexpr uint64_t WinCertificateHeader = 8;  // dwLength, wRevision, wCertificateType
// In dotted form because CheckSignature asks OBJ_obj2txt for numbers, not names.
constexpr const char *SpcIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";

// Returns false so that a caller can set the message and leave in one statement.
bool Fail(std::string &Error, const std::string &Why) {
  Error = Why;
  return false;
}

std::string Hex(uint64_t V) {
  char Buf[24];
  std::snprintf(Buf, sizeof Buf, "0x%llX", static_cast<unsigned long long>(V));
  return Buf;
}

// Reads little-endian: the bytes 4D 5A give 0x5A4D. It checks no bounds, so the caller must have
// established them with Has, and Width must be at most 8.
uint64_t Get(const std::vector<uint8_t> &B, uint64_t At, unsigned Width) {
  uint64_t V = 0;
  for (unsigned I = 0; I < Width; I++) {
    V |= uint64_t{B[At + I]} << (8 * I);
  }
  return V;
}

// Compares by subtraction because At + Count could wrap around for large values and appear to fit.
bool Has(const std::vector<uint8_t> &B, uint64_t At, uint64_t Count) {
  return At <= B.size() && Count <= B.size() - At;
}

// The byte ranges the hash covers, in order, and where the certificate table lies.
struct Layout {
  std::vector<std::pair<uint64_t, uint64_t>> Ranges;  // [from, to)
  uint64_t CertOffset = 0, CertSize = 0;
};

// Offsets are widened to 64 bits, so sums of 32-bit header fields cannot overflow. With the PE
// header at 0x80, Opt is 0x98, the checksum is at 0xD8 and, for magic 0x20B, the certificate entry
// is at 0x98 + 108 + 4 + 32 = 0x128.
bool ReadLayout(const std::vector<uint8_t> &F, Layout &L, std::string &Error) {
  // 64 bytes cover the DOS header, including the field at 0x3C read next.
  if (!Has(F, 0, 64) || Get(F, 0, 2) != 0x5A4D) {
    return Fail(Error, "not a PE image: no MZ signature");
  }
  const uint64_t Pe = Get(F, 0x3C, 4);
  // 24 bytes are the 4-byte signature and the 20-byte file header, which covers the reads at Pe +
  // 6 and Pe + 20.
  if (!Has(F, Pe, 24) || Get(F, Pe, 4) != 0x00004550) {
    return Fail(Error, "not a PE image: no PE signature");
  }
  const uint64_t Sections = Get(F, Pe + 6, 2);
  const uint64_t OptionalSize = Get(F, Pe + 20, 2);
  const uint64_t Opt = Pe + 24;
  if (!Has(F, Opt, OptionalSize) || OptionalSize < 2) {
    return Fail(Error, "truncated file: the optional header lies past its end");
  }
  const uint64_t Magic = Get(F, Opt, 2);
  if (Magic != 0x10B && Magic != 0x20B) {
    return Fail(Error, "unknown optional header magic " + Hex(Magic));
  }
  const uint64_t DirCountAt = Opt + (Magic == 0x10B ? 92 : 108);
  const uint64_t Dirs = DirCountAt + 4;
  // Also makes the reads below at Opt + 60 and DirCountAt valid, since the optional header is
  // known to lie within the file.
  if (Dirs > Opt + OptionalSize) {
    return Fail(Error, "optional header too small");
  }
  const uint64_t Checksum = Opt + 64;
  const uint64_t SizeOfHeaders = Get(F, Opt + 60, 4);
  const uint64_t DirCount = Get(F, DirCountAt, 4);
  const uint64_t CertEntry = Dirs + 8 * DirSecurity;
  // Both the declared directory count and the header's real size must reach the entry; a count
  // alone could point into the section table.
  const bool HasCertEntry = DirCount > DirSecurity && CertEntry + 8 <= Opt + OptionalSize;
  const uint64_t SectionTable = Opt + OptionalSize;
  const uint64_t HeadersEnd = SectionTable + 40 * Sections;
  // Once this holds, the section table lies within the file and the loop below can read its
  // 40-byte entries without further checks.
  if (SizeOfHeaders < HeadersEnd || !Has(F, 0, SizeOfHeaders)) {
    return Fail(Error, "SizeOfHeaders " + Hex(SizeOfHeaders) +
                           " does not cover the headers or runs past the end of the file");
  }
  if (HasCertEntry) {
    L.CertOffset = Get(F, CertEntry, 4);
    L.CertSize = Get(F, CertEntry + 4, 4);
    // Signing changes the 4-byte checksum and the 8-byte certificate entry, so both are left out.
    // With the offsets above and SizeOfHeaders 0x400, the ranges are [0, 0xD8), [0xDC, 0x128) and
    // [0x130, 0x400).
    L.Ranges = {{0, Checksum}, {Checksum + 4, CertEntry}, {CertEntry + 8, SizeOfHeaders}};
  } else {
    L.Ranges = {{0, Checksum}, {Checksum + 4, SizeOfHeaders}};
  }

  struct Raw {
    uint64_t Pointer, Size;
  };
  std::vector<Raw> Data;
  for (uint64_t I = 0; I < Sections; I++) {
    const uint64_t H = SectionTable + 40 * I;
    const Raw R{Get(F, H + 20, 4), Get(F, H + 16, 4)};
    // A section without file data adds nothing to the hash, and its pointer is not checked.
    if (R.Size == 0) {
      continue;
    }
    if (!Has(F, R.Pointer, R.Size)) {
      return Fail(Error, "section " + std::to_string(I) + "'s data lies past the end of the file");
    }
    Data.push_back(R);
  }
  // The hash takes sections in order of file position, which may differ from their order in the
  // table.
  std::stable_sort(Data.begin(), Data.end(),
                   [](const Raw &A, const Raw &B) { return A.Pointer < B.Pointer; });
  uint64_t End = SizeOfHeaders;
  for (const Raw &R : Data) {
    L.Ranges.push_back({R.Pointer, R.Pointer + R.Size});
    End = std::max(End, R.Pointer + R.Size);
  }

  // The table must follow everything hashed and end the file: bytes after it would be
  // covered by no signature.
  uint64_t HashedEnd = F.size();
  if (L.CertOffset != 0 || L.CertSize != 0) {
    const std::string Where =
        "the certificate table (offset " + Hex(L.CertOffset) + ", size " + Hex(L.CertSize) + ")";
    if (L.CertSize == 0) {
      return Fail(Error, Where + " is empty");
    }
    if (L.CertSize == 0xFFFFFFFF) {
      return Fail(Error, Where + " has an impossible size");
    }
    if (L.CertOffset >= F.size()) {
      return Fail(Error, Where + " lies outside the file of " + Hex(F.size()) + " bytes");
    }
    // The offset is already known to be below the file size, so the subtraction cannot wrap.
    if (L.CertSize > F.size() - L.CertOffset) {
      return Fail(Error, Where + " runs past the end of the file at " + Hex(F.size()));
    }
    if (L.CertOffset < End) {
      return Fail(Error, Where + " overlaps the headers or sections, which end at " + Hex(End));
    }
    if (L.CertOffset + L.CertSize != F.size()) {
      return Fail(Error, Where + " is followed by " +
                             std::to_string(F.size() - L.CertOffset - L.CertSize) +
                             " bytes that no signature covers");
    }
    HashedEnd = L.CertOffset;
  }
  // Data between the last section and the certificate table, or the end of an unsigned file, is
  // hashed as well. With End 0x3000 and the table at 0x3200, the range [0x3000, 0x3200) is added.
  if (HashedEnd > End) {
    L.Ranges.push_back({End, HashedEnd});
  }
  return true;
}

const EVP_MD *Md(Digest D) {
  switch (D) {
    case Digest::Sha1:
      return EVP_sha1();
    case Digest::Sha256:
      return EVP_sha256();
    case Digest::Sha384:
      return EVP_sha384();
    case Digest::Sha512:
      return EVP_sha512();
  }
  // Reached for a value outside the enumeration; EVP_DigestInit_ex then fails on the fresh context
  // and HashRanges returns false.
  return nullptr;
}

bool HashRanges(const std::vector<uint8_t> &F, const Layout &L, Digest D,
                std::vector<uint8_t> &Hash) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> Ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!Ctx || EVP_DigestInit_ex(Ctx.get(), Md(D), nullptr) != 1) {
    return false;
  }
  for (const auto &[From, To] : L.Ranges) {
    if (To > From && EVP_DigestUpdate(Ctx.get(), F.data() + From, To - From) != 1) {
      return false;
    }
  }
  unsigned char Out[EVP_MAX_MD_SIZE];
  unsigned int Size = 0;
  if (EVP_DigestFinal_ex(Ctx.get(), Out, &Size) != 1) {
    return false;
  }
  Hash.assign(Out, Out + Size);
  return true;
}

// A DER element: its tag, and its contents as [Start, End) within the buffer.
struct Der {
  uint8_t Tag = 0;
  size_t Start = 0, End = 0;
};

// Reads the element at At, within [At, Limit); false if it does not fit.
bool ReadDer(const uint8_t *B, size_t At, size_t Limit, Der &E) {
  // The second test catches At beyond Limit, where the unsigned subtraction wraps to a large
  // number.
  if (Limit - At < 2 || At >= Limit) {
    return false;
  }
  E.Tag = B[At];
  size_t Length = B[At + 1];
  size_t Pos = At + 2;
  // With the high bit set, the low seven bits count the length octets that follow: 82 01 30 means
  // two octets and a length of 0x130.
  if (Length & 0x80) {
    // Zero octets would be the indefinite form, which DER does not allow. Four octets at most keep
    // Length within a 32-bit size_t.
    const size_t Octets = Length & 0x7F;
    if (Octets == 0 || Octets > 4 || Limit - Pos < Octets) {
      return false;
    }
    Length = 0;
    for (size_t I = 0; I < Octets; I++) {
      Length = Length << 8 | B[Pos++];
    }
  }
  if (Length > Limit - Pos) {
    return false;
  }
  E.Start = Pos;
  E.End = Pos + Length;
  return true;
}

// The digest algorithm and digest of an SpcIndirectDataContent's value:
//   SEQUENCE { data SpcAttributeTypeAndOptionalValue, messageDigest DigestInfo }
//   DigestInfo ::= SEQUENCE { digestAlgorithm AlgorithmIdentifier, digest OCTET STRING }
bool SignedDigest(const uint8_t *B, size_t Size, Digest &D, std::vector<uint8_t> &Hash,
                  std::string &Error) {
  Der Outer, Data, Info, Algorithm, Oid, Value;
  // Walks down by Start and across by End: Info begins where Data ends, and Value where Algorithm
  // ends. Each read is limited by its parent's End, so no child can reach outside its parent.
  // Data's contents are not examined.
  if (!ReadDer(B, 0, Size, Outer) || Outer.Tag != 0x30 ||
      !ReadDer(B, Outer.Start, Outer.End, Data) || !ReadDer(B, Data.End, Outer.End, Info) ||
      Info.Tag != 0x30 || !ReadDer(B, Info.Start, Info.End, Algorithm) || Algorithm.Tag != 0x30 ||
      !ReadDer(B, Algorithm.Start, Algorithm.End, Oid) || Oid.Tag != 0x06 ||
      !ReadDer(B, Algorithm.End, Info.End, Value) || Value.Tag != 0x04) {
    return Fail(Error, "the signature's indirect data is malformed");
  }
  struct Known {
    Digest D;
    std::vector<uint8_t> Oid;
  };
  static const Known Algorithms[] = {
      {Digest::Sha1, {0x2B, 0x0E, 0x03, 0x02, 0x1A}},
      {Digest::Sha256, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}},
      {Digest::Sha384, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02}},
      {Digest::Sha512, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03}},
  };
  // The OID is compared in its encoded form, without tag and length, as listed in the table above.
  const std::vector<uint8_t> Got(B + Oid.Start, B + Oid.End);
  for (const Known &K : Algorithms) {
    if (K.Oid == Got) {
      D = K.D;
      Hash.assign(B + Value.Start, B + Value.End);
      return true;
    }
  }
  return Fail(Error, "the signature hashes the image with an unknown algorithm");
}

std::string OpensslReason() {
  std::string Why;
  const char *Data = nullptr;
  int Flags = 0;
  unsigned long Code;
  // The last error is the outermost; its data (a verify error's text) says most.
  while ((Code = ERR_get_error_all(nullptr, nullptr, nullptr, &Data, &Flags)) != 0) {
    const char *Reason = ERR_reason_error_string(Code);
    Why = Reason != nullptr ? Reason : "error " + Hex(Code);
    if (Data != nullptr && (Flags & ERR_TXT_STRING) != 0 && *Data != '\0') {
      Why += std::string(" (") + Data + ")";
    }
  }
  return Why.empty() ? "unknown reason" : Why;
}

std::string Subject(X509 *Cert) {
  // X509_NAME_oneline cuts a longer name to fit the buffer and terminates it.
  char Buf[512];
  X509_NAME_oneline(X509_get_subject_name(Cert), Buf, sizeof Buf);
  return Buf;
}

using Pkcs7Ptr = std::unique_ptr<PKCS7, decltype(&PKCS7_free)>;
using StorePtr = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// One signature: its indirect data must hold the image's hash and its signer must chain to
// the store.
bool CheckSignature(const std::vector<uint8_t> &F, const Layout &L, PKCS7 *P7, X509_STORE *Store,
                    std::string &Signer, std::string &Error) {
  // The type must be tested first, because d is a union and d.sign is meaningful only for
  // SignedData.
  if (!PKCS7_type_is_signed(P7) || P7->d.sign == nullptr || P7->d.sign->contents == nullptr) {
    return Fail(Error, "the signature is not a PKCS#7 SignedData");
  }
  PKCS7 *Content = P7->d.sign->contents;
  char Oid[64];
  if (OBJ_obj2txt(Oid, sizeof Oid, Content->type, 1) <= 0 ||
      std::strcmp(Oid, SpcIndirectDataOid) != 0 || Content->d.other == nullptr ||
      Content->d.other->type != V_ASN1_SEQUENCE) {
    return Fail(Error, "the signature holds no Authenticode indirect data");
  }
  const ASN1_STRING *Indirect = Content->d.other->value.sequence;
  const uint8_t *Bytes = ASN1_STRING_get0_data(Indirect);
  const size_t Size = static_cast<size_t>(ASN1_STRING_length(Indirect));
  Digest D;
  std::vector<uint8_t> Signed, Actual;
  if (!SignedDigest(Bytes, Size, D, Signed, Error)) {
    return false;
  }
  // Uses the algorithm named by the signature, so the image may be hashed again with something
  // other than the SHA-256 that Verify used.
  if (!HashRanges(F, L, D, Actual)) {
    return Fail(Error, "cannot hash the image: " + OpensslReason());
  }
  // Ties the signature to this file. PKCS7_verify below covers only the indirect data, so without
  // this comparison a valid signature copied from another image would pass.
  if (Signed != Actual) {
    return Fail(Error, "the image's hash " + HexText(Actual) +
                           " is not the one its signature holds (" + HexText(Signed) +
                           "): the image was changed after signing");
  }
  // The signed attributes cover the indirect data's value without its own tag and length.
  Der Outer;
  if (!ReadDer(Bytes, 0, Size, Outer)) {
    return Fail(Error, "the signature's indirect data is malformed");
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> In(
      BIO_new_mem_buf(Bytes + Outer.Start, static_cast<int>(Outer.End - Outer.Start)), BIO_free);
  // PKCS7_verify reads the content from In only for a signature without embedded content,
  // so the indirect data is set aside for the call.
  ASN1_TYPE *Embedded = Content->d.other;
  Content->d.other = nullptr;
  // Drops older errors so that OpensslReason reports this call's.
  ERR_clear_error();
  const int Verified = In ? PKCS7_verify(P7, nullptr, Store, In.get(), nullptr, PKCS7_BINARY) : 0;
  // Put back before the result is looked at, so that on both paths P7 owns the content again and
  // PKCS7_free releases it.
  Content->d.other = Embedded;
  if (Verified != 1) {
    return Fail(Error,
                "the signature does not verify against the --db certificates: " + OpensslReason());
  }
  STACK_OF(X509) *Signers = PKCS7_get0_signers(P7, nullptr, 0);
  Signer = Signers != nullptr && sk_X509_num(Signers) > 0 ? Subject(sk_X509_value(Signers, 0))
                                                          : std::string("(unnamed)");
  // Frees the stack alone; the certificates in it still belong to P7.
  sk_X509_free(Signers);
  return true;
}

}  // namespace

// The high half of a byte comes first: 0xA5 becomes "a5".
std::string HexText(const std::vector<uint8_t> &Bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string S;
  for (uint8_t B : Bytes) {
    S += Digits[B >> 4];
    S += Digits[B & 15];
  }
  return S;
}

// Needs no signature: ReadLayout accepts an image without a certificate table, and one that is
// present is left out of the hash.
bool ImageHash(const std::vector<uint8_t> &File, Digest D, std::vector<uint8_t> &Hash,
               std::string &Error) {
  Layout L;
  if (!ReadLayout(File, L, Error)) {
    return false;
  }
  if (!HashRanges(File, L, D, Hash)) {
    return Fail(Error, "cannot hash the image: " + OpensslReason());
  }
  return true;
}

bool ReadCertificate(const std::string &Path, std::vector<uint8_t> &Der, std::string &Error) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    return Fail(Error, Path + ": cannot open it");
  }
  const std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)),
                                   std::istreambuf_iterator<char>());
  // The limit of 1 MiB also keeps the casts to long and int below in range.
  if (In.bad() || Bytes.size() > (size_t{1} << 20)) {
    return Fail(Error, Path + ": cannot read it, or it is too large for a certificate");
  }
  ERR_clear_error();
  X509 *Cert = nullptr;
  const unsigned char *P = Bytes.data();
  // d2i_X509 moves P, so the PEM attempt starts again from Bytes.data().
  Cert = d2i_X509(nullptr, &P, static_cast<long>(Bytes.size()));
  if (Cert == nullptr) {
    std::unique_ptr<BIO, decltype(&BIO_free)> Bio(
        BIO_new_mem_buf(Bytes.data(), static_cast<int>(Bytes.size())), BIO_free);
    Cert = Bio ? PEM_read_bio_X509(Bio.get(), nullptr, nullptr, nullptr) : nullptr;
  }
  if (Cert == nullptr) {
    ERR_clear_error();
    return Fail(Error, Path + ": not an X.509 certificate, in PEM or DER");
  }
  unsigned char *Out = nullptr;
  // With Out null, OpenSSL allocates the buffer, which is why OPENSSL_free releases it. Encoding
  // again gives the caller DER whichever form the file had.
  const int Size = i2d_X509(Cert, &Out);
  X509_free(Cert);
  if (Size <= 0) {
    return Fail(Error, Path + ": cannot encode the certificate");
  }
  Der.assign(Out, Out + Size);
  OPENSSL_free(Out);
  return true;
}

// Takes exactly 64 hex digits in either case, without prefix or spaces. Out is filled byte by
// byte, so a bad digit can leave it partly overwritten when false is returned.
bool ParseSha256(std::string_view Text, Sha256 &Out) {
  if (Text.size() != 64) {
    return false;
  }
  for (size_t I = 0; I < 32; I++) {
    unsigned V = 0;
    for (size_t J = 0; J < 2; J++) {
      const char C = Text[2 * I + J];
      const int Digit = C >= '0' && C <= '9'   ? C - '0'
                        : C >= 'a' && C <= 'f' ? C - 'a' + 10
                        : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                               : -1;
      if (Digit < 0) {
        return false;
      }
      // Shifts the first digit up by four bits: "4f" gives 4, then 4 << 4 | 15 = 0x4F.
      V = V << 4 | static_cast<unsigned>(Digit);
    }
    Out[I] = static_cast<uint8_t>(V);
  }
  return true;
}

// Signer is set only when a signature was accepted, so it is also empty after a success with no db
// certificates.
bool Verify(const std::vector<uint8_t> &File, const Policy &P, std::string &Signer,
            std::string &Error) {
  Signer.clear();
  Layout L;
  std::vector<uint8_t> Hash;
  if (!ReadLayout(File, L, Error)) {
    return false;
  }
  if (!HashRanges(File, L, Digest::Sha256, Hash)) {
    return Fail(Error, "cannot hash the image: " + OpensslReason());
  }
  // Comes before any signature check, so a forbidden hash rejects the image even if a db
  // certificate signed it.
  for (const Sha256 &Forbidden : P.Dbx) {
    if (std::equal(Forbidden.begin(), Forbidden.end(), Hash.begin(), Hash.end())) {
      return Fail(Error, "its image hash " + HexText(Hash) + " is forbidden by --dbx");
    }
  }
  // With no db certificates, the hash check above is the whole policy and signatures are not
  // examined.
  if (P.Db.empty()) {
    return true;
  }
  // ReadLayout rejects a size of zero with a nonzero offset, so zero here means that there is no
  // table.
  if (L.CertSize == 0) {
    return Fail(Error, "the image is not signed (it has no certificate table)");
  }

  StorePtr Store(X509_STORE_new(), X509_STORE_free);
  if (!Store) {
    return Fail(Error, "out of memory");
  }
  for (size_t I = 0; I < P.Db.size(); I++) {
    const unsigned char *Der = P.Db[I].data();
    X509 *Cert = d2i_X509(nullptr, &Der, static_cast<long>(P.Db[I].size()));
    if (Cert == nullptr || X509_STORE_add_cert(Store.get(), Cert) != 1) {
      // Accepts null, so it serves both failures. The store takes its own reference, which is why
      // the certificate is also freed after a successful add.
      X509_free(Cert);
      return Fail(Error, "cannot use the certificate " + P.DbNames[I]);
    }
    X509_free(Cert);
  }
  // As firmware does: a certificate in db is trusted whether or not it is a root, the
  // platform has no trusted time to hold expiry against, and code signing certificates are
  // taken whatever their extended key usage says.
  X509_STORE_set_flags(Store.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME);
  X509_STORE_set_purpose(Store.get(), X509_PURPOSE_ANY);

  std::string First;
  size_t Signatures = 0;
  uint64_t At = L.CertOffset;
  const uint64_t End = L.CertOffset + L.CertSize;
  while (At < End) {
    if (End - At < WinCertificateHeader) {
      return Fail(Error, "the certificate table ends inside an entry's header at " + Hex(At));
    }
    const uint64_t Length = Get(File, At, 4);
    const uint64_t Revision = Get(File, At + 4, 2);
    const uint64_t Type = Get(File, At + 6, 2);
    // Length includes the 8-byte header; a smaller value would wrap in the subtraction below. The
    // upper bound keeps the PKCS#7 bytes within the table.
    if (Length < WinCertificateHeader || Length > End - At) {
      return Fail(Error, "the certificate table's entry at " + Hex(At) + " has length " +
                             Hex(Length) + ", which does not fit the table");
    }
    // Entries of another revision or type are stepped over and do not count as signatures.
    if (Revision == CertRevision2 && Type == CertTypePkcsSignedData) {
      Signatures++;
      const unsigned char *Der = File.data() + At + WinCertificateHeader;
      ERR_clear_error();
      Pkcs7Ptr P7(d2i_PKCS7(nullptr, &Der, static_cast<long>(Length - WinCertificateHeader)),
                  PKCS7_free);
      std::string Why;
      if (!P7) {
        ERR_clear_error();
        Why = "the certificate table's entry at " + Hex(At) + " is not a PKCS#7 signature";
      } else if (CheckSignature(File, L, P7.get(), Store.get(), Signer, Why)) {
        return true;
      }
      // Keeps the first failure for the final message. Later entries are still tried, since one
      // accepted signature is enough.
      if (First.empty()) {
        First = Why;
      }
    }
    // Entries start on 8-byte steps from the table's start: a length of 0x5C3 advances by 0x5C8.
    // Rounding up the last entry may pass End, which simply ends the loop.
    At += (Length + 7) & ~uint64_t{7};
  }
  if (Signatures == 0) {
    return Fail(Error, "the certificate table holds no PKCS#7 signature");
  }
  return Fail(Error, First);
}

}  // namespace authenticode
