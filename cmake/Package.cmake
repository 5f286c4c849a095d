# SPDX-License-Identifier: BSD-2-Clause
# What a package holds beyond the hosts and images cmake/Install.cmake installs: every image's
# firmware file, the signed images and their firmware files when they exist (signed at
# configure time or by the sign target after the build), the documents, the man page and bash
# completion; stripping of the host of the other width; and CPack's Debian package of the
# same tree (cpack -G DEB in the build folder).
set(COLLATION_PACKAGE english-collation)
set(COLLATION_DOC_DIR share/doc/${COLLATION_PACKAGE})

# The version must have its CHANGELOG.md section, which dates the release.
file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog)
string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
if(NOT changelog MATCHES "\n## ${version_pattern} - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\n")
  message(FATAL_ERROR "CHANGELOG.md has no section '## ${PROJECT_VERSION} - YYYY-MM-DD' for the "
                      "project version: a release names what changed (docs/shipping.md)")
endif()
set(COLLATION_RELEASE_DATE ${CMAKE_MATCH_1})

if(COLLATION_IMAGES)
  foreach(arch ${EFI_ARCHITECTURES})
    set(dest ${COLLATION_SHARE_DIR}/${arch})
    foreach(image ${ENGLISH_IMAGE_${arch}} ${ENGLISH2_IMAGE_${arch}})
      string(REGEX REPLACE "\\.efi$" "" stem "${image}")
      install(FILES ${stem}.ffs DESTINATION ${dest})
      install(FILES ${stem}.signed.efi ${stem}.signed.ffs DESTINATION ${dest} OPTIONAL)
    endforeach()
  endforeach()
endif()

# --strip strips every host: install(TARGETS) strips this build's own, this strips the one
# the IA-32 sub-build made (binutils' strip reads every ELF width).
if(COLLATION_IA32_HOST_ENABLED AND CMAKE_STRIP)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/collate\"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"cannot strip bin/collate\")
  endif()
endif()")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${COLLATION_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${COLLATION_DOC_DIR})
# Debian's names for the licence and the changelog, the man pages compressed as Debian keeps
# them: gzip -n stores no name or time, so the package is the same from the same commit.
find_program(GZIP_PROGRAM gzip)
if(NOT GZIP_PROGRAM)
  message(FATAL_ERROR "gzip is needed to compress the man page")
endif()
set(package_dir ${PROJECT_BINARY_DIR}/package)
configure_file(${PROJECT_SOURCE_DIR}/packaging/collate.1 ${package_dir}/collate.1 @ONLY)
file(WRITE ${package_dir}/changelog
     "${COLLATION_PACKAGE} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}: see /usr/share/doc/${COLLATION_PACKAGE}/CHANGELOG.md.\n\n"
     " -- Collation Team <team@example.invalid>  ")
execute_process(COMMAND date -u -R -d "${COLLATION_RELEASE_DATE} 00:00:00 UTC"
                OUTPUT_VARIABLE release_time OUTPUT_STRIP_TRAILING_WHITESPACE)
file(APPEND ${package_dir}/changelog "${release_time}\n")
set(compressed)
foreach(file collate.1 changelog)
  add_custom_command(
    OUTPUT ${package_dir}/${file}.gz
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${package_dir}/${file} > ${package_dir}/${file}.gz
    DEPENDS ${package_dir}/${file}
    COMMENT "Compressing ${file}")
  list(APPEND compressed ${package_dir}/${file}.gz)
endforeach()
add_custom_target(package_files ALL DEPENDS ${compressed})
install(FILES ${package_dir}/collate.1.gz DESTINATION share/man/man1)
install(FILES ${package_dir}/changelog.gz DESTINATION ${COLLATION_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${COLLATION_DOC_DIR} RENAME copyright)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/collate.bash
        DESTINATION share/bash-completion/completions RENAME collate)
# collate-x64 is the same program at the other width: its page and completion are collate's.
install(CODE "foreach(link share/man/man1/collate-x64.1.gz:collate.1.gz
                       share/bash-completion/completions/collate-x64:collate)
  string(REPLACE \":\" \";\" link \"\${link}\")
  list(GET link 0 name)
  list(GET link 1 target)
  file(CREATE_LINK \"\${target}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${name}\" SYMBOLIC)
endforeach()")

# SHA256SUMS: the hash of every image and firmware file the build made, signed ones too, as a
# release publishes them (cmake --build build --target sha256sums).
if(COLLATION_IMAGES)
  add_custom_target(sha256sums
    COMMAND bash ${PROJECT_SOURCE_DIR}/tools/release-sums.sh ${PROJECT_BINARY_DIR}
    DEPENDS firmware_files
    COMMENT "Writing ${PROJECT_BINARY_DIR}/SHA256SUMS"
    VERBATIM)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${COLLATION_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Collation Team <team@example.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "UEFI English Unicode Collation driver images and their host tool\n"
    "Boot-services driver images giving a platform's firmware case-insensitive\n"
    "string services for English: the EFI 1.10 Unicode Collation Protocol and\n"
    "Unicode Collation 2, for IA-32, x64 and AArch64 firmware, as PE images and\n"
    "as firmware files (.ffs) for a firmware volume. The collate tool loads an\n"
    "image into a stand-in firmware and runs its operations, optionally after\n"
    "the Secure Boot check of its signature.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
include(CPack)
