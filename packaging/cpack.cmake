# `cpack` in the build folder makes the packages of what install.cmake and
# man/ install: a .deb and a .tar.gz here, a .zip for Windows.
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
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, vim")
find_program(QUENDAR_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUENDAR_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

include(CPack)
