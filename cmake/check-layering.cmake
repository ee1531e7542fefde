# cmake -DFOLDER=<source folder> -DFORBIDDEN=<folder>,... -P check-layering.cmake
#
# Fails when a source or header of FOLDER includes a project header from one
# of the FORBIDDEN folders (a folder above it in the layering), or when FOLDER
# holds no sources.
cmake_minimum_required(VERSION 3.20)
file(GLOB sources ${FOLDER}/*.h ${FOLDER}/*.cpp)
if(NOT sources)
  message(FATAL_ERROR "${FOLDER}: no sources")
endif()
string(REPLACE "," ";" forbidden "${FORBIDDEN}")
set(found)
foreach(source ${sources})
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    foreach(folder ${forbidden})
      if(line MATCHES "\"${folder}/")
        get_filename_component(name ${source} NAME)
        list(APPEND found "${name}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "${FOLDER} includes from ${FORBIDDEN}:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${FOLDER}: ${count} files, none includes from ${FORBIDDEN}")
