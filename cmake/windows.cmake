# The Windows build (cmake/mingw-w64-x86_64.cmake). What `cpack` puts into
# the zip, whose top is the folder it is unpacked into (C:\Tools\Quendar in
# the README): both programs, the README and the other documents, the manual
# pages as HTML (as plain text where mandoc is not installed), examples\,
# vimfiles\, the DOSBox wrappers in dosbox\ and the VS Code extension. With
# QUENDAR_TESTS also the stand-in follow-up program that the end-to-end cases
# under Wine use.
install(TARGETS korvel cmdscan RUNTIME DESTINATION .)
if(TARGET korvel-lsp)
  install(TARGETS korvel-lsp RUNTIME DESTINATION .)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION .)
# vim on Windows reads %USERPROFILE%\vimfiles.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/editors/vim/ DESTINATION vimfiles)
# The DOSBox wrappers for +G and +R, in a folder of their own to put on PATH.
install(FILES ${PROJECT_SOURCE_DIR}/dosbox/VALTOR.BAT ${PROJECT_SOURCE_DIR}/dosbox/VALTORB.BAT
  ${PROJECT_SOURCE_DIR}/dosbox/MIRRA.BAT ${PROJECT_SOURCE_DIR}/dosbox/MIRRAB.BAT
  ${PROJECT_SOURCE_DIR}/dosbox/quendar-dos.bat DESTINATION dosbox)

# The win32-x64 .vsix that the target vsix packs (packaging/vsix.cmake),
# when it has been built: `cmake --build build-win --target vsix` before
# `cpack`, as packaging/release.sh does.
install(FILES ${QUENDAR_VSIX_FOR_WINDOWS} DESTINATION . OPTIONAL)
install(CODE "if(NOT EXISTS \"${QUENDAR_VSIX_FOR_WINDOWS}\")
  message(STATUS \"No ${QUENDAR_VSIX_FOR_WINDOWS}: the zip holds no VS Code extension (build the target vsix first)\")
endif()")

# The manual pages go into the zip rendered, never as troff source, which
# nothing on Windows reads: HTML with mandoc, else plain UTF-8 text with groff
# (no bold or underlining by overstriking, no escape sequences).
find_program(QUENDAR_MANDOC mandoc)
find_program(QUENDAR_GROFF groff)
set(QUENDAR_MAN_RENDERED)
set(QUENDAR_MAN_PAGES korvel cmdscan)
if(TARGET korvel-lsp)
  list(APPEND QUENDAR_MAN_PAGES korvel-lsp)
endif()
foreach(page ${QUENDAR_MAN_PAGES})
  # The manual pages carry the project's version in their footers.
  set(source ${CMAKE_BINARY_DIR}/man/${page}.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${source} @ONLY)
  if(QUENDAR_MANDOC)
    set(rendered ${CMAKE_BINARY_DIR}/man/${page}.html)
    add_custom_command(OUTPUT ${rendered}
      COMMAND ${QUENDAR_MANDOC} -T html ${source} > ${rendered}
      DEPENDS ${source} VERBATIM)
  elseif(QUENDAR_GROFF)
    set(rendered ${CMAKE_BINARY_DIR}/man/${page}.txt)
    add_custom_command(OUTPUT ${rendered}
      COMMAND ${QUENDAR_GROFF} -man -Tutf8 -P-cbou ${source} > ${rendered}
      DEPENDS ${source} VERBATIM)
  else()
    continue()
  endif()
  list(APPEND QUENDAR_MAN_RENDERED ${rendered})
endforeach()
if(QUENDAR_MAN_RENDERED)
  add_custom_target(manual_pages ALL DEPENDS ${QUENDAR_MAN_RENDERED})
  install(FILES ${QUENDAR_MAN_RENDERED} DESTINATION .)
else()
  # The programs still build; the zip (and an install) stops with the reason.
  set(QUENDAR_NO_RENDERER "The Windows zip needs mandoc or groff to render the manual pages "
    "as HTML or plain text: install one of them (Debian: apt-get install mandoc) and "
    "configure build-win again.")
  string(CONCAT QUENDAR_NO_RENDERER ${QUENDAR_NO_RENDERER})
  message(WARNING "${QUENDAR_NO_RENDERER}")
  install(CODE "message(FATAL_ERROR \"${QUENDAR_NO_RENDERER}\")")
endif()

if(QUENDAR_TESTS AND QUENDAR_WINE_PREFIX)
  add_test(NAME windows_zip
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/windows/zip_test.sh ${CMAKE_COMMAND} ${CMAKE_CPACK_COMMAND}
      ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${QUENDAR_WINE_PREFIX})
  set_tests_properties(windows_zip PROPERTIES SKIP_RETURN_CODE 77)
endif()
if(QUENDAR_TESTS)
  # Stands in for VALTOR and MIRRA in the end-to-end cases (as scripts do on
  # POSIX); never installed.
  add_executable(stand_in tests/windows/stand_in.cpp)
endif()
