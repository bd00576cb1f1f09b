# Which programs the end-to-end cases run. By default the ones built here;
# with QUENDAR_E2E_WINDOWS set to a Windows build folder (made with
# cmake/mingw-w64-x86_64.cmake), its korvel.exe and cmdscan.exe under Wine,
# through small wrappers made here. The Wine prefix lives in that folder.
set(QUENDAR_E2E_WINDOWS "" CACHE PATH
  "Windows build folder whose programs the end-to-end cases run under Wine")
set(QUENDAR_E2E_SHARDS 8 CACHE STRING
  "Parts the end-to-end cases are split into under Wine, run in parallel by ctest -j")

set(QUENDAR_E2E_KORVEL "$<TARGET_FILE:korvel>")
set(QUENDAR_E2E_CMDSCAN "$<TARGET_FILE:cmdscan>")

# Tests that run Windows programs need Wine's server: started once for the
# run, stopped at its end (the fixture wine_server).
function(quendar_wine_server_fixture prefix)
  set(script ${CMAKE_SOURCE_DIR}/tests/windows/wine-server.sh)
  add_test(NAME wine_server_start COMMAND sh ${script} start ${prefix})
  add_test(NAME wine_server_stop COMMAND sh ${script} stop ${prefix})
  set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine_server)
  set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server)
endfunction()

if(QUENDAR_E2E_WINDOWS)
  get_filename_component(QUENDAR_E2E_WINDOWS "${QUENDAR_E2E_WINDOWS}" ABSOLUTE
    BASE_DIR ${CMAKE_BINARY_DIR})
  find_program(QUENDAR_WINE_PROGRAM NAMES wine wine64 REQUIRED)
  set(QUENDAR_WINE_PREFIX "${QUENDAR_E2E_WINDOWS}/wine-prefix")
  foreach(program korvel cmdscan korvel-lsp)
    set(QUENDAR_WINE_EXE "${QUENDAR_E2E_WINDOWS}/${program}.exe")
    configure_file(${CMAKE_SOURCE_DIR}/tests/windows/wine-run.sh.in
      ${CMAKE_BINARY_DIR}/wine/${program} @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE
      OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  quendar_wine_server_fixture(${QUENDAR_WINE_PREFIX})
  set(QUENDAR_E2E_KORVEL "${CMAKE_BINARY_DIR}/wine/korvel")
  set(QUENDAR_E2E_CMDSCAN "${CMAKE_BINARY_DIR}/wine/cmdscan")
endif()

# Adds the test of an end-to-end binary: one test, or under Wine as many
# shards of it as QUENDAR_E2E_SHARDS says, each told which cases are Windows'.
function(quendar_add_e2e_test target)
  if(NOT QUENDAR_E2E_WINDOWS)
    add_test(NAME ${target} COMMAND ${target})
    return()
  endif()
  target_compile_definitions(${target} PRIVATE E2E_WINDOWS=1
    STAND_IN_PROGRAM="${QUENDAR_E2E_WINDOWS}/stand_in.exe")
  math(EXPR last "${QUENDAR_E2E_SHARDS} - 1")
  foreach(shard RANGE ${last})
    add_test(NAME ${target}_wine_${shard} COMMAND ${target})
    set_tests_properties(${target}_wine_${shard} PROPERTIES FIXTURES_REQUIRED wine_server
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${QUENDAR_E2E_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

# The Windows build's own tests (the unit tests) run under Wine too.
function(quendar_tests_need_wine_server)
  get_directory_property(tests TESTS)
  list(REMOVE_ITEM tests wine_server_start wine_server_stop)
  if(tests)
    set_tests_properties(${tests} PROPERTIES FIXTURES_REQUIRED wine_server)
  endif()
endfunction()
if(CMAKE_CROSSCOMPILING AND QUENDAR_WINE_PREFIX)
  quendar_wine_server_fixture(${QUENDAR_WINE_PREFIX})
  cmake_language(DEFER CALL quendar_tests_need_wine_server)
endif()

# A POSIX test run also cross-builds the Windows programs (when MinGW-w64 is
# there): a service added to host/host.h needs its Windows side as well.
if(NOT WIN32 AND NOT QUENDAR_E2E_WINDOWS)
  add_test(NAME windows_cross_build
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/windows/cross_build.sh ${CMAKE_SOURCE_DIR}
      ${CMAKE_BINARY_DIR}/windows-check)
  set_tests_properties(windows_cross_build PROPERTIES SKIP_RETURN_CODE 77)
endif()
