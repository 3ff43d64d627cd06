# SPDX-License-Identifier: GPL-3.0-or-later
# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix thread model, so std::thread
# works). Executables are linked statically and need no DLLs; CTest runs them through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The cross-built libraries (scripts/windows.sh builds them into a cache folder outside the clone).
if(NOT NV_WINDOWS_DEPS)
  if(DEFINED ENV{NESTORVAULT_WINDOWS_DEPS} AND NOT "$ENV{NESTORVAULT_WINDOWS_DEPS}" STREQUAL "")
    set(NV_WINDOWS_DEPS "$ENV{NESTORVAULT_WINDOWS_DEPS}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND IS_ABSOLUTE "$ENV{XDG_CACHE_HOME}")
    set(NV_WINDOWS_DEPS "$ENV{XDG_CACHE_HOME}/nestorvault-windows/deps")
  else()
    set(NV_WINDOWS_DEPS "$ENV{HOME}/.cache/nestorvault-windows/deps")
  endif()
endif()
set(NV_WINDOWS_DEPS "${NV_WINDOWS_DEPS}" CACHE PATH "Prefix of the cross-built libraries")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${NV_WINDOWS_DEPS}")
list(APPEND CMAKE_PREFIX_PATH "${NV_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
set(ZLIB_USE_STATIC_LIBS ON)
