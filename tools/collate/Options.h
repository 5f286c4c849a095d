// SPDX-License-Identifier: BSD-2-Clause
// collate's options: one table row each, holding its names, what it applies to, its help
// and what it sets. Options may come before or after the command; -- ends them.
#ifndef COLLATE_OPTIONS_H
#define COLLATE_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "Firmware.h"

// What a command does, so that an option meant for some commands only is refused by the
// others (Options::AppliesTo, Command::Traits).
enum Trait : unsigned {
  TakesStrings = 1u << 0,   // string arguments, to which -e applies
  PrintsStrings = 1u << 1,  // strings printed, to which --escape-output applies
  ReadsLines = 1u << 2,     // lines of input
  Compares = 1u << 3,       // compare's answer
  Selects = 1u << 4,        // lines selected by a pattern
  Sorts = 1u << 5,          // lines put in order
  Checks = 1u << 6,         // a conformance run
};

struct Options {
  std::string Image;  // empty: the default image
  int ImageFd = -1;   // bytes handed on by the sibling host
  std::string Language = "eng";
  bool Escapes = false;
  bool EscapeOutput = false;
  bool Equal = false;
  bool Null = false;
  bool Strict = false;
  bool Verbose = false;
  bool Invert = false;           // filter -v
  bool Count = false;            // filter -c
  bool Quiet = false;            // filter -q
  bool LineBuffered = false;     // filter --line-buffered
  bool Unique = false;           // sort -u
  bool Reverse = false;          // sort -r
  std::vector<std::string> Db;   // certificate files the image's signature must chain to
  std::vector<std::string> Dbx;  // SHA-256 image hashes refused, as given (checked)
  uint64_t Seed = 1;             // check --seed
  unsigned TimeoutSeconds = fw::DefaultTimeoutSeconds;  // --timeout: per call, 0 for none
  size_t PoolLimitMiB = fw::DefaultPoolLimit >> 20;     // --pool-limit
  bool Unfiltered = false;                              // --no-system-call-filter
  std::string Command;
  std::vector<const char *> Args;
  std::vector<const struct OptionRow *> Given;  // each option given, once
};

struct OptionRow {
  const char *Long;    // without the leading --
  char Short;          // 0: none
  const char *Value;   // the value's name in the help, nullptr for an option without one
  unsigned AppliesTo;  // the Traits of the commands it applies to, 0 for every command
  const char *Help;    // nullptr: not shown (an option between collate's own hosts)
  // Takes the option (Value is nullptr for an option without one); refuses a bad value with
  // UsageError.
  void (*Set)(Options &O, const char *Value);
};

extern const OptionRow OptionTable[];
extern const size_t OptionCount;

// Reads argv, or prints the help or version and exits; a usage error ends the run.
Options ParseOptions(int argc, char **argv);

// The options' part of the help text.
std::string OptionHelp();

#endif
