# The library check (check/) against facts made from images the
# tests build (pe.cmake's writer); natively and 32-bit under Wine.
add_library(library_facts_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/library_facts_fixture.cpp)
target_link_libraries(library_facts_fixture PUBLIC qprobe_check pe_builder)

if(CMAKE_CROSSCOMPILING)
  # Wine maps Z: to /.
  set(def_file "Z:${PROJECT_SOURCE_DIR}/binding/Quilm6283.def")
else()
  set(def_file "${PROJECT_SOURCE_DIR}/binding/Quilm6283.def")
endif()
add_executable(library_check_test ${CMAKE_CURRENT_LIST_DIR}/library_check_test.cpp)
target_link_libraries(library_check_test PRIVATE library_facts_fixture qprobe_test GTest::gtest_main)
target_compile_definitions(library_check_test PRIVATE QPROBE_DEF_FILE="${def_file}")
qprobe_add_test(NAME library_check_test COMMAND library_check_test)

add_executable(dependency_tree_test ${CMAKE_CURRENT_LIST_DIR}/dependency_tree_test.cpp)
target_link_libraries(dependency_tree_test PRIVATE library_facts_fixture qprobe_test GTest::gtest_main)
qprobe_add_test(NAME dependency_tree_test COMMAND dependency_tree_test)

# Which library answered: SHA-256, the time stamp, the version resource (a
# writer of resources on pe.cmake's images) and the `library` object. The
# SHA-256 of the first N characters of a pattern, N from 0 to 200, is CMake's
# own, written into a header for the test.
add_library(version_resource_writer STATIC ${CMAKE_CURRENT_LIST_DIR}/version_resource_writer.cpp)
target_link_libraries(version_resource_writer PUBLIC pe_builder)
set(sha256_pattern "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")
string(REPEAT "${sha256_pattern}" 4 sha256_message)
set(sha256_rows "")
foreach(length RANGE 0 200)
  string(SUBSTRING "${sha256_message}" 0 ${length} message)
  string(SHA256 digest "${message}")
  string(APPEND sha256_rows "    {${length}, \"${digest}\"},\n")
endforeach()
set(sha256_header "// Made by tests/library_check.cmake: CMake's SHA-256 of the first `length`\n")
string(APPEND sha256_header "// characters of the pattern repeated.\n#pragma once\n#include <cstddef>\n"
                            "#define QPROBE_SHA256_PATTERN \"${sha256_pattern}\"\n"
                            "struct Sha256Pattern {\n    size_t length;\n    const char* digest;\n};\n"
                            "const Sha256Pattern kSha256Patterns[] = {\n${sha256_rows}};\n")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/library_identity/sha256_patterns.h CONTENT "${sha256_header}")
add_executable(library_identity_test ${CMAKE_CURRENT_LIST_DIR}/library_identity_test.cpp)
target_include_directories(library_identity_test PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/library_identity)
target_link_libraries(library_identity_test PRIVATE library_facts_fixture version_resource_writer qprobe_test
                                                    GTest::gtest_main)
qprobe_add_test(NAME library_identity_test COMMAND library_identity_test)

add_executable(check_report_test ${CMAKE_CURRENT_LIST_DIR}/check_report_test.cpp)
target_link_libraries(check_report_test PRIVATE library_facts_fixture version_resource_writer qprobe_cli qprobe_sequence
                                                library_double qprobe_test)
qprobe_add_test(NAME check_report_test COMMAND check_report_test)

# The check sits below the console program and beside the probe: nothing in
# check/ includes from cli/, probe/ (or the window program's folders); it
# reads files, and loading the library is the library host's.
add_test(NAME check_layering
         COMMAND ${CMAKE_COMMAND} -DFOLDER=${PROJECT_SOURCE_DIR}/check -DFORBIDDEN=cli,probe,ui,app
                 -P ${PROJECT_SOURCE_DIR}/cmake/check-layering.cmake)

# The text helpers sit beneath every other folder.
add_test(NAME text_layering
         COMMAND ${CMAKE_COMMAND} -DFOLDER=${PROJECT_SOURCE_DIR}/text
                 -DFORBIDDEN=binding,probe,pe,check,simulator,cli,win,ui,app,tools
                 -P ${PROJECT_SOURCE_DIR}/cmake/check-layering.cmake)
