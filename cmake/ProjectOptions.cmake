# SPDX-License-Identifier: GPL-3.0-or-later
# One interface target carries the language level, warnings and sanitizer flags for every target.
add_library(nv_options INTERFACE)
target_compile_features(nv_options INTERFACE cxx_std_20)
target_compile_options(nv_options INTERFACE -Wall -Wextra -Wpedantic)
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
