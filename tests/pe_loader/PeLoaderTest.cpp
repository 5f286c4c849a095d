// SPDX-License-Identifier: BSD-2-Clause
// The firmware host's loader refuses, with a reason, every image it does not understand.
// Each case damages one thing in a copy of the real image.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Damages.h"
#include "Firmware.h"
#include "PageMap.h"
#include "TestImages.h"

namespace {

// A copy of the image under test, to damage.
std::vector<uint8_t> RealImage() {
  return ImageBytes(EnglishImagePath());
}

bool Printable(const std::string &S) {
  for (char C : S) {
    if (static_cast<unsigned char>(C) < 0x20 || static_cast<unsigned char>(C) >= 0x7F) {
      return false;
    }
  }
  return true;
}

TEST(PeLoader, RefusesWhatItDoesNotUnderstand) {
  for (const Damage &D : RefusedDamages()) {
    ImageFile F(RealImage());
    D.Apply(F);
    fw::Firmware Fw;
    fw::Status Status;
    std::string Error;
    EXPECT_FALSE(Fw.LoadAndStart(F.B, Status, Error)) << D.What;
    EXPECT_NE(Error.find(D.Reason), std::string::npos) << D.What << ": said '" << Error << "'";
    EXPECT_TRUE(Printable(Error)) << D.What << ": the message carries raw bytes";
    EXPECT_TRUE(Fw.Calls().empty()) << D.What << ": the entry ran";
    EXPECT_EQ(Fw.LastFault().Signal, 0) << D.What;
  }
}

// A refused image leaves nothing behind: the same object then loads the real image.
TEST(PeLoader, AFailedLoadLeavesTheImageEmpty) {
  for (const Damage &D : RefusedDamages()) {
    ImageFile F(RealImage());
    D.Apply(F);
    pe::PeImage Image;
    std::string Error;
    ASSERT_FALSE(Image.Load(F.B, Error)) << D.What;
    EXPECT_EQ(Image.Base(), 0u) << D.What;
    EXPECT_EQ(Image.Size(), 0u) << D.What;
    EXPECT_TRUE(Image.Sections().empty()) << D.What;
    EXPECT_TRUE(Image.Load(RealImage(), Error)) << D.What << ": then " << Error;
  }
}

// The pages get the protections the sections ask for, as the system reports them: the
// headers and read-only data readable only, the code executable and not writable, the data
// writable and not executable.
TEST(PeLoader, ProtectsEachSectionAsItsCharacteristicsSay) {
  // qemu-user lists its own protections of the guest's pages in /proc/self/maps (it
  // write-protects code it has translated), not those the program asked for.
  if (const char *Emulator = std::getenv("COLLATION_HOST_EMULATOR")) {
    GTEST_SKIP() << "run by " << Emulator << ", whose /proc/self/maps shows its own protections";
  }
  pe::PeImage Image;
  std::string Error;
  ASSERT_TRUE(Image.Load(RealImage(), Error)) << Error;
  std::vector<pe::PageRange> Map;
  ASSERT_TRUE(pe::ReadPageMap(Map, Error)) << Error;
  const long Page = sysconf(_SC_PAGESIZE);
  for (uintptr_t P = Image.Base(); P < Image.Base() + Image.Size(); P += Page) {
    const pe::PageRange *R = pe::RangeAt(Map, P);
    ASSERT_NE(R, nullptr) << "image page " << std::hex << P - Image.Base() << " is not mapped";
    EXPECT_TRUE(R->Read) << std::hex << P - Image.Base();
    EXPECT_FALSE(R->Write && R->Execute) << std::hex << P - Image.Base();
    const pe::LoadedSection *S = Image.SectionAt(P);
    const bool Write = S != nullptr && S->Writable, Execute = S != nullptr && S->Executable;
    EXPECT_EQ(R->Write, Write) << std::hex << P - Image.Base();
    EXPECT_EQ(R->Execute, Execute) << std::hex << P - Image.Base();
  }
  const pe::PageRange *Entry = pe::RangeAt(Map, reinterpret_cast<uintptr_t>(Image.Entry()));
  ASSERT_NE(Entry, nullptr);
  EXPECT_TRUE(Entry->Execute);
}

// A scratch folder for files the tests make, removed with what it holds.
struct Scratch {
  std::string Dir;
  std::vector<std::string> Made;
  Scratch() {
    std::string Template = testing::TempDir() + "peloaderXXXXXX";
    EXPECT_NE(mkdtemp(Template.data()), nullptr) << std::strerror(errno);
    Dir = Template;
  }
  ~Scratch() {
    for (const std::string &P : Made) {
      unlink(P.c_str());
    }
    rmdir(Dir.c_str());
  }
  std::string Path(const char *Name) {
    Made.push_back(Dir + "/" + Name);
    return Made.back();
  }
};

TEST(ReadFile, RefusesWhatIsNotASmallRegularFile) {
  Scratch S;
  const std::string Fifo = S.Path("fifo");
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0) << std::strerror(errno);
  // Sparse: stated larger than the limit without taking the space.
  const std::string Large = S.Path("large");
  FILE *L = std::fopen(Large.c_str(), "w");
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(ftruncate(fileno(L), pe::MaxFileSize + 1), 0) << std::strerror(errno);
  std::fclose(L);
  const std::string Named = S.Path("name\x1b[2J");
  ASSERT_EQ(mkfifo(Named.c_str(), 0600), 0) << std::strerror(errno);

  struct Case {
    std::string Path;
    const char *Reason;
  };
  const Case Cases[] = {
      {S.Dir, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {Fifo, "not a regular file"},
      {"/proc/self/mem", "cannot read"},
      {Large, "larger than 16 MiB"},
      {S.Dir + "/missing", "cannot open"},
      {Named, "name\\x1B[2J is not a regular file"},
  };
  for (const Case &C : Cases) {
    std::vector<uint8_t> Bytes;
    std::string Error;
    EXPECT_FALSE(pe::ReadFile(C.Path, Bytes, Error)) << C.Path;
    EXPECT_NE(Error.find(C.Reason), std::string::npos) << C.Path << ": said '" << Error << "'";
    EXPECT_TRUE(Printable(Error)) << Error;
  }
}

TEST(ReadFile, ReadsToTheEndWhateverTheStatedSize) {
  // Files under /proc state a size of 0 and still have content.
  std::vector<uint8_t> Bytes;
  std::string Error;
  ASSERT_TRUE(pe::ReadFile("/proc/self/status", Bytes, Error)) << Error;
  const std::string Text(Bytes.begin(), Bytes.end());
  EXPECT_NE(Text.find("Pid:"), std::string::npos) << Text;

  // A file exactly at the limit is taken whole.
  Scratch S;
  const std::string Limit = S.Path("limit");
  FILE *L = std::fopen(Limit.c_str(), "w");
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(ftruncate(fileno(L), pe::MaxFileSize), 0) << std::strerror(errno);
  std::fclose(L);
  ASSERT_TRUE(pe::ReadFile(Limit, Bytes, Error)) << Error;
  EXPECT_EQ(Bytes.size(), pe::MaxFileSize);
}

}  // namespace
