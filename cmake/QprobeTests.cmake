# qprobe_add_test(NAME <name> COMMAND <target> [args...]
#                 [DISPLAY] [DPI <n>] [LOCALE <lang>] [ENV <VAR=value>...]
#                 [COST <seconds>] [SHARDS <n>])
#
# Natively a plain test. In the Windows build the program runs under Wine in a
# private prefix (build/<preset>/wine/tests/<name>, removed when the test
# passes), a copy of the template prefix QPROBE_WINE_TEMPLATE (cmake/wine-prefix);
# DISPLAY gives it its own virtual display, DPI sets the prefix's pixels per
# inch, LOCALE sets LANG and LC_ALL for Wine.
#
# COST is about how many seconds the test takes: ctest starts the costliest
# first (a fresh build tree has no timings of its own yet). SHARDS splits a
# GoogleTest program's run into that many tests, <name>_1of<n> ...
# <name>_<n>of<n>, each running its share of the test cases
# (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX), side by side; COST is then each
# one's.
if(WIN32)
  # One template for the presets' build trees under build/ and ./run
  # (build/wine/template); a build tree elsewhere has its own.
  string(FIND "${CMAKE_BINARY_DIR}/" "${PROJECT_SOURCE_DIR}/build/" at)
  if(at EQUAL 0)
    set(template ${PROJECT_SOURCE_DIR}/build/wine/template)
  else()
    set(template ${CMAKE_BINARY_DIR}/wine/template)
  endif()
  set(QPROBE_WINE_TEMPLATE ${template} CACHE PATH
      "The Wine prefix that the tests' prefixes are copies of (made by cmake/wine-prefix)")
  # Makes the template when it is not there or not current (made for
  # another Wine), and ends at once otherwise. The template stays: ./run's
  # prefix is a copy of it too, and it takes a few megabytes, Wine's own
  # files in it being links to them.
  add_test(NAME wine_prefix_template
           COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-prefix ${QPROBE_WINE_TEMPLATE})
  set_tests_properties(wine_prefix_template PROPERTIES FIXTURES_SETUP wine_template TIMEOUT 600)
endif()

function(qprobe_add_test)
  cmake_parse_arguments(T "DISPLAY" "NAME;DPI;LOCALE;COST;SHARDS" "COMMAND;ENV" ${ARGN})
  if(T_SHARDS)
    set(options COMMAND ${T_COMMAND})
    if(T_DISPLAY)
      list(APPEND options DISPLAY)
    endif()
    foreach(option DPI LOCALE COST)
      if(T_${option})
        list(APPEND options ${option} ${T_${option}})
      endif()
    endforeach()
    math(EXPR last "${T_SHARDS} - 1")
    foreach(index RANGE ${last})
      math(EXPR number "${index} + 1")
      qprobe_add_test(NAME ${T_NAME}_${number}of${T_SHARDS} ${options}
                      ENV ${T_ENV} GTEST_TOTAL_SHARDS=${T_SHARDS} GTEST_SHARD_INDEX=${index})
    endforeach()
    return()
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  if(T_COST)
    set_tests_properties(${T_NAME} PROPERTIES COST ${T_COST})
  endif()
  set(environment ${T_ENV})
  if(WIN32)
    list(APPEND environment
         "QPROBE_WINE_TEMPLATE=${QPROBE_WINE_TEMPLATE}"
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
