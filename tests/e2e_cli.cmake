# End-to-end tests of the real Quilm6283ProbeCli.exe with the simulated
# Quilm6283.dll under Wine, without a display; the Czech case in a Czech locale.
if(WIN32)
  add_executable(e2e_cli_test ${CMAKE_CURRENT_LIST_DIR}/e2e_cli.cpp ${CMAKE_CURRENT_LIST_DIR}/e2e_console.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/e2e_folder.cpp)
  target_link_libraries(e2e_cli_test PRIVATE
    qprobe_format qprobe_version qprobe_json qprobe_test GTest::gtest_main)
  # The program and the library the scenarios copy from bin/.
  add_dependencies(e2e_cli_test Quilm6283ProbeCli quilm6283_dll)
  # Where the runs copy the program and the library from; Wine maps Z: to /.
  target_compile_definitions(e2e_cli_test PRIVATE QPROBE_BIN_FOLDER="Z:${QPROBE_BIN_DIR}/")
  qprobe_add_test(NAME e2e_cli COMMAND e2e_cli_test --gtest_filter=-CliProgramCzech.* COST 14)
  qprobe_add_test(NAME e2e_cli_cs COMMAND e2e_cli_test --gtest_filter=CliProgramCzech.* LOCALE cs_CZ.UTF-8)
endif()

# The console program imports nothing that brings in the window system
# (shell32, user32, gdi32, ...): only kernel32 and the C run-time (and the
# library, should it be bound at load time again).
if(WIN32)
  add_test(NAME cli_imports
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DIMAGE=$<TARGET_FILE:Quilm6283ProbeCli>
                   -DALLOWED=KERNEL32.dll,msvcrt.dll,Quilm6283.dll
                   -P ${PROJECT_SOURCE_DIR}/cmake/check-image.cmake)
endif()
