// SPDX-License-Identifier: BSD-2-Clause
// collate: runs the operations of an English Unicode Collation driver image, loaded into the
// stand-in firmware, on arguments or on lines of text given in UTF-8.
//
// Everything the user typed is checked before the image is read, so a usage error never
// depends on the image. The options are in Options.cpp, the commands in the table of
// Commands.cpp, the hand-off of an image of another architecture in HandOff.cpp and the
// checks of the records an image installs in Records.cpp.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Authenticode.h"
#include "Commands.h"
#include "Ffs.h"
#include "Firmware.h"
#include "HandOff.h"
#include "ImageCall.h"
#include "Options.h"
#include "Records.h"
#include "Report.h"

namespace {

// The certificates and hashes given, read before the image is: a certificate that cannot be
// read is a usage error.
authenticode::Policy SecureBootPolicy(const Options &O) {
  authenticode::Policy P;
  for (const std::string &Path : O.Db) {
    std::vector<uint8_t> Der;
    std::string Error;
    if (!authenticode::ReadCertificate(Path, Der, Error)) {
      Die(ExitUsage, "--db " + Shown(Error));
    }
    P.Db.push_back(std::move(Der));
    P.DbNames.push_back(Path);
  }
  for (const std::string &Text : O.Dbx) {
    authenticode::Sha256 Hash;
    authenticode::ParseSha256(Text, Hash);
    P.Dbx.push_back(Hash);
  }
  return P;
}

}  // namespace

int main(int argc, char **argv) {
  const Options O = ParseOptions(argc, argv);
  const Command &Cmd = CheckCommand(O);
  Prepared P;
  Cmd.Prepare(O, P);

  authenticode::Policy Policy = SecureBootPolicy(O);

  const std::string ImageName = O.Image.empty() ? DefaultImage() : O.Image;
  std::vector<uint8_t> File;
  std::string Error;
  const std::string Source =
      O.ImageFd >= 0 ? "/proc/self/fd/" + std::to_string(O.ImageFd) : ImageName;
  if (!pe::ReadFile(Source, File, Error)) {
    Die(ExitImage, O.ImageFd >= 0 ? Shown(ImageName) + ": " + Error : Error);
  }
  if (O.ImageFd >= 0) {
    close(O.ImageFd);
  }
  if (!ffsfile::UnwrapFirmwareFile(ImageName, File, Error)) {
    Die(ExitImage, Shown(ImageName) + ": " + Error);
  }
  // As Secure Boot does, before anything of the image is mapped.
  if (!O.Db.empty() || !O.Dbx.empty()) {
    std::string Signer;
    if (!authenticode::Verify(File, Policy, Signer, Error)) {
      Die(ExitImage, Shown(ImageName) + ": Secure Boot refuses the image: " + Error);
    }
    if (O.Verbose && !Signer.empty()) {
      Warn("the signature of " + Shown(Signer) + " verified");
    }
  }
  const uint16_t Machine = pe::PeMachine(File);
  if (Machine != pe::HostMachine &&
      (Machine == pe::MachineIa32 || Machine == pe::MachineX64 || Machine == pe::MachineAa64)) {
    if (O.ImageFd >= 0) {
      Die(ExitImage, Shown(ImageName) + ": handed an " + pe::MachineName(Machine) +
                         " image, but this collate runs " + pe::HostArchitecture + " images");
    }
    HandOn(Machine, File, argc, argv, O, ImageName);
  }
  fw::FirmwareLimits Limits;
  Limits.TimeoutSeconds = O.TimeoutSeconds;
  Limits.PoolLimit = O.PoolLimitMiB << 20;
  Limits.FilterSystemCalls = !O.Unfiltered;
  fw::Firmware Firmware(fw::FirmwareBehaviour{}, Limits);
  fw::Status EntryStatus = fw::Success;
  const bool Loaded = Firmware.LoadAndStart(File, EntryStatus, Error);
  for (size_t Slot : Firmware.UnsupportedCalls()) {
    Warn(std::string("the image called ") + fw::BootServiceNames[Slot] +
         ", which this host does not provide (it answered EFI_UNSUPPORTED)");
  }
  if (!Loaded) {
    if (Firmware.LastFault().Kind != fw::FaultKind::None) {
      ImageFailed(Firmware.LastFault());
    }
    Die(ExitImage, Shown(ImageName) + ": " + Error);
  }
  if (fw::IsWarning(EntryStatus)) {
    Warn("the driver's entry point returned the warning " + fw::StatusText(EntryStatus));
  }
  if (O.Verbose) {
    Warn(std::string("loaded the ") + pe::HostArchitecture + " image " + Shown(ImageName));
  }
  fw::CollationProtocol *Record = nullptr;
  if (Cmd.NeedsRecord) {
    if ((EntryStatus & fw::ErrorBit) != 0) {
      Die(ExitRecord, Shown(ImageName) + ": the driver's entry point failed with status " +
                          fw::StatusText(EntryStatus));
    }
    Record = FindRecord(Firmware, O.Language, ImageName);
  }
  Context C{Firmware, EntryStatus, Record, O, ImageName};
  const int Status = Cmd.Run(C, P);
  // An answer that could not be written is no answer: a full disk must not pass for FALSE.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    Die(ExitUsage, std::string("standard output: ") + std::strerror(errno));
  }
  return Status;
}
