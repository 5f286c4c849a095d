# SPDX-License-Identifier: BSD-2-Clause
# The libFuzzer targets: a sub-build of these same sources with clang in build/fuzz, every
# object instrumented for coverage, AddressSanitizer and UndefinedBehaviorSanitizer. Each
# target gets a timed ctest entry labelled fuzz (FUZZ_SECONDS each; 0 skips them). The
# ordinary build replays the kept inputs without libFuzzer (fuzzers/CMakeLists.txt).
# The same cached clang the images use (cmake/EfiImage.cmake): found once.
find_program(CLANGXX_FOR_EFI NAMES clang++ clang++-14)
if(NOT CLANGXX_FOR_EFI)
  message(FATAL_ERROR "COLLATION_FUZZERS needs clang++; or configure with -DCOLLATION_FUZZERS=OFF")
endif()
include(ExternalProject)
set(FUZZ_BUILD_DIR ${PROJECT_BINARY_DIR}/fuzz)
set(FUZZ_SECONDS 20 CACHE STRING "how long each timed fuzz run takes (ctest -L fuzz); 0 skips")
ExternalProject_Add(fuzzers
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${FUZZ_BUILD_DIR}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${CLANGXX_FOR_EFI}
             -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DCOLLATION_LIBFUZZER=ON
             -DCOLLATION_IMAGES=OFF
             -DCOLLATION_TESTS=OFF
             -DCOLLATION_IA32_HOST=OFF
             -DCOLLATION_FUZZERS=OFF
             -DCOLLATION_BENCHMARKS=OFF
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
