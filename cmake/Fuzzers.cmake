# SPDX-License-Identifier: BSD-2-Clause
# The libFuzzer targets: a sub-build of these same sources with clang in build/fuzz, every
# object instrumented for coverage, AddressSanitizer and UndefinedBehaviorSanitizer. Each
# target gets a timed ctest entry labelled fuzz (FUZZ_SECONDS each; 0 skips them). The
# ordinary build replays the kept inputs without libFuzzer (fuzzers/CMakeLists.txt).
# Sets COLLATION_FUZZERS_ENABLED.
# The same cached clang the images use (cmake/EfiImage.cmake): found once.
find_program(CLANGXX_FOR_EFI NAMES clang++ clang++-14)
mark_as_advanced(CLANGXX_FOR_EFI)
set(missing)
if(NOT CLANGXX_FOR_EFI)
  list(APPEND missing clang libclang-rt-14-dev)
else()
  # clang names the runtime by its full path only when the file is there.
  execute_process(COMMAND ${CLANGXX_FOR_EFI}
                          -print-file-name=libclang_rt.fuzzer-${CMAKE_SYSTEM_PROCESSOR}.a
                  OUTPUT_VARIABLE libfuzzer OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${libfuzzer}" OR NOT EXISTS "${libfuzzer}")
    list(APPEND missing libclang-rt-14-dev)
  endif()
endif()
collation_part_enabled(COLLATION_FUZZERS "the libFuzzer targets" MISSING ${missing})
if(NOT COLLATION_FUZZERS_ENABLED)
  return()
endif()

include(ExternalProject)
collation_host_only_args(host_only)
set(FUZZ_BUILD_DIR ${PROJECT_BINARY_DIR}/fuzz)
set(FUZZ_SECONDS 20 CACHE STRING "how long each timed fuzz run takes (ctest -L fuzz); 0 skips")
ExternalProject_Add(fuzzers
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${FUZZ_BUILD_DIR}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${CLANGXX_FOR_EFI}
             -DCMAKE_BUILD_TYPE=RelWithDebInfo
             ${host_only}
             -DCOLLATION_TESTS=OFF
             -DCOLLATION_LIBFUZZER:INTERNAL=ON
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

if(COLLATION_TESTS)
  foreach(target ${COLLATION_FUZZ_TARGETS})
    add_test(NAME fuzz.${target}
             COMMAND bash ${PROJECT_SOURCE_DIR}/fuzzers/run.sh ${FUZZ_BUILD_DIR}/fuzzers
                     ${target} ${FUZZ_SECONDS} ${PROJECT_BINARY_DIR}/fuzz-corpus)
    set_tests_properties(fuzz.${target} PROPERTIES LABELS fuzz SKIP_RETURN_CODE 77)
  endforeach()
  if(COLLATION_IMAGES)
    set_tests_properties(fuzz.pe_loader PROPERTIES ENVIRONMENT
        "FUZZ_SEEDS=${PROJECT_BINARY_DIR}/x64;FUZZ_PE_REFERENCE=${ENGLISH_IMAGE_x64}")
  endif()
endif()
