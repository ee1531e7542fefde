# The PE reader on images a small writer in the tests builds; natively and
# 32-bit under Wine.
add_library(pe_builder STATIC ${CMAKE_CURRENT_LIST_DIR}/pe_builder.cpp)

add_executable(pe_test ${CMAKE_CURRENT_LIST_DIR}/pe_test.cpp)
target_link_libraries(pe_test PRIVATE qprobe_pe pe_builder qprobe_test GTest::gtest_main)
qprobe_add_test(NAME pe_test COMMAND pe_test)
