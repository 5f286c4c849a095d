// SPDX-License-Identifier: BSD-2-Clause
// The misbehaving test drivers (tests/firmware_host/images/): read from the folder the build
// made them in, and started in a fresh firmware host.
#ifndef MISBEHAVING_IMAGES_H
#define MISBEHAVING_IMAGES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Firmware.h"

inline std::vector<uint8_t> Misbehaving(const std::string &Name) {
  std::vector<uint8_t> Bytes;
  std::string Error;
  EXPECT_TRUE(pe::ReadFile(std::string(MISBEHAVING_DIR) + "/" + Name + ".efi", Bytes, Error))
      << Error;
  return Bytes;
}

struct StartedDriver {
  std::unique_ptr<fw::Firmware> Firmware;
  bool Started = false;
  fw::Status Status = 0;
  std::string Error;
  fw::CollationProtocol *Record = nullptr;
};

inline StartedDriver StartMisbehaving(const std::string &Name, fw::FirmwareLimits Limits = {}) {
  StartedDriver R;
  R.Firmware = std::make_unique<fw::Firmware>(fw::FirmwareBehaviour{}, Limits);
  R.Started = R.Firmware->LoadAndStart(Misbehaving(Name), R.Status, R.Error);
  R.Record =
      static_cast<fw::CollationProtocol *>(R.Firmware->LocateProtocol(fw::UnicodeCollationGuid));
  return R;
}

#endif
