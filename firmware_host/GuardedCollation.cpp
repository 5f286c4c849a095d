// SPDX-License-Identifier: BSD-2-Clause
#include "GuardedCollation.h"

#include <algorithm>
#include <cstring>

namespace fw {
namespace {
// Arguments for a member travel as one list of integer words, so pointers are converted here to
// stand beside sizes such as FatSize.
template <typename T>
uintptr_t Addr(T *P) {
  return reinterpret_cast<uintptr_t>(P);
}
}  // namespace

// Rounds Size up to whole pages and maps afresh whenever the page count differs, smaller as well
// as larger. With 4096-byte pages, 10 bytes need one page and 5000 need two. A Size of 0 still
// gets one page, and the returned pointer is then the upper guard page itself, so that touching it
// faults.
uint8_t *GuardBuffer::Place(size_t Size) {
  const size_t Page = PageSize();
  const size_t Need = (Size + Page - 1) / Page * Page;
  // A buffer of fewer pages than the mapping would leave whole pages before it unguarded.
  if (Map_.Begin() == nullptr || Map_.Size() != (Need == 0 ? Page : Need)) {
    if (!Map_.Map(Need == 0 ? Page : Need, true)) {
      // The failed Map has already dropped the old mapping, so the old data pointer must go too.
      Data_ = nullptr;
      return nullptr;
    }
  }
  return PlaceWithin(Size);
}

// Used when fewer than Checked bytes lie before the data. A 4090-byte buffer in a 4096-byte page
// leaves 6 bytes to fill; anything lower is the guard page.
void GuardBuffer::FillShortFront() {
  std::memset(Map_.Begin(), Pattern, static_cast<size_t>(Data_ - Map_.Begin()));
}

// Walks the same bytes FillShortFront filled. Data that fills its pages exactly has none, and the
// answer is true.
bool GuardBuffer::ShortFrontIntact() const {
  for (const uint8_t *P = Map_.Begin(); P < Data_; P++) {
    if (*P != Pattern) {
      return false;
    }
  }
  return true;
}

char16_t *GuardedCollation::PlaceString(GuardBuffer &B, std::u16string_view S) {
  // The extra unit is the NUL, which ends up right against the guard page: "abc" takes 8 bytes,
  // and reading a fifth unit faults.
  uint8_t *P = B.Place((S.size() + 1) * sizeof(char16_t));
  if (P == nullptr) {
    return nullptr;
  }
  auto *Units = reinterpret_cast<char16_t *>(P);
  std::memcpy(Units, S.data(), S.size() * sizeof(char16_t));
  Units[S.size()] = 0;
  return Units;
}

// Makes the call, then looks for writes before the buffers. A fault from the call itself is kept
// as reported, since the buffers are checked only after a call that succeeded. Members with one
// buffer pass nullptr as Second.
bool GuardedCollation::Run(const char *Member, const void *Code,
                           std::initializer_list<uintptr_t> Args, uintptr_t &Result,
                           GuardBuffer *First, GuardBuffer *Second) {
  if (!Fw_.Call(Member, Code, Args, Result, Fault_)) {
    return false;
  }
  for (GuardBuffer *B : {First, Second}) {
    if (B != nullptr && !B->FrontIntact()) {
      // Starts from an empty record so that no field of an earlier fault survives into this
      // report.
      Fault_ = Fault{};
      Fault_.Kind = FaultKind::BadBuffer;
      Fault_.Running = Member;
      Fault_.Detail = "a write before the start of a buffer the host handed over";
      return false;
    }
  }
  return true;
}

// A buffer that cannot be mapped is the host's trouble, not the image's: it is reported as
// a fault all the same, since the call cannot be made.
#define FW_PLACED(P, Member)                                             \
  if ((P) == nullptr) {                                                  \
    Fault_ = Fault{};                                                    \
    Fault_.Kind = FaultKind::BadBuffer;                                  \
    Fault_.Running = Member;                                             \
    Fault_.Detail = "the host cannot map a guarded buffer for the call"; \
    return false;                                                        \
  }

bool GuardedCollation::StriColl(std::u16string_view Str1, std::u16string_view Str2, Intn &Result) {
  char16_t *A = PlaceString(A_, Str1);
  FW_PLACED(A, "StriColl")
  char16_t *B = PlaceString(B_, Str2);
  FW_PLACED(B, "StriColl")
  uintptr_t R = 0;
  if (!Run("StriColl", reinterpret_cast<const void *>(Record_->StriColl),
           {Addr(Record_), Addr(A), Addr(B)}, R, &A_, &B_)) {
    return false;
  }
  // Result is set only on success. The returned word is read as signed, so a word of all one bits
  // becomes -1.
  Result = static_cast<Intn>(R);
  return true;
}

bool GuardedCollation::MetaiMatch(std::u16string_view String, std::u16string_view Pattern,
                                  bool &Match) {
  char16_t *S = PlaceString(A_, String);
  FW_PLACED(S, "MetaiMatch")
  char16_t *P = PlaceString(B_, Pattern);
  FW_PLACED(P, "MetaiMatch")
  uintptr_t R = 0;
  if (!Run("MetaiMatch", reinterpret_cast<const void *>(Record_->MetaiMatch),
           {Addr(Record_), Addr(S), Addr(P)}, R, &A_, &B_)) {
    return false;
  }
  Match = (R & 0xFF) != 0;  // BOOLEAN: only the low byte is the answer
  return true;
}

// On failure String keeps its old content, because the member only ever touched the copy.
bool GuardedCollation::StrLwr(std::u16string &String) {
  char16_t *S = PlaceString(A_, String);
  FW_PLACED(S, "StrLwr")
  uintptr_t R = 0;
  if (!Run("StrLwr", reinterpret_cast<const void *>(Record_->StrLwr), {Addr(Record_), Addr(S)}, R,
           &A_, nullptr)) {
    return false;
  }
  // Copies back by length, not up to a NUL: a member that writes a NUL early does not shorten
  // String.
  String.assign(S, String.size());
  return true;
}

bool GuardedCollation::StrUpr(std::u16string &String) {
  char16_t *S = PlaceString(A_, String);
  FW_PLACED(S, "StrUpr")
  uintptr_t R = 0;
  if (!Run("StrUpr", reinterpret_cast<const void *>(Record_->StrUpr), {Addr(Record_), Addr(S)}, R,
           &A_, nullptr)) {
    return false;
  }
  String.assign(S, String.size());
  return true;
}

// Fat gets no terminator, so a member that reads past FatSize hits the guard page. String must
// arrive large enough for the member's NUL as well: eight characters need nine units.
bool GuardedCollation::FatToStr(std::string_view Fat, std::u16string &String) {
  uint8_t *F = A_.Place(Fat.size());
  FW_PLACED(F, "FatToStr")
  std::copy_n(Fat.data(), Fat.size(), F);
  uint8_t *S = B_.Place(String.size() * sizeof(char16_t));
  FW_PLACED(S, "FatToStr")
  std::copy_n(String.data(), String.size(), reinterpret_cast<char16_t *>(S));
  uintptr_t R = 0;
  if (!Run("FatToStr", reinterpret_cast<const void *>(Record_->FatToStr),
           {Addr(Record_), Fat.size(), Addr(F), Addr(S)}, R, &A_, &B_)) {
    return false;
  }
  // The whole buffer returns, including the NUL and any units the member left alone, which still
  // hold what the caller put there.
  std::memcpy(String.data(), S, String.size() * sizeof(char16_t));
  return true;
}

bool GuardedCollation::StrToFat(std::u16string_view String, std::string &Fat, bool &Lossy) {
  char16_t *S = PlaceString(A_, String);
  FW_PLACED(S, "StrToFat")
  uint8_t *F = B_.Place(Fat.size());
  FW_PLACED(F, "StrToFat")
  std::copy_n(Fat.data(), Fat.size(), F);
  uintptr_t R = 0;
  if (!Run("StrToFat", reinterpret_cast<const void *>(Record_->StrToFat),
           {Addr(Record_), Addr(S), Fat.size(), Addr(F)}, R, &A_, &B_)) {
    return false;
  }
  std::copy_n(F, Fat.size(), Fat.data());
  // As with MetaiMatch, the upper bits of the word are ignored: 0x100 means false.
  Lossy = (R & 0xFF) != 0;
  return true;
}

#undef FW_PLACED

// The length of a string a batch's body hands over, looked for no further than the batch
// allows: one past that is too long.
size_t GuardedCollation::Measure(const char16_t *S) const {
  size_t N = 0;
  // The bound is tested before the unit is read. With a limit of 10, a 15-unit string gives 11,
  // which Room then refuses.
  while (N <= BatchUnits_ && S[N] != 0) {
    N++;
  }
  return N;
}

char16_t *GuardedCollation::Room(GuardBuffer &B, size_t Units) {
  // B_ is about to be overwritten, so Kept must not take its content for the last pattern.
  if (&B == &B_) {
    KeptSource_ = nullptr;
  }
  // The batch's limit is checked even where the page has space: with a limit of 100, 150 units
  // would fit a 4096-byte page but are refused. Testing first also keeps the size computation from
  // overflowing.
  uint8_t *P = Units <= BatchUnits_ ? B.PlaceWithin((Units + 1) * sizeof(char16_t)) : nullptr;
  if (P == nullptr) {
    AbandonCall(FaultKind::BadBuffer, "a string longer than the batch allows");
  }
  return reinterpret_cast<char16_t *>(P);  // null only outside a batch, where nothing is called
}

char16_t *GuardedCollation::Within(GuardBuffer &B, const char16_t *S, size_t Units) {
  char16_t *Copy = Room(B, Units);
  if (Copy != nullptr) {
    std::memcpy(Copy, S, Units * sizeof(char16_t));
    Copy[Units] = 0;
  }
  return Copy;
}

// The string a batch hands over on every call (a filter's pattern): copied once, and again
// only when the copy no longer holds the caller's units, since a member may write where it
// should only read. Each call still sees exactly what a fresh copy would hold.
char16_t *GuardedCollation::Kept(GuardBuffer &B, const char16_t *S, size_t Units) {
  if (S == KeptSource_ && Units == KeptUnits_) {
    auto *Copy = reinterpret_cast<char16_t *>(B.Data());
    // Starting from the terminator's slot means a member that overwrote the NUL is noticed too.
    char16_t Differs = Copy[Units];
    for (size_t I = 0; I < Units; I++) {
      // Differences gather without an early exit; one changed unit, such as 'a' against 'b',
      // leaves a nonzero bit.
      Differs |= static_cast<char16_t>(Copy[I] ^ S[I]);
    }
    if (Differs == 0) {
      // The pattern before the data needs no refill, as the check after the previous call found it
      // intact.
      return Copy;
    }
  }
  char16_t *Copy = Within(B, S, Units);
  // Must follow Within, whose call to Room clears KeptSource_.
  KeptSource_ = S;
  KeptUnits_ = Units;
  return Copy;
}

Intn BatchCalls::StriColl(const char16_t *Str1, const char16_t *Str2) {
  return StriColl(Str1, G_.Measure(Str1), Str2, G_.Measure(Str2));
}

bool BatchCalls::MetaiMatch(const char16_t *String, const char16_t *Pattern) {
  return MetaiMatch(String, G_.Measure(String), Pattern, G_.Measure(Pattern));
}

void BatchCalls::StrUpr(char16_t *Str) {
  StrUpr(Str, G_.Measure(Str));
}

Intn BatchCalls::StriColl(const char16_t *Str1, size_t Units1, const char16_t *Str2,
                          size_t Units2) {
  char16_t *A = StringRoom(Units1);
  char16_t *B = SecondRoom(Units2);
  if (A == nullptr || B == nullptr) {
    return 0;  // only outside a batch, where AbandonCall cannot abandon it
  }
  std::memcpy(A, Str1, Units1 * sizeof(char16_t));
  std::memcpy(B, Str2, Units2 * sizeof(char16_t));
  return PlacedStriColl();
}

// Places only String here; the pattern is left to Kept, which can often skip the copy.
bool BatchCalls::MetaiMatch(const char16_t *String, size_t StringUnits, const char16_t *Pattern,
                            size_t PatternUnits) {
  char16_t *S = StringRoom(StringUnits);
  if (S == nullptr) {
    return false;  // only outside a batch, where AbandonCall cannot abandon it
  }
  std::memcpy(S, String, StringUnits * sizeof(char16_t));
  return PlacedMetaiMatch(Pattern, PatternUnits);
}

char16_t *BatchCalls::StringRoom(size_t Units) {
  // The Placed calls use this length to find where the NUL goes.
  G_.PlacedUnits_ = Units;
  return G_.Room(G_.A_, Units);
}

char16_t *BatchCalls::SecondRoom(size_t Units) {
  G_.SecondUnits_ = Units;
  return G_.Room(G_.B_, Units);
}

// Needs StringRoom and SecondRoom first, in the same batch, since it takes both strings from where
// they were placed.
Intn BatchCalls::PlacedStriColl() {
  GuardedCollation &G = G_;
  auto *A = reinterpret_cast<char16_t *>(G.A_.Data());
  auto *B = reinterpret_cast<char16_t *>(G.B_.Data());
  A[G.PlacedUnits_] = 0;
  B[G.SecondUnits_] = 0;
  const uintptr_t R = G.Fw_.CallInside(reinterpret_cast<const void *>(G.Record_->StriColl),
                                       {Addr(G.Record_), Addr(A), Addr(B)}, G.Frame_);
  // Checked after each call, because the next placement rewrites the pattern and would hide the
  // damage.
  if (!G.A_.FrontIntact() || !G.B_.FrontIntact()) {
    AbandonCall(FaultKind::BadBuffer, "a write before the start of a buffer the host handed over");
  }
  return static_cast<Intn>(R);
}

bool BatchCalls::PlacedMetaiMatch(const char16_t *Pattern, size_t PatternUnits) {
  GuardedCollation &G = G_;
  auto *S = reinterpret_cast<char16_t *>(G.A_.Data());
  S[G.PlacedUnits_] = 0;
  char16_t *P = G.Kept(G.B_, Pattern, PatternUnits);
  const uintptr_t R = G.Fw_.CallInside(reinterpret_cast<const void *>(G.Record_->MetaiMatch),
                                       {Addr(G.Record_), Addr(S), Addr(P)}, G.Frame_);
  if (!G.A_.FrontIntact() || !G.B_.FrontIntact()) {
    AbandonCall(FaultKind::BadBuffer, "a write before the start of a buffer the host handed over");
  }
  return (R & 0xFF) != 0;
}

void BatchCalls::StrUpr(char16_t *Str, size_t Units) {
  char16_t *S = StringRoom(Units);
  if (S == nullptr) {
    return;  // only outside a batch, where AbandonCall cannot abandon it
  }
  std::memcpy(S, Str, Units * sizeof(char16_t));
  // Only Units units are copied back, so a Str of known length needs no NUL of its own.
  std::memcpy(Str, PlacedStrUpr(), Units * sizeof(char16_t));
}

// The result stays in A_ with its length in PlacedUnits_, so a PlacedMetaiMatch straight
// afterwards matches the upper-cased string.
const char16_t *BatchCalls::PlacedStrUpr() {
  GuardedCollation &G = G_;
  auto *S = reinterpret_cast<char16_t *>(G.A_.Data());
  S[G.PlacedUnits_] = 0;
  G.Fw_.CallInside(reinterpret_cast<const void *>(G.Record_->StrUpr), {Addr(G.Record_), Addr(S)},
                   G.Frame_);
  if (!G.A_.FrontIntact()) {
    AbandonCall(FaultKind::BadBuffer, "a write before the start of a buffer the host handed over");
  }
  return S;
}

bool GuardedCollation::Batch(const char *Member, size_t MaxUnits,
                             const std::function<void(BatchCalls &)> &Body) {
  // Mapped here, on the host's thread: the image's may not.
  if (A_.Place((MaxUnits + 1) * sizeof(char16_t)) == nullptr ||
      B_.Place((MaxUnits + 1) * sizeof(char16_t)) == nullptr) {
    Fault_ = Fault{};
    Fault_.Kind = FaultKind::BadBuffer;
    Fault_.Running = Member;
    Fault_.Detail = "the host cannot map a guarded buffer for the call";
    return false;
  }
  BatchUnits_ = MaxUnits;
  // Place has just positioned B_ anew, so a pattern kept by an earlier batch is no longer valid.
  KeptSource_ = nullptr;
  // One frame serves every call of the batch, and is read again below if the convention was
  // broken.
  PrepareThunk(Frame_, nullptr, nullptr, 0, 0);
  BatchCalls Calls(*this);
  if (RunGuarded(
          Fw_, Member, [&] { Body(Calls); }, Fault_)) {
    return true;
  }
  if (Fault_.Kind == FaultKind::Convention) {
    // A comma means several items were named, which picks "them" over "it".
    const std::string Broken = BrokenConvention(Frame_);
    Fault_.Detail = Broken + " not as the caller left " +
                    (Broken.find(',') == std::string::npos ? "it" : "them");
  }
  return false;
}

}  // namespace fw
