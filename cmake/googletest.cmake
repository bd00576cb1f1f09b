# GoogleTest compiled with the project from the sources that the system's
# googletest package ships: for the Windows build, and for a build with
# another C++ library than the system's GoogleTest was made with (clang with
# libc++, QUENDAR_GTEST_FROM_SOURCE).
set(QUENDAR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${QUENDAR_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${QUENDAR_GTEST_SOURCE} (package googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QUENDAR_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Their code, not ours: warnings there stop nothing.
foreach(library gtest gtest_main)
  target_compile_options(${library} PRIVATE -w)
endforeach()
