// SPDX-License-Identifier: BSD-2-Clause
// How collate check calls the members of a record: through the firmware host's guarded
// calls (fw::GuardedCollation), which hand every member copies of its arguments between
// guard pages, check the calling convention on return and stop a call that runs past the
// time limit. A call that fails is reported as a failure of the check making it, and the run
// goes on.
#ifndef COLLATE_MEMBER_CALLS_H
#define COLLATE_MEMBER_CALLS_H

#include <string>
#include <string_view>

#include "GuardedCollation.h"

class MemberCalls {
 public:
  MemberCalls(fw::Firmware &Fw, fw::CollationProtocol *Record) : G_(Fw, Record) {}

  // What went wrong in the last call that returned false, as one line.
  const std::string &Failure() const { return Failure_; }

  // Each returns false, with Failure() saying why, when the call failed.
  bool StriColl(std::u16string_view Str1, std::u16string_view Str2, fw::Intn &Result) {
    return Done(G_.StriColl(Str1, Str2, Result));
  }
  bool MetaiMatch(std::u16string_view String, std::u16string_view Pattern, bool &Match) {
    return Done(G_.MetaiMatch(String, Pattern, Match));
  }
  // In place.
  bool StrLwr(std::u16string &String) { return Done(G_.StrLwr(String)); }
  bool StrUpr(std::u16string &String) { return Done(G_.StrUpr(String)); }
  // FatToStr on the bytes of Fat into a buffer of Fat.size() + 1 units; String is what it
  // wrote, up to the NUL it must end with.
  bool FatToStr(std::string_view Fat, std::u16string &String);
  // StrToFat into a buffer of Fat.size() bytes; Fat holds what it wrote over those bytes.
  bool StrToFat(std::u16string_view String, std::string &Fat, bool &Lossy) {
    return Done(G_.StrToFat(String, Fat, Lossy));
  }

 private:
  bool Done(bool Called);

  fw::GuardedCollation G_;
  std::string Failure_;
};

#endif
