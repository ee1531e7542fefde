# The platform layer (win/), in-process under Wine, in code page 1252
# (LANG=C.UTF-8) and in code page 1250 (cs_CZ.UTF-8).
if(WIN32)
  # A DLL with nothing in it, loaded from folders of the tests' choosing.
  add_library(win_test_module SHARED ${CMAKE_CURRENT_LIST_DIR}/win_test_module.c)
  set_target_properties(win_test_module PROPERTIES PREFIX "")

  add_executable(win_test
    ${CMAKE_CURRENT_LIST_DIR}/win_code_page_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win_decimal_separator_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win_fault_codes_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win_module_file_name_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/win_system_error_text_test.cpp)
  target_link_libraries(win_test PRIVATE qprobe_win qprobe_test GTest::gtest_main)
  add_dependencies(win_test win_test_module)
  qprobe_add_test(NAME win COMMAND win_test)
  qprobe_add_test(NAME win_cs COMMAND win_test LOCALE cs_CZ.UTF-8)

  # The terminate handler, linked as the programs link it.
  add_executable(win_terminate_handler_test ${CMAKE_CURRENT_LIST_DIR}/win_terminate_handler_test.cpp)
  target_link_libraries(win_terminate_handler_test PRIVATE qprobe_terminate_handler qprobe_test GTest::gtest_main)
  qprobe_add_test(NAME win_terminate_handler COMMAND win_terminate_handler_test)
endif()
