# Tests of the window program's watch (app/watch.h), in-process under Wine
# on a display, and of the containment it relies on, in child processes.
if(WIN32)
  add_executable(app_watch_test app_watch_test.cpp)
  target_link_libraries(app_watch_test PRIVATE qprobe_watch qprobe_test)
  qprobe_add_test(NAME app_watch COMMAND app_watch_test DISPLAY)

  add_executable(containment_test containment_test.cpp e2e_console.cpp)
  target_link_libraries(containment_test PRIVATE qprobe_sequence qprobe_test)
  qprobe_add_test(NAME containment COMMAND containment_test)
endif()
