// SPDX-License-Identifier: BSD-2-Clause
#include "Records.h"

#include <algorithm>
#include <cstring>

#include "Report.h"

namespace {

// The part of the image that holds [Address, Address + Size), or nullptr.
const pe::LoadedSection *Holding(const fw::Firmware &Firmware, uintptr_t Address, size_t Size) {
  const pe::LoadedSection *S = Firmware.Image().SectionAt(Address);
  // Measures the room from Address to the section's end rather than adding Size to Address, a sum
  // that could wrap. With a section at 0x1000 of size 0x200, Address 0x11F0 leaves 16 bytes: a
  // Size of 16 passes, 17 does not. A range running on into a neighbouring section is refused.
  return S != nullptr && S->Address + S->Size - Address >= Size ? S : nullptr;
}

}  // namespace

RecordKind KindOf(const fw::Guid &G) {
  return fw::SameGuid(G, fw::UnicodeCollationGuid)    ? RecordKind::Collation
         : fw::SameGuid(G, fw::UnicodeCollation2Guid) ? RecordKind::Collation2
                                                      : RecordKind::None;
}

// Anything but Collation gets the second name, so callers rule out None first.
const char *KindName(RecordKind Kind) {
  return Kind == RecordKind::Collation ? "Unicode Collation (EFI 1.10)" : "Unicode Collation 2";
}

// Each check permits the next read: the record's range before its fields, the string's start
// before its bytes. The first failure sets Why and returns with Usable still false.
Record Examine(const fw::Firmware &Firmware, const void *Interface) {
  Record R;
  auto Address = reinterpret_cast<uintptr_t>(Interface);
  if (Holding(Firmware, Address, sizeof(fw::CollationProtocol)) == nullptr) {
    R.Why = "the record lies outside the image";
    return R;
  }
  // Set before the remaining checks, so that a record inside the image but unusable can still be
  // reported with its offset; RunStart tests Protocol for that.
  R.Offset = Address - Firmware.Image().Base();
  R.Protocol = static_cast<const fw::CollationProtocol *>(Interface);
  auto Languages = reinterpret_cast<uintptr_t>(R.Protocol->SupportedLanguages);
  const pe::LoadedSection *S = Holding(Firmware, Languages, 1);
  if (S == nullptr) {
    R.Why = "SupportedLanguages points outside the image";
    return R;
  }
  const char *Text = R.Protocol->SupportedLanguages;
  size_t Room = S->Address + S->Size - Languages;
  size_t Length = strnlen(Text, Room);
  // strnlen returns Room when it met no NUL. With 4 bytes left, "engf" gives 4 and is refused,
  // while "eng" and its NUL give 3.
  if (Length == Room) {
    R.Why = "SupportedLanguages is not NUL-terminated within the image";
    return R;
  }
  R.Languages.assign(Text, Length);
  const void *Members[] = {
      reinterpret_cast<const void *>(R.Protocol->StriColl),
      reinterpret_cast<const void *>(R.Protocol->MetaiMatch),
      reinterpret_cast<const void *>(R.Protocol->StrLwr),
      reinterpret_cast<const void *>(R.Protocol->StrUpr),
      reinterpret_cast<const void *>(R.Protocol->FatToStr),
      reinterpret_cast<const void *>(R.Protocol->StrToFat),
  };
  // Must keep the order of Members, since one index serves both.
  static const char *const Names[] = {"StriColl", "MetaiMatch", "StrLwr",
                                      "StrUpr",   "FatToStr",   "StrToFat"};
  for (size_t I = 0; I < 6; I++) {
    const pe::LoadedSection *Code = Holding(Firmware, reinterpret_cast<uintptr_t>(Members[I]), 1);
    if (Code == nullptr || !Code->Executable) {
      R.Why = std::string(Names[I]) + " points outside the image's code";
      return R;
    }
  }
  R.Usable = true;
  return R;
}

// EFI 1.10 lists ISO 639-2 codes back to back ("engfra"); Unicode Collation 2 lists RFC 4646
// tags separated by semicolons ("en;fr"), which compare without regard to case.
bool Supports(RecordKind Kind, const std::string &Languages, const std::string &Language) {
  if (Kind == RecordKind::Collation) {
    // Steps by whole codes, so in "engfra" only "eng" and "fra" are compared, never "ngf". A tail
    // shorter than three characters is ignored.
    for (size_t I = 0; I + 3 <= Languages.size(); I += 3) {
      if (Languages.compare(I, 3, Language) == 0) {
        return true;
      }
    }
    return false;
  }
  size_t Begin = 0;
  while (Begin <= Languages.size()) {
    // The last tag has no semicolon: find then gives npos, cut to the size, and Begin moves past
    // the end and stops the loop. In "en;fr" the tags span 0 to 2 and 3 to 5, then Begin is 6.
    size_t End = std::min(Languages.find(';', Begin), Languages.size());
    // Equal lengths are required first, which keeps std::equal within the tag and stops "en" from
    // matching "en-US".
    if (End - Begin == Language.size() &&
        std::equal(Language.begin(), Language.end(), Languages.begin() + Begin,
                   [](char A, char B) { return (A | 0x20) == (B | 0x20); })) {
      return true;
    }
    Begin = End + 1;
  }
  return false;
}

fw::CollationProtocol *FindRecord(const fw::Firmware &Firmware, const std::string &Language,
                                  const std::string &ImageName) {
  const RecordKind Want = Language == "eng" ? RecordKind::Collation : RecordKind::Collation2;
  std::string Seen;
  for (const fw::InstalledProtocol &P : Firmware.Protocols()) {
    if (KindOf(P.Protocol) != Want) {
      continue;
    }
    Record R = Examine(Firmware, P.Interface);
    if (R.Usable && Supports(Want, R.Languages, Language)) {
      return const_cast<fw::CollationProtocol *>(R.Protocol);
    }
    // Collects why each record of the wanted kind was passed over, for the message if none fits.
    Seen += R.Usable ? "; one supports \"" + Shown(R.Languages) + "\"" : "; one " + R.Why;
  }
  Die(ExitRecord, Shown(ImageName) + ": the driver installed no usable " + KindName(Want) +
                      " record for '" + Language + "'" + Seen);
}
