// SPDX-License-Identifier: BSD-2-Clause
// How the matcher reads its two strings. Every unit of String and of Pattern that a search
// looks at goes through StringUnit or PatternUnit, so that a host test build, compiled with
// COLLATION_COUNT_READS, can count what each search reads and hold it to its bound. In the
// driver and the host library both are plain loads.
#ifndef METAI_MATCH_UNITS_H
#define METAI_MATCH_UNITS_H

#include "CollationTables.h"

#ifdef COLLATION_COUNT_READS
struct METAI_MATCH_READS {
  UINTN String;
  UINTN Pattern;
};
inline METAI_MATCH_READS MetaiMatchReads;
static inline CHAR16 StringUnit(const CHAR16 *S) {
  MetaiMatchReads.String++;
  return *S;
}
static inline CHAR16 PatternUnit(const CHAR16 *P) {
  MetaiMatchReads.Pattern++;
  return *P;
}
#else
static inline CHAR16 StringUnit(const CHAR16 *S) {
  return *S;
}
static inline CHAR16 PatternUnit(const CHAR16 *P) {
  return *P;
}
#endif

// The string as far as a search has seen it: no unit before Known is NUL. Searches that
// need a unit ahead of what they have compared ask Reaches first, so String is read up to
// where the answer lies and never measured to its end unless the answer needs the end.
struct SEEN_STRING {
  CHAR16 *Known;
};

// Whether String holds no NUL before End; reads only the units not seen yet.
static inline BOOLEAN Reaches(SEEN_STRING *Seen, const CHAR16 *End) {
  for (; Seen->Known < End; Seen->Known++) {
    if (StringUnit(Seen->Known) == 0) {
      return FALSE;
    }
  }
  return TRUE;
}

#endif
