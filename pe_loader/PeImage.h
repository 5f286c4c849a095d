// SPDX-License-Identifier: BSD-2-Clause
// Loads a UEFI driver image the way firmware does: checks the PE/COFF headers, maps the
// sections at their addresses, applies the base relocations and protects each section as
// its characteristics say. Only images for the host's own architecture can be run.
#ifndef PE_IMAGE_H
#define PE_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace pe {

// PE machine types of the two firmware architectures, and the one this host runs.
constexpr uint16_t MachineIa32 = 0x014C;
constexpr uint16_t MachineX64 = 0x8664;
#if defined(__i386__)
constexpr uint16_t HostMachine = MachineIa32;
constexpr const char *HostArchitecture = "IA-32";
#elif defined(__x86_64__)
constexpr uint16_t HostMachine = MachineX64;
constexpr const char *HostArchitecture = "X64";
#else
#error "the PE loader runs IA-32 or x64 images on a host of the same width"
#endif

struct LoadedSection {
  std::string Name;
  uintptr_t Address;
  size_t Size;
  bool Writable;
  bool Executable;
};

class PeImage {
 public:
  PeImage() = default;
  ~PeImage();
  PeImage(const PeImage &) = delete;
  PeImage &operator=(const PeImage &) = delete;

  // Loads File, an image's bytes. On failure returns false and says why in Error.
  bool Load(const std::vector<uint8_t> &File, std::string &Error);

  void *Entry() const { return reinterpret_cast<void *>(Base_ + EntryRva_); }
  uintptr_t Base() const { return Base_; }
  size_t Size() const { return Size_; }
  uint16_t Subsystem() const { return Subsystem_; }
  const std::vector<LoadedSection> &Sections() const { return Sections_; }
  // The section holding Address, or nullptr.
  const LoadedSection *SectionAt(uintptr_t Address) const;

 private:
  uintptr_t Base_ = 0;
  size_t Size_ = 0;
  size_t MapSize_ = 0;
  uint32_t EntryRva_ = 0;
  uint16_t Subsystem_ = 0;
  std::vector<LoadedSection> Sections_;
};

// The machine field of a PE image's file header, or 0 when File is not a PE image.
uint16_t PeMachine(const std::vector<uint8_t> &File);
const char *MachineName(uint16_t Machine);

// Reads a whole file; on failure returns false and says why in Error.
bool ReadFile(const std::string &Path, std::vector<uint8_t> &Bytes, std::string &Error);

}  // namespace pe

#endif
