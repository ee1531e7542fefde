# cmake -DZIP=<zip> -DUNPACKED=<folder> -DEXPECTED=<names> -DBUDGETED=<names>
#       -DBUDGET=<bytes> -P check_contents.cmake
# Unpacks the zip into a fresh folder and checks that it holds exactly the
# EXPECTED files, that the BUDGETED ones together take at most BUDGET bytes,
# and that every line of Quilm6283.ini is blank or a comment.
foreach(variable ZIP UNPACKED EXPECTED BUDGETED BUDGET)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
if(NOT EXISTS ${ZIP})
  message(FATAL_ERROR "no package ${ZIP}: build the package target first")
endif()

file(REMOVE_RECURSE ${UNPACKED})
file(MAKE_DIRECTORY ${UNPACKED})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${UNPACKED} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()

file(GLOB_RECURSE found RELATIVE ${UNPACKED} LIST_DIRECTORIES true ${UNPACKED}/*)
list(SORT found)
set(wanted ${EXPECTED})
list(SORT wanted)
if(NOT found STREQUAL wanted)
  message(FATAL_ERROR "${ZIP} holds\n  ${found}\nexpected exactly\n  ${wanted}")
endif()

set(total 0)
foreach(name ${BUDGETED})
  file(SIZE ${UNPACKED}/${name} size)
  message(STATUS "${name}: ${size} bytes")
  math(EXPR total "${total} + ${size}")
endforeach()
file(SIZE ${ZIP} zip_size)
message(STATUS "together ${total} bytes (budget ${BUDGET}); the zip ${zip_size} bytes")
if(total GREATER BUDGET)
  message(FATAL_ERROR "${BUDGETED} take ${total} bytes, over the budget of ${BUDGET}")
endif()

file(STRINGS ${UNPACKED}/Quilm6283.ini lines)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(NOT line STREQUAL "" AND NOT line MATCHES "^[;#]")
    message(FATAL_ERROR "Quilm6283.ini sets a key: ${line}")
  endif()
endforeach()
