# SPDX-License-Identifier: BSD-2-Clause
# Whether the benchmarks are built (benchmarks/CMakeLists.txt): they need Google Benchmark,
# and their musl peer, musl_fnmatch, needs musl-gcc. Sets COLLATION_BENCHMARKS_ENABLED and
# COLLATION_MUSL_PEER_ENABLED.
find_package(benchmark QUIET)
mark_as_advanced(benchmark_DIR)
set(missing)
if(NOT benchmark_FOUND)
  list(APPEND missing libbenchmark-dev)
endif()
collation_part_enabled(COLLATION_BENCHMARKS "the benchmarks" MISSING ${missing})
set(COLLATION_MUSL_PEER_ENABLED FALSE)
if(COLLATION_BENCHMARKS_ENABLED)
  find_program(MUSL_GCC musl-gcc)
  mark_as_advanced(MUSL_GCC)
  set(missing)
  if(NOT MUSL_GCC)
    list(APPEND missing musl-tools)
  endif()
  collation_part_enabled(COLLATION_BENCHMARKS "the benchmarks' musl peer (musl_fnmatch)"
                         MISSING ${missing} RESULT COLLATION_MUSL_PEER_ENABLED)
endif()
