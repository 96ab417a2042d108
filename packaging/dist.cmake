# Writes the source tarball, huewave-<version>.tar.gz: the files git tracks
# in the commit checked out (HEAD), under one folder huewave-<version>/, no
# build output. Run as
#   cmake -DOUT_DIR=build -P packaging/dist.cmake
# (`make dist`). The version is project()'s in CMakeLists.txt.
cmake_minimum_required(VERSION 3.20)

get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT DEFINED OUT_DIR)
  message(FATAL_ERROR "give the folder for the tarball: -DOUT_DIR=...")
endif()
get_filename_component(out_dir "${OUT_DIR}" ABSOLUTE)

file(STRINGS "${source}/CMakeLists.txt" project_line REGEX "^project\\(huewave VERSION [0-9.]+")
string(REGEX MATCH "VERSION ([0-9.]+)" _ "${project_line}")
set(version "${CMAKE_MATCH_1}")
if(version STREQUAL "")
  message(FATAL_ERROR "no version in project() of ${source}/CMakeLists.txt")
endif()

find_program(GIT_EXECUTABLE git)
if(NOT GIT_EXECUTABLE)
  message(FATAL_ERROR "the tarball is made by git (install git)")
endif()
execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${source}" rev-parse --verify -q HEAD
  OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${source} is no git checkout with a commit: the tarball holds what git tracks")
endif()
execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${source}" status --porcelain --untracked-files=no
  OUTPUT_VARIABLE changed)
if(NOT changed STREQUAL "")
  message(WARNING "changes not committed are not in the tarball:\n${changed}")
endif()

file(MAKE_DIRECTORY "${out_dir}")
set(tarball "${out_dir}/huewave-${version}.tar.gz")
execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${source}" archive --format=tar.gz
                        --prefix=huewave-${version}/ -o "${tarball}" HEAD
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${tarball}")
  message(FATAL_ERROR "git archive failed")
endif()
message(STATUS "wrote ${tarball}")
