// SPDX-License-Identifier: BSD-2-Clause
#include "HandOff.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PeImage.h"
#include "Report.h"

namespace {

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

// The UEFI name of the architecture (ia32, x64, aa64): the images' folder.
const char *ArchFolder(uint16_t Machine) {
  return Machine == pe::MachineX64 ? "x64" : Machine == pe::MachineAa64 ? "aa64" : "ia32";
}

// The host that runs Machine's images.
const char *Sibling(uint16_t Machine) {
  return Machine == pe::MachineX64    ? "collate-x64"
         : Machine == pe::MachineAa64 ? "collate-aa64"
                                      : "collate";
}

// Where the AArch64 host runs on a machine of another architecture: under qemu-aarch64
// (Debian's qemu-user), found on PATH, with Debian's AArch64 libraries when they are there.
std::vector<std::string> Emulator(uint16_t Machine) {
  if (Machine != pe::MachineAa64 || pe::HostMachine == pe::MachineAa64) {
    return {};
  }
  const char *Path = std::getenv("PATH");
  std::string Dirs = Path != nullptr ? Path : "/usr/bin:/bin";
  for (size_t Start = 0; Start <= Dirs.size();) {
    size_t End = Dirs.find(':', Start);
    if (End == std::string::npos) {
      End = Dirs.size();
    }
    std::string Candidate =
        (End == Start ? "." : Dirs.substr(Start, End - Start)) + "/qemu-aarch64";
    if (access(Candidate.c_str(), X_OK) == 0) {
      // The emulated host learns that it is emulated: see the firmware host's system-call
      // filter.
      std::vector<std::string> Command{Candidate, "-E", "COLLATION_HOST_EMULATOR=qemu-aarch64"};
      if (access("/usr/aarch64-linux-gnu/lib", R_OK) == 0) {
        Command.insert(Command.end(), {"-L", "/usr/aarch64-linux-gnu"});
      }
      return Command;
    }
    Start = End + 1;
  }
  return {""};
}

}  // namespace

// The same layout installed and in the build tree: PREFIX/bin/collate and
// PREFIX/share/english-collation/{ia32,x64,aa64}/. The Collation 2 image publishes both
// records, so every --language works with it.
std::string DefaultImage() {
  std::string Prefix = Folder(Folder(ThisProgram()));
  return (Prefix == "/" ? "" : Prefix) + "/share/english-collation/" + ArchFolder(pe::HostMachine) +
         "/EnglishCollation2.efi";
}

void HandOn(uint16_t Machine, const std::vector<uint8_t> &File, int argc, char **argv,
            const Options &O, const std::string &ImageName) {
  const std::string Path = Folder(ThisProgram()) + "/" + Sibling(Machine);
  const std::vector<std::string> Runner = Emulator(Machine);
  if (!Runner.empty() && Runner[0].empty()) {
    Die(ExitImage, std::string("this collate runs ") + pe::HostArchitecture + " images; the " +
                       pe::MachineName(Machine) + " image needs " + Shown(Path) +
                       " run by qemu-aarch64, which is not installed (Debian package qemu-user)");
  }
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
  for (const std::string &Word : Runner) {
    Argv.push_back(const_cast<char *>(Word.c_str()));
  }
  Argv.push_back(const_cast<char *>(Path.c_str()));
  Argv.push_back(FdOption.data());
  Argv.push_back(ImageOption.data());
  Argv.insert(Argv.end(), argv + 1, argv + argc);
  Argv.push_back(nullptr);
  if (O.Verbose) {
    Warn(std::string("handing the ") + pe::MachineName(Machine) + " image " + Shown(ImageName) +
         " to " + Shown(Path) + (Runner.empty() ? "" : " through " + Shown(Runner[0])));
  }
  // The emulator would report a missing program in words of its own.
  if (!Runner.empty() && access(Path.c_str(), X_OK) != 0) {
    errno = ENOENT;
  } else {
    execv(Argv[0], Argv.data());
  }
  const int Error = errno;
  const std::string Why = std::string("this collate runs ") + pe::HostArchitecture +
                          " images; the " + pe::MachineName(Machine) + " image needs " +
                          Shown(Path) + ": " + std::strerror(Error);
  // A sibling that is missing or not runnable is an installation fault; one that exists but
  // cannot take these arguments (E2BIG and the like) is the user's to fix.
  const bool Missing = Error == ENOENT || Error == EACCES || Error == ENOEXEC || Error == ENOTDIR;
  Die(Missing ? ExitImage : ExitUsage, Why);
}
