# `cpack` in the build folder makes the archives of what install.cmake and
# man/ install: a .tar.gz here, a .zip for Windows (the .deb is built from
# debian/ by dpkg-buildpackage; packaging/release.sh makes them all).
set(CPACK_PACKAGE_NAME quendar)
set(CPACK_PACKAGE_VENDOR "The Quendar developers")
set(CPACK_PACKAGE_CONTACT "The Quendar developers <quendar@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "KORVEL, the Quendar Number Manager, and CMDSCAN, for Quendar game sources")
set(CPACK_PACKAGE_DESCRIPTION
  "KORVEL turns a Quendar game source with symbolic labels into the numbered\n\
files that the game compiler reads; CMDSCAN numbers the COMMAND lines of a\n\
command file. With manual pages, bash completion and vim and VS Code files.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/" "node_modules" "\\\\.vsix$")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # Unpacked into C:\Tools\Quendar, the programs are in that folder.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/reproducible.cmake)

include(CPack)
