# Cross-building the Windows programs on Linux with MinGW-w64 (posix threads):
#   cmake -S . -B build-win --toolchain cmake/mingw-w64-x86_64.cmake
#   cmake --build build-win -j
# Each program is one static .exe that needs only the system's DLLs; the unit
# tests run under Wine through ctest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUENDAR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUENDAR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUENDAR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUENDAR_MINGW_PREFIX}-windres)
set(CMAKE_AR ${QUENDAR_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUENDAR_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${QUENDAR_MINGW_PREFIX}-strip CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${QUENDAR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libstdc++, libgcc or winpthread DLL beside the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Wine runs the tests, with its prefix inside the build folder.
find_program(QUENDAR_WINE NAMES wine wine64)
if(QUENDAR_WINE)
  set(QUENDAR_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${QUENDAR_WINE_PREFIX} WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml= ${QUENDAR_WINE})
endif()
