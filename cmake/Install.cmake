# SPDX-License-Identifier: BSD-2-Clause
# The installed layout: PREFIX/bin/collate (the IA-32 host), PREFIX/bin/collate-x64 and
# PREFIX/bin/collate-aa64 (the AArch64 host, below), and every image under
# PREFIX/share/english-collation/ARCH/ for ARCH ia32, x64 and aa64. collate finds its default
# image and its siblings relative to where it lies, never through a path fixed at build time,
# so the build tree mirrors the layout: build/bin holds the hosts and
# build/share/english-collation/ARCH/ links to the images built for ARCH.
set(COLLATION_SHARE_DIR share/english-collation)

if(TARGET collate)
  install(TARGETS collate RUNTIME DESTINATION bin)
endif()
if(COLLATION_IA32_HOST_ENABLED)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/bin/collate DESTINATION bin)
endif()
# The AArch64 host of an x86 build runs only under qemu-aarch64: it is no part of the default
# install or of the package of this machine's architecture, and installs on request
# (cmake --install BUILD --component aa64-host).
if(COLLATION_AA64_HOST_ENABLED)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/bin/collate-aa64 DESTINATION bin COMPONENT aa64-host
          EXCLUDE_FROM_ALL)
endif()

if(COLLATION_IMAGES)
  foreach(arch ${EFI_ARCHITECTURES})
    set(images ${ENGLISH_IMAGE_${arch}} ${ENGLISH2_IMAGE_${arch}})
    install(FILES ${images} DESTINATION ${COLLATION_SHARE_DIR}/${arch})
    set(share ${PROJECT_BINARY_DIR}/${COLLATION_SHARE_DIR}/${arch})
    file(MAKE_DIRECTORY ${share})
    foreach(image ${images})
      get_filename_component(name ${image} NAME)
      file(CREATE_LINK ${image} ${share}/${name} SYMBOLIC)
    endforeach()
  endforeach()
endif()
