# The probe against the scripted library double, linked in place of the DLL.
add_library(library_double STATIC ${CMAKE_CURRENT_LIST_DIR}/library_double.cpp)
target_compile_definitions(library_double PUBLIC QUILM6283_STATIC)
target_include_directories(library_double PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(library_double PUBLIC quilm6283_binding)

add_executable(probe_test ${CMAKE_CURRENT_LIST_DIR}/probe_test.cpp)
target_link_libraries(probe_test PRIVATE qprobe_sequence_static library_double qprobe_test)
qprobe_add_test(NAME probe_test COMMAND probe_test)
