// SPDX-License-Identifier: BSD-2-Clause
// The command table, and the commands that run one member on their arguments.
#include "Commands.h"

#include <cstdint>
#include <cstdio>

#include "Help.h"
#include "ImageCall.h"
#include "Records.h"
#include "Report.h"
#include "TextCodec.h"

// Checks what the user typed against a table of commands and carries out the commands that call
// one member of the image. CheckCommand picks the row and checks argument count and options; the
// row's Prepare then fills a Prepared from O.Args, and its Run reads that same Prepared. The
// Prepare functions index O.Args without looking at its size, so CheckCommand has to come first.
// The runs defined here wrap the record in a GuardedCollation and call through CallImage, which
// ends the process when a call fails, so their printing code sees only completed calls.
std::vector<char16_t> StringArgument(const Options &O, const char *Text, const char *What) {
  std::vector<char16_t> Units;
  std::string Error;
  if (!DecodeText(Text, O.Escapes, Units, Error)) {
    UsageError(std::string(What) + " '" + Shown(Text) + "': " + Error);
  }
  // The added zero means the vector is never empty and its data() can be handed on as a terminated
  // string.
  Units.push_back(0);
  return Units;
}

namespace {

void PrepareTwo(const Options &O, Prepared &P, const char *First, const char *Second) {
  P.A = StringArgument(O, O.Args[0], First);
  P.B = StringArgument(O, O.Args[1], Second);
}

int RunCompare(Context &C, Prepared &P) {
  fw::Intn Difference = 0;
  fw::GuardedCollation G(C.Firmware, C.Record);
  CallImage(G, [&] { return G.StriColl(P.A.data(), P.B.data(), Difference); });
  std::printf("%lld\n", static_cast<long long>(Difference));
  // The difference reaches the exit status only under --equal: a result of -3 is printed either
  // way, but exits 0 without the option and 1 with it.
  return C.O.Equal && Difference != 0 ? ExitFalse : ExitTrue;
}

int RunMatch(Context &C, Prepared &P) {
  bool Match = false;
  fw::GuardedCollation G(C.Firmware, C.Record);
  CallImage(G, [&] { return G.MetaiMatch(P.A.data(), P.B.data(), Match); });
  std::puts(Match ? "TRUE" : "FALSE");
  return Match ? ExitTrue : ExitFalse;
}

void PrepareOne(const Options &O, Prepared &P) {
  P.A = StringArgument(O, O.Args[0], "STRING");
}

int RunUpper(Context &C, Prepared &P) {
  fw::GuardedCollation G(C.Firmware, C.Record);
  // Built from the terminated pointer, so S holds the text without its terminator and P.A stays as
  // typed.
  std::u16string S = P.A.data();
  CallImage(G, [&] { return G.StrUpr(S); });
  std::puts(EncodeText(S.c_str(), C.O.EscapeOutput).c_str());
  return ExitTrue;
}

int RunLower(Context &C, Prepared &P) {
  fw::GuardedCollation G(C.Firmware, C.Record);
  std::u16string S = P.A.data();
  CallImage(G, [&] { return G.StrLwr(S); });
  std::puts(EncodeText(S.c_str(), C.O.EscapeOutput).c_str());
  return ExitTrue;
}

void PrepareStrToFat(const Options &O, Prepared &P) {
  std::string Error;
  // The size is decoded before the string, so when both are bad the size is the one reported.
  if (!DecodeSize(O.Args[0], 65536, P.Size, Error)) {
    UsageError(Shown(Error));
  }
  P.A = StringArgument(O, O.Args[1], "STRING");
}

int RunStrToFat(Context &C, Prepared &P) {
  // StrToFat writes a prefix of Fat and says nothing of its length; two runs over buffers
  // filled differently show where the written bytes end.
  const size_t Size = P.Size;
  std::string Zeros(Size, 0), Ones(Size, static_cast<char>(0xFF));
  bool Lossy = false, Again = false;
  fw::GuardedCollation G(C.Firmware, C.Record);
  CallImage(G, [&] { return G.StrToFat(P.A.data(), Zeros, Lossy); });
  // Only the first call's lossy flag is printed; this call is made for its bytes.
  CallImage(G, [&] { return G.StrToFat(P.A.data(), Ones, Again); });
  size_t Written = 0;
  // An unwritten byte is still 00 in one buffer and FF in the other. With a SIZE of 11 and 5 bytes
  // written, indexes 0 to 4 agree, index 5 differs and Written stops at 5. This needs both calls
  // to write the same bytes; the bound on Size covers a full buffer and a SIZE of 0.
  while (Written < Size && Zeros[Written] == Ones[Written]) {
    Written++;
  }
  std::string Hex;
  for (size_t B = 0; B < Written; B++) {
    char Buf[4];
    // Buf just fits a space, two digits and the terminator. Where char is signed, a byte such as
    // E5 would without the cast be formatted as FFFFFFE5 and cut short.
    std::snprintf(Buf, sizeof Buf, B == 0 ? "%02X" : " %02X", static_cast<uint8_t>(Zeros[B]));
    Hex += Buf;
  }
  std::printf("bytes: %s\nlossy: %s\n", Written == 0 ? "(none)" : Hex.c_str(),
              Lossy ? "TRUE" : "FALSE");
  return ExitTrue;
}

void PrepareFatToStr(const Options &O, Prepared &P) {
  std::string Error;
  if (!DecodeHexBytes(O.Args, P.Fat, Error)) {
    UsageError(Shown(Error));
  }
}

int RunFatToStr(Context &C, Prepared &P) {
  // Room for one unit per byte and a terminator: three bytes give four units. The zero fill lets
  // c_str() below end the text at the first unit left zero.
  std::u16string S(P.Fat.size() + 1, 0);
  fw::GuardedCollation G(C.Firmware, C.Record);
  CallImage(G, [&] { return G.FatToStr(std::string_view(P.Fat.data(), P.Fat.size()), S); });
  std::puts(EncodeText(S.c_str(), C.O.EscapeOutput).c_str());
  return ExitTrue;
}

void PrepareFilter(const Options &O, Prepared &P) {
  P.A = StringArgument(O, O.Args[0], "PATTERN");
  // The row's minimum of one argument keeps begin() + 1 in range. With a pattern alone Files stays
  // empty, which RunFilter turns into standard input.
  P.Files.assign(O.Args.begin() + 1, O.Args.end());
}

void PrepareFiles(const Options &O, Prepared &P) {
  P.Files = O.Args;
}

void PrepareNothing(const Options &, Prepared &) {}

}  // namespace

// Row order is also the order of the help text and of the names in usage errors. A row's minimum
// count must cover every fixed index its Prepare reads, as the 2 of compare does for Args[0] and
// Args[1]. The lambdas capture nothing, so they convert to the plain function pointers Command
// holds.
const Command CommandTable[] = {
    {"compare", "STR1 STR2", 2, 2, TakesStrings | Compares, true,
     "StriColl: the difference of the first differing folded\n"
     "code units, 0 when equal without regard to case",
     [](const Options &O, Prepared &P) { PrepareTwo(O, P, "STR1", "STR2"); }, RunCompare},
    {"match", "STRING PATTERN", 2, 2, TakesStrings, true,
     "MetaiMatch: prints TRUE (exit 0) or FALSE (exit 1)",
     [](const Options &O, Prepared &P) { PrepareTwo(O, P, "STRING", "PATTERN"); }, RunMatch},
    {"upper", "STRING", 1, 1, TakesStrings | PrintsStrings, true,
     "StrUpr: the string in upper case", PrepareOne, RunUpper},
    {"lower", "STRING", 1, 1, TakesStrings | PrintsStrings, true,
     "StrLwr: the string in lower case", PrepareOne, RunLower},
    {"str-to-fat", "SIZE STRING", 2, 2, TakesStrings, true,
     "StrToFat into SIZE bytes (0 to 65536): the bytes\n"
     "written, in hex, and the lossy flag",
     PrepareStrToFat, RunStrToFat},
    {"fat-to-str", "BYTE...", 1, SIZE_MAX, PrintsStrings, true,
     "FatToStr on the bytes, two hex digits each, one per\n"
     "argument or separated by single spaces (\"52 45\")",
     PrepareFatToStr, RunFatToStr},
    {"filter", "PATTERN [FILE]...", 1, SIZE_MAX, TakesStrings | ReadsLines | Selects, true,
     "the lines that MetaiMatch PATTERN (exit 0 when a line\n"
     "was selected, 1 when none); no FILE, or -, reads\n"
     "standard input",
     PrepareFilter, RunFilter},
    {"sort", "[FILE]...", 0, SIZE_MAX, ReadsLines | Sorts, true,
     "the lines in StriColl order, like sort -f -s: lines\n"
     "equal without regard to case keep their input order",
     PrepareFiles, RunSort},
    {"start", "", 0, 0, 0, false,
     "start the driver only: the services it called, its\n"
     "status and every protocol it installed (exit 0 only\n"
     "when a usable Unicode Collation record was among them)",
     PrepareNothing, RunStart},
    {"check", "", 0, 0, Checks, false,
     "a conformance run of the image: its entry, its records\n"
     "and every member against known answers and the\n"
     "reference search; one line per failed check (exit 0\n"
     "only when none failed)",
     PrepareNothing, RunCheck},
};
const size_t CommandCount = sizeof CommandTable / sizeof CommandTable[0];

std::string CommandsWith(unsigned Traits) {
  std::vector<const char *> Names;
  for (const Command &C : CommandTable) {
    // One shared bit is enough; a command need not have all of Traits.
    if ((C.Traits & Traits) != 0) {
      Names.push_back(C.Name);
    }
  }
  std::string Text;
  for (size_t I = 0; I < Names.size(); I++) {
    // The separator goes in front of each name but the first, with "and" before the last: "filter
    // and sort", or "upper, lower and fat-to-str".
    Text += I == 0 ? "" : I + 1 == Names.size() ? " and " : ", ";
    Text += Names[I];
  }
  return Text;
}

namespace {

// The arguments a command takes, as a usage error says it: "no arguments", "STR1 STR2", or
// "at least one BYTE" for BYTE... alone.
std::string Takes(const Command &C) {
  std::string Operands = C.Operands;
  if (Operands.empty()) {
    return "no arguments";
  }
  const size_t Dots = Operands.find("...");
  // A space means several operands, which are quoted whole: "BYTE..." becomes "at least one BYTE",
  // but "PATTERN [FILE]..." stays as it is.
  if (Operands.find(' ') == std::string::npos && Dots != std::string::npos) {
    return "at least one " + Operands.substr(0, Dots);
  }
  return Operands;
}

}  // namespace

// The name is checked first, then the count, then the options, and the first failure ends the run.
// The reference returned is to a row of the static table, so it stays valid throughout.
const Command &CheckCommand(const Options &O) {
  const Command *Found = nullptr;
  for (const Command &C : CommandTable) {
    if (O.Command == C.Name) {
      Found = &C;
    }
  }
  if (Found == nullptr) {
    UsageError("unknown command '" + Shown(O.Command) + "'");
  }
  const size_t N = O.Args.size();
  if (N < Found->MinArgs || N > Found->MaxArgs) {
    const std::string Wanted = Takes(*Found);
    // One argument to compare gives "compare takes STR1 STR2, not 1 argument".
    UsageError(O.Command + " takes " + Wanted + ", not " + std::to_string(N) + " argument" +
               (N == 1 ? "" : "s"));
  }
  for (const OptionRow *R : O.Given) {
    // An option whose AppliesTo is 0 goes with every command; any other needs one trait in common
    // with the command.
    if (R->AppliesTo != 0 && (Found->Traits & R->AppliesTo) == 0) {
      UsageError(std::string("--") + R->Long + " applies to " + CommandsWith(R->AppliesTo) +
                 ", not to " + O.Command);
    }
  }
  return *Found;
}

std::string CommandHelp() {
  std::string Text;
  for (const Command &C : CommandTable) {
    std::string Head = C.Name;
    // A command without operands, such as start, gets no trailing space, which HelpRow would count
    // in the width.
    if (C.Operands[0] != '\0') {
      Head += std::string(" ") + C.Operands;
    }
    Text += HelpRow(Head, C.Help);
  }
  return Text;
}
