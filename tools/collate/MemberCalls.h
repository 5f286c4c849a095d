// SPDX-License-Identifier: BSD-2-Clause
// How collate check calls the members of a record: each call on copies of its arguments,
// with a fence of known code units before and after every buffer the member is handed, so
// that a member that writes outside what it was given is caught on return; a fault in the
// member is caught too. Either is reported as a failure of that call, and the run goes on.
#ifndef COLLATE_MEMBER_CALLS_H
#define COLLATE_MEMBER_CALLS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Firmware.h"

class MemberCalls {
 public:
  MemberCalls(fw::Firmware &Fw, fw::CollationProtocol *Record) : Fw_(Fw), Record_(Record) {}

  // What went wrong in the last call that returned false, as one line.
  const std::string &Failure() const { return Failure_; }

  // Each returns false, with Failure() saying why, when the member faulted or wrote outside
  // what it was given. Strings are handed over with a terminating NUL added.
  bool StriColl(std::u16string_view Str1, std::u16string_view Str2, fw::Intn &Result);
  bool MetaiMatch(std::u16string_view String, std::u16string_view Pattern, bool &Match);
  // In place: the member works on a copy of String, which is then copied back.
  bool StrLwr(std::u16string &String);
  bool StrUpr(std::u16string &String);
  // FatToStr on the FatSize bytes of Fat into a buffer of FatSize + 1 units; String is
  // what it wrote, up to the NUL.
  bool FatToStr(std::string_view Fat, std::u16string &String);
  // StrToFat into a buffer of Fat.size() bytes; Fat holds what it wrote over those bytes.
  bool StrToFat(std::u16string_view String, std::string &Fat, bool &Lossy);

 private:
  struct Fenced {
    std::vector<char16_t> Units;  // the fences and the data between them
    char16_t *Data() { return Units.data() + Fence; }
  };
  static constexpr size_t Fence = 64;
  static constexpr char16_t Pattern = 0xA5C3;
  static void Place(Fenced &B, std::u16string_view S, size_t Room);
  bool Intact(const char *Member, Fenced &B, size_t Size, const char *What);
  bool Unchanged(const char *Member, Fenced &B, std::u16string_view S, const char *What);
  template <typename F>
  bool Guarded(const char *Member, F &&Body);

  fw::Firmware &Fw_;
  fw::CollationProtocol *Record_;
  Fenced A_, B_;
  std::string Failure_;
};

#endif
