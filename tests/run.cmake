# ./run against misbuilt and hostile DLLs (tests/misbuilt/, tests/hostile/),
# with the windows build as it is (./run --no-build):
# tests/run_library_test, a host script, through cmake/wine-run for a Wine
# prefix of its own. It runs ./run in the source tree, which uses
# build/windows there (and build/run/, build/window.*): skipped when this
# build is elsewhere.
if(WIN32)
  qprobe_add_test(NAME run_library
                  COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-run ${CMAKE_CURRENT_LIST_DIR}/run_library_test
                          ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}
                  ENV QPROBE_WINE_HOST_COMMAND=1)
  # Started early: it takes the longest of the windows tests.
  set_tests_properties(run_library PROPERTIES SKIP_RETURN_CODE 77 COST 1000)
endif()
