#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures qtbase for the Windows build: static, release, with the host's Qt tools, and only
# what the program and its tests use (Core, Gui, Widgets, Network for the single-instance socket,
# Test for the window tests; the windows, offscreen and windowsvista plugins). Every feature cut
# here shortens the first Windows build of a machine; scripts/windows.sh keys its Qt cache on
# this file. Qt 6.4's sources need some features the program does not use: settings, toolbar,
# menubar, mainwindow and resizehandler (the Windows font database, the compatibility code),
# slider (the scroll bars, the item views), draganddrop (QApplication's event dispatch does not
# compile without it), radiobutton, spinbox (with validator), inputdialog and tableview (the
# Windows Vista style).
#   configure.sh SOURCE BUILD PREFIX TOOLCHAIN
set -euo pipefail
source=$1 build=$2 prefix=$3 toolchain=$4
mkdir -p "$build"
cd "$build"
"$source/configure" -prefix "$prefix" -release -optimize-size -static -platform win32-g++ -qt-host-path /usr \
  -nomake examples -nomake tests \
  -qt-zlib -qt-pcre -qt-doubleconversion -qt-libpng -qt-freetype -no-harfbuzz \
  -no-libjpeg -no-gif -no-ico -no-icu -no-opengl -no-dbus -no-direct2d \
  -no-feature-vulkan -no-feature-directwrite3 -no-feature-tabletevent \
  -no-feature-sql -no-feature-concurrent -no-feature-xml -no-feature-printsupport \
  -no-ssl -no-openssl -no-schannel -no-feature-dtls -no-feature-http -no-feature-networkdiskcache \
  -no-feature-dnslookup -no-feature-networklistmanager -no-feature-gssapi -no-feature-sspi \
  -no-feature-brotli -no-feature-sctp -no-feature-topleveldomain -no-feature-tuiotouch \
  -no-feature-textmarkdownreader -no-feature-textmarkdownwriter -no-feature-textodfwriter \
  -no-feature-pdf -no-feature-graphicsview -no-feature-mdiarea \
  -no-feature-timezone -no-feature-mimetype -no-feature-xmlstream \
  -no-feature-translation -no-feature-commandlineparser -no-feature-filesystemwatcher \
  -no-feature-sharedmemory -no-feature-systemsemaphore -no-feature-jalalicalendar \
  -no-feature-islamiccivilcalendar -no-feature-cssparser -no-feature-raster-fp \
  -no-feature-movie -no-feature-picture -no-feature-sessionmanager -no-feature-undocommand \
  -no-feature-imageformat_ppm -no-feature-imageformat_xbm -no-feature-networkproxy \
  -no-feature-udpsocket -no-feature-style-stylesheet -no-feature-effects \
  -no-feature-statusbar -no-feature-dockwidget \
  -no-feature-wizard -no-feature-calendarwidget -no-feature-datetimeedit \
  -no-feature-colordialog -no-feature-fontdialog \
  -no-feature-fontcombobox -no-feature-errormessage -no-feature-toolbox -no-feature-columnview \
  -no-feature-treewidget -no-feature-lcdnumber -no-feature-dial \
  -no-feature-splashscreen -no-feature-keysequenceedit \
  -no-feature-syntaxhighlighter -no-feature-commandlinkbutton \
  -no-feature-scroller -no-feature-undoview -no-feature-textbrowser -no-feature-formlayout \
  -no-feature-rubberband -no-feature-sizegrip \
  -no-feature-process -no-feature-itemmodeltester \
  -no-feature-identityproxymodel -no-feature-transposeproxymodel \
  -no-feature-concatenatetablesproxymodel \
  -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
