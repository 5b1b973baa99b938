# Cross-building the Windows core and command line with Debian's mingw-w64 (POSIX threads).
# The runtime libraries are linked statically, so that each .exe runs alone.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MIRVANE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MIRVANE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MIRVANE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MIRVANE_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MIRVANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests and test discovery run the .exe files under Wine.
find_program(MIRVANE_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(MIRVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MIRVANE_WINE})
endif()
