# HUEWAVE.COM in DOSBox, checked against the exporter's picture files.
if(NOT TARGET huewave_com)
  return()
endif()

find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME dos_huewave_com_in_dosbox
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/dosbox_test.py
          ${CMAKE_BINARY_DIR}/HUEWAVE.COM $<TARGET_FILE:huewave-export>)
set_tests_properties(dos_huewave_com_in_dosbox PROPERTIES LABELS e2e SKIP_RETURN_CODE 77 TIMEOUT 600)
