// SPDX-License-Identifier: BSD-2-Clause
#include "MemberCalls.h"

#include <algorithm>

bool MemberCalls::Done(bool Called) {
  if (!Called) {
    Failure_ = fw::FaultText(G_.LastFault());
  }
  return Called;
}

bool MemberCalls::FatToStr(std::string_view Fat, std::u16string &String) {
  // Filled with a unit no FatToStr writes, so that a missing NUL shows.
  std::u16string Out(Fat.size() + 1, u'\uA5C3');
  if (!Done(G_.FatToStr(Fat, Out))) {
    return false;
  }
  const auto End = std::find(Out.begin(), Out.end(), u'\0');
  if (End == Out.end()) {
    Failure_ = "FatToStr left String without a NUL within FatSize + 1 units";
    return false;
  }
  String.assign(Out.begin(), End);
  return true;
}
