// SPDX-License-Identifier: BSD-2-Clause
// Replays kept fuzz inputs through a fuzz target without libFuzzer, so that the ordinary
// build runs every input that once failed, the same way on every run. Each argument is a file
// or a folder of files; a target that finds a fault aborts, which fails the run.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size);
// Optional, as under libFuzzer: a target that needs set-up defines it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *Argc, char ***Argv);

namespace {

bool Replay(const std::string &Path, size_t &Count) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    std::fprintf(stderr, "replay: cannot read %s\n", Path.c_str());
    return false;
  }
  std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(In)),
                             std::istreambuf_iterator<char>());
  // A copy of exactly the input's size, so a read past its end is a fault under ASan.
  std::vector<uint8_t> Exact(Bytes);
  LLVMFuzzerTestOneInput(Exact.empty() ? nullptr : Exact.data(), Exact.size());
  Count++;
  return true;
}

bool ReplayPath(const std::string &Path, size_t &Count) {
  struct stat St;
  if (stat(Path.c_str(), &St) != 0) {
    std::fprintf(stderr, "replay: no such file or folder: %s\n", Path.c_str());
    return false;
  }
  if (!S_ISDIR(St.st_mode)) {
    return Replay(Path, Count);
  }
  DIR *Dir = opendir(Path.c_str());
  if (Dir == nullptr) {
    std::fprintf(stderr, "replay: cannot open folder %s\n", Path.c_str());
    return false;
  }
  std::vector<std::string> Names;
  while (const dirent *E = readdir(Dir)) {
    if (E->d_name[0] != '.') {
      Names.push_back(Path + "/" + E->d_name);
    }
  }
  closedir(Dir);
  std::sort(Names.begin(), Names.end());  // the same order on every run
  bool Ok = true;
  for (const std::string &Name : Names) {
    Ok = ReplayPath(Name, Count) && Ok;
  }
  return Ok;
}

}  // namespace

int main(int argc, char **argv) {
  size_t Count = 0;
  bool Ok = true;
  if (LLVMFuzzerInitialize != nullptr) {
    LLVMFuzzerInitialize(&argc, &argv);
  }
  // The empty input first: every target must take it.
  LLVMFuzzerTestOneInput(nullptr, 0);
  for (int I = 1; I < argc; I++) {
    Ok = ReplayPath(argv[I], Count) && Ok;
  }
  std::printf("replayed %zu inputs\n", Count);
  return Ok ? 0 : 2;
}
