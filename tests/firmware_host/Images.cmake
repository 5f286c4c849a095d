# SPDX-License-Identifier: BSD-2-Clause
# The misbehaving test drivers, for the x86 firmware architectures (they misbehave in x86
# ways) and for AArch64 (its own, in images/aa64/): each a small freestanding source linked
# with the real collation objects, as the real driver is.
set(MISBEHAVING_IMAGES
    AlignmentCheckLeftSet AllocatePoolBadBuffer CalleeSavedClobbered CallsLocateProtocol
    DirectionFlagLeftSet EntryLoops InstallBadGuid InstallBadHandle ManyInstallations
    MemberLoops MisalignedServiceCall NoRelocations PoolWithoutEnd RecursionInSetMem
    SetMemAboveStack SetMemNull SetMemOverCode StdcallMember StrLwrUnderrun StrToFatOverrun
    StrUprOverrun SystemCall WarningStatus)
set(dir ${CMAKE_CURRENT_LIST_DIR}/images)
foreach(arch ia32 x64)
  set(MISBEHAVING_DIR_${arch} ${CMAKE_CURRENT_BINARY_DIR}/misbehaving/${arch})
  # Global: collate check's tests of the foreign-width hosts use them from another directory.
  set_property(GLOBAL PROPERTY COLLATION_MISBEHAVING_DIR_${arch} ${MISBEHAVING_DIR_${arch}})
  set(images)
  foreach(name ${MISBEHAVING_IMAGES})
    efi_objects(object ARCH ${arch} DIR misbehaving-obj/${arch}
                SOURCES ${dir}/${name}.cpp
                INCLUDES ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/collation ${dir})
    add_efi_image(TARGET misbehaving_${name}_${arch} ARCH ${arch} OUTPUT ${MISBEHAVING_DIR_${arch}}/${name}.efi
                  ENTRY CollationDriverEntry OBJECTS ${COLLATION_${arch}_OBJECTS} ${object})
    add_dependencies(misbehaving_${name}_${arch} collation_freestanding_${arch})
    list(APPEND images misbehaving_${name}_${arch})
  endforeach()
  add_custom_target(misbehaving_images_${arch} DEPENDS ${images})
endforeach()

# The AArch64 ones break what AAPCS64 and the UEFI binding promise a caller, in images/aa64/.
set(MISBEHAVING_IMAGES_aa64
    Conforming X19Clobbered X18Clobbered D8Clobbered X18AtServiceCall MisalignedServiceCall)
set(MISBEHAVING_DIR_aa64 ${CMAKE_CURRENT_BINARY_DIR}/misbehaving/aa64)
set(images)
foreach(name ${MISBEHAVING_IMAGES_aa64})
  efi_objects(object ARCH aa64 DIR misbehaving-obj/aa64
              SOURCES ${dir}/aa64/${name}.cpp
              INCLUDES ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/collation ${dir})
  add_efi_image(TARGET misbehaving_${name}_aa64 ARCH aa64 OUTPUT ${MISBEHAVING_DIR_aa64}/${name}.efi
                ENTRY CollationDriverEntry OBJECTS ${COLLATION_aa64_OBJECTS} ${object})
  add_dependencies(misbehaving_${name}_aa64 collation_freestanding_aa64)
  list(APPEND images misbehaving_${name}_aa64)
endforeach()
add_custom_target(misbehaving_images_aa64 DEPENDS ${images})
