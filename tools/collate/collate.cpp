// SPDX-License-Identifier: BSD-2-Clause
// collate: runs one operation of an English Unicode Collation driver image, loaded into the
// stand-in firmware, on arguments given in UTF-8, and prints what the operation gave back.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Firmware.h"
#include "TextCodec.h"

#ifndef COLLATE_DEFAULT_IMAGE
#define COLLATE_DEFAULT_IMAGE "English.efi"
#endif

namespace {

const char Usage[] =
    "usage: collate [--image PATH] COMMAND ARGUMENT...\n"
    "\n"
    "Loads an English Unicode Collation driver image into a stand-in UEFI firmware, runs one\n"
    "of its operations and prints the result.\n"
    "\n"
    "commands:\n"
    "  compare STR1 STR2       StriColl: the difference of the first differing folded code\n"
    "                          units, 0 when the strings are equal without regard to case\n"
    "  match STRING PATTERN    MetaiMatch: TRUE or FALSE\n"
    "  upper STRING            StrUpr: the string in upper case\n"
    "  lower STRING            StrLwr: the string in lower case\n"
    "  str-to-fat SIZE STRING  StrToFat into SIZE bytes: the bytes written, in hex, and the\n"
    "                          lossy flag\n"
    "  fat-to-str HEX...       FatToStr on the bytes given in hex (\"52 45\" or \"5245\")\n"
    "  start                   start the driver only: its status and the services it called\n"
    "\n"
    "Strings are UTF-8; \\uXXXX stands for the code unit XXXX and \\\\ for a backslash. Code\n"
    "points above U+FFFF have no CHAR16 form and are refused. Output uses the same escapes.\n"
    "\n"
    "options:\n"
    "  --image PATH   the driver image to load (default: " COLLATE_DEFAULT_IMAGE
    ")\n"
    "  --help         this text\n";

[[noreturn]] void Die(int Code, const std::string &Message) {
  std::fprintf(stderr, "collate: %s\n", Message.c_str());
  std::exit(Code);
}

[[noreturn]] void UsageError(const std::string &Message) {
  Die(2, Message + " (try 'collate --help')");
}

std::vector<char16_t> Argument(const char *Text, const char *What) {
  std::vector<char16_t> Units;
  std::string Error;
  if (!DecodeArgument(Text, Units, Error)) {
    UsageError(std::string(What) + ": " + Error);
  }
  Units.push_back(0);
  return Units;
}

// Each firmware host runs images of its own width only: collate is the IA-32 one and
// collate-x64 the x64 one, side by side. An image for the other one is handed on to it.
[[noreturn]] void HandOn(uint16_t Machine, char **argv) {
  const char *Sibling = Machine == pe::MachineX64 ? "collate-x64" : "collate";
  char Self[PATH_MAX];
  ssize_t Length = readlink("/proc/self/exe", Self, sizeof Self - 1);
  if (Length <= 0) {
    Die(1, std::string("cannot find this program's folder to run ") + Sibling);
  }
  Self[Length] = '\0';
  std::string Path(Self);
  Path = Path.substr(0, Path.rfind('/') + 1) + Sibling;
  execv(Path.c_str(), argv);
  Die(1, std::string("this collate runs ") + pe::HostArchitecture + " images; the " +
             pe::MachineName(Machine) + " image needs " + Path + ": " + std::strerror(errno));
}

void Expect(size_t Got, size_t Want, const std::string &Command) {
  if (Got != Want) {
    UsageError(Command + " takes " + std::to_string(Want) + " argument" + (Want == 1 ? "" : "s"));
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::string ImagePath = COLLATE_DEFAULT_IMAGE;
  int I = 1;
  for (; I < argc && argv[I][0] == '-' && argv[I][1] == '-'; I++) {
    std::string Option = argv[I];
    if (Option == "--help") {
      std::fputs(Usage, stdout);
      return 0;
    } else if (Option == "--image") {
      if (++I == argc) {
        UsageError("--image needs a path");
      }
      ImagePath = argv[I];
    } else if (Option.rfind("--image=", 0) == 0) {
      ImagePath = Option.substr(8);
    } else {
      UsageError("unknown option " + Option);
    }
  }
  if (I == argc) {
    UsageError("no command given");
  }
  const std::string Command = argv[I++];
  const std::vector<const char *> Args(argv + I, argv + argc);
  static const char *const Commands[] = {"compare",    "match",      "upper", "lower",
                                         "str-to-fat", "fat-to-str", "start"};
  bool Known = false;
  for (const char *C : Commands) {
    Known |= Command == C;
  }
  if (!Known) {
    UsageError("unknown command '" + Command + "'");
  }

  std::vector<uint8_t> File;
  std::string Error;
  if (!pe::ReadFile(ImagePath, File, Error)) {
    Die(1, Error);
  }
  const uint16_t Machine = pe::PeMachine(File);
  if (Machine != pe::HostMachine && (Machine == pe::MachineIa32 || Machine == pe::MachineX64)) {
    HandOn(Machine, argv);
  }
  fw::Firmware Firmware;
  fw::Status EntryStatus;
  if (!Firmware.LoadAndStart(File, EntryStatus, Error)) {
    Die(1, ImagePath + ": " + Error);
  }
  std::fprintf(stderr, "collate: loaded the %s image %s\n", pe::HostArchitecture,
               ImagePath.c_str());
  if (Command == "start") {
    Expect(Args.size(), 0, Command);
    for (const fw::ServiceCall &C : Firmware.Calls()) {
      std::printf("%s -> %s\n", fw::BootServiceNames[C.Slot], fw::StatusText(C.Result).c_str());
    }
    std::printf("entry returned %s\n", fw::StatusText(EntryStatus).c_str());
    for (const fw::InstalledProtocol &P : Firmware.Protocols()) {
      std::printf("installed %s, SupportedLanguages \"%s\"\n", fw::GuidText(P.Protocol).c_str(),
                  static_cast<fw::CollationProtocol *>(P.Interface)->SupportedLanguages);
    }
    return EntryStatus == fw::Success ? 0 : 1;
  }
  if (EntryStatus != fw::Success) {
    Die(1,
        ImagePath + ": the driver's entry point failed with status " + fw::StatusText(EntryStatus));
  }
  auto *Collation =
      static_cast<fw::CollationProtocol *>(Firmware.LocateProtocol(fw::UnicodeCollationGuid));
  if (Collation == nullptr) {
    Die(1, ImagePath + ": the driver installed no Unicode Collation Protocol");
  }

  if (Command == "compare") {
    Expect(Args.size(), 2, Command);
    auto A = Argument(Args[0], "STR1"), B = Argument(Args[1], "STR2");
    std::printf("%lld\n",
                static_cast<long long>(Collation->StriColl(Collation, A.data(), B.data())));
  } else if (Command == "match") {
    Expect(Args.size(), 2, Command);
    auto S = Argument(Args[0], "STRING"), P = Argument(Args[1], "PATTERN");
    std::puts(Collation->MetaiMatch(Collation, S.data(), P.data()) ? "TRUE" : "FALSE");
  } else if (Command == "upper" || Command == "lower") {
    Expect(Args.size(), 1, Command);
    auto S = Argument(Args[0], "STRING");
    (Command == "upper" ? Collation->StrUpr : Collation->StrLwr)(Collation, S.data());
    std::puts(EncodeString(S.data()).c_str());
  } else if (Command == "str-to-fat") {
    Expect(Args.size(), 2, Command);
    char *End;
    errno = 0;
    unsigned long long Size = std::strtoull(Args[0], &End, 10);
    if (*Args[0] == '\0' || *End != '\0' || errno != 0 || Args[0][0] == '-' || Size > 65536) {
      UsageError("SIZE must be a whole number from 0 to 65536");
    }
    auto S = Argument(Args[1], "STRING");
    // StrToFat writes a prefix of Fat and says nothing of its length; two runs over buffers
    // filled differently show where the written bytes end.
    std::vector<char> Zeros(Size, 0), Ones(Size, static_cast<char>(0xFF));
    uint8_t Lossy = Collation->StrToFat(Collation, S.data(), Size, Zeros.data());
    Collation->StrToFat(Collation, S.data(), Size, Ones.data());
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
  } else {
    std::vector<char> Fat;
    if (!DecodeHexBytes(Args, Fat, Error)) {
      UsageError(Error);
    }
    std::vector<char16_t> S(Fat.size() + 1, 0);
    Collation->FatToStr(Collation, Fat.size(), Fat.data(), S.data());
    std::puts(EncodeString(S.data()).c_str());
  }
  return 0;
}
