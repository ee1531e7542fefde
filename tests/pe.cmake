# The PE reader on images a small writer in the tests builds; natively and
# 32-bit under Wine.
add_library(pe_builder STATIC ${CMAKE_CURRENT_LIST_DIR}/pe_builder.cpp)

add_executable(pe_test ${CMAKE_CURRENT_LIST_DIR}/pe_test.cpp)
target_link_libraries(pe_test PRIVATE qprobe_pe pe_builder qprobe_test GTest::gtest_main)
qprobe_add_test(NAME pe_test COMMAND pe_test)

# The reader sits beneath the probe and the check, on text/ alone; the probe
# takes of it only the layout, for its walk of a loaded image's imports.
add_test(NAME pe_layering
         COMMAND ${CMAKE_COMMAND} -DFOLDER=${PROJECT_SOURCE_DIR}/pe
                 -DFORBIDDEN=binding,probe,check,simulator,cli,win,ui,app,tools
                 -P ${PROJECT_SOURCE_DIR}/cmake/check-layering.cmake)
add_test(NAME probe_layering
         COMMAND ${CMAKE_COMMAND} -DFOLDER=${PROJECT_SOURCE_DIR}/probe
                 -DFORBIDDEN=pe,check,simulator,cli,ui,app,tools -DEXCEPT=pe/pe_layout.h
                 -P ${PROJECT_SOURCE_DIR}/cmake/check-layering.cmake)
