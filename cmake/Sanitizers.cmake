# SPDX-License-Identifier: BSD-2-Clause
# COLLATION_SANITIZE: every host program and library of this build runs under AddressSanitizer
# and UndefinedBehaviorSanitizer, and the first fault stops it. The driver images are never
# instrumented: they have no runtime to report to.
if(COLLATION_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
# COLLATION_LIBFUZZER: coverage for libFuzzer in every object; the fuzz targets link the
# fuzzer's main (fuzzers/CMakeLists.txt).
if(COLLATION_LIBFUZZER)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "COLLATION_LIBFUZZER needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
