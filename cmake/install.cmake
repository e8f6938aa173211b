# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where (the prefix and DESTDIR are honoured):
#   bin/                      vok232, vok232-init (the setup command), vok232-standin, the
#                             web page vok232-web, the station's remote control vok232ctl,
#                             and the sound-card programs:
#                             vok232-soundctl, vok232-rttyterm, vok232-audiolink
#   share/man/man1/           a page for each of them
#   lib/systemd/system/       vok232@.service: one station, run as a service, and
#                             vok232-soundctl@.service: its sound-card controller,
#                             vok232-web@.service: its web page
#   lib/sysusers.d/           vok232.conf: the system user the service runs as
#   libexec/vok232/           vok232-console: the station on a detached tmux console
#   share/vok232/             tmux.conf for that console, example/: a station directory
#   etc/logrotate.d/          vok232: the rotation of the stations' session logs (/etc
#                             itself for the prefix /usr, as Debian has it)
# The units and the console script name the installed programs by their paths under the
# prefix given at install time, so they are written then.
include(GNUInstallDirs)

set(VOK_PROGRAMS vok232 vok232-init vok232-standin vok232-web vok232ctl vok232-soundctl
  vok232-rttyterm vok232-audiolink)
install(TARGETS ${VOK_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
list(TRANSFORM VOK_PROGRAMS PREPEND man/ OUTPUT_VARIABLE VOK_MAN_PAGES)
list(TRANSFORM VOK_MAN_PAGES APPEND .1)
install(FILES ${VOK_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Written at install time for the prefix given then, each destination in a scratch folder
# of its own so that two installs at once do not mix, and installed with file(INSTALL),
# which honours DESTDIR.
install(CODE "
  set(VOK_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(VOK_LIBEXECDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/vok232\")
  set(VOK_DATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/vok232\")
  string(MD5 vok_where \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(vok_out \"${CMAKE_BINARY_DIR}/dist/\${vok_where}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/dist/vok232@.service.in\" \"\${vok_out}/vok232@.service\" @ONLY)
  configure_file(\"${CMAKE_SOURCE_DIR}/dist/vok232-soundctl@.service.in\"
                 \"\${vok_out}/vok232-soundctl@.service\" @ONLY)
  configure_file(\"${CMAKE_SOURCE_DIR}/dist/vok232-web@.service.in\"
                 \"\${vok_out}/vok232-web@.service\" @ONLY)
  configure_file(\"${CMAKE_SOURCE_DIR}/dist/vok232-console.in\" \"\${vok_out}/vok232-console\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE
       FILES \"\${vok_out}/vok232@.service\" \"\${vok_out}/vok232-soundctl@.service\"
             \"\${vok_out}/vok232-web@.service\")
  file(INSTALL DESTINATION \"\${VOK_LIBEXECDIR}\" TYPE PROGRAM FILES \"\${vok_out}/vok232-console\")
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(vok_etc \"/etc\")
  else()
    set(vok_etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  file(INSTALL DESTINATION \"\${vok_etc}/logrotate.d\" TYPE FILE
       FILES \"${CMAKE_SOURCE_DIR}/dist/logrotate.conf\" RENAME vok232)
")
install(FILES dist/sysusers.conf DESTINATION lib/sysusers.d RENAME vok232.conf)
install(FILES dist/tmux.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/vok232)
install(DIRECTORY dist/example/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vok232/example)
