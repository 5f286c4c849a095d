// SPDX-License-Identifier: BSD-2-Clause
// Builds the collation tables for the host library's tests, as the driver entry does in the
// image. Tests call it in their set-up: a table test may have pointed the module-wide
// pointers at a block of its own, so it always builds anew.
#ifndef HOST_TABLES_H
#define HOST_TABLES_H

#include "CollationTables.h"

inline void UseHostCollationTables() {
  alignas(COLLATION_TABLES_ALIGNMENT) static UINT8 Block[COLLATION_TABLES_SIZE];
  BuildCollationTables(Block);
}

#endif
