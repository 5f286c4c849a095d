// SPDX-License-Identifier: BSD-2-Clause
// The driver images a host test binary runs: their paths and their bytes. The test binary
// names the images this build made in ENGLISH_IMAGE and ENGLISH2_IMAGE; the environment's
// COLLATION_TEST_IMAGE and COLLATION_TEST_IMAGE2 override them, so the same tests can run on
// a signed copy.
#ifndef TEST_IMAGES_H
#define TEST_IMAGES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "PeImage.h"

#if !defined(ENGLISH_IMAGE) || !defined(ENGLISH2_IMAGE)
#error "the test binary must define ENGLISH_IMAGE and ENGLISH2_IMAGE"
#endif

inline std::string TestImageFromEnvironment(const char *Variable, const char *Default) {
  const char *Value = std::getenv(Variable);
  return Value != nullptr && *Value != '\0' ? Value : Default;
}

// The EFI 1.10 image (English.efi) under test.
inline std::string EnglishImagePath() {
  return TestImageFromEnvironment("COLLATION_TEST_IMAGE", ENGLISH_IMAGE);
}

// The Unicode Collation 2 image (EnglishCollation2.efi) under test.
inline std::string Collation2ImagePath() {
  return TestImageFromEnvironment("COLLATION_TEST_IMAGE2", ENGLISH2_IMAGE);
}

// The bytes of the image at Path, read once per test binary; a read that fails is a test
// failure and leaves the bytes empty, which the loader then refuses.
inline const std::vector<uint8_t> &ImageBytes(const std::string &Path) {
  static std::map<std::string, std::vector<uint8_t>> Cache;
  auto Found = Cache.find(Path);
  if (Found == Cache.end()) {
    std::vector<uint8_t> B;
    std::string Error;
    if (!pe::ReadFile(Path, B, Error)) {
      ADD_FAILURE() << Error;
    }
    Found = Cache.emplace(Path, std::move(B)).first;
  }
  return Found->second;
}

#endif
