# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, for std::thread), and runs what the build and ctest start (test
# programs, GoogleTest's discovery) under Wine. scripts/windows uses it:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEMBREL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEMBREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEMBREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEMBREL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEMBREL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian has no 32-bit Wine here; the 64-bit loader is not on the PATH.
find_program(ZEMBREL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZEMBREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZEMBREL_WINE})
endif()
