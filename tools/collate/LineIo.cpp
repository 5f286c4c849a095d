// SPDX-License-Identifier: BSD-2-Clause
#include "LineIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Report.h"
#include "TextCodec.h"

std::string InputName(const char *Name) {
  return std::strcmp(Name, "-") == 0 ? "(standard input)" : Shown(Name);
}

bool ReadInput(const char *Name, std::string &Bytes) {
  const bool Stdin = std::strcmp(Name, "-") == 0;
  int Fd = Stdin ? 0 : open(Name, O_RDONLY);
  if (Fd < 0) {
    Warn(InputName(Name) + ": " + std::strerror(errno));
    return false;
  }
  char Buf[1 << 16];
  for (;;) {
    ssize_t N = read(Fd, Buf, sizeof Buf);
    if (N < 0 && errno == EINTR) {
      continue;
    }
    if (N < 0) {
      Warn(InputName(Name) + ": " + std::strerror(errno));
      if (!Stdin) close(Fd);
      return false;
    }
    if (N == 0) {
      break;
    }
    Bytes.append(Buf, static_cast<size_t>(N));
  }
  if (!Stdin) close(Fd);
  return true;
}

void SplitLines(const Options &O, const char *Name, size_t Start, Lines &L) {
  const char Separator = O.Null ? '\0' : '\n';
  const std::string_view All(L.Bytes);
  size_t Number = 0;
  std::string Error;
  for (size_t B = Start; B < All.size();) {
    size_t E = All.find(Separator, B);
    if (E == std::string_view::npos) {
      E = All.size();
    }
    Number++;
    const size_t First = L.Units.size();
    Error.clear();
    if (DecodeText(All.substr(B, E - B), false, L.Units, Error)) {
      L.Units.push_back(0);
      L.Begin.push_back(B);
      L.End.push_back(E);
      L.Text.push_back(First);
    } else {
      L.Units.resize(First);
      if (Error.rfind("U+0000", 0) == 0) {
        Error = "a NUL byte (use -z for NUL-separated input)";
      }
      const std::string Where = InputName(Name) + ":" + std::to_string(Number) + ": " + Error;
      if (O.Strict) {
        Die(ExitUsage, Where);
      }
      Warn(Where + "; line skipped");
    }
    B = E + 1;
  }
}

void PrintLine(const Lines &L, size_t I, char Separator) {
  std::fwrite(L.Bytes.data() + L.Begin[I], 1, L.End[I] - L.Begin[I], stdout);
  std::fputc(Separator, stdout);
}
