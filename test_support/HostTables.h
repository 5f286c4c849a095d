// SPDX-License-Identifier: BSD-2-Clause
// The collation tables of the host library, as the driver entry builds them in the image.
// The library reads them through module-wide pointers, so whatever calls the host library
// first calls UseHostCollationTables(), and whatever builds tables into a block of its own
// holds a TablesInBlock, which points the library back at the host's tables when it ends:
// no pointer is left into a block that is gone.
#ifndef HOST_TABLES_H
#define HOST_TABLES_H

#include "CollationTables.h"

// Builds the host's tables (every time: a block of someone else's may hold other bytes than
// the tables) and points the library at them. Returns the block.
inline const UINT8 *UseHostCollationTables() {
  alignas(COLLATION_TABLES_ALIGNMENT) static UINT8 Block[COLLATION_TABLES_SIZE];
  BuildCollationTables(Block);
  return Block;
}

// The library's tables built into Block for as long as this lives; then the host's again.
class TablesInBlock {
 public:
  explicit TablesInBlock(UINT8 *Block) { BuildCollationTables(Block); }
  ~TablesInBlock() { UseHostCollationTables(); }
  TablesInBlock(const TablesInBlock &) = delete;
  TablesInBlock &operator=(const TablesInBlock &) = delete;
};

#endif
