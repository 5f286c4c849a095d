// SPDX-License-Identifier: BSD-2-Clause
// The one way collate calls into the image's code.
#ifndef COLLATE_IMAGE_CALL_H
#define COLLATE_IMAGE_CALL_H

#include <unistd.h>

#include <cstdio>

#include "Firmware.h"
#include "Report.h"

// Runs Body, a call into the image; a fault in the image's code ends the run (exit 5).
// Whatever the fault cut short (a sort's buffer, the image's state) is abandoned, not
// unwound: the run ends at once, with what was printed so far flushed. Running names the
// member called, for the report.
template <typename F>
void CallImage(fw::Firmware &Firmware, const char *Running, F &&Body) {
  fw::Fault Fault;
  if (!fw::RunGuarded(Firmware, Running, Body, Fault)) {
    std::fflush(stdout);
    std::fprintf(stderr, "collate: %s\n", fw::FaultText(Fault).c_str());
    _exit(ExitFault);
  }
}

#endif
