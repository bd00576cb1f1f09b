#!/bin/sh
# cross_build.sh SOURCE BUILD
# Cross-builds both programs for Windows, so that a POSIX test run notices a
# host service that the Windows host layer lacks. Skipped (77) where the
# MinGW-w64 compiler is not installed.
command -v x86_64-w64-mingw32-g++-posix >/dev/null || exit 77
cmake -S "$1" -B "$2" --toolchain "$1/cmake/mingw-w64-x86_64.cmake" -DQUENDAR_WERROR=ON >"$2.log" 2>&1 &&
  cmake --build "$2" -j4 --target korvel cmdscan >>"$2.log" 2>&1 && exit 0
cat "$2.log"
exit 1
