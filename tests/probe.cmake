# The probe against the scripted library double, linked in place of the DLL.
add_library(library_double STATIC ${CMAKE_CURRENT_LIST_DIR}/library_double.cpp)
target_link_libraries(library_double PUBLIC quilm6283_binding qprobe_fault_guard)

add_executable(probe_test ${CMAKE_CURRENT_LIST_DIR}/probe_test.cpp)
target_link_libraries(probe_test PRIVATE qprobe_sequence library_double qprobe_test)
qprobe_add_test(NAME probe_test COMMAND probe_test)

# The library gate against a misbehaving double: floating-point state and
# exceptions raised inside the calls.
add_executable(gate_test ${CMAKE_CURRENT_LIST_DIR}/gate_test.cpp)
target_link_libraries(gate_test PRIVATE qprobe_sequence library_double qprobe_test GTest::gtest_main)
qprobe_add_test(NAME gate_test COMMAND gate_test)

# The gate's stack check: the stack difference's meaning everywhere, the
# measuring call against misdeclared callees on Windows.
add_executable(stack_check_test ${CMAKE_CURRENT_LIST_DIR}/stack_check_test.cpp)
target_link_libraries(stack_check_test PRIVATE qprobe_sequence library_double qprobe_test)
qprobe_add_test(NAME stack_check_test COMMAND stack_check_test)
if(WIN32)
  qprobe_add_test(NAME stack_check_test_beyond_64_slots COMMAND stack_check_test --beyond-64-slots)
  # Under Wine 8 a process that has ever run a second thread (this one does)
  # ends with exit code 0 when it crashes; a misbehaving routine must fail
  # the test all the same.
  set_tests_properties(stack_check_test stack_check_test_beyond_64_slots PROPERTIES
                       FAIL_REGULAR_EXPRESSION "wine: Unhandled")
endif()

if(WIN32)
  # The fault guard in-process: structured exceptions of every kind.
  add_executable(fault_guard_test ${CMAKE_CURRENT_LIST_DIR}/fault_guard_test.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/fault_guard_float_test.cpp)
  target_link_libraries(fault_guard_test PRIVATE qprobe_fault_guard qprobe_test GTest::gtest_main)
  qprobe_add_test(NAME fault_guard COMMAND fault_guard_test)
endif()

# The guarded records, and the probe's records guarded.
add_executable(guarded_records_test ${CMAKE_CURRENT_LIST_DIR}/guarded_records_test.cpp)
target_link_libraries(guarded_records_test PRIVATE qprobe_sequence library_double qprobe_test GTest::gtest_main)
qprobe_add_test(NAME guarded_records_test COMMAND guarded_records_test)

if(NOT WIN32)
  # The operation table against the export list (the header is held to it
  # when it compiles).
  add_executable(binding_test ${CMAKE_CURRENT_LIST_DIR}/binding_test.cpp)
  target_link_libraries(binding_test PRIVATE quilm6283_binding qprobe_test GTest::gtest_main)
  target_compile_definitions(binding_test PRIVATE QPROBE_BINDING_DEF="${PROJECT_SOURCE_DIR}/binding/Quilm6283.def")
  qprobe_add_test(NAME binding_test COMMAND binding_test)
endif()
