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

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quendar)
