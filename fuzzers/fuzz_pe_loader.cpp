// SPDX-License-Identifier: BSD-2-Clause
// The firmware host's PE loader on arbitrary files: collate loads whatever image it is given,
// so a damaged file must be refused with a reason, never crash the host. Loaded images are
// checked for their promises but never run.
#include <cstdio>
#include <cstdlib>

#include "PeImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::vector<uint8_t> File(Data, Data + Size);
  pe::PeImage Image;
  std::string Error;
  if (!Image.Load(File, Error)) {
    if (Error.empty()) {
      std::fprintf(stderr, "a refused image came without a reason\n");
      std::abort();
    }
    return 0;
  }
  const pe::LoadedSection *Entry = Image.SectionAt(reinterpret_cast<uintptr_t>(Image.Entry()));
  if (Entry == nullptr || !Entry->Executable) {
    std::fprintf(stderr, "the loader accepted an entry point outside the code\n");
    std::abort();
  }
  for (const pe::LoadedSection &S : Image.Sections()) {
    if (S.Writable && S.Executable) {
      std::fprintf(stderr, "the loader accepted a writable code section\n");
      std::abort();
    }
  }
  return 0;
}
