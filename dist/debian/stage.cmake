# Run by cpack in the staging directory before it packs: what a Debian package holds
# beyond the install rules. Man pages compressed (gzip -9n: no name or time in them,
# so the same source makes the same package), the copyright, the changelog and lintian's overrides.
set(vok_debian "${CMAKE_CURRENT_LIST_DIR}")
# The staging directory: CPACK_TEMPORARY_DIRECTORY, the root of what is packed.
set(vok_stages "${CPACK_TEMPORARY_DIRECTORY}/usr")
if(NOT IS_DIRECTORY "${vok_stages}")
  message(FATAL_ERROR "no staged /usr under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(usr ${vok_stages})
  if(NOT IS_DIRECTORY "${usr}/share/man")
    continue()
  endif()
  file(GLOB_RECURSE vok_pages "${usr}/share/man/*")
  foreach(page ${vok_pages})
    if(NOT page MATCHES "\\.gz$")
      execute_process(COMMAND gzip -9n "${page}" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "gzip ${page} failed")
      endif()
    endif()
  endforeach()
  # file(COPY), not file(INSTALL): cpack has DESTDIR set, which file(INSTALL) would add.
  set(vok_doc "${usr}/share/doc/vok232")
  set(vok_overrides "${usr}/share/lintian/overrides")
  file(MAKE_DIRECTORY "${vok_doc}" "${vok_overrides}")
  file(COPY "${vok_debian}/copyright" DESTINATION "${vok_doc}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND gzip -9nc "${vok_debian}/changelog"
                  OUTPUT_FILE "${vok_doc}/changelog.gz")
  file(COPY_FILE "${vok_debian}/lintian-overrides" "${vok_overrides}/vok232")
endforeach()
