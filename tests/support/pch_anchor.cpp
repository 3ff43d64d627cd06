// SPDX-License-Identifier: GPL-3.0-or-later
// The program that carries the test programs' precompiled headers (tests/CMakeLists.txt): built
// like them, so its headers fit theirs; it does nothing.
int main() { return 0; }
