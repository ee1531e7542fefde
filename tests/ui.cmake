# Tests of the form layer (ui/), in-process under Wine.
if(WIN32)
  add_executable(ui_pure_test ui_pure_test.cpp)
  target_link_libraries(ui_pure_test PRIVATE qprobe_ui qprobe_test GTest::gtest_main)
  qprobe_add_test(NAME ui_pure COMMAND ui_pure_test)
  qprobe_add_test(NAME ui_pure_cs COMMAND ui_pure_test LOCALE cs_CZ.UTF-8)

  add_executable(ui_window_test ui_window_test.cpp)
  target_link_libraries(ui_window_test PRIVATE qprobe_ui qprobe_test GTest::gmock GTest::gtest_main)
  qprobe_add_test(NAME ui_window COMMAND ui_window_test DISPLAY)
  qprobe_add_test(NAME ui_window_cs COMMAND ui_window_test --gtest_filter=*FormCaption* DISPLAY LOCALE cs_CZ.UTF-8)

  add_executable(ui_scaling_test ui_scaling_test.cpp)
  target_link_libraries(ui_scaling_test PRIVATE qprobe_ui qprobe_test GTest::gtest_main)
  foreach(dpi 96 120 144)
    qprobe_add_test(NAME ui_scaling_${dpi} COMMAND ui_scaling_test DISPLAY DPI ${dpi})
  endforeach()
endif()
