# Cross-compiling for 64-bit Windows with mingw-w64 (Debian:
# g++-mingw-w64-x86-64). The compiler may be given as HUEWAVE_MINGW_CXX.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
if(NOT HUEWAVE_MINGW_CXX)
  set(HUEWAVE_MINGW_CXX x86_64-w64-mingw32-g++)
endif()
set(CMAKE_CXX_COMPILER ${HUEWAVE_MINGW_CXX})
# The resource compiler of the same toolchain, beside it.
string(REGEX REPLACE "g\\+\\+(-[^/]*)?$" "windres" CMAKE_RC_COMPILER "${HUEWAVE_MINGW_CXX}")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
