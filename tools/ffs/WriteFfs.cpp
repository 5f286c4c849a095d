// SPDX-License-Identifier: BSD-2-Clause
// write_ffs: wraps a driver image in a firmware file (EFI_FV_FILETYPE_DRIVER) for a firmware
// volume: a PE32 section with the image, a DXE_DEPEX section of TRUE END, a USER_INTERFACE
// section with NAME and a VERSION section with VERSION. The output depends on nothing but
// the arguments and the image's bytes, so the same image always gives the same file.
//
// usage: write_ffs --guid GUID --name NAME --version VERSION IMAGE OUTPUT
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Ffs.h"

namespace {

constexpr const char *Usage =
    "usage: write_ffs --guid GUID --name NAME --version VERSION IMAGE OUTPUT\n";

[[noreturn]] void Die(int Status, const std::string &Why) {
  std::fprintf(stderr, "write_ffs: %s\n", Why.c_str());
  std::exit(Status);
}

bool ReadAll(const std::string &Path, std::vector<uint8_t> &Bytes) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    return false;
  }
  Bytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  return !In.bad();
}

// Writes beside OUTPUT and renames, so a failed run never leaves a partial file under the
// name the build checks for.
void WriteAll(const std::string &Path, const std::vector<uint8_t> &Bytes) {
  const std::string Temporary = Path + ".tmp";
  std::FILE *Out = std::fopen(Temporary.c_str(), "wb");
  if (Out == nullptr) {
    Die(1, Temporary + ": " + std::strerror(errno));
  }
  const bool Written = std::fwrite(Bytes.data(), 1, Bytes.size(), Out) == Bytes.size();
  if (std::fclose(Out) != 0 || !Written) {
    std::remove(Temporary.c_str());
    Die(1, Temporary + ": write failed");
  }
  if (std::rename(Temporary.c_str(), Path.c_str()) != 0) {
    std::remove(Temporary.c_str());
    Die(1, Path + ": " + std::strerror(errno));
  }
}

}  // namespace

int main(int argc, char **argv) {
  ffsfile::DriverFile D;
  std::string GuidArg, Paths[2];
  bool HaveName = false, HaveVersion = false;
  int PathCount = 0;
  for (int I = 1; I < argc; I++) {
    const std::string Arg = argv[I];
    const bool Valued = Arg == "--guid" || Arg == "--name" || Arg == "--version";
    if (Valued && I + 1 >= argc) {
      Die(2, Arg + " needs a value\n" + Usage);
    }
    if (Arg == "--guid") {
      GuidArg = argv[++I];
    } else if (Arg == "--name") {
      D.UiName = argv[++I];
      HaveName = true;
    } else if (Arg == "--version") {
      D.Version = argv[++I];
      HaveVersion = true;
    } else if (Arg.rfind('-', 0) == 0 || PathCount == 2) {
      Die(2, "unexpected argument '" + Arg + "'\n" + Usage);
    } else {
      Paths[PathCount++] = Arg;
    }
  }
  if (GuidArg.empty() || !HaveName || !HaveVersion || PathCount != 2) {
    Die(2, std::string("missing arguments\n") + Usage);
  }
  if (!ffsfile::ParseGuid(GuidArg, D.Name)) {
    Die(2, "'" + GuidArg + "' is not a GUID (XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX)");
  }
  if (!ReadAll(Paths[0], D.Image)) {
    Die(1, Paths[0] + ": cannot read it");
  }
  std::vector<uint8_t> File;
  std::string Error;
  if (!ffsfile::Build(D, File, Error)) {
    Die(1, Paths[0] + ": " + Error);
  }
  // What was written must read back as itself.
  ffsfile::File Parsed;
  std::vector<uint8_t> Image;
  if (!ffsfile::Parse(File, Parsed, Error) || !ffsfile::Pe32Image(File, Parsed, Image, Error) ||
      Image != D.Image) {
    Die(1, "the file written does not read back: " + Error);
  }
  WriteAll(Paths[1], File);
  return 0;
}
