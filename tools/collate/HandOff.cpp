// SPDX-License-Identifier: BSD-2-Clause
#include "HandOff.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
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

}  // namespace

// The same layout installed and in the build tree: PREFIX/bin/collate and
// PREFIX/share/english-collation/{ia32,x64}/. The Collation 2 image publishes both records,
// so every --language works with it.
std::string DefaultImage() {
  std::string Prefix = Folder(Folder(ThisProgram()));
  return (Prefix == "/" ? "" : Prefix) + "/share/english-collation/" +
         (pe::HostMachine == pe::MachineX64 ? "x64" : "ia32") + "/EnglishCollation2.efi";
}

void HandOn(uint16_t Machine, const std::vector<uint8_t> &File, int argc, char **argv,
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
    Warn(std::string("handing the ") + pe::MachineName(Machine) + " image " + Shown(ImageName) +
         " to " + Shown(Path));
  }
  execv(Path.c_str(), Argv.data());
  const int Error = errno;
  const std::string Why = std::string("this collate runs ") + pe::HostArchitecture +
                          " images; the " + pe::MachineName(Machine) + " image needs " +
                          Shown(Path) + ": " + std::strerror(Error);
  // A sibling that is missing or not runnable is an installation fault; one that exists but
  // cannot take these arguments (E2BIG and the like) is the user's to fix.
  const bool Missing = Error == ENOENT || Error == EACCES || Error == ENOEXEC || Error == ENOTDIR;
  Die(Missing ? ExitImage : ExitUsage, Why);
}
