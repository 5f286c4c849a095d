# SPDX-License-Identifier: BSD-2-Clause
# The broken drivers collate check is tested on, for the x86 firmware architectures: each a small
# freestanding source linked with the real collation objects, as the real driver is.
# The faults the firmware host catches for check (an overrun, a broken calling convention, a
# member that never returns) come from the firmware host's misbehaving drivers.
set(BROKEN_DRIVERS ClampedStriColl MatcherOffByOne StrUprDoesNothing)
set(dir ${CMAKE_CURRENT_LIST_DIR}/images)
foreach(arch ia32 x64)
  set(BROKEN_DIR_${arch} ${CMAKE_CURRENT_BINARY_DIR}/broken/${arch})
  # Global: the tests of the foreign-width hosts are added from another directory.
  set_property(GLOBAL PROPERTY COLLATION_BROKEN_DIR_${arch} ${BROKEN_DIR_${arch}})
  set(images)
  foreach(name ${BROKEN_DRIVERS})
    efi_objects(object ARCH ${arch} DIR broken-obj/${arch}/${name}
                SOURCES ${dir}/${name}.cpp
                INCLUDES ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/collation ${dir})
    add_efi_image(TARGET broken_${name}_${arch} ARCH ${arch} OUTPUT ${BROKEN_DIR_${arch}}/${name}.efi
                  ENTRY CollationDriverEntry OBJECTS ${COLLATION_${arch}_OBJECTS} ${object})
    add_dependencies(broken_${name}_${arch} collation_freestanding_${arch})
    list(APPEND images broken_${name}_${arch})
  endforeach()
  add_custom_target(broken_drivers_${arch} ALL DEPENDS ${images})
endforeach()
