# `cpack -G DEB` in a build folder makes quavera-player_<version>_<arch>.deb and
# quavera-server_<version>_<arch>.deb from the install rules: the service's files are the
# install component "server", everything else is the player's. The libraries the programs link are found by dpkg-shlibdeps; what they load at run
# time without linking it is named here.
set(CPACK_PACKAGE_NAME quavera-player)
set(CPACK_PACKAGE_VENDOR "The Quavera developers")
set(CPACK_PACKAGE_CONTACT "The Quavera developers <dev@quavera.org>")
# Each package's first description line is its own summary (a common summary would be put
# before both).
set(QUAVERA_PLAYER_SUMMARY "music player for line-dance events")
set(CPACK_PACKAGE_DESCRIPTION
    "Keep a library of audio files tagged with the dances that fit them, build the\n"
    "evening's dance list and run the event from it: demo a song in the hall, play it,\n"
    "follow with the next after a countdown and listen ahead on headphones. The\n"
    "evening's progress survives a crash. Includes quavera-cli for the library work\n"
    "without the window.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quavera.org/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libVLC finds its decoders and outputs as plug-ins; Qt its platform (X11/Wayland) plug-ins;
# the password is kept by a Secret Service or KWallet daemon; Qt's own buttons and dialogs
# speak the chosen language with Qt's translations; Qt's print support prints the evening.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "vlc-plugin-base, qt6-qpa-plugins, qt6-translations-l10n, libqt6printsupport6, gnome-keyring | kwalletmanager")
# The plug-in cache (libvlc-bin) makes libVLC start in milliseconds; fpcalc identifies songs;
# the SVG plug-in draws the window icon; the emoji font draws the transport buttons' symbols.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libvlc-bin, libchromaprint-tools, libqt6svg6, fonts-noto-color-emoji")


set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified server)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME quavera-player)
string(CONCAT CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${QUAVERA_PLAYER_SUMMARY}\n"
       ${CPACK_PACKAGE_DESCRIPTION})

# The online service: Qt Core, Network and Sql, libmicrohttpd and libsodium (found by
# dpkg-shlibdeps); the SQLite driver of Qt Sql is a plug-in; adduser makes its system user.
# Nothing of the player: no VLC, no widgets, no keyring.
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quavera-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
string(CONCAT CPACK_DEBIAN_SERVER_DESCRIPTION
  "online service for Quavera Player\n"
  "Keeps the catalogues of the players that sign in to it in step, shares dance lists\n"
  "between DJs and shows an evening's list live on a web page. Runs on a laptop, a small\n"
  "box or a server, as a system service behind a reverse proxy.")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "libqt6sql6-sqlite, adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "systemd")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/data/server/postinst;${PROJECT_SOURCE_DIR}/data/server/postrm;${PROJECT_SOURCE_DIR}/data/server/conffiles")

include(CPack)
