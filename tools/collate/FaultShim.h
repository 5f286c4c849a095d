// SPDX-License-Identifier: BSD-2-Clause
// Stands in for the firmware host's fault reporting until it lands; same signatures.
#ifndef FAULT_SHIM_H
#define FAULT_SHIM_H

#include <functional>
#include <string>

#include "Firmware.h"

namespace fw {

struct Fault {
  std::string What;
};

inline std::string FaultText(const Fault &F) {
  return F.What;
}

inline bool RunGuarded(Firmware &, const char *, const std::function<void()> &Body, Fault &) {
  Body();
  return true;
}

}  // namespace fw

#endif
