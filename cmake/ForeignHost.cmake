# SPDX-License-Identifier: BSD-2-Clause
# A firmware host for the images of another architecture than the build machine's: a
# sub-build of these same sources with a cross compiler, making collate and the host and image
# tests as programs of that architecture, with GoogleTest built there from its sources. Its
# test binaries are registered here, one ctest entry each under the prefix ARCH, and run
# through the emulator when one is named. Cross compilers install side by side, so every host
# of a foreign width is built this way.
#
# collation_foreign_host(ARCH arch NAME name OPTION option COMPILER program PACKAGE package
#                        PROCESSOR cpu MULTIARCH tuple
#                        [EMULATOR program arg... EMULATOR_PACKAGE package]
#                        [LOADER path LOADER_PACKAGE package]
#                        [LINK_FLAGS flag...] [SOAK_TESTS pattern...]
#                        [DIR folder] [COLLATE_DIR folder])
#   ARCH       the firmware's name for the architecture (ia32, aa64): the images built for it
#              (ENGLISH_IMAGE_arch, ENGLISH2_IMAGE_arch) are the ones its tests load
#   NAME       the architecture in messages and in collate's output (IA-32)
#   OPTION     the part's AUTO/ON/OFF option (cmake/Parts.cmake)
#   COMPILER   the cross compiler, searched for on PATH; COLLATION_<ARCH>_CXX overrides it
#   PACKAGE    the Debian package that has it
#   PROCESSOR  CMAKE_SYSTEM_PROCESSOR of the sub-build
#   MULTIARCH  the Debian multiarch tuple whose libraries the sub-build links (i386-linux-gnu:
#              libssl-dev:i386 and the like install there)
#   EMULATOR   the command that runs the host's programs here (qemu-aarch64 -L sysroot);
#              none when the build machine runs them itself
#   LOADER     the dynamic loader the host's programs need when they run without an emulator
#              (/lib/ld-linux.so.2), and the package that has it. The C++ runtime is linked
#              statically, so the C library is all they need from the system.
#   LINK_FLAGS more flags for linking the host's programs
#   SOAK_TESTS GoogleTest patterns of collation tests too slow for the default run (under an
#              emulator): ARCH.collation_tests leaves them out, ARCH.soak.collation_tests
#              (label soak) runs the whole binary
#   DIR        the sub-build's folder (default build/ARCH)
#   COLLATE_DIR where its collate lands (default DIR/bin)
# Sets OPTION_ENABLED in the caller, and needs COLLATION_IMAGES and COLLATION_HOST.
include(ExternalProject)

function(collation_foreign_host)
  set(one_value ARCH NAME OPTION COMPILER PACKAGE PROCESSOR MULTIARCH EMULATOR_PACKAGE LOADER
                LOADER_PACKAGE DIR COLLATE_DIR)
  cmake_parse_arguments(HOST "" "${one_value}" "EMULATOR;LINK_FLAGS;SOAK_TESTS" ${ARGN})
  set(arch ${HOST_ARCH})
  string(TOUPPER ${arch} upper)
  set(what "the ${HOST_NAME} firmware host")

  find_program(COLLATION_${upper}_CXX NAMES ${HOST_COMPILER}
               DOC "the C++ cross compiler of the ${HOST_NAME} firmware host")
  mark_as_advanced(COLLATION_${upper}_CXX)
  set(missing)
  if(NOT EXISTS "${COLLATION_${upper}_CXX}")
    list(APPEND missing ${HOST_PACKAGE})
  endif()
  set(emulator)
  if(HOST_EMULATOR)
    list(POP_FRONT HOST_EMULATOR emulator_program)
    find_program(COLLATION_${upper}_EMULATOR NAMES ${emulator_program}
                 DOC "the emulator that runs the ${HOST_NAME} firmware host's programs")
    mark_as_advanced(COLLATION_${upper}_EMULATOR)
    if(EXISTS "${COLLATION_${upper}_EMULATOR}")
      set(emulator ${COLLATION_${upper}_EMULATOR} ${HOST_EMULATOR})
    else()
      list(APPEND missing ${HOST_EMULATOR_PACKAGE})
    endif()
  endif()
  if(HOST_LOADER AND NOT EXISTS "${HOST_LOADER}")
    list(APPEND missing ${HOST_LOADER_PACKAGE})
  endif()
  collation_part_enabled(${HOST_OPTION} "${what}" MISSING ${missing}
                         NEEDS COLLATION_IMAGES COLLATION_HOST)
  set(${HOST_OPTION}_ENABLED ${${HOST_OPTION}_ENABLED} PARENT_SCOPE)
  if(NOT ${HOST_OPTION}_ENABLED)
    return()
  endif()

  set(dir ${PROJECT_BINARY_DIR}/${arch})
  if(HOST_DIR)
    set(dir ${HOST_DIR})
  endif()
  set(collate_dir ${dir}/bin)
  if(HOST_COLLATE_DIR)
    set(collate_dir ${HOST_COLLATE_DIR})
  endif()
  # The emulator is set even when empty: the sub-build is cross compiling, and says so.
  set(toolchain ${PROJECT_BINARY_DIR}/toolchain-${arch}.cmake)
  set(compiler ${COLLATION_${upper}_CXX})
  list(JOIN HOST_LINK_FLAGS " " link_flags)
  # A host linked statically takes the static OpenSSL libraries too.
  set(static_libraries "")
  if("-static" IN_LIST HOST_LINK_FLAGS)
    set(static_libraries "set(OPENSSL_USE_STATIC_LIBS TRUE)")
  endif()
  file(CONFIGURE OUTPUT ${toolchain} @ONLY CONTENT [[
# Written by cmake/ForeignHost.cmake: the @HOST_NAME@ firmware host's cross compiler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR @HOST_PROCESSOR@)
set(CMAKE_CXX_COMPILER "@compiler@")
# The firmware host's call thunks are assembly: the same driver assembles them.
set(CMAKE_ASM_COMPILER "@compiler@")
set(CMAKE_LIBRARY_ARCHITECTURE @HOST_MULTIARCH@)
# pkg-config (which find modules such as FindOpenSSL ask first) reads the target's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/@HOST_MULTIARCH@/pkgconfig:/usr/share/pkgconfig")
set(CMAKE_CROSSCOMPILING_EMULATOR "@emulator@")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc @link_flags@")
@static_libraries@
]])

  # A sub-build folder configured without this toolchain file (an earlier -m32 build) cannot
  # be switched over, as CMake keeps a folder's first compiler: it is configured afresh.
  set(stamps ${PROJECT_BINARY_DIR}/host_${arch}-prefix/stamp)
  if(EXISTS ${dir}/CMakeCache.txt)
    file(STRINGS ${dir}/CMakeCache.txt cached REGEX "^CMAKE_TOOLCHAIN_FILE:")
    string(REGEX REPLACE "^[^=]*=" "" cached "${cached}")
    if(NOT cached STREQUAL toolchain)
      message(STATUS "Configuring ${what} afresh: ${dir} was configured without ${toolchain}")
      file(REMOVE_RECURSE ${dir} ${stamps})
    endif()
  endif()

  collation_host_only_args(host_only)
  set(gtest)
  set(misbehaving)
  if(COLLATION_TESTS)
    set(gtest -DGTEST_SOURCE_DIR=${GTEST_SOURCE_DIR})
    # The firmware host's misbehaving test drivers (tests/firmware_host/Images.cmake).
    if(arch STREQUAL ia32 OR arch STREQUAL x64 OR arch STREQUAL aa64)
      set(misbehaving
          -DCOLLATION_MISBEHAVING_DIR:INTERNAL=${PROJECT_BINARY_DIR}/tests/misbehaving/${arch})
    endif()
  endif()
  ExternalProject_Add(host_${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    STAMP_DIR ${stamps}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain}
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
               ${host_only}
               -DCOLLATION_TESTS=${COLLATION_TESTS}
               ${gtest}
               ${misbehaving}
               -DCOLLATION_HOST_ARCH:INTERNAL=${arch}
               -DCOLLATION_IMAGE_UNDER_TEST:INTERNAL=${ENGLISH_IMAGE_${arch}}
               -DCOLLATION_IMAGE2_UNDER_TEST:INTERNAL=${ENGLISH2_IMAGE_${arch}}
               -DCOLLATE_OUTPUT_DIR:INTERNAL=${collate_dir}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    DEPENDS english_${arch} english2_${arch})
  ExternalProject_Add_StepDependencies(host_${arch} configure ${toolchain})
  if(misbehaving)
    add_dependencies(host_${arch} misbehaving_images_${arch})
  endif()

  if(COLLATION_TESTS)
    # Registered once tests/ has defined the script tests' function, at the end of the
    # top-level file.
    get_property(hosts GLOBAL PROPERTY COLLATION_FOREIGN_HOSTS)
    if(NOT hosts)
      cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL collation_foreign_host_tests)
    endif()
    set_property(GLOBAL APPEND PROPERTY COLLATION_FOREIGN_HOSTS ${arch})
    set_property(GLOBAL PROPERTY COLLATION_FOREIGN_HOST_${arch} ${HOST_NAME} ${dir} ${emulator})
    list(JOIN HOST_SOAK_TESTS ":" soak)
    set_property(GLOBAL PROPERTY COLLATION_FOREIGN_HOST_SOAK_${arch} "${soak}")
  endif()
endfunction()

# The tests of every foreign host: its two test binaries, one ctest entry each, and the script
# tests of its images.
function(collation_foreign_host_tests)
  get_property(hosts GLOBAL PROPERTY COLLATION_FOREIGN_HOSTS)
  foreach(arch ${hosts})
    get_property(host GLOBAL PROPERTY COLLATION_FOREIGN_HOST_${arch})
    list(POP_FRONT host name dir)
    get_property(soak GLOBAL PROPERTY COLLATION_FOREIGN_HOST_SOAK_${arch})
    set(names ${arch}.collation_tests ${arch}.image_tests)
    if(soak)
      add_test(NAME ${arch}.collation_tests
               COMMAND ${host} ${dir}/tests/collation_tests --gtest_filter=-${soak})
      add_test(NAME ${arch}.soak.collation_tests COMMAND ${host} ${dir}/tests/collation_tests)
      set_tests_properties(${arch}.soak.collation_tests PROPERTIES LABELS soak)
      list(APPEND names ${arch}.soak.collation_tests)
    else()
      add_test(NAME ${arch}.collation_tests COMMAND ${host} ${dir}/tests/collation_tests)
    endif()
    add_test(NAME ${arch}.image_tests COMMAND ${host} ${dir}/tests/image_tests)
    # Tests that cannot see through the emulator skip, saying so.
    if(host)
      list(GET host 0 emulator)
      set_tests_properties(${names} PROPERTIES ENVIRONMENT COLLATION_HOST_EMULATOR=${emulator})
    endif()
    collation_image_script_tests(${arch} ${name} ${ENGLISH_IMAGE_${arch}}
                                 ${ENGLISH2_IMAGE_${arch}})
  endforeach()
endfunction()
