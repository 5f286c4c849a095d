// SPDX-License-Identifier: BSD-2-Clause
// collate's commands: one table row each, holding its arguments, its preparation (every
// check of what the user typed, done before the image is read) and its run.
#ifndef COLLATE_COMMANDS_H
#define COLLATE_COMMANDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Firmware.h"
#include "Options.h"

// What the user typed, checked and converted before any image is read.
struct Prepared {
  std::vector<char16_t> A, B;  // the strings, terminated
  uint64_t Size = 0;           // str-to-fat
  std::vector<char> Fat;       // fat-to-str
  std::vector<const char *> Files;
};

// What a command runs with, once the image has started.
struct Context {
  fw::Firmware &Firmware;
  fw::Status EntryStatus;
  fw::CollationProtocol *Record;  // the record for --language, when the command needs one
  const Options &O;
  const std::string &ImageName;
};

struct Command {
  const char *Name;
  const char *Operands;     // as the help and usage errors name them
  size_t MinArgs, MaxArgs;  // MaxArgs SIZE_MAX: any number
  unsigned Traits;
  bool NeedsRecord;  // runs through a record, so the entry must have succeeded
  const char *Help;
  void (*Prepare)(const Options &O, Prepared &P);
  int (*Run)(Context &C, Prepared &P);
};

extern const Command CommandTable[];
extern const size_t CommandCount;

// The command named in O with its arguments and options checked; a usage error ends the run.
const Command &CheckCommand(const Options &O);

// The commands' part of the help text.
std::string CommandHelp();

// The commands that have one of Traits, as "filter and sort", for usage errors.
std::string CommandsWith(unsigned Traits);

// A string argument as a terminated CHAR16 string; a usage error names What.
std::vector<char16_t> StringArgument(const Options &O, const char *Text, const char *What);

// The commands whose runs live beside the table.
int RunStart(Context &C, Prepared &P);
int RunFilter(Context &C, Prepared &P);
int RunSort(Context &C, Prepared &P);
int RunCheck(Context &C, Prepared &P);

#endif
