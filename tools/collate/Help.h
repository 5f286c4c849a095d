// SPDX-License-Identifier: BSD-2-Clause
// collate --help and --version.
#ifndef COLLATE_HELP_H
#define COLLATE_HELP_H

#include <string>

// One entry of a list in the help: Head at the left, then Help, whose lines (separated by
// newlines) line up in one column.
std::string HelpRow(const std::string &Head, const char *Help);

// Print the text and exit 0, or exit 2 when it cannot be written.
[[noreturn]] void PrintHelp();
[[noreturn]] void PrintVersion();

#endif
