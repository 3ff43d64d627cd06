# SPDX-License-Identifier: GPL-3.0-or-later
# Crypto++ and libdeflate for the Windows build, under the names pkg-config gives them on Linux.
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
