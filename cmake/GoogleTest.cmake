# SPDX-License-Identifier: BSD-2-Clause
# GoogleTest from the sources Debian's googletest package installs, built with this build's
# own compiler and flags (a cross-compiled or sanitizer build needs a matching gtest).
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${GTEST_SOURCE_DIR}: install Debian's "
                      "googletest, or configure with -DCOLLATION_TESTS=OFF")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${GTEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL)
# GoogleTest's own switches are not this project's options.
mark_as_advanced(GTEST_SOURCE_DIR INSTALL_GTEST BUILD_GMOCK gtest_build_samples gtest_build_tests
                 gtest_disable_pthreads gtest_force_shared_crt gtest_hide_internal_symbols)
include(GoogleTest)
