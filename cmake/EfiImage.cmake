# SPDX-License-Identifier: BSD-2-Clause
# Builds UEFI boot-services driver images from C++ sources with clang and lld-link. The
# images have no runtime library: whatever the objects leave undefined fails the link.
find_program(CLANGXX_FOR_EFI NAMES clang++ clang++-14)
find_program(LLD_LINK NAMES lld-link lld-link-14)
find_program(LLVM_NM NAMES llvm-nm llvm-nm-14)
find_program(LLVM_READOBJ NAMES llvm-readobj llvm-readobj-14)
mark_as_advanced(CLANGXX_FOR_EFI LLD_LINK LLVM_NM LLVM_READOBJ)
set(missing)
set(tools CLANGXX_FOR_EFI clang LLD_LINK lld LLVM_NM llvm LLVM_READOBJ llvm)
while(tools)
  list(POP_FRONT tools tool package)
  if(NOT ${tool})
    list(APPEND missing ${package})
  endif()
endwhile()
if(missing)
  list(REMOVE_DUPLICATES missing)
  string(REPLACE ";" " " missing "${missing}")
  message(FATAL_ERROR "the driver images need these Debian packages: ${missing}; install them, "
                      "or configure with -DCOLLATION_IMAGES=OFF")
endif()

# Signing with the platform owner's key: when both are set, every image IMAGE.efi gets a signed
# copy IMAGE.signed.efi beside it (sbsign, from sbsigntool). The key stays wherever its owner
# keeps it; the build only reads it.
set(COLLATION_SIGN_KEY "" CACHE FILEPATH "PEM private key to sign the images with (optional)")
set(COLLATION_SIGN_CERT "" CACHE FILEPATH "PEM certificate of COLLATION_SIGN_KEY (optional)")
if(COLLATION_SIGN_KEY AND COLLATION_SIGN_CERT)
  find_program(SBSIGN sbsign)
  mark_as_advanced(SBSIGN)
  if(NOT SBSIGN)
    message(FATAL_ERROR "COLLATION_SIGN_KEY and COLLATION_SIGN_CERT are set, but sbsign (Debian "
                        "package sbsigntool) is missing")
  endif()
  foreach(file COLLATION_SIGN_KEY COLLATION_SIGN_CERT)
    if(NOT EXISTS "${${file}}")
      message(FATAL_ERROR "${file}: no such file: ${${file}}")
    endif()
  endforeach()
elseif(COLLATION_SIGN_KEY OR COLLATION_SIGN_CERT)
  message(FATAL_ERROR "signing needs both COLLATION_SIGN_KEY and COLLATION_SIGN_CERT")
endif()

# The firmware architectures the driver is built for (by their UEFI names), their clang
# targets, lld-link machines and the compile flags of each alone. x86 images touch no SSE or
# MMX register, so that the firmware need not save them. AArch64 images touch no
# floating-point or SIMD register, and make no unaligned access, so that they also run where
# firmware maps memory without caches (where unaligned accesses fault); the Windows target
# leaves x18 alone, which the UEFI AArch64 binding keeps for the platform.
set(EFI_ARCHITECTURES ia32 x64 aa64)
set(EFI_TRIPLE_ia32 i686-unknown-windows)
set(EFI_TRIPLE_x64 x86_64-unknown-windows)
set(EFI_TRIPLE_aa64 aarch64-unknown-windows)
set(EFI_MACHINE_ia32 x86)
set(EFI_MACHINE_x64 x64)
set(EFI_MACHINE_aa64 arm64)
set(EFI_ARCH_FLAGS_ia32 -mno-sse -mno-mmx)
set(EFI_ARCH_FLAGS_x64 -mno-sse -mno-mmx)
set(EFI_ARCH_FLAGS_aa64 -mgeneral-regs-only -mstrict-align)

# Without the unwind-table flags the images would gain a .pdata section.
set(EFI_COMPILE_FLAGS
    -std=c++20 -ffreestanding -fno-exceptions -fno-rtti -fno-stack-protector
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics
    -Oz -Wall -Wextra -Werror)
# Zero-initialised variables go into .data as zero bytes, not into .bss: lld-link would merge
# .bss into .data as a section with no bytes in the file (valid PE/COFF, but fwupd's PE reader
# and others of the ecosystem refuse an empty section). Costs one file-alignment block.
list(APPEND EFI_COMPILE_FLAGS -fno-zero-initialized-in-bss)

# efi_objects(VAR ARCH arch DIR name SOURCES ... INCLUDES ...): compiles each source for the
# firmware architecture ARCH into DIR and sets VAR to the list of objects.
function(efi_objects var)
  cmake_parse_arguments(EFI "" "ARCH;DIR" "SOURCES;INCLUDES" ${ARGN})
  set(triple ${EFI_TRIPLE_${EFI_ARCH}})
  if(NOT triple)
    message(FATAL_ERROR "efi_objects: unknown firmware architecture '${EFI_ARCH}'")
  endif()
  set(obj_dir "${CMAKE_CURRENT_BINARY_DIR}/${EFI_DIR}")
  set(includes)
  foreach(dir ${EFI_INCLUDES})
    list(APPEND includes "-I${dir}")
  endforeach()
  set(objects)
  foreach(src ${EFI_SOURCES})
    get_filename_component(src "${src}" ABSOLUTE)
    get_filename_component(name "${src}" NAME_WE)
    set(obj "${obj_dir}/${name}.obj")
    add_custom_command(
      OUTPUT "${obj}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${obj_dir}"
      COMMAND ${CLANGXX_FOR_EFI} --target=${triple} ${EFI_COMPILE_FLAGS}
              ${EFI_ARCH_FLAGS_${EFI_ARCH}} ${includes} -MD -MF "${obj}.d" -c "${src}" -o "${obj}"
      DEPENDS "${src}"
      DEPFILE "${obj}.d"
      COMMENT "Compiling ${name} for ${triple}"
      VERBATIM)
    list(APPEND objects "${obj}")
  endforeach()
  set(${var} ${objects} PARENT_SCOPE)
endfunction()

# efi_check_freestanding(TARGET OBJECTS ...): a target that fails when the objects, taken
# together, leave a symbol undefined.
function(efi_check_freestanding target)
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -DNM=${LLVM_NM} "-DOBJECTS=${ARGN}"
            -P "${PROJECT_SOURCE_DIR}/cmake/CheckFreestanding.cmake"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS ${ARGN} "${PROJECT_SOURCE_DIR}/cmake/CheckFreestanding.cmake"
    COMMENT "Checking that ${target} objects need no runtime library"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${stamp}")
endfunction()

# add_efi_image(TARGET target ARCH arch OUTPUT path ENTRY symbol OBJECTS ...)
# The link is reproducible: /timestamp:0 replaces the time of linking in the TimeDateStamp, so
# the same commit gives the same bytes wherever and whenever it is built. (/Brepro would do it
# too, but adds a debug directory to carry its hash; the images have none.) Nothing else in an
# image depends on the build: no debug information, no PDB path. The image version in the PE
# header is the project's MAJOR.MINOR.
function(add_efi_image)
  cmake_parse_arguments(EFI "" "TARGET;ARCH;OUTPUT;ENTRY" "OBJECTS" ${ARGN})
  get_filename_component(out_dir "${EFI_OUTPUT}" DIRECTORY)
  add_custom_command(
    OUTPUT "${EFI_OUTPUT}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}"
    COMMAND ${LLD_LINK} /nologo /subsystem:efi_boot_service_driver /entry:${EFI_ENTRY}
            /machine:${EFI_MACHINE_${EFI_ARCH}} /nodefaultlib /nxcompat /dynamicbase /filealign:32 /timestamp:0
            /version:${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR} /out:${EFI_OUTPUT}
            ${EFI_OBJECTS}
    DEPENDS ${EFI_OBJECTS}
    COMMENT "Linking ${EFI_OUTPUT}"
    VERBATIM)
  set(outputs "${EFI_OUTPUT}")
  if(COLLATION_SIGN_KEY AND COLLATION_SIGN_CERT)
    string(REGEX REPLACE "\\.efi$" ".signed.efi" signed "${EFI_OUTPUT}")
    add_custom_command(
      OUTPUT "${signed}"
      COMMAND ${SBSIGN} --key ${COLLATION_SIGN_KEY} --cert ${COLLATION_SIGN_CERT}
              --output ${signed} ${EFI_OUTPUT}
      DEPENDS "${EFI_OUTPUT}" "${COLLATION_SIGN_KEY}" "${COLLATION_SIGN_CERT}"
      COMMENT "Signing ${signed}"
      VERBATIM)
    list(APPEND outputs "${signed}")
  endif()
  add_custom_target(${EFI_TARGET} ALL DEPENDS ${outputs})
endfunction()
