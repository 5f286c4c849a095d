// SPDX-License-Identifier: BSD-2-Clause
// Platform Initialization firmware files (PI specification, volume 3, "Firmware File
// System"): the form in which a driver goes into a firmware volume. A file is a 24-byte
// header (its name GUID, integrity checksums, type, attributes, 24-bit size and state) and
// then its sections, each a 4-byte header (24-bit size, type) and its data, every section
// starting 4-byte aligned from the start of the file.
//
// Build writes the one file this project ships per image: an EFI_FV_FILETYPE_DRIVER holding
// a PE32 section with the image, a DXE_DEPEX section of TRUE END, a USER_INTERFACE section
// with the image's name and a VERSION section. Parse reads any file of that format and
// checks it; Pe32Image finds the image a loader runs.
#ifndef FFS_H
#define FFS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ffsfile {

// EFI_FV_FILETYPE_DRIVER: a DXE driver, dispatched once its dependency expression holds.
constexpr uint8_t FileTypeDriver = 0x07;

// EFI_FFS_FILE_ATTRIBUTES.
constexpr uint8_t AttribLargeFile = 0x01;   // FFS_ATTRIB_LARGE_FILE: EFI_FFS_FILE_HEADER2
constexpr uint8_t AttribAlignment2 = 0x02;  // FFS_ATTRIB_DATA_ALIGNMENT_2
constexpr uint8_t AttribFixed = 0x04;       // FFS_ATTRIB_FIXED
constexpr uint8_t AttribAlignment = 0x38;   // FFS_ATTRIB_DATA_ALIGNMENT, bits 3 to 5
constexpr uint8_t AttribChecksum = 0x40;    // FFS_ATTRIB_CHECKSUM: the file data is summed

// EFI_FFS_FILE_STATE bits, as written where the erased state of flash is 0.
constexpr uint8_t StateHeaderConstruction = 0x01;
constexpr uint8_t StateHeaderValid = 0x02;
constexpr uint8_t StateDataValid = 0x04;
// A complete, valid file, not marked for update, deleted or invalid. Volumes whose erased
// state is 1 (EFI_FVB2_ERASE_POLARITY, nearly all flash) hold the complement of every state
// bit: 0xF8. This project writes that form.
constexpr uint8_t StateValid = StateHeaderConstruction | StateHeaderValid | StateDataValid;
constexpr uint8_t StateValidErasedOne = static_cast<uint8_t>(~StateValid);

// IntegrityCheck.Checksum.File when FFS_ATTRIB_CHECKSUM is clear.
constexpr uint8_t FileChecksumUnused = 0xAA;

// EFI_SECTION_TYPE of the leaf sections a driver file holds.
constexpr uint8_t SectionPe32 = 0x10;
constexpr uint8_t SectionDxeDepex = 0x13;
constexpr uint8_t SectionVersion = 0x14;
constexpr uint8_t SectionUserInterface = 0x15;

// Dependency expression opcodes.
constexpr uint8_t DepexTrue = 0x06;
constexpr uint8_t DepexEnd = 0x08;

constexpr size_t FileHeaderSize = 24;   // EFI_FFS_FILE_HEADER
constexpr size_t FileHeader2Size = 32;  // EFI_FFS_FILE_HEADER2, with its 64-bit ExtendedSize
constexpr size_t SectionHeaderSize = 4;
constexpr size_t SectionHeader2Size = 8;  // Size 0xFFFFFF, then a 32-bit ExtendedSize
constexpr uint32_t MaxSize24 = 0xFFFFFF;

// An EFI_GUID as it lies in memory: Data1, Data2 and Data3 little-endian, then Data4.
using Guid = std::array<uint8_t, 16>;

// Reads "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (either case); false if Text is not one.
bool ParseGuid(std::string_view Text, Guid &Out);
// The registry form, upper case.
std::string GuidText(const Guid &G);

struct Section {
  uint8_t Type;
  size_t Offset;      // of the section header, from the start of the file
  size_t HeaderSize;  // 4, or 8 with an ExtendedSize
  size_t Size;        // header included, padding after it not
};

struct File {
  Guid Name{};
  uint8_t HeaderChecksum = 0;
  uint8_t FileChecksum = 0;
  uint8_t Type = 0;
  uint8_t Attributes = 0;
  uint8_t State = 0;
  size_t HeaderSize = 0;  // 24, or 32 for a large file
  size_t Size = 0;        // the whole file, header included
  std::vector<Section> Sections;
};

// What Build puts into a driver file.
struct DriverFile {
  Guid Name{};
  std::string UiName;   // the USER_INTERFACE section's name, ASCII
  std::string Version;  // the VERSION section's string, ASCII
  uint16_t BuildNumber = 0;
  std::vector<uint8_t> Image;  // the PE32 section's data
};

// The file's bytes; false (and why in Error) when a name or the image does not fit.
bool Build(const DriverFile &D, std::vector<uint8_t> &Out, std::string &Error);

// Checks Bytes as one firmware file: the header checksum, the state, the file checksum (or
// its 0xAA), the size against the bytes given, and every section's size and place. On
// failure returns false and says why in Error.
bool Parse(const std::vector<uint8_t> &Bytes, File &F, std::string &Error);

// The data of a parsed file's one PE32 section, for a driver file; false (and why) when the
// file is not a driver or does not hold exactly one PE32 section.
bool Pe32Image(const std::vector<uint8_t> &Bytes, const File &F, std::vector<uint8_t> &Image,
               std::string &Error);

// A loader's way in: when Bytes are not a PE image (no "MZ") but a firmware file (Path ends
// in ".ffs", or the first 24 bytes pass the header checksum), replaces them with the file's
// PE32 image. Returns false, with why in Error, for a firmware file that does not check out;
// anything else is left for the PE loader to judge.
bool UnwrapFirmwareFile(std::string_view Path, std::vector<uint8_t> &Bytes, std::string &Error);

// The 8-bit sum of Count bytes.
uint8_t Sum8(const uint8_t *Bytes, size_t Count);

}  // namespace ffsfile

#endif
