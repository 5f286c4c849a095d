# SPDX-License-Identifier: BSD-2-Clause
# The optional parts of the build: those that need tools beyond CMake, a C++ compiler, clang,
# lld and GoogleTest. Each part's option is AUTO, ON or OFF:
#   AUTO  built when its tools are found; otherwise skipped, with one configure line naming
#         the Debian package that is missing
#   ON    required: configure fails, naming the missing package (the ci preset)
#   OFF   skipped
# collation_part_enabled() decides; code outside this file reads OPTION_ENABLED, never the
# option itself, which may hold AUTO.

# collation_part(OPTION DOC): declares the part's option, AUTO by default.
function(collation_part option doc)
  set(${option} AUTO CACHE STRING "${doc}: AUTO, ON or OFF")
  set_property(CACHE ${option} PROPERTY STRINGS AUTO ON OFF)
  set_property(GLOBAL APPEND PROPERTY COLLATION_PARTS ${option})
endfunction()

# collation_part_enabled(OPTION WHAT [MISSING package...] [NEEDS option...]
#                        [RESULT var])
# Sets RESULT (OPTION_ENABLED by default) in the caller to TRUE when the part is to be built:
# the option is not OFF, no package is MISSING and every option it NEEDS is ON. WHAT names
# the part in messages ("the IA-32 firmware host").
function(collation_part_enabled option what)
  cmake_parse_arguments(PART "" "RESULT" "MISSING;NEEDS" ${ARGN})
  if(NOT PART_RESULT)
    set(PART_RESULT ${option}_ENABLED)
  endif()
  string(TOUPPER "${${option}}" mode)
  if(mode MATCHES "^(ON|YES|TRUE|Y|1)$")
    set(mode ON)
  elseif(mode MATCHES "^(OFF|NO|FALSE|N|0)$")
    set(mode OFF)
  elseif(NOT mode STREQUAL "AUTO")
    message(FATAL_ERROR "${option} is '${${option}}': it takes AUTO, ON or OFF")
  endif()
  set(needs)
  foreach(need ${PART_NEEDS})
    if(NOT ${need})
      list(APPEND needs ${need})
    endif()
  endforeach()
  set(enabled FALSE)
  if(mode STREQUAL "OFF")
    # Skipped on request: nothing to say.
  elseif(needs)
    string(REPLACE ";" " and " needs "${needs}")
    if(mode STREQUAL "ON")
      message(FATAL_ERROR "${option} is ON, but building ${what} needs ${needs} ON")
    endif()
    message(STATUS "Skipping ${what}: not built without ${needs}")
  elseif(PART_MISSING)
    list(REMOVE_DUPLICATES PART_MISSING)
    list(LENGTH PART_MISSING count)
    string(REPLACE ";" " " packages "${PART_MISSING}")
    set(noun "package")
    set(pronoun "it")
    if(count GREATER 1)
      set(noun "packages")
      set(pronoun "them")
    endif()
    if(mode STREQUAL "ON")
      message(FATAL_ERROR "${option} is ON, but building ${what} needs the Debian ${noun} "
                          "${packages}: install ${pronoun}, or set ${option} to AUTO or OFF")
    endif()
    message(STATUS "Skipping ${what}: missing the Debian ${noun} ${packages}")
  else()
    set(enabled TRUE)
  endif()
  set(${PART_RESULT} ${enabled} PARENT_SCOPE)
endfunction()

# collation_missing_packages(VAR PROGRAM PACKAGE [PROGRAM PACKAGE...]): appends to VAR the
# package of each program not found on PATH.
function(collation_missing_packages var)
  set(missing ${${var}})
  while(ARGN)
    list(POP_FRONT ARGN program package)
    string(MAKE_C_IDENTIFIER "${program}" id)
    string(TOUPPER "${id}_PROGRAM" id)
    find_program(${id} ${program})
    mark_as_advanced(${id})
    if(NOT ${id})
      list(APPEND missing ${package})
    endif()
  endwhile()
  set(${var} ${missing} PARENT_SCOPE)
endfunction()

# collation_host_only_args(VAR): the cache settings of a sub-build that makes host programs
# only: no images and none of the optional parts. The sub-build adds its own compiler and
# internal switches.
function(collation_host_only_args var)
  get_property(parts GLOBAL PROPERTY COLLATION_PARTS)
  set(args -DCOLLATION_IMAGES=OFF)
  foreach(part ${parts})
    list(APPEND args -D${part}=OFF)
  endforeach()
  set(${var} ${args} PARENT_SCOPE)
endfunction()
