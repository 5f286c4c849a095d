# SPDX-License-Identifier: BSD-2-Clause
# Firmware files: beside every image X.efi (and X.signed.efi when the build signs), X.ffs, the
# Platform Initialization firmware file a platform puts into a firmware volume (written by
# tools/ffs/write_ffs, read back by pe_loader/Ffs.cpp). Each image kind has one file name GUID,
# the same at every width; docs/integrating.md lists them.
set(FFS_GUID_English 7C752FFF-94FC-4361-8DB3-28B11E6F7E44)
set(FFS_GUID_EnglishCollation2 DD67830E-B698-4DC8-82AD-A6EA49779F6B)

# The format, for the writer, the loader and the tests.
add_library(firmware_file STATIC ${PROJECT_SOURCE_DIR}/pe_loader/Ffs.cpp)
target_include_directories(firmware_file PUBLIC ${PROJECT_SOURCE_DIR}/pe_loader)
target_link_libraries(firmware_file PRIVATE project_warnings)

set(COLLATION_FIRMWARE_FILES)
if(COLLATION_IMAGES)
  add_executable(write_ffs ${PROJECT_SOURCE_DIR}/tools/ffs/WriteFfs.cpp)
  target_link_libraries(write_ffs PRIVATE firmware_file project_warnings)

  # firmware_file_for(IMAGE KIND): the command that makes IMAGE's .ffs.
  function(firmware_file_for image kind)
    string(REGEX REPLACE "\\.efi$" ".ffs" ffs "${image}")
    add_custom_command(
      OUTPUT "${ffs}"
      COMMAND write_ffs --guid ${FFS_GUID_${kind}} --name ${kind} --version ${PROJECT_VERSION}
              "${image}" "${ffs}"
      DEPENDS write_ffs "${image}"
      COMMENT "Writing ${ffs}"
      VERBATIM)
    set_property(GLOBAL APPEND PROPERTY COLLATION_FIRMWARE_FILES "${ffs}")
  endfunction()

  set(ffs_image_targets)
  foreach(arch ${EFI_ARCHITECTURES})
    foreach(kind English EnglishCollation2)
      if(kind STREQUAL English)
        set(image ${ENGLISH_IMAGE_${arch}})
        list(APPEND ffs_image_targets english_${arch})
      else()
        set(image ${ENGLISH2_IMAGE_${arch}})
        list(APPEND ffs_image_targets english2_${arch})
      endif()
      firmware_file_for(${image} ${kind})
      if(COLLATION_SIGN_KEY AND COLLATION_SIGN_CERT)
        string(REGEX REPLACE "\\.efi$" ".signed.efi" signed "${image}")
        firmware_file_for(${signed} ${kind})
      endif()
    endforeach()
  endforeach()
  get_property(COLLATION_FIRMWARE_FILES GLOBAL PROPERTY COLLATION_FIRMWARE_FILES)
  add_custom_target(firmware_files ALL DEPENDS ${COLLATION_FIRMWARE_FILES})
  # The images are made in another directory: their targets, not their files, order the build.
  add_dependencies(firmware_files ${ffs_image_targets})
endif()
