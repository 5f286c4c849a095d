// SPDX-License-Identifier: BSD-2-Clause
// start: what the driver's entry did, and every protocol it installed, with where a
// Unicode Collation record lies in the loaded image.
#include <cstdio>

#include "Commands.h"
#include "Records.h"
#include "Report.h"

// Prints the recorded service calls, the entry's status and then one line for each installed
// protocol, passing those with a known GUID through Examine. Unusable records are listed with
// their reason rather than ending the run. The exit status is decided last, so the full listing
// appears even on failure.
int RunStart(Context &C, Prepared &) {
  for (const fw::ServiceCall &Call : C.Firmware.Calls()) {
    std::printf("%s -> %s\n", fw::BootServiceNames[Call.Slot], fw::StatusText(Call.Result).c_str());
  }
  std::printf("entry returned %s\n", fw::StatusText(C.EntryStatus).c_str());
  bool Usable = false;
  for (const fw::InstalledProtocol &P : C.Firmware.Protocols()) {
    const std::string Guid = fw::GuidText(P.Protocol);
    RecordKind Kind = KindOf(P.Protocol);
    if (Kind == RecordKind::None) {
      std::printf("installed %s: unknown protocol GUID\n", Guid.c_str());
      continue;
    }
    Record R = Examine(C.Firmware, P.Interface);
    std::string Where;
    if (R.Protocol != nullptr) {
      // The text takes 19 characters, a 64-bit offset at most 16 digits and the NUL one: 36 of 40.
      char Buf[40];
      std::snprintf(Buf, sizeof Buf, " at image offset 0x%llX",
                    static_cast<unsigned long long>(R.Offset));
      Where = Buf;
    }
    if (R.Usable) {
      std::printf("installed %s: %s%s, SupportedLanguages \"%s\"\n", Guid.c_str(), KindName(Kind),
                  Where.c_str(), Shown(R.Languages).c_str());
      Usable = true;
    } else {
      std::printf("installed %s: %s%s, not usable: %s\n", Guid.c_str(), KindName(Kind),
                  Where.c_str(), R.Why.c_str());
    }
  }
  // One usable record is enough, but a failed entry point outweighs it and is the reason given
  // when both apply.
  if ((C.EntryStatus & fw::ErrorBit) != 0 || !Usable) {
    Warn((C.EntryStatus & fw::ErrorBit) != 0
             ? "the driver's entry point failed"
             : "the driver installed no usable Unicode Collation record");
    return ExitRecord;
  }
  return ExitTrue;
}
