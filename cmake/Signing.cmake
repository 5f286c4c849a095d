# SPDX-License-Identifier: BSD-2-Clause
# Signing that fits how the platform owner keeps the key. At configure time, a key given as
# COLLATION_SIGN_KEY must be readable without a passphrase: sbsign would otherwise prompt once
# per image, and fail outright without a terminal. After the build, the sign target (or
# tools/sign.sh, which it runs) signs every image with a key and certificate named then, on
# disk or reached through an OpenSSL engine, and writes the signed images' firmware files.
if(COLLATION_SIGN_KEY AND COLLATION_SIGN_CERT)
  file(READ "${COLLATION_SIGN_KEY}" sign_key_text LIMIT 4096)
  set(sign_key_locked FALSE)
  if(sign_key_text MATCHES "ENCRYPTED")
    set(sign_key_locked TRUE)
  else()
    find_program(OPENSSL_PROGRAM openssl)
    if(OPENSSL_PROGRAM)
      execute_process(COMMAND ${OPENSSL_PROGRAM} pkey -in "${COLLATION_SIGN_KEY}" -passin pass:
                              -noout
                      RESULT_VARIABLE sign_key_status OUTPUT_QUIET ERROR_QUIET INPUT_FILE /dev/null)
      if(NOT sign_key_status EQUAL 0)
        set(sign_key_locked TRUE)
      endif()
    endif()
  endif()
  if(sign_key_locked)
    message(FATAL_ERROR
            "COLLATION_SIGN_KEY ${COLLATION_SIGN_KEY} cannot be read without a passphrase (or is "
            "not a PEM private key): the build would ask for the passphrase once per image and "
            "fails without a terminal. Configure without COLLATION_SIGN_KEY and "
            "COLLATION_SIGN_CERT, and sign after the build: "
            "tools/sign.sh --key KEY --cert CERT ${PROJECT_BINARY_DIR} (or with --engine for a "
            "key on a token); see docs/shipping.md")
  endif()
endif()

if(COLLATION_IMAGES)
  # What tools/sign.sh signs: every image, its kind's firmware file GUID, and the writer.
  set(manifest "version ${PROJECT_VERSION}\nwrite_ffs $<TARGET_FILE:write_ffs>\n")
  foreach(arch ${EFI_ARCHITECTURES})
    string(APPEND manifest "image ${ENGLISH_IMAGE_${arch}} English ${FFS_GUID_English}\n")
    string(APPEND manifest
           "image ${ENGLISH2_IMAGE_${arch}} EnglishCollation2 ${FFS_GUID_EnglishCollation2}\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/signing-manifest.txt CONTENT "${manifest}")
  # COLLATION_SIGN_KEY=... COLLATION_SIGN_CERT=... [COLLATION_SIGN_ENGINE=...]
  #   cmake --build build --target sign
  add_custom_target(sign
    COMMAND bash ${PROJECT_SOURCE_DIR}/tools/sign.sh ${PROJECT_BINARY_DIR}
    COMMENT "Signing the images with the key and certificate in COLLATION_SIGN_KEY and COLLATION_SIGN_CERT"
    USES_TERMINAL
    VERBATIM)
  add_dependencies(sign firmware_files)
endif()
