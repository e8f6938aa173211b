# What `cmake --install` puts where (the prefix and DESTDIR are honoured):
#   bin/                      vok232, vok232-standin
#   share/man/man1/           vok232.1, vok232-standin.1
#   lib/systemd/system/       vok232@.service: one station, run as a service
#   lib/sysusers.d/           vok232.conf: the system user the service runs as
#   libexec/vok232/           vok232-console: the station on a detached tmux console
#   share/vok232/             tmux.conf for that console, example/: a station directory
# The unit and the console script name the installed programs by their paths under the
# prefix given at install time, so they are written then.
include(GNUInstallDirs)

install(TARGETS vok232 vok232-standin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/vok232.1 man/vok232-standin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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
  configure_file(\"${CMAKE_SOURCE_DIR}/dist/vok232-console.in\" \"\${vok_out}/vok232-console\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE
       FILES \"\${vok_out}/vok232@.service\")
  file(INSTALL DESTINATION \"\${VOK_LIBEXECDIR}\" TYPE PROGRAM FILES \"\${vok_out}/vok232-console\")
")
install(FILES dist/sysusers.conf DESTINATION lib/sysusers.d RENAME vok232.conf)
install(FILES dist/tmux.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/vok232)
install(DIRECTORY dist/example/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vok232/example)
