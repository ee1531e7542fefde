# Points the hostile DLL's delay-import directory (data directory 13), which
# GNU ld leaves empty, at the delay-load import library's descriptor, whose
# address the link map gives; the table is that descriptor and the null one
# after it (hostile_delay_terminator), 64 bytes. The checksum the linker wrote
# no longer holds and is cleared. cmake/check-image.cmake reads the table back.
#   cmake -DOBJDUMP=... -DDLL=... -DMAP=... -P set_delay_directory.cmake
cmake_minimum_required(VERSION 3.20)
set(descriptor_size 32)
set(table_size 64)

# The map names symbols without their leading underscore.
file(STRINGS ${MAP} lines REGEX "^[ \t]+0x[0-9a-fA-F]+[ \t]+(_DELAY_IMPORT_DESCRIPTOR_[^ \t]+|hostile_delay_terminator)$")
set(descriptors)
set(terminator)
foreach(line ${lines})
  string(REGEX MATCH "0x([0-9a-fA-F]+)[ \t]+([^ \t]+)" ignored "${line}")
  if(CMAKE_MATCH_2 STREQUAL "hostile_delay_terminator")
    set(terminator 0x${CMAKE_MATCH_1})
  else()
    list(APPEND descriptors 0x${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES descriptors)
list(LENGTH descriptors count)
if(NOT count EQUAL 1 OR NOT terminator)
  message(FATAL_ERROR "${MAP}: expected one delay-import descriptor and the terminator, found "
                      "descriptors '${descriptors}', terminator '${terminator}'")
endif()
math(EXPR after "${descriptors} + ${descriptor_size}")
math(EXPR terminator_at "${terminator}")
if(NOT after EQUAL terminator_at)
  message(FATAL_ERROR "${MAP}: the terminator at ${terminator} does not follow the descriptor at ${descriptors}")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${result}")
endif()
string(REGEX MATCH "\nImageBase[ \t]+([0-9a-fA-F]+)" ignored "${dump}")
set(image_base 0x${CMAKE_MATCH_1})
string(REGEX MATCH "\nNumberOfRvaAndSizes[ \t]+([0-9a-fA-F]+)" ignored "${dump}")
set(directories 0)
if(CMAKE_MATCH_1)
  math(EXPR directories "0x${CMAKE_MATCH_1}")
endif()
if(directories LESS 14)
  message(FATAL_ERROR "${DLL}: no room for data directory 13 (NumberOfRvaAndSizes ${directories})")
endif()
math(EXPR rva "${descriptors} - ${image_base}")

# The optional header (PE32) follows the signature and the file header.
file(READ ${DLL} bytes OFFSET 60 LIMIT 4 HEX)
string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1" pe_offset "${bytes}")
math(EXPR optional "${pe_offset} + 24")
file(READ ${DLL} magic OFFSET ${optional} LIMIT 2 HEX)
if(NOT magic STREQUAL "0b01")
  message(FATAL_ERROR "${DLL}: not a PE32 image (optional header magic ${magic})")
endif()

# Little-endian words as printf escapes.
function(le32_escapes value out)
  math(EXPR value "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(REGEX REPLACE "^0x" "" value "${value}")
  string(LENGTH "${value}" length)
  math(EXPR pad "8 - ${length}")
  string(REPEAT "0" ${pad} zeros)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\\\x\\4\\\\x\\3\\\\x\\2\\\\x\\1" escapes "${zeros}${value}")
  set(${out} "${escapes}" PARENT_SCOPE)
endfunction()

# printf's bytes written in place with dd: CMake writes no binary files.
function(write_at offset escapes)
  set(piece ${DLL}.piece)
  execute_process(COMMAND printf "${escapes}" OUTPUT_FILE ${piece} RESULT_VARIABLE result)
  if(result EQUAL 0)
    execute_process(COMMAND dd if=${piece} of=${DLL} bs=1 seek=${offset} conv=notrunc status=none
                    RESULT_VARIABLE result)
  endif()
  file(REMOVE ${piece})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${DLL}: writing at ${offset} failed: ${result}")
  endif()
endfunction()

le32_escapes(${rva} rva_bytes)
le32_escapes(${table_size} size_bytes)
math(EXPR directory "${optional} + 96 + 13 * 8")
write_at(${directory} "${rva_bytes}${size_bytes}")
le32_escapes(0 zero_bytes)
math(EXPR checksum "${optional} + 64")
write_at(${checksum} "${zero_bytes}")
math(EXPR rva "${rva}" OUTPUT_FORMAT HEXADECIMAL)
message(STATUS "${DLL}: delay-import directory at RVA ${rva}, ${table_size} bytes")
