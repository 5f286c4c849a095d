// SPDX-License-Identifier: BSD-2-Clause
// Writes each damaged copy of an image into a folder, one file per damage, for the pe_loader
// fuzzer to start from and replay.
// usage: write_damaged_images IMAGE FOLDER
#include <cstdio>
#include <string>

#include "Damages.h"
#include "PeImage.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_damaged_images IMAGE FOLDER\n");
    return 2;
  }
  std::vector<uint8_t> Real;
  std::string Error;
  if (!pe::ReadFile(argv[1], Real, Error)) {
    std::fprintf(stderr, "write_damaged_images: %s\n", Error.c_str());
    return 1;
  }
  if (pe::PeMachine(Real) != pe::HostMachine) {
    std::fprintf(stderr, "write_damaged_images: %s is not a %s image\n", argv[1],
                 pe::HostArchitecture);
    return 1;
  }
  for (const auto &List : {RefusedDamages(), FaultingDamages()}) {
    for (const Damage &D : List) {
      ImageFile F(Real);
      D.Apply(F);
      const std::string Path = std::string(argv[2]) + "/" + D.Name;
      FILE *Out = std::fopen(Path.c_str(), "wb");
      if (Out == nullptr || std::fwrite(F.B.data(), 1, F.B.size(), Out) != F.B.size() ||
          std::fclose(Out) != 0) {
        std::fprintf(stderr, "write_damaged_images: cannot write %s\n", Path.c_str());
        return 1;
      }
    }
  }
  return 0;
}
