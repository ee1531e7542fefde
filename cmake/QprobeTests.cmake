# qprobe_add_test(NAME <name> COMMAND <target> [args...]
#                 [DISPLAY] [DPI <n>] [LOCALE <lang>] [ENV <VAR=value>...])
#
# Natively a plain test. In the Windows build the program runs under Wine in a
# private prefix (build/<preset>/wine/tests/<name>, removed when the test
# passes) copied from a template prefix that a fixture makes once per ctest
# run and removes at its end;
# DISPLAY gives it its own virtual display, DPI sets the prefix's pixels per
# inch, LOCALE sets LANG and LC_ALL for Wine.

if(WIN32)
  add_test(NAME wine_prefix_template
           COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-prefix ${CMAKE_BINARY_DIR}/wine/template)
  set_tests_properties(wine_prefix_template PROPERTIES FIXTURES_SETUP wine_template TIMEOUT 600)
  # The tests' prefixes are hard-linked copies: a kept one (of a failed test)
  # stays whole when the template goes.
  add_test(NAME wine_prefix_template_remove
           COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/wine/template)
  set_tests_properties(wine_prefix_template_remove PROPERTIES FIXTURES_CLEANUP wine_template)
endif()

function(qprobe_add_test)
  cmake_parse_arguments(T "DISPLAY" "NAME;DPI;LOCALE" "COMMAND;ENV" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  set(environment ${T_ENV})
  if(WIN32)
    list(APPEND environment
         "QPROBE_WINE_TEMPLATE=${CMAKE_BINARY_DIR}/wine/template"
         "QPROBE_WINE_PREFIX=${CMAKE_BINARY_DIR}/wine/tests/${T_NAME}")
    if(T_DISPLAY)
      list(APPEND environment "QPROBE_DISPLAY=1")
    endif()
    if(T_DPI)
      list(APPEND environment "QPROBE_DPI=${T_DPI}")
    endif()
    if(T_LOCALE)
      list(APPEND environment "LANG=${T_LOCALE}" "LC_ALL=${T_LOCALE}")
    else()
      list(APPEND environment "LANG=C.UTF-8" "LC_ALL=C.UTF-8")
    endif()
    set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED wine_template TIMEOUT 300)
  endif()
  if(environment)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()
