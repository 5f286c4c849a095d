# SPDX-License-Identifier: BSD-2-Clause
# Fails when the given objects, taken together, leave any symbol undefined: code meant for the
# driver image must not call into a runtime library, not even for a memset the compiler made.
# Run as: cmake -DNM=llvm-nm -DOBJECTS="a.obj;b.obj" -P CheckFreestanding.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${NM} --defined-only --format=just-symbols ${OBJECTS}
                OUTPUT_VARIABLE defined RESULT_VARIABLE rc1)
execute_process(COMMAND ${NM} --undefined-only --format=just-symbols ${OBJECTS}
                OUTPUT_VARIABLE undefined RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "${NM} could not read the objects")
endif()
string(REPLACE "\n" ";" defined "${defined}")
string(REPLACE "\n" ";" undefined "${undefined}")
set(missing)
foreach(sym ${undefined})
  if(NOT sym IN_LIST defined)
    list(APPEND missing "${sym}")
  endif()
endforeach()
if(missing)
  list(REMOVE_DUPLICATES missing)
  message(FATAL_ERROR "collation code is not freestanding; undefined symbols: ${missing}")
endif()
