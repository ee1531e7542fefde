# End-to-end tests of the real Quilm6283Probe.exe with the simulated
# Quilm6283.dll, read back through the UI-automation reader (tools/uireader).
# Each test copies both into folders of its own, so they run in parallel.
if(WIN32)
  add_library(e2e_support STATIC ${CMAKE_CURRENT_LIST_DIR}/e2e_support.cpp ${CMAKE_CURRENT_LIST_DIR}/e2e_folder.cpp)
  target_link_libraries(e2e_support PUBLIC uireader_lib qprobe_test GTest::gmock GTest::gtest_main)
  # Where the scenarios copy the program and the library from; Wine maps Z: to /.
  target_compile_definitions(e2e_support PRIVATE QPROBE_BIN_FOLDER="Z:${QPROBE_BIN_DIR}/")

  foreach(name window failures fault czech dpi minimize)
    add_executable(e2e_${name}_test ${CMAKE_CURRENT_LIST_DIR}/e2e_${name}.cpp)
    target_link_libraries(e2e_${name}_test PRIVATE e2e_support)
    # The program and the library the scenarios copy.
    add_dependencies(e2e_${name}_test Quilm6283Probe quilm6283_dll)
  endforeach()

  qprobe_add_test(NAME e2e_window COMMAND e2e_window_test DISPLAY)
  qprobe_add_test(NAME e2e_failures COMMAND e2e_failures_test DISPLAY)
  qprobe_add_test(NAME e2e_fault COMMAND e2e_fault_test DISPLAY)
  qprobe_add_test(NAME e2e_czech COMMAND e2e_czech_test DISPLAY LOCALE cs_CZ.UTF-8)
  qprobe_add_test(NAME e2e_dpi120 COMMAND e2e_dpi_test DISPLAY DPI 120)
  qprobe_add_test(NAME e2e_minimize COMMAND e2e_minimize_test DISPLAY)
endif()
