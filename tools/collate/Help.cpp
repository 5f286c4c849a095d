// SPDX-License-Identifier: BSD-2-Clause
#include "Help.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Commands.h"
#include "Options.h"
#include "Report.h"

#ifndef COLLATE_VERSION
#error "the build defines COLLATE_VERSION"
#endif

namespace {

const size_t HelpColumn = 24;

const char Intro[] =
    "usage: collate [OPTION]... COMMAND [ARGUMENT]...\n"
    "\n"
    "Loads an English Unicode Collation driver image into a stand-in UEFI firmware and runs\n"
    "its operations. Options may come before or after the command; -- ends them.\n"
    "\n"
    "commands:\n";

const char Middle[] =
    "\n"
    "Strings are UTF-8 and a backslash is an ordinary character, so UEFI paths work as\n"
    "typed. Code points above U+FFFF have no CHAR16 form and are refused.\n"
    "\n"
    "filter and sort read lines (one call into the image per line or per comparison) and\n"
    "print them byte for byte. A line that is not strict UTF-8, holds a code point above\n"
    "U+FFFF or, between newlines, a NUL is reported with its file and line number and\n"
    "skipped, as grep passes over a binary line, so one odd name cannot stop a pipeline;\n"
    "--strict makes it fail the run instead (exit 2, nothing more printed).\n"
    "\n"
    "options:\n";

const char Outro[] =
    "\n"
    "exit status: 0 TRUE (a match; equal under --equal; any other command done), 1 FALSE,\n"
    "2 usage error or unreadable input, 3 the image cannot be read or the loader refuses it,\n"
    "4 the entry failed or installed no usable record, 5 the image's own code faulted.\n";

// Writes Text and exits: 0 when all of it reached standard output, else 2 with the reason.
[[noreturn]] void PrintAndExit(const std::string &Text) {
  errno = 0;
  if (std::fwrite(Text.data(), 1, Text.size(), stdout) != Text.size() || std::fflush(stdout) != 0) {
    const int Error = errno;
    std::fprintf(stderr, "collate: standard output: %s\n",
                 Error != 0 ? std::strerror(Error) : "write error");
    std::_Exit(ExitUsage);
  }
  std::exit(ExitTrue);
}

}  // namespace

std::string HelpRow(const std::string &Head, const char *Help) {
  std::string Text = "  " + Head;
  if (Text.size() + 1 > HelpColumn) {
    Text += "\n";
    Text.append(HelpColumn, ' ');
  } else {
    Text.append(HelpColumn - Text.size(), ' ');
  }
  for (const char *P = Help; *P != '\0'; P++) {
    Text += *P;
    if (*P == '\n') {
      Text.append(HelpColumn, ' ');
    }
  }
  return Text + "\n";
}

void PrintHelp() {
  PrintAndExit(Intro + CommandHelp() + Middle + OptionHelp() + Outro);
}

void PrintVersion() {
  PrintAndExit(std::string("collate ") + COLLATE_VERSION + "\n");
}
