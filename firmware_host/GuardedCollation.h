// SPDX-License-Identifier: BSD-2-Clause
// The way host code calls the members of a Unicode Collation record an image installed.
// Every buffer a member is handed is a copy the host makes for that call, in a mapping of
// its own that ends at a PROT_NONE page and starts after one: a member that reads or writes
// past its end faults at once, in the image's code, and a write before its start is caught
// on return; either is reported as a fault of that member, and host memory is never reached.
// Each call goes through Firmware::Call, so the calling convention is checked too.
#ifndef GUARDED_COLLATION_H
#define GUARDED_COLLATION_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Firmware.h"
#include "Region.h"

namespace fw {

// One buffer handed to the image, mapped again only when a larger one is needed. The data
// ends where the mapping does; the bytes before it hold a known pattern, checked on return.
class GuardBuffer {
 public:
  // Room for Size bytes ending at the upper guard page; nullptr when it cannot be mapped.
  uint8_t *Place(size_t Size);
  // Room for Size bytes in the mapping as it is, ending at the upper guard page (for the
  // image's thread, which may not map memory); nullptr when it does not fit. Inline, like
  // FrontIntact: a batch places and checks two buffers on every call.
  uint8_t *PlaceWithin(size_t Size) {
    if (Map_.Begin() == nullptr || Size > Map_.Size()) {
      return nullptr;
    }
    Data_ = Map_.End() - Size;
    if (static_cast<size_t>(Data_ - Map_.Begin()) < Checked) {
      FillShortFront();
    } else {
#pragma GCC unroll 8
      for (size_t I = 0; I < Checked; I += sizeof(uint64_t)) {
        __builtin_memcpy(Data_ - Checked + I, &PatternWord, sizeof(uint64_t));
      }
    }
    return Data_;
  }
  // Whether the bytes just before the data still hold the pattern.
  bool FrontIntact() const {
    if (static_cast<size_t>(Data_ - Map_.Begin()) < Checked) {
      return ShortFrontIntact();
    }
    uint64_t Differs = 0;
#pragma GCC unroll 8
    for (size_t I = 0; I < Checked; I += sizeof(uint64_t)) {
      uint64_t Word;
      __builtin_memcpy(&Word, Data_ - Checked + I, sizeof(uint64_t));
      Differs |= Word ^ PatternWord;
    }
    return Differs == 0;
  }
  uint8_t *Data() const {
    return Data_;
  }

  // How many bytes before the data are checked.
  static constexpr size_t Checked = 64;

 private:
  static constexpr uint8_t Pattern = 0xA5;
  static constexpr uint64_t PatternWord = 0xA5A5A5A5A5A5A5A5u;
  static_assert(Checked % sizeof(uint64_t) == 0);
  // The same for data that starts less than Checked bytes into the mapping.
  void FillShortFront();
  bool ShortFrontIntact() const;

  Region Map_;
  uint8_t *Data_ = nullptr;
};

class GuardedCollation;

// The members as a batch's body calls them, on the image's thread: each call on guarded
// copies, as GuardedCollation's own calls make them. A call that fails abandons the batch.
class BatchCalls {
 public:
  Intn StriColl(const char16_t *Str1, const char16_t *Str2);
  bool MetaiMatch(const char16_t *String, const char16_t *Pattern);
  // In place: on a guarded copy of Str, copied back.
  void StrUpr(char16_t *Str);
  // The same, for callers that know each string's length in units (without its NUL), so
  // that the strings need not be measured again for each call.
  Intn StriColl(const char16_t *Str1, size_t Units1, const char16_t *Str2, size_t Units2);
  bool MetaiMatch(const char16_t *String, size_t StringUnits, const char16_t *Pattern,
                  size_t PatternUnits);
  void StrUpr(char16_t *Str, size_t Units);
  // For a caller that makes the string in place rather than copying it: room for Units
  // units in the guarded buffer MetaiMatch hands over as String; the caller writes them
  // there, and PlacedMetaiMatch then adds the NUL and makes the call.
  char16_t *StringRoom(size_t Units);
  bool PlacedMetaiMatch(const char16_t *Pattern, size_t PatternUnits);
  // StrUpr of the string StringRoom placed; returns where its units are then, in the
  // guarded buffer, to be read before the next call.
  const char16_t *PlacedStrUpr();
  // The same for StriColl: StringRoom places Str1, SecondRoom Str2.
  char16_t *SecondRoom(size_t Units);
  Intn PlacedStriColl();

 private:
  friend class GuardedCollation;
  explicit BatchCalls(GuardedCollation &G) : G_(G) {}
  GuardedCollation &G_;
};

class GuardedCollation {
 public:
  GuardedCollation(Firmware &Fw, CollationProtocol *Record) : Fw_(Fw), Record_(Record) {}

  CollationProtocol *Record() const { return Record_; }
  // The fault of the last call that failed.
  const Fault &LastFault() const { return Fault_; }

  // Each returns false, with LastFault() saying why, when the member faulted, broke the
  // calling convention, wrote outside what it was given or ran past the time limit.
  // Strings are handed over with their terminating NUL.
  bool StriColl(std::u16string_view Str1, std::u16string_view Str2, Intn &Result);
  bool MetaiMatch(std::u16string_view String, std::u16string_view Pattern, bool &Match);
  // In place: the member works on a copy of String, which is then copied back.
  bool StrLwr(std::u16string &String);
  bool StrUpr(std::u16string &String);
  // Fat is handed over as it is, FatSize its size; String, as it comes in, is the output
  // buffer the member writes (its size is the caller's choice), and holds what was written.
  bool FatToStr(std::string_view Fat, std::u16string &String);
  // Fat, as it comes in, is the output buffer (FatSize is its size) and holds what was written.
  bool StrToFat(std::u16string_view String, std::string &Fat, bool &Lossy);

  // Many calls in a row (a filter's lines, a sort's comparisons) as one job on the image's
  // thread: Body runs there and calls the members through the BatchCalls it is given. Body
  // must make no system call and allocate nothing; MaxUnits bounds the strings it hands
  // over (without their NUL). Member names the batch's calls in reports. Returns false, with
  // LastFault() saying why, when a call failed or a string was longer than MaxUnits.
  bool Batch(const char *Member, size_t MaxUnits, const std::function<void(BatchCalls &)> &Body);

 private:
  char16_t *PlaceString(GuardBuffer &B, std::u16string_view S);
  bool Run(const char *Member, const void *Code, std::initializer_list<uintptr_t> Args,
           uintptr_t &Result, GuardBuffer *First, GuardBuffer *Second);

  friend class BatchCalls;
  // Room in B for a string of Units units and its NUL, as a batch's call hands it over.
  char16_t *Room(GuardBuffer &B, size_t Units);
  char16_t *Within(GuardBuffer &B, const char16_t *S, size_t Units);
  char16_t *Kept(GuardBuffer &B, const char16_t *S, size_t Units);
  size_t Measure(const char16_t *S) const;

  Firmware &Fw_;
  CollationProtocol *Record_;
  GuardBuffer A_, B_;
  Fault Fault_;
  ThunkFrame Frame_;
  size_t BatchUnits_ = 0;
  // What Kept last copied into B_, or nullptr once B_ holds something else.
  const char16_t *KeptSource_ = nullptr;
  size_t KeptUnits_ = 0;
  size_t PlacedUnits_ = 0;  // the length of the string StringRoom placed last
  size_t SecondUnits_ = 0;  // ... and SecondRoom
};

}  // namespace fw

#endif
