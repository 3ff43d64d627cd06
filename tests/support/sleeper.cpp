// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for a running program that tests end: it waits for a minute and exits with status 3,
// so that a test tells "ended" (status 0 from TerminateProcess) from "ran out".
#include <chrono>
#include <thread>

int main() {
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 3;
}
