// SPDX-License-Identifier: BSD-2-Clause
// collate's line input, held to the plain way of doing the same: split the bytes at each
// separator, decode each piece with DecodeText. The reader finds separators in chunks of 16
// bytes and the lines are widened in chunks of 16 and 8 while they are ASCII, decoded in
// full otherwise, over input that arrives in pieces of any size; every chunk edge, every
// stop byte and every piece edge is a place for it to go wrong.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LineIo.h"
#include "TextCodec.h"

namespace {

struct Taken {
  std::string Bytes;
  bool Decoded;
  std::u16string Units;  // when decoded
  size_t Number;

  bool operator==(const Taken &) const = default;
};

std::ostream &operator<<(std::ostream &O, const Taken &T) {
  O << "line " << T.Number << " '" << T.Bytes << "' " << (T.Decoded ? "decoded" : "refused");
  return O;
}

// What the reader must give for Input: every piece between separators, the last one only if
// not empty, each decoded as DecodeText decodes it (NUL refused).
std::vector<Taken> Expected(const std::string &Input, char Separator) {
  std::vector<Taken> Lines;
  size_t Start = 0;
  while (Start < Input.size()) {
    size_t Stop = Input.find(Separator, Start);
    if (Stop == std::string::npos) {
      Stop = Input.size();
    }
    Taken T{Input.substr(Start, Stop - Start), false, {}, Lines.size() + 1};
    std::vector<char16_t> Units;
    std::string Why;
    T.Decoded = DecodeText(T.Bytes, false, Units, Why);
    if (T.Decoded) {
      T.Units.assign(Units.begin(), Units.end());
    }
    Lines.push_back(T);
    Start = Stop + 1;
  }
  return Lines;
}

// Reads Input, written to a pipe in pieces of at most Piece bytes, through a LineReader.
std::vector<Taken> Read(const std::string &Input, char Separator, size_t Piece) {
  int Pipe[2];
  EXPECT_EQ(pipe(Pipe), 0);
  std::thread Writer([&] {
    for (size_t Done = 0; Done < Input.size();) {
      const ssize_t N = write(Pipe[1], Input.data() + Done, std::min(Piece, Input.size() - Done));
      if (N <= 0) {
        break;
      }
      Done += static_cast<size_t>(N);
    }
    close(Pipe[1]);
  });
  const std::string Name = "/dev/fd/" + std::to_string(Pipe[0]);
  std::vector<Taken> Lines;
  {
    LineReader In(Name.c_str(), Separator);
    UnitArena Units;
    std::string_view Line;
    size_t Length = 0;
    std::string Why;
    while (In.Fill()) {
      // As filter and sort take them: plain ASCII widened, anything else decoded in full.
      while (In.Next(Line)) {
        Units.Clear();
        char16_t *Room = Units.Room(Line.size() + 1);
        Taken T{std::string(Line), true, {}, In.Number()};
        if (WidenPlain(Line, Room) == Line.size()) {
          T.Units.assign(Room, Room + Line.size());
        } else if ((T.Decoded = DecodeLine(Line, Units, Length, Why))) {
          EXPECT_EQ(Units.Data()[Length], 0) << "no NUL after line " << In.Number();
          T.Units.assign(Units.Data(), Units.Data() + Length);
        }
        Lines.push_back(T);
      }
    }
    EXPECT_FALSE(In.Failed());
  }
  Writer.join();
  close(Pipe[0]);
  return Lines;
}

// Random lines of every length up to 70 bytes, now and then a long one, mostly ASCII, some
// with a multi-byte character, an invalid byte or a NUL at a random place.
std::string RandomInput(std::mt19937 &Random, char Separator, size_t Lines) {
  const char *Odd[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xC3", "\x80"};
  std::string Input;
  for (size_t I = 0; I < Lines; I++) {
    const size_t Length = Random() % 64 == 0 ? 1000 + Random() % 3000 : Random() % 71;
    std::string Line;
    for (size_t J = 0; J < Length; J++) {
      Line.push_back(static_cast<char>(' ' + Random() % 95));
    }
    switch (Random() % 8) {
      case 0: {
        const size_t K = Random() % 7;
        const std::string Insert = K == 6 ? std::string(1, '\0') : std::string(Odd[K]);
        Line.insert(Random() % (Line.size() + 1), Insert);
        break;
      }
      default:
        break;
    }
    for (char &C : Line) {
      if (C == Separator) {
        C = 'x';
      }
    }
    Input += Line;
    if (I + 1 < Lines || Random() % 2 == 0) {
      Input.push_back(Separator);
    }
  }
  return Input;
}

TEST(LineReader, TakesWhatSplittingAndDecodingGive) {
  std::mt19937 Random(7);
  for (char Separator : {'\n', '\0'}) {
    for (size_t Piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
      const std::string Input = RandomInput(Random, Separator, 3000);
      EXPECT_EQ(Read(Input, Separator, Piece), Expected(Input, Separator))
          << "separator " << int{Separator} << ", pieces of " << Piece;
    }
  }
}

// A line longer than the reader's first buffer, and lines around it.
TEST(LineReader, GrowsForALongLine) {
  const std::string Long(3 << 20, 'a');
  const std::string Input = "before\n" + Long + "\nafter";
  const std::vector<Taken> Lines = Read(Input, '\n', 65536);
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[1].Bytes, Long);
  EXPECT_EQ(Lines[1].Units.size(), Long.size());
  EXPECT_EQ(Lines[2], (Taken{"after", true, u"after", 3}));
}

// Every length up to 40 with every byte that ends a plain run at every place: the count
// is the bytes before it, and those are widened (PlainLength counts alike).
TEST(WidenPlain, StopsAtTheFirstByteThatIsNotPlainASCII) {
  for (size_t Length = 0; Length <= 40; Length++) {
    for (size_t At = 0; At <= Length; At++) {
      for (unsigned char Stop : {0x00, 0x80, 0xC3, 0xFF}) {
        std::string Bytes(Length, 'q');
        for (size_t I = 0; I < Length; I++) {
          Bytes[I] = static_cast<char>('!' + I % 90);
        }
        if (At < Length) {
          Bytes[At] = static_cast<char>(Stop);
        }
        std::vector<char16_t> Out(Length + 1, u'#');
        const size_t Plain = WidenPlain(Bytes, Out.data());
        ASSERT_EQ(Plain, At) << "length " << Length << ", stop " << int{Stop} << " at " << At;
        ASSERT_EQ(PlainLength(Bytes), At) << "length " << Length << ", stop " << int{Stop};
        for (size_t I = 0; I < Plain; I++) {
          ASSERT_EQ(Out[I], static_cast<unsigned char>(Bytes[I]));
        }
        EXPECT_EQ(Out[Length], u'#') << "written past the end, length " << Length;
      }
    }
  }
}

}  // namespace
