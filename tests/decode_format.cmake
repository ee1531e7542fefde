# Decoders and number formats, natively and under Wine.
foreach(name decode format)
  add_executable(${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
  target_link_libraries(${name}_test PRIVATE qprobe_format qprobe_test)
  qprobe_add_test(NAME ${name}_test COMMAND ${name}_test)
endforeach()
