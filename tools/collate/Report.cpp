// SPDX-License-Identifier: BSD-2-Clause
#include "Report.h"

#include <cstdio>
#include <cstdlib>

#include "PeImage.h"

// Flushes standard output before writing to standard error, so results already printed come ahead
// of the message; the fatal paths go through the same function before exiting.
void Warn(const std::string &Message) {
  std::fflush(stdout);
  std::fprintf(stderr, "collate: %s\n", Message.c_str());
}

void Die(int Code, const std::string &Message) {
  Warn(Message);
  std::exit(Code);
}

void UsageError(const std::string &Message) {
  Die(ExitUsage, Message + " (try 'collate --help')");
}

std::string Shown(std::string_view Bytes) {
  return pe::Escaped(Bytes);
}
