# Checks a DLL as objdump -p describes it: its file format, exactly the
# export names EXPORTS (any order), each of FORWARDS ("NAME=OTHER.Name")
# forwarded to its target, and exactly the DLLs IMPORTS among its imports
# besides KERNEL32.dll and msvcrt.dll (any order, without case).
#   cmake -DOBJDUMP=... -DDLL=... -DFORMAT=pei-i386 "-DEXPORTS=a;b" "-DFORWARDS=a=X.a" "-DIMPORTS=Y.dll"
#         -P check_image.cmake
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

# Forwarders: "Forwarder RVA -- OTHER.Name" in the address table, the name
# table giving the name.
foreach(forward ${FORWARDS})
  string(REGEX REPLACE "=.*" "" name "${forward}")
  string(REGEX REPLACE "^[^=]*=" "" target "${forward}")
  if(NOT dump MATCHES "Forwarder RVA -- ${target}\n")
    list(APPEND failures "${name} not forwarded to ${target}")
  endif()
endforeach()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "^DLL Name: " "")
set(others)
foreach(import ${imports})
  string(TOLOWER "${import}" lower)
  if(NOT lower STREQUAL "kernel32.dll" AND NOT lower STREQUAL "msvcrt.dll")
    list(APPEND others ${lower})
  endif()
endforeach()
list(SORT others)
set(expected_imports ${IMPORTS})
list(TRANSFORM expected_imports TOLOWER)
list(SORT expected_imports)
if(NOT "${others}" STREQUAL "${expected_imports}")
  list(APPEND failures "imports ${imports}: besides the system's ${others}, expected ${expected_imports}")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
message(STATUS "${DLL}: ${FORMAT}, exports ${exports}, imports ${imports}")
