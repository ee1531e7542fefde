# Checks a DLL as objdump -p describes it: its file format, exactly the
# export names EXPORTS (any order), and whether Quilm6283Helper.dll is among
# the DLLs it imports (IMPORTS_HELPER ON or OFF).
#   cmake -DOBJDUMP=... -DDLL=... -DFORMAT=pei-i386 "-DEXPORTS=a;b" -DIMPORTS_HELPER=OFF -P check_image.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${result}")
endif()

set(failures)
string(REGEX MATCH "file format ([^\n]+)" ignored "${dump}")
if(NOT CMAKE_MATCH_1 STREQUAL FORMAT)
  list(APPEND failures "file format ${CMAKE_MATCH_1}, expected ${FORMAT}")
endif()

# The name table: "\t[   0] NAME" lines after its heading, up to a blank line.
set(exports)
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
foreach(row ${rows})
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND exports ${name})
endforeach()
list(SORT exports)
set(expected ${EXPORTS})
list(SORT expected)
if(NOT exports STREQUAL expected)
  list(APPEND failures "exports ${exports}, expected ${expected}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "^DLL Name: " "")
set(helper OFF)
if("Quilm6283Helper.dll" IN_LIST imports)
  set(helper ON)
endif()
if(NOT helper STREQUAL IMPORTS_HELPER)
  list(APPEND failures "imports ${imports}: Quilm6283Helper.dll among them ${helper}, expected ${IMPORTS_HELPER}")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
message(STATUS "${DLL}: ${FORMAT}, exports ${exports}, imports ${imports}")
