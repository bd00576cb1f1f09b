# What an installation holds: the two programs (their manual pages come from
# man/), the bash completions, the editor files and the documents. Paths are
# relative to the prefix, so that the .deb puts them under /usr and the
# archive in its folder.
install(TARGETS korvel cmdscan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET korvel-lsp)
  install(TARGETS korvel-lsp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# bash-completion loads a command's completion from a file named after it.
foreach(command korvel cmdscan)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/quendar.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${command})
endforeach()

# Debian's vim has share/vim/vimfiles on its runtime path.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/editors/vim/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles)

# The VS Code extension unpacked: copy the folder into ~/.vscode/extensions/,
# or install a .vsix that the target `vsix` makes (packaging/vsix.cmake).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/editors/vscode/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/quendar/vscode
  PATTERN ".vscodeignore" EXCLUDE
  PATTERN "*.vsix" EXCLUDE
  PATTERN "node_modules" EXCLUDE)
# The DOSBox wrappers for +G and +R: put the folder on PATH.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/dosbox/VALTOR ${PROJECT_SOURCE_DIR}/dosbox/VALTORB
  ${PROJECT_SOURCE_DIR}/dosbox/MIRRA ${PROJECT_SOURCE_DIR}/dosbox/MIRRAB
  ${PROJECT_SOURCE_DIR}/dosbox/quendar-dos DESTINATION ${CMAKE_INSTALL_DATADIR}/quendar/dosbox)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quendar)
# Beside the README, so that its example commands (cp examples/*.QND ...)
# work from the installed folder as they do from the source tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quendar)
