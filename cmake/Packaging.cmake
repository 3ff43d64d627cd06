# SPDX-License-Identifier: GPL-3.0-or-later
# The package: `cpack` in a build folder. On Linux the Debian package (scripts/package-test.sh
# builds and checks it), its files those of `cmake --install` below /usr; on Windows the
# installer Nestorvault-<version>-setup.exe (NSIS; tests/installer checks it under Wine).
set(CPACK_PACKAGE_NAME nestorvault)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Nestorvault developers <nestorvault@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "backs up Skype chats and settings into .bck archives")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)

# CPack's own installer script installs for all users only: it always asks for administrator
# rights. This copy of it, found through CPACK_MODULE_PATH, installs for all users into Program
# Files when the user may (the rights are asked for as before), and for the user alone into
# %LOCALAPPDATA%\Programs, with the Apps & Features entry and the start menu of that user, when
# the user may not or asks so with /CurrentUser. Its uninstaller knows which it is by the entry
# it finds in the user's own registry.
function(nv_nsis_template_for_either_install)
  set(folder ${PROJECT_BINARY_DIR}/nsis-template)
  file(READ ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in script)
  set(key "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@")
  set(edits
      "RequestExecutionLevel admin" "RequestExecutionLevel highest"
      "  !include Sections.nsh\n" "  !include Sections.nsh\n  !include FileFunc.nsh\n"
      "StrCpy $INSTDIR \"$DOCUMENTS\\@CPACK_PACKAGE_INSTALL_DIRECTORY@\""
      "StrCpy $INSTDIR \"$LOCALAPPDATA\\Programs\\@CPACK_PACKAGE_INSTALL_DIRECTORY@\""
      "  done:\n  StrCmp $SV_ALLUSERS \"AllUsers\" 0 +3\n"
      "  done:\n  \${GetParameters} $R0\n  ClearErrors\n  \${GetOptions} $R0 \"/CurrentUser\" $R1\n  IfErrors +3\n    SetShellVarContext current\n    StrCpy $SV_ALLUSERS \"JustMe\"\n  StrCmp $SV_ALLUSERS \"AllUsers\" 0 +3\n"
      "Function un.onInit\n"
      "Function un.onInit\n  ReadRegStr $0 HKCU \"${key}\" \"UninstallString\"\n  StrCmp $0 \"$\\\"$INSTDIR\\@CPACK_NSIS_UNINSTALL_NAME@.exe$\\\"\" done\n")
  list(LENGTH edits count)
  math(EXPR last "${count} - 1")
  foreach(at RANGE 0 ${last} 2)
    math(EXPR to "${at} + 1")
    list(GET edits ${at} from)
    list(GET edits ${to} into)
    string(FIND "${script}" "${from}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "CPack's NSIS template has changed: no \"${from}\" in it")
    endif()
    string(REPLACE "${from}" "${into}" script "${script}")
  endforeach()
  file(WRITE ${folder}/NSIS.template.in "${script}")
  set(CPACK_MODULE_PATH ${CMAKE_MODULE_PATH} ${folder} PARENT_SCOPE)
endfunction()

if(WIN32)
  set(CPACK_GENERATOR NSIS)
  set(CPACK_PACKAGE_VENDOR Nestorvault)
  set(CPACK_PACKAGE_FILE_NAME Nestorvault-${PROJECT_VERSION}-setup)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY Nestorvault)
  # One entry in Apps & Features whatever the version, so an upgrade replaces it; installing
  # over an older version replaces its files and leaves the user's settings alone.
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Nestorvault)
  set(CPACK_NSIS_PACKAGE_NAME Nestorvault)
  set(CPACK_NSIS_DISPLAY_NAME Nestorvault)
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  # A 64-bit installer for a 64-bit program (and for Wine without its 32-bit half).
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
  set(CPACK_NSIS_MUI_ICON ${PROJECT_BINARY_DIR}/app/nestorvault.ico)
  set(CPACK_NSIS_MUI_UNIICON ${PROJECT_BINARY_DIR}/app/nestorvault.ico)
  # CPack writes these values into its own CMake file unescaped: "\\\\" is one backslash there.
  set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\Nestorvault.exe")
  set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
  set(CPACK_PACKAGE_EXECUTABLES Nestorvault Nestorvault)
  # The program's "Start with Windows" entry would start a program that is gone.
  set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
      "DeleteRegValue HKCU Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run Nestorvault")
  nv_nsis_template_for_either_install()
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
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
set(CPACK_PACKAGE_INSTALL_DIRECTORY nestorvault)
include(CPack)
