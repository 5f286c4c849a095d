// SPDX-License-Identifier: BSD-2-Clause
// How collate ends: its exit statuses and its messages on standard error.
#ifndef COLLATE_REPORT_H
#define COLLATE_REPORT_H

#include <string>
#include <string_view>

// Exit statuses, as grep has them for the first three.
enum Exit : int {
  ExitTrue = 0,
  ExitFalse = 1,
  ExitUsage = 2,
  ExitImage = 3,    // the image cannot be read, or the loader refuses it
  ExitRecord = 4,   // the entry failed, or no usable record was installed
  ExitFault = 5,    // the image's own code faulted, or broke what the firmware host enforces
  ExitTimeout = 6,  // a call into the image ran past --timeout
};

// Flushes what was printed, says "collate: Message" on standard error and exits with Code.
// Message reaches a terminal: whatever came from the user or the image is escaped first.
[[noreturn]] void Die(int Code, const std::string &Message);

// Die(ExitUsage, ...), pointing at --help.
[[noreturn]] void UsageError(const std::string &Message);

// Says "collate: Message" on standard error and carries on.
void Warn(const std::string &Message);

// Bytes from the user, a file or the image, as they may safely reach a terminal.
std::string Shown(std::string_view Bytes);

#endif
