# Test programs of the library put both src/ and sim/ on their include path,
# src/ first. A header path that exists in both would give a test, or one of
# the emulator's own headers reached from it, the library's file where the
# emulator's was meant; so the emulator's headers keep paths of their own.
#   cmake -DLIBRARY_DIR=src -DEMULATOR_DIR=sim -P headers_apart_from_library.cmake
cmake_minimum_required(VERSION 3.20)
get_filename_component(LIBRARY_DIR "${LIBRARY_DIR}" ABSOLUTE)
get_filename_component(EMULATOR_DIR "${EMULATOR_DIR}" ABSOLUTE)
file(GLOB_RECURSE library_headers RELATIVE ${LIBRARY_DIR} ${LIBRARY_DIR}/*.h)
file(GLOB_RECURSE emulator_headers RELATIVE ${EMULATOR_DIR} ${EMULATOR_DIR}/*.h)
set(shared "")
foreach(header IN LISTS emulator_headers)
  if(header IN_LIST library_headers)
    list(APPEND shared ${header})
  endif()
endforeach()
if(shared)
  list(JOIN shared ", " shown)
  message(FATAL_ERROR "header paths in both the library and the emulator: ${shown}")
endif()
message(STATUS "no header path in both the library and the emulator")
