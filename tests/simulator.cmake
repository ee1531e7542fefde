# The simulated module: its static build called as a program calls the DLL
# (natively with sanitizers, and 32-bit under Wine), and on Windows the real
# Quilm6283.dll through its import library.
add_executable(simulator_test ${CMAKE_CURRENT_LIST_DIR}/simulator_test.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/simulator_encoding_test.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/simulator_runs_test.cpp)
target_link_libraries(simulator_test PRIVATE quilm6283_sim qprobe_test GTest::gmock GTest::gtest_main)
qprobe_add_test(NAME simulator COMMAND simulator_test)

if(WIN32)
  add_executable(simulator_dll_test ${CMAKE_SOURCE_DIR}/simulator/tests/simulator_dll_test.cpp)
  target_link_libraries(simulator_dll_test PRIVATE quilm6283_import qprobe_test)
  add_dependencies(simulator_dll_test quilm6283_dll)
  # Quilm6283.dll is found on the PATH, in bin/ (Wine maps Z: to /).
  qprobe_add_test(NAME simulator_dll COMMAND simulator_dll_test ENV "WINEPATH=Z:${QPROBE_BIN_DIR}")
endif()

# The settings lines the simulated module ignores, with their numbers and
# why; natively also over the package's example file.
add_executable(simulator_ignored_lines_test ${CMAKE_CURRENT_LIST_DIR}/simulator_ignored_lines_test.cpp)
target_link_libraries(simulator_ignored_lines_test PRIVATE quilm6283_sim qprobe_test GTest::gtest_main)
if(NOT WIN32)
  target_compile_definitions(simulator_ignored_lines_test PRIVATE QPROBE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
qprobe_add_test(NAME simulator_ignored_lines COMMAND simulator_ignored_lines_test)
