// SPDX-License-Identifier: BSD-2-Clause
// collate: runs the operations of an English Unicode Collation driver image, loaded into the
// stand-in firmware, on arguments or on lines of text given in UTF-8.
//
// Everything the user typed is checked before the image is read, so a usage error never
// depends on the image. The image file is read once: an image of the other width is handed
// to the sibling host as those same bytes, in a sealed memory file, never as a path to read
// again, and a host handed bytes it cannot run refuses rather than handing them back.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Firmware.h"
#include "TextCodec.h"

#ifndef COLLATE_VERSION
#error "the build defines COLLATE_VERSION"
#endif

namespace {

// Exit statuses, as grep has them for the first three.
enum Exit : int {
  ExitTrue = 0,
  ExitFalse = 1,
  ExitUsage = 2,
  ExitImage = 3,   // the image cannot be read, or the loader refuses it
  ExitRecord = 4,  // the entry failed, or no usable record was installed
  ExitFault = 5,   // the image's own code faulted
};

const char Usage[] =
    "usage: collate [OPTION]... COMMAND [ARGUMENT]...\n"
    "\n"
    "Loads an English Unicode Collation driver image into a stand-in UEFI firmware and runs\n"
    "its operations. Options may come before or after the command; -- ends them.\n"
    "\n"
    "commands:\n"
    "  compare STR1 STR2       StriColl: the difference of the first differing folded code\n"
    "                          units, 0 when equal without regard to case (exit 0; with\n"
    "                          --equal, exit 0 when equal and 1 when not)\n"
    "  match STRING PATTERN    MetaiMatch: prints TRUE (exit 0) or FALSE (exit 1)\n"
    "  upper STRING            StrUpr: the string in upper case\n"
    "  lower STRING            StrLwr: the string in lower case\n"
    "  str-to-fat SIZE STRING  StrToFat into SIZE bytes (0 to 65536): the bytes written, in\n"
    "                          hex, and the lossy flag\n"
    "  fat-to-str BYTE...      FatToStr on the bytes, each two hex digits, one per argument\n"
    "                          or separated by single spaces (\"52 45\" or 52 45)\n"
    "  filter PATTERN [FILE]...  the lines that MetaiMatch PATTERN, as they were (exit 0 if\n"
    "                          any matched, 1 if none, 2 on an error); no FILE, or -, reads\n"
    "                          standard input\n"
    "  sort [FILE]...          the lines in StriColl order, like sort -f, but stable: lines\n"
    "                          equal without regard to case keep their input order\n"
    "  start                   start the driver only: the services it called, its status and\n"
    "                          every protocol it installed (exit 0 only if a usable\n"
    "                          Unicode Collation record was among them, else 4)\n"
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
    "options:\n"
    "  --image PATH       the driver image to load (default: the one of this host's width\n"
    "                     in ../share/english-collation/ beside this program)\n"
    "  --language L       the record to use: eng (default) finds the EFI 1.10 Unicode\n"
    "                     Collation Protocol, en the Unicode Collation 2 Protocol; its\n"
    "                     SupportedLanguages must name L\n"
    "  -e, --escapes      in arguments, \\uXXXX is the code unit XXXX and \\\\ a backslash\n"
    "  --escape-output    print control characters, surrogates and non-characters as\n"
    "                     \\uXXXX and a backslash as \\\\ (upper, lower, fat-to-str)\n"
    "  --equal            compare: exit status 0 when equal, 1 when not\n"
    "  -z, --null         filter, sort: lines end with NUL, not newline (find -print0)\n"
    "  --strict           filter, sort: a bad line fails the run instead of being skipped\n"
    "  -v, --verbose      say which image was loaded, on standard error\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "\n"
    "exit status: 0 TRUE (a match; equal under --equal; any other command done), 1 FALSE,\n"
    "2 usage error or unreadable input, 3 the image cannot be read or the loader refuses it,\n"
    "4 the entry failed or installed no usable record, 5 the image's own code faulted.\n";

[[noreturn]] void Die(int Code, const std::string &Message) {
  std::fflush(stdout);
  std::fprintf(stderr, "collate: %s\n", Message.c_str());
  std::exit(Code);
}

[[noreturn]] void UsageError(const std::string &Message) {
  Die(ExitUsage, Message + " (try 'collate --help')");
}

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
  std::string Command;
  std::vector<const char *> Args;
};

struct CommandInfo {
  const char *Name;
  size_t MinArgs, MaxArgs;  // MaxArgs SIZE_MAX: any number
  const char *Operands;
  bool TakesStrings;   // -e applies
  bool PrintsStrings;  // --escape-output applies
  bool ReadsLines;     // -z and --strict apply
};

const CommandInfo Commands[] = {
    {"compare", 2, 2, "STR1 STR2", true, false, false},
    {"match", 2, 2, "STRING PATTERN", true, false, false},
    {"upper", 1, 1, "STRING", true, true, false},
    {"lower", 1, 1, "STRING", true, true, false},
    {"str-to-fat", 2, 2, "SIZE STRING", true, false, false},
    {"fat-to-str", 1, SIZE_MAX, "at least one BYTE", false, true, false},
    {"filter", 1, SIZE_MAX, "PATTERN [FILE]...", true, false, true},
    {"sort", 0, SIZE_MAX, "[FILE]...", false, false, true},
    {"start", 0, 0, "no arguments", false, false, false},
};

// A value for an option given as --name=VALUE or --name VALUE.
bool OptionValue(const std::string &Arg, const char *Name, int &I, int argc, char **argv,
                 std::string &Value) {
  const std::string Long = std::string("--") + Name;
  if (Arg == Long) {
    if (++I == argc) {
      UsageError(Long + " needs a value");
    }
    Value = argv[I];
    return true;
  }
  if (Arg.rfind(Long + "=", 0) == 0) {
    Value = Arg.substr(Long.size() + 1);
    return true;
  }
  return false;
}

void ShortOption(char C, Options &O) {
  switch (C) {
    case 'h':
      std::fputs(Usage, stdout);
      std::exit(0);
    case 'e':
      O.Escapes = true;
      break;
    case 'z':
      O.Null = true;
      break;
    case 'v':
      O.Verbose = true;
      break;
    default:
      UsageError(std::string("unknown option -") + C);
  }
}

Options ParseOptions(int argc, char **argv) {
  Options O;
  std::vector<const char *> Operands;
  bool EndOfOptions = false;
  for (int I = 1; I < argc; I++) {
    const std::string Arg = argv[I];
    if (EndOfOptions || Arg.size() < 2 || Arg[0] != '-') {
      Operands.push_back(argv[I]);
      continue;
    }
    std::string Value;
    if (Arg == "--") {
      EndOfOptions = true;
    } else if (Arg == "--help") {
      std::fputs(Usage, stdout);
      std::exit(0);
    } else if (Arg == "--version") {
      std::printf("collate %s\n", COLLATE_VERSION);
      std::exit(0);
    } else if (OptionValue(Arg, "image", I, argc, argv, Value)) {
      if (Value.empty()) {
        UsageError("--image needs a path, not an empty string");
      }
      O.Image = Value;
    } else if (OptionValue(Arg, "language", I, argc, argv, Value)) {
      if (Value != "eng" && Value != "en") {
        UsageError("--language '" + Value + "': eng or en");
      }
      O.Language = Value;
    } else if (Arg.rfind("--image-fd=", 0) == 0) {
      // Hidden: the sibling host hands on the bytes it read.
      std::string Error;
      uint64_t Fd;
      if (!DecodeSize(Arg.c_str() + 11, INT_MAX, Fd, Error)) {
        UsageError("--image-fd: " + Error);
      }
      O.ImageFd = static_cast<int>(Fd);
    } else if (Arg == "--escapes") {
      O.Escapes = true;
    } else if (Arg == "--escape-output") {
      O.EscapeOutput = true;
    } else if (Arg == "--equal") {
      O.Equal = true;
    } else if (Arg == "--null") {
      O.Null = true;
    } else if (Arg == "--strict") {
      O.Strict = true;
    } else if (Arg == "--verbose") {
      O.Verbose = true;
    } else if (Arg[1] != '-') {
      for (size_t C = 1; C < Arg.size(); C++) {
        ShortOption(Arg[C], O);
      }
    } else {
      UsageError("unknown option " + Arg);
    }
  }
  if (Operands.empty()) {
    UsageError("no command given");
  }
  O.Command = Operands[0];
  O.Args.assign(Operands.begin() + 1, Operands.end());
  return O;
}

const CommandInfo &CheckCommand(const Options &O) {
  const CommandInfo *Info = nullptr;
  for (const CommandInfo &C : Commands) {
    if (O.Command == C.Name) {
      Info = &C;
    }
  }
  if (Info == nullptr) {
    UsageError("unknown command '" + O.Command + "'");
  }
  if (O.Args.size() < Info->MinArgs || O.Args.size() > Info->MaxArgs) {
    UsageError(O.Command + " takes " + Info->Operands + ", not " + std::to_string(O.Args.size()) +
               " argument" + (O.Args.size() == 1 ? "" : "s"));
  }
  auto Refuse = [&](bool Given, const char *Option, const char *Where) {
    if (Given) {
      UsageError(std::string(Option) + " applies to " + Where + ", not to " + O.Command);
    }
  };
  Refuse(O.Escapes && !Info->TakesStrings, "--escapes",
         "compare, match, upper, lower, str-to-fat and filter");
  Refuse(O.EscapeOutput && !Info->PrintsStrings, "--escape-output", "upper, lower and fat-to-str");
  Refuse(O.Equal && O.Command != "compare", "--equal", "compare");
  Refuse(O.Null && !Info->ReadsLines, "--null", "filter and sort");
  Refuse(O.Strict && !Info->ReadsLines, "--strict", "filter and sort");
  return *Info;
}

// A string argument as a terminated CHAR16 string.
std::vector<char16_t> StringArgument(const Options &O, const char *Text, const char *What) {
  std::vector<char16_t> Units;
  std::string Error;
  if (!DecodeText(Text, O.Escapes, Units, Error)) {
    UsageError(std::string(What) + " '" + Text + "': " + Error);
  }
  Units.push_back(0);
  return Units;
}

// What the user typed, checked and converted before any image is read.
struct Prepared {
  std::vector<char16_t> A, B;  // the strings, terminated
  uint64_t Size = 0;           // str-to-fat
  std::vector<char> Fat;       // fat-to-str
  std::vector<const char *> Files;
};

Prepared Prepare(const Options &O) {
  Prepared P;
  std::string Error;
  const std::string &C = O.Command;
  if (C == "compare") {
    P.A = StringArgument(O, O.Args[0], "STR1");
    P.B = StringArgument(O, O.Args[1], "STR2");
  } else if (C == "match") {
    P.A = StringArgument(O, O.Args[0], "STRING");
    P.B = StringArgument(O, O.Args[1], "PATTERN");
  } else if (C == "upper" || C == "lower") {
    P.A = StringArgument(O, O.Args[0], "STRING");
  } else if (C == "str-to-fat") {
    if (!DecodeSize(O.Args[0], 65536, P.Size, Error)) {
      UsageError(Error);
    }
    P.A = StringArgument(O, O.Args[1], "STRING");
  } else if (C == "fat-to-str") {
    if (!DecodeHexBytes(O.Args, P.Fat, Error)) {
      UsageError(Error);
    }
  } else if (C == "filter") {
    P.A = StringArgument(O, O.Args[0], "PATTERN");
    P.Files.assign(O.Args.begin() + 1, O.Args.end());
  } else if (C == "sort") {
    P.Files = O.Args;
  }
  return P;
}

std::string ThisProgram() {
  char Self[PATH_MAX];
  ssize_t Length = readlink("/proc/self/exe", Self, sizeof Self - 1);
  if (Length <= 0) {
    Die(ExitImage, std::string("cannot find where this program lies: /proc/self/exe: ") +
                       std::strerror(errno));
  }
  return std::string(Self, static_cast<size_t>(Length));
}

std::string Folder(const std::string &Path) {
  size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
}

// The same layout installed and in the build tree: PREFIX/bin/collate and
// PREFIX/share/english-collation/{ia32,x64}/English.efi.
std::string DefaultImage() {
  std::string Prefix = Folder(Folder(ThisProgram()));
  return (Prefix == "/" ? "" : Prefix) + "/share/english-collation/" +
         (pe::HostMachine == pe::MachineX64 ? "x64" : "ia32") + "/English.efi";
}

// Each firmware host runs images of its own width only: collate is the IA-32 one and
// collate-x64 the x64 one, side by side.
[[noreturn]] void HandOn(uint16_t Machine, const std::vector<uint8_t> &File, int argc, char **argv,
                         const Options &O, const std::string &ImageName) {
  const char *Sibling = Machine == pe::MachineX64 ? "collate-x64" : "collate";
  const std::string Path = Folder(ThisProgram()) + "/" + Sibling;
  // Sealed, so neither side can change the bytes after the check of their width.
  int Fd = memfd_create("image", MFD_ALLOW_SEALING);
  if (Fd < 0) {
    Die(ExitImage, std::string("cannot hand the image on: memfd_create: ") + std::strerror(errno));
  }
  for (size_t Done = 0; Done < File.size();) {
    ssize_t N = write(Fd, File.data() + Done, File.size() - Done);
    if (N <= 0) {
      Die(ExitImage, std::string("cannot hand the image on: write: ") + std::strerror(errno));
    }
    Done += static_cast<size_t>(N);
  }
  if (fcntl(Fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    Die(ExitImage, std::string("cannot hand the image on: sealing: ") + std::strerror(errno));
  }
  std::string FdOption = "--image-fd=" + std::to_string(Fd);
  std::string ImageOption = "--image=" + ImageName;
  std::vector<char *> Argv;
  Argv.push_back(const_cast<char *>(Path.c_str()));
  Argv.push_back(FdOption.data());
  Argv.push_back(ImageOption.data());
  Argv.insert(Argv.end(), argv + 1, argv + argc);
  Argv.push_back(nullptr);
  if (O.Verbose) {
    std::fprintf(stderr, "collate: handing the %s image %s to %s\n", pe::MachineName(Machine),
                 ImageName.c_str(), Path.c_str());
  }
  execv(Path.c_str(), Argv.data());
  Die(ExitImage, std::string("this collate runs ") + pe::HostArchitecture + " images; the " +
                     pe::MachineName(Machine) + " image needs " + Path + ": " +
                     std::strerror(errno));
}

// Runs Body, a call into the image; a fault in the image's code ends the run. Whatever the
// fault cut short (a sort's buffer, the image's state) is abandoned, not unwound: the run
// ends at once, with what was printed so far flushed.
template <typename F>
void Guarded(fw::Firmware &Firmware, const char *Running, F &&Body) {
  fw::Fault Fault;
  if (!fw::RunGuarded(Firmware, Running, Body, Fault)) {
    std::fflush(stdout);
    std::fprintf(stderr, "collate: %s\n", fw::FaultText(Fault).c_str());
    _exit(ExitFault);
  }
}

// The part of the image that holds [Address, Address + Size), or nullptr.
const pe::LoadedSection *Holding(const fw::Firmware &Firmware, uintptr_t Address, size_t Size) {
  const pe::LoadedSection *S = Firmware.Image().SectionAt(Address);
  return S != nullptr && S->Address + S->Size - Address >= Size ? S : nullptr;
}

enum class RecordKind { None, Collation, Collation2 };

RecordKind KindOf(const fw::Guid &G) {
  return fw::SameGuid(G, fw::UnicodeCollationGuid)    ? RecordKind::Collation
         : fw::SameGuid(G, fw::UnicodeCollation2Guid) ? RecordKind::Collation2
                                                      : RecordKind::None;
}

// A record the image installed, checked before any of its members is called: the record and
// its language string must lie inside the loaded image, the string NUL-terminated within it,
// and every member must point into the image's code.
struct Record {
  const fw::CollationProtocol *Protocol = nullptr;
  bool Usable = false;
  std::string Languages;  // when Usable, or at least readable
  std::string Why;        // when not Usable
};

Record Examine(const fw::Firmware &Firmware, const void *Interface) {
  Record R;
  auto Address = reinterpret_cast<uintptr_t>(Interface);
  if (Holding(Firmware, Address, sizeof(fw::CollationProtocol)) == nullptr) {
    R.Why = "the record lies outside the image";
    return R;
  }
  R.Protocol = static_cast<const fw::CollationProtocol *>(Interface);
  auto Languages = reinterpret_cast<uintptr_t>(R.Protocol->SupportedLanguages);
  const pe::LoadedSection *S = Holding(Firmware, Languages, 1);
  if (S == nullptr) {
    R.Why = "SupportedLanguages points outside the image";
    return R;
  }
  const char *Text = R.Protocol->SupportedLanguages;
  size_t Room = S->Address + S->Size - Languages;
  size_t Length = strnlen(Text, Room);
  if (Length == Room) {
    R.Why = "SupportedLanguages is not NUL-terminated within the image";
    return R;
  }
  R.Languages.assign(Text, Length);
  const void *Members[] = {
      reinterpret_cast<const void *>(R.Protocol->StriColl),
      reinterpret_cast<const void *>(R.Protocol->MetaiMatch),
      reinterpret_cast<const void *>(R.Protocol->StrLwr),
      reinterpret_cast<const void *>(R.Protocol->StrUpr),
      reinterpret_cast<const void *>(R.Protocol->FatToStr),
      reinterpret_cast<const void *>(R.Protocol->StrToFat),
  };
  static const char *const Names[] = {"StriColl", "MetaiMatch", "StrLwr",
                                      "StrUpr",   "FatToStr",   "StrToFat"};
  for (size_t I = 0; I < 6; I++) {
    const pe::LoadedSection *Code = Holding(Firmware, reinterpret_cast<uintptr_t>(Members[I]), 1);
    if (Code == nullptr || !Code->Executable) {
      R.Why = std::string(Names[I]) + " points outside the image's code";
      return R;
    }
  }
  R.Usable = true;
  return R;
}

// EFI 1.10 lists ISO 639-2 codes back to back ("engfra"); Unicode Collation 2 lists RFC 4646
// tags separated by semicolons ("en;fr"), which compare without regard to case.
bool Supports(RecordKind Kind, const std::string &Languages, const std::string &Language) {
  if (Kind == RecordKind::Collation) {
    for (size_t I = 0; I + 3 <= Languages.size(); I += 3) {
      if (Languages.compare(I, 3, Language) == 0) {
        return true;
      }
    }
    return false;
  }
  size_t Begin = 0;
  while (Begin <= Languages.size()) {
    size_t End = std::min(Languages.find(';', Begin), Languages.size());
    if (End - Begin == Language.size() &&
        std::equal(Language.begin(), Language.end(), Languages.begin() + Begin,
                   [](char A, char B) { return (A | 0x20) == (B | 0x20); })) {
      return true;
    }
    Begin = End + 1;
  }
  return false;
}

const char *KindName(RecordKind Kind) {
  return Kind == RecordKind::Collation ? "Unicode Collation (EFI 1.10)" : "Unicode Collation 2";
}

int Start(const fw::Firmware &Firmware, fw::Status EntryStatus) {
  for (const fw::ServiceCall &C : Firmware.Calls()) {
    std::printf("%s -> %s\n", fw::BootServiceNames[C.Slot], fw::StatusText(C.Result).c_str());
  }
  std::printf("entry returned %s\n", fw::StatusText(EntryStatus).c_str());
  bool Usable = false;
  for (const fw::InstalledProtocol &P : Firmware.Protocols()) {
    const std::string Guid = fw::GuidText(P.Protocol);
    RecordKind Kind = KindOf(P.Protocol);
    if (Kind == RecordKind::None) {
      std::printf("installed %s: unknown protocol GUID\n", Guid.c_str());
      continue;
    }
    Record R = Examine(Firmware, P.Interface);
    if (R.Usable) {
      std::printf("installed %s: %s, SupportedLanguages \"%s\"\n", Guid.c_str(), KindName(Kind),
                  EscapeBytes(R.Languages).c_str());
      Usable = true;
    } else {
      std::printf("installed %s: %s, not usable: %s\n", Guid.c_str(), KindName(Kind),
                  R.Why.c_str());
    }
  }
  if (EntryStatus != fw::Success || !Usable) {
    std::fflush(stdout);
    std::fprintf(stderr, "collate: %s\n",
                 EntryStatus != fw::Success ? "the driver's entry point failed"
                                            : "the driver installed no usable Unicode Collation "
                                              "record");
    return ExitRecord;
  }
  return 0;
}

// The record to run the operations through: the first usable one under the GUID of the
// language asked for whose SupportedLanguages names it.
fw::CollationProtocol *FindRecord(const fw::Firmware &Firmware, const std::string &Language,
                                  const std::string &ImageName) {
  const RecordKind Want = Language == "eng" ? RecordKind::Collation : RecordKind::Collation2;
  std::string Seen;
  for (const fw::InstalledProtocol &P : Firmware.Protocols()) {
    if (KindOf(P.Protocol) != Want) {
      continue;
    }
    Record R = Examine(Firmware, P.Interface);
    if (R.Usable && Supports(Want, R.Languages, Language)) {
      return const_cast<fw::CollationProtocol *>(R.Protocol);
    }
    Seen += R.Usable ? "; one supports \"" + EscapeBytes(R.Languages) + "\"" : "; one " + R.Why;
  }
  Die(ExitRecord, ImageName + ": the driver installed no usable " + KindName(Want) +
                      " record for '" + Language + "'" + Seen);
}

// Lines of input, decoded once for the calls into the image.
struct Lines {
  std::string Bytes;               // every file, back to back
  std::vector<char16_t> Units;     // every usable line, each terminated
  std::vector<size_t> Begin, End;  // a usable line's bytes
  std::vector<size_t> Text;        // its first unit in Units
};

// Reads one input, standard input for "-". Returns false, having said why, when unreadable.
bool ReadInput(const char *Name, std::string &Bytes) {
  const bool Stdin = std::strcmp(Name, "-") == 0;
  int Fd = Stdin ? 0 : open(Name, O_RDONLY);
  if (Fd < 0) {
    std::fprintf(stderr, "collate: %s: %s\n", Name, std::strerror(errno));
    return false;
  }
  char Buf[1 << 16];
  for (;;) {
    ssize_t N = read(Fd, Buf, sizeof Buf);
    if (N < 0 && errno == EINTR) {
      continue;
    }
    if (N < 0) {
      std::fprintf(stderr, "collate: %s: %s\n", Stdin ? "(standard input)" : Name,
                   std::strerror(errno));
      if (!Stdin) close(Fd);
      return false;
    }
    if (N == 0) {
      break;
    }
    Bytes.append(Buf, static_cast<size_t>(N));
  }
  if (!Stdin) close(Fd);
  return true;
}

// Splits the input just read (from Start on) into lines and decodes them. A bad line is
// reported and skipped, or under --strict ends the run.
void SplitLines(const Options &O, const char *Name, size_t Start, Lines &L) {
  const char Separator = O.Null ? '\0' : '\n';
  const std::string_view All(L.Bytes);
  size_t Number = 0;
  std::string Error;
  for (size_t B = Start; B < All.size();) {
    size_t E = All.find(Separator, B);
    if (E == std::string_view::npos) {
      E = All.size();
    }
    Number++;
    const size_t First = L.Units.size();
    Error.clear();
    if (DecodeText(All.substr(B, E - B), false, L.Units, Error)) {
      L.Units.push_back(0);
      L.Begin.push_back(B);
      L.End.push_back(E);
      L.Text.push_back(First);
    } else {
      L.Units.resize(First);
      if (Error.rfind("U+0000", 0) == 0) {
        Error = "a NUL byte (use -z for NUL-separated input)";
      }
      const char *Shown = std::strcmp(Name, "-") == 0 ? "(standard input)" : Name;
      if (O.Strict) {
        Die(ExitUsage, std::string(Shown) + ":" + std::to_string(Number) + ": " + Error);
      }
      std::fprintf(stderr, "collate: %s:%zu: %s; line skipped\n", Shown, Number, Error.c_str());
    }
    B = E + 1;
  }
}

void PrintLine(const Lines &L, size_t I, char Separator) {
  std::fwrite(L.Bytes.data() + L.Begin[I], 1, L.End[I] - L.Begin[I], stdout);
  std::fputc(Separator, stdout);
}

int Filter(fw::Firmware &Firmware, fw::CollationProtocol *C, const Options &O, Prepared &P) {
  if (P.Files.empty()) {
    P.Files.push_back("-");
  }
  bool Any = false, Failed = false;
  for (const char *Name : P.Files) {
    Lines L;
    if (!ReadInput(Name, L.Bytes)) {
      Failed = true;
      continue;
    }
    SplitLines(O, Name, 0, L);
    // Each call is guarded on its own, inside one guard for the whole file: the outermost
    // guard sets up the fault handling, which costs far more than a call, and the innermost
    // catches.
    Guarded(Firmware, "MetaiMatch", [&] {
      for (size_t I = 0; I < L.Begin.size(); I++) {
        bool Match = false;
        Guarded(Firmware, "MetaiMatch",
                [&] { Match = C->MetaiMatch(C, L.Units.data() + L.Text[I], P.A.data()) != 0; });
        if (Match) {
          PrintLine(L, I, O.Null ? '\0' : '\n');
          Any = true;
        }
      }
    });
  }
  return Failed ? ExitUsage : Any ? ExitTrue : ExitFalse;
}

int Sort(fw::Firmware &Firmware, fw::CollationProtocol *C, const Options &O, Prepared &P) {
  if (P.Files.empty()) {
    P.Files.push_back("-");
  }
  Lines L;
  bool Failed = false;
  for (const char *Name : P.Files) {
    size_t Start = L.Bytes.size();
    if (!ReadInput(Name, L.Bytes)) {
      Failed = true;
      continue;
    }
    SplitLines(O, Name, Start, L);
  }
  if (Failed) {
    return ExitUsage;
  }
  std::vector<size_t> Order(L.Begin.size());
  for (size_t I = 0; I < Order.size(); I++) {
    Order[I] = I;
  }
  // One guard around the whole sort rather than one per comparison: a guard saves and
  // restores the signal mask, a system call, and a sort makes some twenty comparisons a line,
  // which made the corpus take ten times as long. A fault leaves the sort half done, but the
  // run ends there anyway.
  char16_t *Units = L.Units.data();
  Guarded(Firmware, "StriColl", [&] {
    std::stable_sort(Order.begin(), Order.end(), [&](size_t A, size_t B) {
      return C->StriColl(C, Units + L.Text[A], Units + L.Text[B]) < 0;
    });
  });
  for (size_t I : Order) {
    PrintLine(L, I, O.Null ? '\0' : '\n');
  }
  return ExitTrue;
}

int Run(fw::Firmware &Firmware, fw::CollationProtocol *C, const Options &O, Prepared &P) {
  const std::string &Command = O.Command;
  if (Command == "compare") {
    fw::Intn Difference = 0;
    Guarded(Firmware, "StriColl", [&] { Difference = C->StriColl(C, P.A.data(), P.B.data()); });
    std::printf("%lld\n", static_cast<long long>(Difference));
    return O.Equal && Difference != 0 ? ExitFalse : ExitTrue;
  }
  if (Command == "match") {
    bool Match = false;
    Guarded(Firmware, "MetaiMatch", [&] { Match = C->MetaiMatch(C, P.A.data(), P.B.data()) != 0; });
    std::puts(Match ? "TRUE" : "FALSE");
    return Match ? ExitTrue : ExitFalse;
  }
  if (Command == "upper" || Command == "lower") {
    const bool Upper = Command == "upper";
    Guarded(Firmware, Upper ? "StrUpr" : "StrLwr",
            [&] { (Upper ? C->StrUpr : C->StrLwr)(C, P.A.data()); });
    std::puts(EncodeText(P.A.data(), O.EscapeOutput).c_str());
    return ExitTrue;
  }
  if (Command == "str-to-fat") {
    // StrToFat writes a prefix of Fat and says nothing of its length; two runs over buffers
    // filled differently show where the written bytes end.
    const size_t Size = P.Size;
    std::vector<char> Zeros(Size, 0), Ones(Size, static_cast<char>(0xFF));
    bool Lossy = false;
    Guarded(Firmware, "StrToFat", [&] {
      Lossy = C->StrToFat(C, P.A.data(), Size, Zeros.data()) != 0;
      C->StrToFat(C, P.A.data(), Size, Ones.data());
    });
    size_t Written = 0;
    while (Written < Size && Zeros[Written] == Ones[Written]) {
      Written++;
    }
    std::string Hex;
    for (size_t B = 0; B < Written; B++) {
      char Buf[4];
      std::snprintf(Buf, sizeof Buf, B == 0 ? "%02X" : " %02X", static_cast<uint8_t>(Zeros[B]));
      Hex += Buf;
    }
    std::printf("bytes: %s\nlossy: %s\n", Written == 0 ? "(none)" : Hex.c_str(),
                Lossy ? "TRUE" : "FALSE");
    return ExitTrue;
  }
  if (Command == "fat-to-str") {
    std::vector<char16_t> S(P.Fat.size() + 1, 0);
    Guarded(Firmware, "FatToStr", [&] { C->FatToStr(C, P.Fat.size(), P.Fat.data(), S.data()); });
    std::puts(EncodeText(S.data(), O.EscapeOutput).c_str());
    return ExitTrue;
  }
  if (Command == "filter") {
    return Filter(Firmware, C, O, P);
  }
  return Sort(Firmware, C, O, P);
}

}  // namespace

int main(int argc, char **argv) {
  const Options O = ParseOptions(argc, argv);
  CheckCommand(O);
  Prepared P = Prepare(O);

  const std::string ImageName = O.Image.empty() ? DefaultImage() : O.Image;
  std::vector<uint8_t> File;
  std::string Error;
  const std::string Source =
      O.ImageFd >= 0 ? "/proc/self/fd/" + std::to_string(O.ImageFd) : ImageName;
  if (!pe::ReadFile(Source, File, Error)) {
    Die(ExitImage, O.ImageFd >= 0 ? ImageName + ": " + Error : Error);
  }
  if (O.ImageFd >= 0) {
    close(O.ImageFd);
  }
  const uint16_t Machine = pe::PeMachine(File);
  if (Machine != pe::HostMachine && (Machine == pe::MachineIa32 || Machine == pe::MachineX64)) {
    if (O.ImageFd >= 0) {
      Die(ExitImage, ImageName + ": handed an " + pe::MachineName(Machine) +
                         " image, but this collate runs " + pe::HostArchitecture + " images");
    }
    HandOn(Machine, File, argc, argv, O, ImageName);
  }
  fw::Firmware Firmware;
  fw::Status EntryStatus = fw::Success;
  if (!Firmware.LoadAndStart(File, EntryStatus, Error)) {
    if (Firmware.LastFault().Kind != fw::FaultKind::None) {
      std::fprintf(stderr, "collate: %s\n", fw::FaultText(Firmware.LastFault()).c_str());
      _exit(ExitFault);
    }
    Die(ExitImage, ImageName + ": " + Error);
  }
  if (O.Verbose) {
    std::fprintf(stderr, "collate: loaded the %s image %s\n", pe::HostArchitecture,
                 ImageName.c_str());
  }
  int Status;
  if (O.Command == "start") {
    Status = Start(Firmware, EntryStatus);
  } else {
    if (EntryStatus != fw::Success) {
      Die(ExitRecord, ImageName + ": the driver's entry point failed with status " +
                          fw::StatusText(EntryStatus));
    }
    Status = Run(Firmware, FindRecord(Firmware, O.Language, ImageName), O, P);
  }
  // An answer that could not be written is no answer: a full disk must not pass for FALSE.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    Die(ExitUsage, std::string("standard output: ") + std::strerror(errno));
  }
  return Status;
}
