# CPack: `cpack -G DEB` in a build folder makes a Debian package of the installed files
# (scripts/build-deb.sh builds one from scratch).

set(CPACK_PACKAGE_NAME kt22)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Example Instruments")
set(CPACK_PACKAGE_CONTACT "The KT22 tool authors <kt22@example.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.example.com/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration and test tool for the KT22 analog-output module")
set(CPACK_PACKAGE_DESCRIPTION "The window kt22 configures and tests a KT22 four-channel analog-output
module over Modbus RTU on a serial line. kt22ctl does the same from the
command line, and kt22-sim simulates a module on a pseudo-terminal.
Licence: MIT.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# After staging, the programs lose their .comment and .note sections too, as Debian's own packages
# do (CPack's strip keeps them).
set(CPACK_KT22_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripSections.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link, as dpkg-shlibdeps finds them; and what the window needs
# beside them: Qt's platform plugins (only recommended by Qt's GUI library) and the CJK fonts of
# its texts, and Qt's own translations (the buttons of a message box, the file dialog in Chinese).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n, libqt6sql6-sqlite, libqt6sql6-psql, fonts-noto-cjk, fonts-arphic-uming")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")

include(CPack)
