# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package (scripts/package makes it): `cpack -G DEB` in the build directory
# packs exactly what the install rules (cmake/install.cmake) install under /usr, so a
# file added to them is in the package too. What a Debian package has beyond them is
# added in the staging directory before it is packed (dist/debian/stage.cmake): the man
# pages compressed, the copyright and the changelog; files under /etc are conffiles.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/base/release.h vok_release_line REGEX "kRelease = ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" VOK_RELEASE "${vok_release_line}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vok232)
set(CPACK_PACKAGE_VERSION ${VOK_RELEASE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# A native package: the project packs itself, so the version is the release alone.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "VOK232 developers <vok232@users.noreply.github.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unattended RTTY mailbox for an amateur radio station")
# The synopsis is the summary; this is the rest (cpack indents it and marks the empty
# line as Debian's paragraph break).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "VOK232 runs a radioteletype mailbox on a serial line to a multimode data
controller, or to its own sound-card controller: remote stations log on over
the air and list, read, write and delete messages, page the SysOp for a chat
and log out. It runs as a systemd service on a console the SysOp attaches to.

The package holds the station, its setup command, its web page and remote
control, the sound-card controller, an RTTY terminal and audio link, a software
stand-in for the controller, the service units and the system user they run as.")
# The libraries the programs link (ALSA, Hamlib, the C++ runtime) as dpkg-shlibdeps
# finds them; tmux for the console, systemd for the units and the system user. The purge
# asks deb-systemd-helper to forget the units: init-system-helpers is Essential, so it
# needs no Depends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tmux, systemd")
# conffiles: the files under /etc, listed by the pre-build script as it finds them.
set(CPACK_VOK_CONFFILES ${CMAKE_BINARY_DIR}/debian/conffiles)
file(WRITE ${CPACK_VOK_CONFFILES} "")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/dist/debian/postinst ${CMAKE_SOURCE_DIR}/dist/debian/prerm
    ${CMAKE_SOURCE_DIR}/dist/debian/postrm
    ${CPACK_VOK_CONFFILES})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/dist/debian/stage.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
