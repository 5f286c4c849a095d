// SPDX-License-Identifier: BSD-2-Clause
// The one way collate calls into the image's code: through the firmware host's guarded
// member calls (fw::GuardedCollation), which hand every member copies of its strings
// between guard pages, check the calling convention and run the image on its own thread.
#ifndef COLLATE_IMAGE_CALL_H
#define COLLATE_IMAGE_CALL_H

#include <unistd.h>

#include <cstdio>

#include "Firmware.h"
#include "GuardedCollation.h"
#include "Report.h"

// Ends the run with the report of a call into the image that failed: exit 5, or 6 when it
// ran past the time limit. Whatever the call cut short is abandoned, not unwound: the run
// ends at once, with what was printed so far flushed.
[[noreturn]] inline void ImageFailed(const fw::Fault &Fault) {
  std::fflush(stdout);
  std::fprintf(stderr, "collate: %s\n", fw::FaultText(Fault).c_str());
  _exit(Fault.Kind == fw::FaultKind::Timeout ? ExitTimeout : ExitFault);
}

// Calls OK, a member call through G that returns false when it failed, and ends the run if so.
template <typename F>
void CallImage(fw::GuardedCollation &G, F &&Call) {
  if (!Call()) {
    ImageFailed(G.LastFault());
  }
}

#endif
