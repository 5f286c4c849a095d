// SPDX-License-Identifier: BSD-2-Clause
// The firmware host's PE loader on arbitrary files: collate loads whatever image it is given,
// so a damaged file must be refused with a reason, never crash the host. A loaded image is
// checked for what firmware relies on, against the protections the system reports for its
// pages: sections apart from each other and from the headers, the entry's page executable,
// no page both writable and executable.
//
// The entry is run (guarded, as the firmware runs it) only for the reference image named by
// FUZZ_PE_REFERENCE, byte for byte but for its ImageBase, which the relocations answer for.
// Anything else the image holds steers native code: mutated code is arbitrary code, free to
// make system calls, loop for ever or write over the host; and the same code over mutated
// data, relocations or section placement writes where that data points, past its pool block
// into the host's heap (seen: a relocation directory moved onto .rdata, which rewrote a
// table offset). No check here could tell such a write from a fault of the host's own.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Firmware.h"
#include "PageMap.h"
#include "PeImage.h"

namespace {

[[noreturn]] void Fail(const char *What) {
  std::fprintf(stderr, "pe_loader: %s\n", What);
  std::abort();
}

uintptr_t PageSize() {
  return static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
}

uintptr_t PageRound(uintptr_t V) {
  return (V + PageSize() - 1) / PageSize() * PageSize();
}

// SizeOfHeaders as the file states it, read apart from the loader.
uint64_t SizeOfHeaders(const std::vector<uint8_t> &File) {
  uint32_t Pe, Size;
  std::memcpy(&Pe, File.data() + 0x3C, 4);
  std::memcpy(&Size, File.data() + Pe + 24 + 60, 4);
  return Size;
}

// The reference image's bytes, and a file compared with them with the ImageBase field left
// out: an image moved elsewhere in memory must still start or end in a reported fault.
const std::vector<uint8_t> *Reference = nullptr;

bool IsReferenceAtAnotherBase(const std::vector<uint8_t> &File) {
  if (Reference == nullptr || File.size() != Reference->size()) {
    return false;
  }
  uint32_t Pe;
  std::memcpy(&Pe, File.data() + 0x3C, 4);
  uint16_t Magic;
  std::memcpy(&Magic, File.data() + Pe + 24, 2);
  const size_t Base = Pe + 24 + (Magic == 0x20B ? 24 : 28);
  const size_t End = Base + (Magic == 0x20B ? 8 : 4);
  for (size_t I = 0; I < File.size(); I++) {
    if ((I < Base || I >= End) && File[I] != (*Reference)[I]) {
      return false;
    }
  }
  return true;
}

void CheckLoaded(const pe::PeImage &Image, const std::vector<uint8_t> &File) {
  std::vector<pe::PageRange> Map;
  std::string Error;
  if (!pe::ReadPageMap(Map, Error)) {
    Fail(Error.c_str());
  }
  const uint64_t Headers = SizeOfHeaders(File);
  const auto &Sections = Image.Sections();
  for (size_t I = 0; I < Sections.size(); I++) {
    const pe::LoadedSection &S = Sections[I];
    if (S.Size == 0) {
      continue;
    }
    if (S.Address - Image.Base() < Headers) {
      Fail("the loader accepted a section over the headers");
    }
    if (S.Address + PageRound(S.Size) > Image.Base() + Image.Size()) {
      Fail("the loader accepted a section past the end of the image");
    }
    for (size_t J = 0; J < I; J++) {
      const pe::LoadedSection &T = Sections[J];
      if (T.Size != 0 && S.Address < T.Address + PageRound(T.Size) &&
          T.Address < S.Address + PageRound(S.Size)) {
        Fail("the loader accepted sections that share a page");
      }
    }
  }
  for (uintptr_t P = Image.Base(); P < Image.Base() + Image.Size(); P += PageSize()) {
    const pe::PageRange *R = pe::RangeAt(Map, P);
    if (R == nullptr || !R->Read) {
      Fail("a page of the image is not readable");
    }
    if (R->Write && R->Execute) {
      Fail("a page of the image is both writable and executable");
    }
    const pe::LoadedSection *S = Image.SectionAt(P);
    if (R->Execute != (S != nullptr && S->Executable) ||
        R->Write != (S != nullptr && S->Writable)) {
      Fail("a page's protection is not what its section asks for");
    }
  }
  const auto Entry = reinterpret_cast<uintptr_t>(Image.Entry());
  const pe::LoadedSection *EntrySection = Image.SectionAt(Entry);
  const pe::PageRange *EntryPage = pe::RangeAt(Map, Entry);
  if (EntrySection == nullptr || !EntrySection->Executable || EntryPage == nullptr ||
      !EntryPage->Execute) {
    Fail("the loader accepted an entry point outside the code");
  }
}

// Runs the entry as the firmware does; it must return or end in a reported fault, and a
// record it publishes inside the image must be readable where it lies.
void CheckStart(const std::vector<uint8_t> &File) {
  fw::Firmware Firmware;
  fw::Status Status = 0;
  std::string Error;
  if (!Firmware.LoadAndStart(File, Status, Error)) {
    if (Error.empty()) {
      Fail("a failed start came without a reason");
    }
    return;
  }
  std::vector<pe::PageRange> Map;
  if (!pe::ReadPageMap(Map, Error)) {
    Fail(Error.c_str());
  }
  const pe::PeImage &Image = Firmware.Image();
  for (const fw::InstalledProtocol &P : Firmware.Protocols()) {
    const auto Record = reinterpret_cast<uintptr_t>(P.Interface);
    if (!Image.Contains(Record)) {
      continue;
    }
    for (uintptr_t B : {Record, Record + sizeof(fw::CollationProtocol) - 1}) {
      const pe::PageRange *R = pe::RangeAt(Map, B);
      if (!Image.Contains(B) || R == nullptr || !R->Read) {
        Fail("the published record does not lie in readable pages of the image");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *Path = std::getenv("FUZZ_PE_REFERENCE");
  if (Path == nullptr || *Path == '\0') {
    return 0;
  }
  std::vector<uint8_t> File;
  std::string Error;
  pe::PeImage Image;
  if (!pe::ReadFile(Path, File, Error) || !Image.Load(File, Error)) {
    std::fprintf(stderr, "pe_loader: FUZZ_PE_REFERENCE: %s\n", Error.c_str());
    std::exit(2);
  }
  Reference = new std::vector<uint8_t>(File);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::vector<uint8_t> File(Data, Data + Size);
  bool Run = false;
  {
    pe::PeImage Image;
    std::string Error;
    if (!Image.Load(File, Error)) {
      if (Error.empty()) {
        Fail("a refused image came without a reason");
      }
      if (Image.Base() != 0 || Image.Size() != 0 || !Image.Sections().empty()) {
        Fail("a refused image left something loaded");
      }
      return 0;
    }
    CheckLoaded(Image, File);
    Run = IsReferenceAtAnotherBase(File);
  }
  if (Run) {
    CheckStart(File);
  }
  return 0;
}
