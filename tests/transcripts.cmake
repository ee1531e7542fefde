# The samples of the console program's output in README.md and
# docs/console.md, run as transcripts against the build's
# Quilm6283ProbeCli.exe, the simulated Quilm6283.dll and tests/misbuilt's
# DLLs under Wine; in the windows and the windows-release builds.
add_executable(transcripts_test ${CMAKE_CURRENT_LIST_DIR}/transcripts_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/e2e_console.cpp)
target_link_libraries(transcripts_test PRIVATE GTest::gtest_main)
# Line tables only, as for every test program.
target_compile_options(transcripts_test PRIVATE ${QPROBE_TEST_DEBUG_OPTIONS})
target_link_options(transcripts_test PRIVATE ${QPROBE_TEST_LINK_OPTIONS})
# Wine maps Z: to /.
target_compile_definitions(transcripts_test PRIVATE QPROBE_SOURCE_FOLDER="Z:${PROJECT_SOURCE_DIR}/"
                                                    QPROBE_BIN_FOLDER="Z:${QPROBE_BIN_DIR}/"
                                                    QPROBE_MISBUILT_FOLDER="Z:${CMAKE_BINARY_DIR}/misbuilt/")
add_dependencies(transcripts_test Quilm6283ProbeCli quilm6283_dll misbuilt_libraries)
qprobe_add_test(NAME transcripts COMMAND transcripts_test)
