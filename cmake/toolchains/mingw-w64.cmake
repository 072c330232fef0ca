# Shared part of the MinGW-w64 toolchain files: Debian's cross compilers of the
# POSIX thread model (std::thread and std::mutex need it with GCC 12), which
# the mingw-w64-i686.cmake and mingw-w64-x86_64.cmake files name by their
# target triplet in KXBERT_MINGW_TRIPLET before including this file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1)  # Windows 7 and later

find_program(CMAKE_C_COMPILER NAMES ${KXBERT_MINGW_TRIPLET}-gcc-posix ${KXBERT_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KXBERT_MINGW_TRIPLET}-g++-posix ${KXBERT_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KXBERT_MINGW_TRIPLET}-windres REQUIRED)
find_program(KXBERT_DLLTOOL NAMES ${KXBERT_MINGW_TRIPLET}-dlltool REQUIRED)
find_program(KXBERT_OBJDUMP NAMES ${KXBERT_MINGW_TRIPLET}-objdump REQUIRED)

# Headers and libraries come from the MinGW-w64 tree only, never from the
# build machine's /usr/include or /usr/lib; programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KXBERT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Compiled through ccache where the machine has it, unless the caller chose.
find_program(KXBERT_CCACHE ccache)
if(KXBERT_CCACHE AND NOT DEFINED CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${KXBERT_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KXBERT_CCACHE})
endif()
