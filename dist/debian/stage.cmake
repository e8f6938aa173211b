# SPDX-License-Identifier: GPL-3.0-or-later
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
  file(COPY "${vok_debian}/lintian-overrides" DESTINATION "${vok_overrides}"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(RENAME "${vok_overrides}/lintian-overrides" "${vok_overrides}/vok232")
endforeach()

# Configuration under /etc (a logrotate rule, say): an install rule that names
# CMAKE_INSTALL_SYSCONFDIR puts it under the prefix, /usr/etc, where Debian has no such
# folder; it goes to /etc, and every file there is a conffile, so that an upgrade keeps
# the SysOp's changes to it and a purge removes it.
set(vok_root "${CPACK_TEMPORARY_DIRECTORY}")
if(IS_DIRECTORY "${vok_root}/usr/etc")
  file(GLOB_RECURSE vok_etc RELATIVE "${vok_root}/usr/etc" "${vok_root}/usr/etc/*")
  foreach(f ${vok_etc})
    get_filename_component(vok_dir "${vok_root}/etc/${f}" DIRECTORY)
    file(MAKE_DIRECTORY "${vok_dir}")
    file(RENAME "${vok_root}/usr/etc/${f}" "${vok_root}/etc/${f}")
  endforeach()
  file(REMOVE_RECURSE "${vok_root}/usr/etc")
endif()
set(vok_conffiles "")
if(IS_DIRECTORY "${vok_root}/etc")
  file(GLOB_RECURSE vok_etc RELATIVE "${vok_root}" "${vok_root}/etc/*")
  list(SORT vok_etc)
  foreach(f ${vok_etc})
    string(APPEND vok_conffiles "/${f}\n")
  endforeach()
endif()
# No conffiles: no such control file (cpack leaves out a control file that is not there).
file(REMOVE "${CPACK_VOK_CONFFILES}")
if(vok_conffiles)
  file(WRITE "${CPACK_VOK_CONFFILES}" "${vok_conffiles}")
endif()
