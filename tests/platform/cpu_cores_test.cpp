// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cpu_cores.h"

#include <gtest/gtest.h>

#include <thread>

#include "backup/ordered_pool.h"

#ifndef _WIN32
#include <sched.h>
#endif

namespace nv::test {
namespace {

TEST(CpuCoresTest, CountsAtLeastOneCoreAndNoMoreThanTheMachineHas) {
  const unsigned cores = UsableCores();
  EXPECT_GE(cores, 1u);
  const unsigned machine = std::thread::hardware_concurrency();
  if (machine > 0) {
    EXPECT_LE(cores, machine);
  }
}

#ifndef _WIN32
// A thread held to one CPU, as `taskset -c N` holds a process, counts one core and starts no
// worker beside itself.
TEST(CpuCoresTest, ThreadHeldToOneCpuCountsOneCore) {
  unsigned cores = 0;
  unsigned spare = 99;
  bool pinned = false;
  std::thread held([&] {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return;
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &mask)) ++first;
    if (first == CPU_SETSIZE) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return;
    pinned = true;
    cores = UsableCores();
    spare = SpareCores();
  });
  held.join();
  ASSERT_TRUE(pinned);
  EXPECT_EQ(cores, 1u);
  EXPECT_EQ(spare, 0u);
}

// Two CPUs of the mask count as two, whatever their numbers.
TEST(CpuCoresTest, ThreadHeldToTwoCpusCountsTwoCores) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  if (CPU_COUNT(&mask) < 2) GTEST_SKIP() << "one CPU only";
  unsigned cores = 0;
  unsigned spare = 99;
  bool pinned = false;
  std::thread held([&] {
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && taken < 2; --cpu) {
      if (CPU_ISSET(cpu, &mask)) {
        CPU_SET(cpu, &two);
        ++taken;
      }
    }
    if (sched_setaffinity(0, sizeof two, &two) != 0) return;
    pinned = true;
    cores = UsableCores();
    spare = SpareCores();
  });
  held.join();
  ASSERT_TRUE(pinned);
  EXPECT_EQ(cores, 2u);
  EXPECT_EQ(spare, 1u);
}
#endif

}  // namespace
}  // namespace nv::test
