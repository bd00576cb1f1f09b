# The target `vsix` (cmake --build build --target vsix): the VS Code
# extension as .vsix files in the build folder, by packaging/pack_vsix.cmake.
# It always exists; without @vscode/vsce it stops with the command that
# installs it. Where korvel-lsp is built, a Linux build adds the linux-x64
# .vsix with it inside, and the win32-x64 one with the korvel-lsp.exe of the
# Windows cross build in QUENDAR_WINDOWS_BUILD when that has been built; the
# cross build itself packs the win32-x64 one with its own.
set(QUENDAR_WINDOWS_BUILD ${PROJECT_SOURCE_DIR}/build-win CACHE PATH
  "The Windows cross build whose korvel-lsp.exe the win32-x64 .vsix of the target vsix holds")
# For the packages: whether the target can pack at all (it looks again on
# each run), and the .vsix that a Windows build's zip holds.
find_program(QUENDAR_VSCE vsce)
if(WIN32)
  set(QUENDAR_VSIX_FOR_WINDOWS ${PROJECT_BINARY_DIR}/quendar-win32-x64-${PROJECT_VERSION}.vsix)
endif()

function(quendar_add_vsix_target)
  set(servers)
  if(WIN32 AND NOT TARGET korvel-lsp)
    list(APPEND servers -DWIN32_X64_BARE=ON)
  endif()
  if(TARGET korvel-lsp)
    if(WIN32)
      list(APPEND servers -DWIN32_X64_SERVER=$<TARGET_FILE:korvel-lsp>)
    elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
      list(APPEND servers -DLINUX_X64_SERVER=$<TARGET_FILE:korvel-lsp>)
    endif()
  endif()
  if(NOT WIN32)
    list(APPEND servers -DWIN32_X64_SERVER=${QUENDAR_WINDOWS_BUILD}/korvel-lsp.exe -DWIN32_X64_OPTIONAL=ON)
  endif()
  add_custom_target(vsix
    COMMAND ${CMAKE_COMMAND} -DEXTENSION=${PROJECT_SOURCE_DIR}/editors/vscode
      -DSTAGE=${PROJECT_BINARY_DIR}/vscode-extension -DOUT_DIR=${PROJECT_BINARY_DIR}
      -DVERSION=${PROJECT_VERSION} -DSTRIP=${CMAKE_STRIP} ${servers} -P ${PROJECT_SOURCE_DIR}/packaging/pack_vsix.cmake
    COMMENT "Packing the VS Code extension"
    VERBATIM)
  if(TARGET korvel-lsp)
    add_dependencies(vsix korvel-lsp)
  endif()
endfunction()
# korvel-lsp may be defined anywhere in the project: decided at its end.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quendar_add_vsix_target)
