# qprobe_separate_debug_info(<target>)
#
# Wine reads an image's sections into memory whole at load, debug sections
# too: outside the release build (which is stripped) the target keeps its
# debug information in .debug/<file>.debug beside it, which gdb finds through
# the debug link.
function(qprobe_separate_debug_info target)
  if(QPROBE_RELEASE)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory .debug
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}>
            .debug/$<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug
            --add-gnu-debuglink=.debug/$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()
