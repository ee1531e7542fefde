# The console program's logic against the scripted library double, natively
# and 32-bit under Wine.
add_executable(cli_test ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp)
target_link_libraries(cli_test PRIVATE
  qprobe_cli qprobe_sequence qprobe_fields library_double qprobe_json qprobe_test)
target_compile_definitions(cli_test PRIVATE QPROBE_VERSION="${PROJECT_VERSION}")
qprobe_add_test(NAME cli_test COMMAND cli_test)
