# Packs the VS Code extension into .vsix files, each from its own copy of
# editors/vscode with the language client from npm (the versions of
# package-lock.json): one for every platform, which finds korvel-lsp on PATH
# or at quendar.server.path, and one for linux-x64 and for win32-x64 with
# the server inside beside extension.js, for each server given. With
# SOURCE_DATE_EPOCH set, every entry has that time and the entries are in
# the order of their names (stable_zip.js).
# Usage: cmake -DEXTENSION=DIR -DSTAGE=DIR -DOUT_DIR=DIR -DVERSION=V
#   [-DLINUX_X64_SERVER=FILE] [-DWIN32_X64_SERVER=FILE] [-DWIN32_X64_OPTIONAL=ON]
#   [-DWIN32_X64_BARE=ON] [-DSTRIP=PROGRAM] [-DVSCE_NAME=vsce] -P pack_vsix.cmake
# With WIN32_X64_OPTIONAL a missing WIN32_X64_SERVER leaves that one out
# (another build makes it) instead of failing; WIN32_X64_BARE packs the
# win32-x64 one without a server (a Windows build without korvel-lsp.exe,
# whose zip still holds it under its name).
cmake_minimum_required(VERSION 3.25)
if(NOT VSCE_NAME)
  set(VSCE_NAME vsce)
endif()
# Looked for on each run, so that installing it needs no new configure.
find_program(VSCE NAMES ${VSCE_NAME} NO_CACHE)
if(NOT VSCE)
  message(FATAL_ERROR "The .vsix files need @vscode/vsce, which is not installed. Install it "
    "with\n  npm install -g @vscode/vsce\nand build the target vsix again.")
endif()
find_program(NPM NAMES npm NO_CACHE)
if(NOT NPM)
  message(FATAL_ERROR "The .vsix files need npm for the language client, which is not installed "
    "(Debian: apt-get install npm)")
endif()

function(pack_vsix platform server)
  if(platform)
    set(name quendar-${platform}-${VERSION}.vsix)
    set(target --target ${platform})
  else()
    set(name quendar-${VERSION}.vsix)
    set(target)
  endif()
  set(stage ${STAGE}/${name})
  file(REMOVE_RECURSE ${stage})
  file(COPY ${EXTENSION}/ DESTINATION ${stage}
    PATTERN node_modules EXCLUDE PATTERN "*.vsix" EXCLUDE)
  file(COPY ${STAGE}/modules/node_modules DESTINATION ${stage})
  if(server)
    if(platform STREQUAL "win32-x64")
      set(program korvel-lsp.exe)
    else()
      set(program korvel-lsp)
    endif()
    file(COPY_FILE ${server} ${stage}/${program})
    # Without the debugging symbols of a RelWithDebInfo build, as cpack
    # strips the programs of its packages.
    if(STRIP)
      execute_process(COMMAND ${STRIP} ${stage}/${program} RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "${STRIP} could not strip ${server}")
      endif()
    endif()
    file(CHMOD ${stage}/${program} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  execute_process(COMMAND ${VSCE} package --allow-missing-repository ${target} --out ${OUT_DIR}/${name}
    WORKING_DIRECTORY ${stage} RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "vsce package for ${name} failed:\n${log}")
  endif()
  # Two packings with the same SOURCE_DATE_EPOCH give the same bytes.
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    find_program(NODE NAMES node nodejs NO_CACHE REQUIRED)
    execute_process(COMMAND ${NODE} ${CMAKE_CURRENT_LIST_DIR}/stable_zip.js ${OUT_DIR}/${name}
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${name} could not be made reproducible")
    endif()
  endif()
  if(server)
    message(STATUS "${OUT_DIR}/${name}, with ${server}")
  else()
    message(STATUS "${OUT_DIR}/${name}, korvel-lsp found at quendar.server.path or on PATH")
  endif()
endfunction()

# The language client, fetched once for all of them.
file(REMOVE_RECURSE ${STAGE}/modules)
file(COPY ${EXTENSION}/package.json ${EXTENSION}/package-lock.json DESTINATION ${STAGE}/modules)
execute_process(COMMAND ${NPM} ci --omit=dev --ignore-scripts --no-fund --no-audit --prefer-offline
  WORKING_DIRECTORY ${STAGE}/modules RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "npm ci for the language client failed:\n${log}")
endif()

pack_vsix("" "")
if(LINUX_X64_SERVER)
  pack_vsix(linux-x64 ${LINUX_X64_SERVER})
endif()
if(WIN32_X64_BARE)
  pack_vsix(win32-x64 "")
elseif(WIN32_X64_SERVER)
  if(EXISTS ${WIN32_X64_SERVER})
    pack_vsix(win32-x64 ${WIN32_X64_SERVER})
  elseif(WIN32_X64_OPTIONAL)
    message(STATUS "No ${WIN32_X64_SERVER}: the win32-x64 .vsix is left out. Cross-build the "
      "Windows programs there first, or name that build with -DQUENDAR_WINDOWS_BUILD=DIR.")
  else()
    message(FATAL_ERROR "No ${WIN32_X64_SERVER}")
  endif()
endif()
