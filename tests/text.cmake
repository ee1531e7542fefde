# The text helpers (text/), natively and 32-bit under Wine.
add_executable(text_test ${CMAKE_CURRENT_LIST_DIR}/text_test.cpp)
target_link_libraries(text_test PRIVATE qprobe_text qprobe_test GTest::gtest_main)
qprobe_add_test(NAME text_test COMMAND text_test)
