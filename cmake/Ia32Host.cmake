# SPDX-License-Identifier: BSD-2-Clause
# The firmware host as a 32-bit program, to run the IA-32 images: a sub-build of these same
# sources in build/ia32 with -m32 (Debian's g++-multilib), making build/bin/collate and the
# host and image tests at 32 bits. Its test binaries are registered here, one ctest entry
# each, under the prefix ia32.
#
# Needs: the IA-32 image (COLLATION_IMAGES), and tests registered by tests/CMakeLists.txt.
if(NOT COLLATION_IMAGES)
  message(FATAL_ERROR "COLLATION_IA32_HOST runs the IA-32 image: it needs COLLATION_IMAGES")
endif()
include(ExternalProject)
set(IA32_BUILD_DIR ${PROJECT_BINARY_DIR}/ia32)
ExternalProject_Add(host_ia32
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${IA32_BUILD_DIR}
  CMAKE_ARGS -DCMAKE_CXX_FLAGS=-m32
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
             -DCOLLATION_IMAGES=OFF
             -DCOLLATION_IA32_HOST=OFF
             -DCOLLATION_FUZZERS=OFF
             -DCOLLATION_BENCHMARKS=OFF
             -DCOLLATION_TESTS=${COLLATION_TESTS}
             -DCOLLATION_TEST_IMAGE=${ENGLISH_IMAGE_ia32}
             -DCOLLATION_TEST_IMAGE2=${ENGLISH2_IMAGE_ia32}
             -DCOLLATE_OUTPUT_DIR=${PROJECT_BINARY_DIR}/bin
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS english_ia32 english2_ia32)

if(COLLATION_TESTS)
  foreach(binary collation_tests image_tests)
    add_test(NAME ia32.${binary} COMMAND ${IA32_BUILD_DIR}/tests/${binary})
  endforeach()
  collation_image_script_tests(ia32 IA-32 ${ENGLISH_IMAGE_ia32} ${ENGLISH2_IMAGE_ia32})
endif()
