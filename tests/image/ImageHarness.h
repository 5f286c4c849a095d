// SPDX-License-Identifier: BSD-2-Clause
// What the image tests share: the images' bytes, a fresh firmware with an image started in
// it, and the checks every published record must pass.
#ifndef IMAGE_HARNESS_H
#define IMAGE_HARNESS_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Firmware.h"
#include "TestImages.h"

struct Started {
  std::unique_ptr<fw::Firmware> Firmware;
  fw::Status Status = 0;
  fw::CollationProtocol *Collation = nullptr;   // found under the EFI 1.10 GUID
  fw::CollationProtocol *Collation2 = nullptr;  // found under the Unicode Collation 2 GUID
};

// Loads a fresh copy of the image at Path and runs its entry point.
Started Start(const std::string &Path, fw::FirmwareBehaviour Behaviour = {});

// What the tests both images share need to know of each.
struct DriverImage {
  const char *Name;          // as the parameterised tests' names end
  std::string (*Path)();     // EnglishImagePath or Collation2ImagePath
  size_t StartCalls;         // the service calls of a successful start
  bool PublishesCollation2;  // installs the Unicode Collation 2 record as well
};
extern const DriverImage DriverImages[2];
// Names the image in the tests' names and messages.
void PrintTo(const DriverImage &Image, std::ostream *Out);

// The records a started image published, with the name of the protocol each serves.
struct PublishedRecord {
  const char *Protocol;
  fw::CollationProtocol *Record;
};
std::vector<PublishedRecord> Records(const Started &S);

template <typename T>
uintptr_t Addr(T *P) {
  return reinterpret_cast<uintptr_t>(P);
}

// The calls both images begin with past a successful allocation: AllocatePool, SetMem on the
// block it gave, and the EFI 1.10 record installed on a new handle. Returns the block.
uintptr_t ExpectPrologue(const std::vector<fw::ServiceCall> &Calls);

// The record lies in read-only data of the image, its six members point into executable
// sections and its language is Language.
void ExpectConstantRecord(const pe::PeImage &Image, const fw::CollationProtocol *Record,
                          const char *Language);

// The record's six members give every known answer, and so does the host library (which
// this points at the host's tables first).
void ExpectKnownAnswers(fw::CollationProtocol *C);

#endif
