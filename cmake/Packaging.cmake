# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: `cpack` in a build folder (scripts/package-test.sh builds and checks it).
# Its files are those of `cmake --install`, below /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nestorvault)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Nestorvault developers <nestorvault@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "backs up Skype chats and settings into .bck archives")
# Lines of at most 80 characters, as Debian's policy asks of the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Nestorvault packs the data of the Skype accounts you choose into .bck\n"
    "archives, in a backup folder or on an FTP server, restores them, and runs\n"
    "a weekly backup from the system tray. nestorvault-cli sets up a user, lists,\n"
    "checks, unpacks and makes archives from the command line.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries' packages, from what the programs link (dpkg-shlibdeps, in dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_PACKAGE_INSTALL_DIRECTORY nestorvault)
include(CPack)
