// SPDX-License-Identifier: BSD-2-Clause
#include "Collation.h"
#include "MetaiMatchSearch.h"

// Starts with the quick search, whose retries past the budget go to the linear search.
BOOLEAN EFIAPI MetaiMatch(EFI_UNICODE_COLLATION_PROTOCOL *This, CHAR16 *String, CHAR16 *Pattern) {
  (VOID) This;
  return MetaiMatchSearch(String, Pattern, METAI_MATCH_RETRY_BUDGET);
}
