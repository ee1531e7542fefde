# The console program's logic against the scripted library double, natively
# and 32-bit under Wine.
add_executable(cli_test ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cli_session_test.cpp)
target_link_libraries(cli_test PRIVATE
  qprobe_cli qprobe_sequence qprobe_fields qprobe_version library_double qprobe_json qprobe_test)
qprobe_add_test(NAME cli_test COMMAND cli_test COST 9)

# The watchdog of --timeout, on its own.
add_executable(watchdog_test ${CMAKE_CURRENT_LIST_DIR}/watchdog_test.cpp)
target_link_libraries(watchdog_test PRIVATE qprobe_cli qprobe_test GTest::gtest_main)
qprobe_add_test(NAME watchdog_test COMMAND watchdog_test)

if(NOT WIN32)
  # The documents against the code's tables of exit codes, options and
  # settings keys.
  add_executable(docs_test ${CMAKE_CURRENT_LIST_DIR}/docs_test.cpp)
  target_link_libraries(docs_test PRIVATE qprobe_cli qprobe_sequence library_double quilm6283_sim qprobe_test GTest::gtest_main)
  target_compile_definitions(docs_test PRIVATE QPROBE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  qprobe_add_test(NAME docs_test COMMAND docs_test)
endif()

# What the console program and its library host exchange, and the words for
# how the host ended.
add_executable(host_protocol_test ${CMAKE_CURRENT_LIST_DIR}/host_protocol_test.cpp)
target_link_libraries(host_protocol_test PRIVATE qprobe_cli qprobe_test GTest::gtest_main)
qprobe_add_test(NAME host_protocol_test COMMAND host_protocol_test)

# --repeat's summary and --trace on their own, and through the program
# against the library double.
add_executable(summary_test ${CMAKE_CURRENT_LIST_DIR}/summary_test.cpp)
target_link_libraries(summary_test PRIVATE
  qprobe_cli qprobe_sequence qprobe_fields qprobe_version library_double qprobe_json qprobe_test)
qprobe_add_test(NAME summary_test COMMAND summary_test)

add_executable(trace_test ${CMAKE_CURRENT_LIST_DIR}/trace_test.cpp)
target_link_libraries(trace_test PRIVATE
  qprobe_cli qprobe_sequence qprobe_fields qprobe_version library_double qprobe_json qprobe_test)
qprobe_add_test(NAME trace_test COMMAND trace_test)
