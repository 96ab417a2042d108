# HUEWAVE.COM in DOSBox, checked against the host build's picture.
if(NOT TARGET huewave_com)
  return()
endif()

# Stands in for the exporter until it can write a picture file for a seed.
add_executable(reference_picture e2e/reference_picture.cpp)
target_link_libraries(reference_picture PRIVATE recording_backend)

find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME dos_huewave_com_in_dosbox
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/e2e/dosbox_test.py
          ${CMAKE_BINARY_DIR}/HUEWAVE.COM $<TARGET_FILE:reference_picture>)
set_tests_properties(dos_huewave_com_in_dosbox PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
