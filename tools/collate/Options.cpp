// SPDX-License-Identifier: BSD-2-Clause
#include "Options.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "Authenticode.h"
#include "Firmware.h"
#include "Help.h"
#include "Report.h"
#include "TextCodec.h"

namespace {

// Turns the command line into an Options value. ParseOptions looks up each option by its long or
// short name in OptionTable and hands the row to Take, which notes it in Given and calls the row's
// Set function to store the value. Arguments that are not options are gathered separately: the
// first becomes the command, the rest its arguments. The setters rely on UsageError not returning,
// so an assignment after a check runs only for an accepted value. OptionHelp builds the help from
// the same table, so a new option needs just a new row.
void SetImage(Options &O, const char *Value) {
  if (*Value == '\0') {
    UsageError("--image needs a path, not an empty string");
  }
  O.Image = Value;
}

// The INT_MAX limit makes the cast to int lossless. DecodeSize takes digits only, so a given
// descriptor cannot collide with the default of -1.
void SetImageFd(Options &O, const char *Value) {
  std::string Error;
  uint64_t Fd;
  if (!DecodeSize(Value, INT_MAX, Fd, Error)) {
    UsageError("--image-fd: " + Shown(Error));
  }
  O.ImageFd = static_cast<int>(Fd);
}

// The comparison is exact, so "ENG" is refused. FindRecord later compares the stored string with
// "eng" to choose between the two kinds of record, so another accepted spelling would need a
// change there too.
void SetLanguage(Options &O, const char *Value) {
  if (std::strcmp(Value, "eng") != 0 && std::strcmp(Value, "en") != 0) {
    UsageError("--language '" + Shown(Value) + "': eng or en");
  }
  O.Language = Value;
}

void AddDb(Options &O, const char *Value) {
  if (*Value == '\0') {
    UsageError("--db needs a certificate file, not an empty string");
  }
  O.Db.push_back(Value);
}

// Hash is parsed only to check the text early; what is kept is the text as given.
void AddDbx(Options &O, const char *Value) {
  authenticode::Sha256 Hash;
  if (!authenticode::ParseSha256(Value, Hash)) {
    UsageError("--dbx '" + Shown(Value) + "': an image's SHA-256 hash, 64 hex digits");
  }
  O.Dbx.push_back(Value);
}

void SetSeed(Options &O, const char *Value) {
  std::string Error;
  if (!DecodeSize(Value, UINT64_MAX, O.Seed, Error)) {
    UsageError("--seed: " + Shown(Error));
  }
}

// 0 is accepted and means no limit. The upper bound of 3600 keeps the cast to unsigned lossless.
void SetTimeout(Options &O, const char *Value) {
  std::string Error;
  uint64_t Seconds;
  if (!DecodeSize(Value, 3600, Seconds, Error)) {
    UsageError("--timeout: " + Shown(Error));
  }
  O.TimeoutSeconds = static_cast<unsigned>(Seconds);
}

void SetPoolLimit(Options &O, const char *Value) {
  std::string Error;
  uint64_t MiB;
  // DecodeSize accepts 0, so it is refused here; Error is then still empty, which is how the
  // message below tells 0 from malformed text. The lower cap for 4-byte pointers keeps the limit
  // in bytes within size_t: 1024 MiB is 2^30.
  if (!DecodeSize(Value, sizeof(void *) == 4 ? 1024 : 65536, MiB, Error) || MiB == 0) {
    UsageError("--pool-limit: " + (Error.empty() ? "at least 1 MiB" : Shown(Error)));
  }
  O.PoolLimitMiB = static_cast<size_t>(MiB);
}

}  // namespace

// Row order is the order of the help text. Given stores the addresses of these rows, so they must
// stay in place for the whole run. The lambdas capture nothing, which lets them convert to the
// plain function pointer in Set.
const OptionRow OptionTable[] = {
    {"image", 0, "PATH", 0,
     "the driver image, .efi or a firmware file .ffs (default:\n"
     "EnglishCollation2.efi of this host's width, in\n"
     "../share/english-collation/ beside this program)",
     SetImage},
    {"image-fd", 0, "FD", 0, nullptr, SetImageFd},
    {"language", 0, "L", 0,
     "the record to use: eng (default), the EFI 1.10\n"
     "Unicode Collation Protocol, or en, Unicode Collation 2;\n"
     "its SupportedLanguages must name L",
     SetLanguage},
    {"db", 0, "CERT", 0,
     "Secure Boot: load the image only if its Authenticode\n"
     "signature verifies and chains to CERT (PEM or DER);\n"
     "repeatable",
     AddDb},
    {"dbx", 0, "SHA256", 0,
     "Secure Boot: refuse the image whose SHA-256 Authenticode\n"
     "hash is SHA256 (64 hex digits); repeatable",
     AddDbx},
    {"escapes", 'e', nullptr, TakesStrings,
     "in arguments, \\uXXXX is the code unit XXXX and \\\\ a\n"
     "backslash",
     [](Options &O, const char *) { O.Escapes = true; }},
    {"escape-output", 0, nullptr, PrintsStrings,
     "print controls, surrogates and non-characters as\n"
     "\\uXXXX and a backslash as \\\\",
     [](Options &O, const char *) { O.EscapeOutput = true; }},
    {"equal", 0, nullptr, Compares, "compare: exit 0 when equal, 1 when not",
     [](Options &O, const char *) { O.Equal = true; }},
    {"invert-match", 'v', nullptr, Selects, "filter: select the lines that do not match",
     [](Options &O, const char *) { O.Invert = true; }},
    {"count", 'c', nullptr, Selects, "filter: print only how many lines were selected",
     [](Options &O, const char *) { O.Count = true; }},
    {"quiet", 'q', nullptr, Selects, "filter: print nothing; stop at the first line selected",
     [](Options &O, const char *) { O.Quiet = true; }},
    {"line-buffered", 0, nullptr, Selects,
     "filter: write each line as soon as it is selected\n"
     "(as when standard output is a terminal)",
     [](Options &O, const char *) { O.LineBuffered = true; }},
    {"unique", 'u', nullptr, Sorts, "sort: of lines equal under StriColl, keep the first",
     [](Options &O, const char *) { O.Unique = true; }},
    {"reverse", 'r', nullptr, Sorts, "sort: the opposite order; equal lines keep theirs",
     [](Options &O, const char *) { O.Reverse = true; }},
    {"null", 'z', nullptr, ReadsLines, "filter, sort: lines end with NUL, not newline",
     [](Options &O, const char *) { O.Null = true; }},
    {"strict", 0, nullptr, ReadsLines, "filter, sort: a bad line ends the run (exit 2)",
     [](Options &O, const char *) { O.Strict = true; }},
    {"seed", 0, "N", Checks, "check: the seed of its random samples (default 1)", SetSeed},
    {"timeout", 0, "S", 0,
     "stop a call into the image that runs longer than S\n"
     "seconds (exit 6); 0: never (default 5)",
     SetTimeout},
    {"no-system-call-filter", 0, nullptr, 0,
     "let the image's code make system calls (for valgrind,\n"
     "which the filter would stop); never for an image\n"
     "you do not trust",
     [](Options &O, const char *) { O.Unfiltered = true; }},
    {"pool-limit", 0, "MIB", 0,
     "the pool the image may allocate, in MiB; past it\n"
     "AllocatePool fails (default 64)",
     SetPoolLimit},
    {"verbose", 0, nullptr, 0, "say which image was loaded, on standard error",
     [](Options &O, const char *) { O.Verbose = true; }},
    {"help", 'h', nullptr, 0, "this text", [](Options &, const char *) { PrintHelp(); }},
    {"version", 0, nullptr, 0, "the version", [](Options &, const char *) { PrintVersion(); }},
};
// Counted here because other files see the array declared without a size, where sizeof cannot be
// applied.
const size_t OptionCount = sizeof OptionTable / sizeof OptionTable[0];

namespace {

// Compares the whole name, so an abbreviation such as --verb is not found. Name may be followed by
// =VALUE in memory, hence a string_view rather than a C string.
const OptionRow *FindLong(std::string_view Name) {
  for (const OptionRow &R : OptionTable) {
    if (Name == R.Long) {
      return &R;
    }
  }
  return nullptr;
}

const OptionRow *FindShort(char C) {
  for (const OptionRow &R : OptionTable) {
    // Rows without a short name hold 0, which must not match as a letter.
    if (R.Short != 0 && R.Short == C) {
      return &R;
    }
  }
  return nullptr;
}

// Set runs at every occurrence, while Given gets the row once. So --seed 1 --seed 2 leaves 2, and
// two --db options leave two entries in Db but one row in Given.
void Take(Options &O, const OptionRow &R, const char *Value) {
  bool Seen = false;
  for (const OptionRow *G : O.Given) {
    Seen = Seen || G == &R;
  }
  if (!Seen) {
    O.Given.push_back(&R);
  }
  R.Set(O, Value);
}

}  // namespace

Options ParseOptions(int argc, char **argv) {
  Options O;
  std::vector<const char *> Operands;
  bool EndOfOptions = false;
  for (int I = 1; I < argc; I++) {
    const char *Arg = argv[I];
    // A lone "-" is an operand, as is everything after "--".
    if (EndOfOptions || Arg[0] != '-' || Arg[1] == '\0') {
      Operands.push_back(Arg);
      continue;
    }
    // Must come before the long-option branch, which would look up an empty name and report an
    // unknown option.
    if (std::strcmp(Arg, "--") == 0) {
      EndOfOptions = true;
      continue;
    }
    if (Arg[1] == '-') {
      // --name, --name=VALUE or --name VALUE.
      const char *Equals = std::strchr(Arg, '=');
      // For --db=x, Equals is 4 characters past Arg, so the name is the 2 characters "db".
      const std::string_view Name(
          Arg + 2, Equals ? static_cast<size_t>(Equals - Arg - 2) : std::strlen(Arg + 2));
      const OptionRow *R = FindLong(Name);
      // A value attached to an option that takes none, as in --count=3, is reported as unknown
      // too.
      if (R == nullptr || (Equals != nullptr && R->Value == nullptr)) {
        UsageError("unknown option " + Shown(Arg));
      }
      // --image= gives an empty string, not nullptr, so the next argument is not consumed and the
      // setter sees the empty value.
      const char *Value = Equals != nullptr ? Equals + 1 : nullptr;
      if (R->Value != nullptr && Value == nullptr) {
        if (++I == argc) {
          UsageError(std::string("--") + R->Long + " needs a value");
        }
        Value = argv[I];
      }
      Take(O, *R, Value);
      continue;
    }
    // -abc, each a short option; one that takes a value takes the rest, or the next argument.
    for (const char *C = Arg + 1; *C != '\0'; C++) {
      const OptionRow *R = FindShort(*C);
      if (R == nullptr) {
        UsageError("unknown option -" + Shown(std::string_view(C, 1)));
      }
      if (R->Value == nullptr) {
        Take(O, *R, nullptr);
        continue;
      }
      const char *Value = C[1] != '\0' ? C + 1 : nullptr;
      if (Value == nullptr) {
        if (++I == argc) {
          UsageError(std::string("-") + *C + " needs a value");
        }
        Value = argv[I];
      }
      Take(O, *R, Value);
      // The rest of this argument, or the next one, was the value; carrying on would read its
      // letters as options.
      break;
    }
  }
  if (Operands.empty()) {
    UsageError("no command given");
  }
  O.Command = Operands[0];
  // Copies the pointers only: the strings remain those of argv.
  O.Args.assign(Operands.begin() + 1, Operands.end());
  return O;
}

std::string OptionHelp() {
  std::string Text;
  for (const OptionRow &R : OptionTable) {
    if (R.Help == nullptr) {
      continue;
    }
    // Both prefixes are six characters wide, so the long names line up with or without a short
    // one.
    std::string Head = R.Short != 0 ? std::string("-") + R.Short + ", --" : std::string("    --");
    Head += R.Long;
    if (R.Value != nullptr) {
      Head += std::string(" ") + R.Value;
    }
    Text += HelpRow(Head, R.Help);
  }
  return Text;
}
