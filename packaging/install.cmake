# What an installation holds: the two programs (their manual pages come from
# man/), the bash completions, the editor files and the documents. Paths are
# relative to the prefix, so that the .deb puts them under /usr and the
# archive in its folder.
install(TARGETS korvel cmdscan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# bash-completion loads a command's completion from a file named after it.
foreach(command korvel cmdscan)
  install(FILES ${PROJECT_SOURCE_DIR}/completion/quendar.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${command})
endforeach()

# Debian's vim has share/vim/vimfiles on its runtime path.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/editors/vim/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles)

# The VS Code extension unpacked: copy the folder into ~/.vscode/extensions/,
# or install the .vsix that the target `vsix` makes (with @vscode/vsce).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/editors/vscode/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/quendar/vscode
  PATTERN ".vscodeignore" EXCLUDE
  PATTERN "*.vsix" EXCLUDE
  PATTERN "node_modules" EXCLUDE)
find_program(QUENDAR_VSCE vsce)
if(QUENDAR_VSCE)
  # Packed from a copy in the build folder: nothing is written into the sources.
  add_custom_target(vsix
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/editors/vscode
      ${PROJECT_BINARY_DIR}/vscode-extension
    COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_BINARY_DIR}/vscode-extension
      ${QUENDAR_VSCE} package --allow-missing-repository
      --out ${PROJECT_BINARY_DIR}/quendar-${PROJECT_VERSION}.vsix
    COMMENT "Packing the VS Code extension into quendar-${PROJECT_VERSION}.vsix")
endif()

# The DOSBox wrappers for +G and +R: put the folder on PATH.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/dosbox/VALTOR ${PROJECT_SOURCE_DIR}/dosbox/VALTORB
  ${PROJECT_SOURCE_DIR}/dosbox/MIRRA ${PROJECT_SOURCE_DIR}/dosbox/MIRRAB
  ${PROJECT_SOURCE_DIR}/dosbox/quendar-dos DESTINATION ${CMAKE_INSTALL_DATADIR}/quendar/dosbox)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quendar)
