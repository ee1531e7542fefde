# cmake -DOUTPUT=<header> -DFILES=<PREFIX=path;...> -P expected_identity.cmake
# Writes, for each file, what e2e_library_identity_test expects --check-library
# to say of it, computed here: <PREFIX>_SIZE, <PREFIX>_SHA256, and the PE
# header's time stamp as <PREFIX>_TIME_STAMP with <PREFIX>_TIME_STAMP_UTC.
foreach(variable OUTPUT FILES)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

# The little-endian 32-bit word at `offset` of `file`, in decimal.
function(read_word32 out file offset)
  file(READ "${file}" hex HEX OFFSET ${offset} LIMIT 4)
  string(LENGTH "${hex}" length)
  if(NOT length EQUAL 8)
    message(FATAL_ERROR "${file} ends before offset ${offset} + 4")
  endif()
  set(big "")
  foreach(at 6 4 2 0)
    string(SUBSTRING "${hex}" ${at} 2 byte)
    string(APPEND big "${byte}")
  endforeach()
  math(EXPR value "0x${big}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

set(header "// Made by tests/expected_identity.cmake from the files themselves.\n#pragma once\n")
foreach(entry ${FILES})
  string(REGEX REPLACE "=.*" "" prefix "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
  file(SIZE "${file}" size)
  file(SHA256 "${file}" sha256)
  # e_lfanew, then "PE\0\0", Machine, NumberOfSections, TimeDateStamp.
  read_word32(pe_offset "${file}" 60)
  math(EXPR stamp_offset "${pe_offset} + 8")
  read_word32(stamp "${file}" ${stamp_offset})
  # string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set.
  set(ENV{SOURCE_DATE_EPOCH} ${stamp})
  string(TIMESTAMP utc "%Y-%m-%dT%H:%M:%SZ" UTC)
  string(APPEND header "#define ${prefix}_SIZE ${size}u\n"
                       "#define ${prefix}_SHA256 \"${sha256}\"\n"
                       "#define ${prefix}_TIME_STAMP ${stamp}u\n"
                       "#define ${prefix}_TIME_STAMP_UTC \"${utc}\"\n")
endforeach()
file(WRITE "${OUTPUT}" "${header}")
