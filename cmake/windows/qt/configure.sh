#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures qtbase for the Windows build: static, release, with the host's Qt tools, and only
# what the program and its tests use (Core, Gui, Widgets, Network for the single-instance socket,
# Test for the window tests; the windows, offscreen and windowsvista plugins). Every feature cut
# here shortens the first Windows build of a machine; scripts/windows.sh keys its Qt cache on
# this file.
#   configure.sh SOURCE BUILD PREFIX TOOLCHAIN
set -euo pipefail
source=$1 build=$2 prefix=$3 toolchain=$4
mkdir -p "$build"
cd "$build"
"$source/configure" -prefix "$prefix" -release -static -platform win32-g++ -qt-host-path /usr \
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
  -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
