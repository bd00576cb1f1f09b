# Packs an archive again so that two builds of one source give the same
# bytes, when SOURCE_DATE_EPOCH is set (packaging/release.sh sets it): every
# entry gets that time, owner 0, the modes of a 022 umask, and the entries go
# in byte order. CPack's own archives keep the time of packing in the gzip
# header, the times of the build, the owner of whoever packed and the order
# of the folder listing. cpack runs it on its archives
# (CPACK_POST_BUILD_SCRIPTS). Needs GNU tar and gzip for a .tar.gz, Info-ZIP's
# zip for a .zip.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  return()
endif()
set(epoch $ENV{SOURCE_DATE_EPOCH})

function(quendar_repack archive)
  get_filename_component(name ${archive} NAME)
  get_filename_component(folder ${archive} DIRECTORY)
  set(tree ${folder}/.repack-${name})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive}
    WORKING_DIRECTORY ${tree} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND chmod -R u+rwX,go=rX .
    WORKING_DIRECTORY ${tree} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND find . -exec touch -h -d @${epoch} {} +
    WORKING_DIRECTORY ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${archive})
  if(name MATCHES "\\.tar\\.gz$")
    file(GLOB top RELATIVE ${tree} ${tree}/*)
    execute_process(
      COMMAND tar --sort=name --mtime=@${epoch} --owner=0 --group=0 --numeric-owner
        --format=gnu -cf - ${top}
      COMMAND gzip -9n
      OUTPUT_FILE ${archive} WORKING_DIRECTORY ${tree} COMMAND_ERROR_IS_FATAL ANY)
  elseif(name MATCHES "\\.zip$")
    # -X leaves out the owners and the Unix times; a zip's own times are
    # local, hence TZ.
    execute_process(
      COMMAND find . -mindepth 1 -printf "%P\\n"
      COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C sort
      COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -X -q -9 ${archive} -@
      WORKING_DIRECTORY ${tree} COMMAND_ERROR_IS_FATAL ANY)
  else()
    message(FATAL_ERROR "no reproducible packing for ${name}")
  endif()
  file(REMOVE_RECURSE ${tree})
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  quendar_repack(${package})
endforeach()
