// SPDX-License-Identifier: BSD-2-Clause
// Loads a UEFI driver image the way firmware does: checks the PE/COFF headers, maps the
// sections at their addresses, applies the base relocations and protects each section as
// its characteristics say. Only images for the host's own architecture can be run.
#ifndef PE_IMAGE_H
#define PE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pe {

// PE machine types of the firmware architectures, and the one this host runs.
constexpr uint16_t MachineIa32 = 0x014C;
constexpr uint16_t MachineX64 = 0x8664;
constexpr uint16_t MachineAa64 = 0xAA64;
#if defined(__i386__)
constexpr uint16_t HostMachine = MachineIa32;
constexpr const char *HostArchitecture = "IA-32";
#elif defined(__x86_64__)
constexpr uint16_t HostMachine = MachineX64;
constexpr const char *HostArchitecture = "X64";
#elif defined(__aarch64__)
constexpr uint16_t HostMachine = MachineAa64;
constexpr const char *HostArchitecture = "AArch64";
#else
#error "the PE loader runs IA-32, x64 or AArch64 images on a host of the same architecture"
#endif
// PE32+ (64-bit) images on this host, PE32 ones on IA-32.
constexpr bool HostPe32Plus = sizeof(void *) == 8;

// The largest file ReadFile takes: a driver image is a few KiB, and anything this large is
// not one. The limit also bounds what is read from files whose stated size is not the truth.
constexpr size_t MaxFileSize = size_t{16} << 20;

struct LoadedSection {
  std::string Name;  // printable: bytes outside printable ASCII appear as \xNN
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

  // Loads File, an image's bytes. On failure returns false, says why in Error, and leaves
  // the object empty with nothing mapped.
  bool Load(const std::vector<uint8_t> &File, std::string &Error);

  void *Entry() const { return reinterpret_cast<void *>(Base_ + EntryRva_); }
  // Where the image lies: Size bytes from Base, headers included (0 and 0 before Load).
  uintptr_t Base() const { return Base_; }
  size_t Size() const { return MapSize_; }
  bool Contains(uintptr_t Address) const { return Address - Base_ < MapSize_; }
  const std::vector<LoadedSection> &Sections() const { return Sections_; }
  // The section holding Address, or nullptr.
  const LoadedSection *SectionAt(uintptr_t Address) const;

 private:
  uintptr_t Base_ = 0;
  size_t MapSize_ = 0;
  uint32_t EntryRva_ = 0;
  std::vector<LoadedSection> Sections_;
};

// The machine field of a PE image's file header, or 0 when File is not a PE image.
uint16_t PeMachine(const std::vector<uint8_t> &File);
const char *MachineName(uint16_t Machine);

// Reads a whole regular file of at most MaxFileSize bytes; on failure (no such file, not a
// regular file, too large, a read error) returns false and says why in Error.
bool ReadFile(const std::string &Path, std::vector<uint8_t> &Bytes, std::string &Error);

// Text as it may safely reach a terminal: printable ASCII stays, a backslash doubles, every
// other byte becomes \xNN.
std::string Escaped(std::string_view Text);

}  // namespace pe

#endif
