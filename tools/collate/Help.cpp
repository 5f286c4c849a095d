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

// Builds the texts of --help and --version and ends the process with a status that tells whether
// they could be written. PrintHelp places the lists from CommandHelp and OptionHelp between three
// fixed blocks, and CommandHelp lays out its entries with HelpRow, which starts their descriptions
// at this column. Both print functions finish in PrintAndExit, so neither returns.
const size_t HelpColumn = 24;

const char Intro[] =
    "usage: collate [OPTION]... COMMAND [ARGUMENT]...\n"
    "\n"
    "Runs the operations of an English Unicode Collation driver image, loaded into a\n"
    "stand-in UEFI firmware. Options may come before or after the command; -- ends\n"
    "them. Strings are UTF-8 and a backslash is an ordinary character, so UEFI paths\n"
    "work as typed; code points above U+FFFF have no CHAR16 form and are refused.\n"
    "\n"
    "commands:\n";

const char Middle[] =
    "\n"
    "filter and sort print lines byte for byte. A line that is not strict UTF-8,\n"
    "holds a code point above U+FFFF or a NUL is reported with its file and line\n"
    "number and skipped, as grep passes over a binary line; --strict makes it end\n"
    "the run. filter reads as it prints, in memory bounded by the longest line;\n"
    "sort holds its input and stops (exit 2) past what this host can hold.\n"
    "\n"
    "options:\n";

const char Outro[] =
    "\n"
    "exit status: 0 true (a match; equal under --equal; a line selected; done),\n"
    "1 false, 2 usage error or unreadable input, 3 the image cannot be read or the\n"
    "loader refuses it, 4 the entry failed or installed no usable record, 5 the\n"
    "image's own code faulted.\n"
    "\n"
    "examples:\n"
    "  collate match '\\EFI\\BOOT\\BOOTX64.EFI' '*\\boot*.efi'\n"
    "  collate compare --equal README.TXT readme.txt\n"
    "  collate str-to-fat 11 'My File.txt'\n"
    "  find /boot/efi -print0 | collate -z filter '*.EFI' | xargs -0 ls -l\n"
    "  tail -f names.log | collate filter --line-buffered '*.[ch]'\n"
    "  collate sort -u names.txt\n"
    "  collate --image share/english-collation/ia32/English.efi start\n"
    "  collate check --image vendor/UnicodeCollation.efi --seed 7\n";

// Writes Text and exits: 0 when all of it reached standard output, else 2 with the reason.
[[noreturn]] void PrintAndExit(const std::string &Text) {
  // Cleared so that an older error is not reported as the reason; if it is still 0 after a
  // failure, the message says "write error".
  errno = 0;
  // A complete fwrite may only have filled the stdio buffer, so a full disk can first show at the
  // flush.
  if (std::fwrite(Text.data(), 1, Text.size(), stdout) != Text.size() || std::fflush(stdout) != 0) {
    const int Error = errno;
    std::fprintf(stderr, "collate: standard output: %s\n",
                 Error != 0 ? std::strerror(Error) : "write error");
    // Unlike exit, this runs no exit handlers.
    std::_Exit(ExitUsage);
  }
  std::exit(ExitTrue);
}

}  // namespace

std::string HelpRow(const std::string &Head, const char *Help) {
  std::string Text = "  " + Head;
  // At least one space must part Head from its description. A Head of 21 characters makes 23 with
  // the indent and still shares the line; the 22 of "str-to-fat SIZE STRING" push the description
  // to the next line.
  if (Text.size() + 1 > HelpColumn) {
    Text += "\n";
    Text.append(HelpColumn, ' ');
  } else {
    Text.append(HelpColumn - Text.size(), ' ');
  }
  for (const char *P = Help; *P != '\0'; P++) {
    Text += *P;
    // Every newline is followed by the indent, so Help should not end in one: that would add a
    // line of spaces only.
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
