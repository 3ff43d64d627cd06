# SPDX-License-Identifier: GPL-3.0-or-later
# Crypto++, libdeflate and libsodium for the Windows build, under the names pkg-config gives them on Linux;
# where Qt for Windows is.
find_path(NV_CRYPTOPP_INCLUDE cryptopp/cryptlib.h REQUIRED)
find_library(NV_CRYPTOPP_LIBRARY cryptopp REQUIRED)
add_library(PkgConfig::CRYPTOPP STATIC IMPORTED)
set_target_properties(PkgConfig::CRYPTOPP PROPERTIES
  IMPORTED_LOCATION "${NV_CRYPTOPP_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${NV_CRYPTOPP_INCLUDE}"
  # Built without the assembler parts (cmake/windows/cryptopp); its users must agree.
  INTERFACE_COMPILE_DEFINITIONS CRYPTOPP_DISABLE_ASM)

find_path(NV_LIBDEFLATE_INCLUDE libdeflate.h REQUIRED)
find_library(NV_LIBDEFLATE_LIBRARY deflate REQUIRED)
add_library(PkgConfig::LIBDEFLATE STATIC IMPORTED)
set_target_properties(PkgConfig::LIBDEFLATE PROPERTIES
  IMPORTED_LOCATION "${NV_LIBDEFLATE_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${NV_LIBDEFLATE_INCLUDE}"
  INTERFACE_COMPILE_DEFINITIONS LIBDEFLATE_STATIC)

# nv_windows_prefix(VAR ENV NAME DOC): the prefix of a library that scripts/windows.sh cross-builds
# into a cache folder of its own: the environment variable ENV when set, else the cache's link
# NAME beside the other libraries.
function(nv_windows_prefix var env name doc)
  if(DEFINED ENV{${env}} AND NOT "$ENV{${env}}" STREQUAL "")
    set(prefix "$ENV{${env}}")
  else()
    get_filename_component(prefix "${NV_WINDOWS_DEPS}/../${name}" ABSOLUTE)
  endif()
  set(${var} "${prefix}" CACHE PATH "${doc}")
endfunction()

# libsodium, in a folder of its own.
nv_windows_prefix(NV_WINDOWS_SODIUM NESTORVAULT_WINDOWS_SODIUM sodium
                  "Prefix of the cross-built libsodium")
list(APPEND CMAKE_FIND_ROOT_PATH "${NV_WINDOWS_SODIUM}")
find_path(NV_SODIUM_INCLUDE sodium.h REQUIRED)
find_library(NV_SODIUM_LIBRARY sodium REQUIRED)
add_library(PkgConfig::SODIUM STATIC IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  IMPORTED_LOCATION "${NV_SODIUM_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${NV_SODIUM_INCLUDE}"
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)

# Qt, cross-built by scripts/windows.sh beside the libraries; its tools are the host's.
if(NESTORVAULT_GUI)
  nv_windows_prefix(NV_WINDOWS_QT NESTORVAULT_WINDOWS_QT qt "Prefix of the cross-built Qt")
  list(APPEND CMAKE_FIND_ROOT_PATH "${NV_WINDOWS_QT}")
  list(APPEND CMAKE_PREFIX_PATH "${NV_WINDOWS_QT}")
  set(QT_HOST_PATH /usr CACHE PATH "Prefix of the host's Qt tools")
  # Debian keeps Qt's CMake files in the multiarch folder.
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH
      "CMake files of the host's Qt")
endif()
