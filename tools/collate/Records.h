// SPDX-License-Identifier: BSD-2-Clause
// The Unicode Collation records an image installed, checked before any member is called.
#ifndef COLLATE_RECORDS_H
#define COLLATE_RECORDS_H

#include <string>

#include "Firmware.h"

enum class RecordKind { None, Collation, Collation2 };

RecordKind KindOf(const fw::Guid &G);
const char *KindName(RecordKind Kind);

// A record the image installed: the record and its language string lie inside the loaded
// image, the string NUL-terminated within it, and every member points into the image's code.
struct Record {
  const fw::CollationProtocol *Protocol = nullptr;
  bool Usable = false;
  std::string Languages;  // when Usable, or at least readable
  std::string Why;        // when not Usable
  uintptr_t Offset = 0;   // the record's offset in the loaded image, when inside it
};

Record Examine(const fw::Firmware &Firmware, const void *Interface);

// Whether Languages, a record's SupportedLanguages, names Language.
bool Supports(RecordKind Kind, const std::string &Languages, const std::string &Language);

// The record to run the operations through: the first usable one under the GUID of the
// language asked for whose SupportedLanguages names it. Ends the run (exit 4) when none is.
fw::CollationProtocol *FindRecord(const fw::Firmware &Firmware, const std::string &Language,
                                  const std::string &ImageName);

#endif
