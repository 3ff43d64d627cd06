# SPDX-License-Identifier: GPL-3.0-or-later
# One interface target carries the language level, warnings and sanitizer flags for every target.
add_library(nv_options INTERFACE)
target_compile_features(nv_options INTERFACE cxx_std_20)
if(MSVC)
  # Sources and texts are UTF-8.
  target_compile_options(nv_options INTERFACE /W4 /permissive- /utf-8)
else()
  target_compile_options(nv_options INTERFACE -Wall -Wextra -Wpedantic)
endif()
if(WIN32)
  # <windows.h> without its min/max macros and rarely used parts, with the wide-character API.
  target_compile_definitions(nv_options INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
endif()
target_compile_definitions(nv_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)
if(NESTORVAULT_SANITIZE)
  # GCC leaves float-cast-overflow out of "undefined"; stored dates are decoded from doubles.
  target_compile_options(nv_options INTERFACE
    -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined,float-cast-overflow)
  target_link_options(nv_options INTERFACE -fsanitize=address,undefined,float-cast-overflow)
endif()
