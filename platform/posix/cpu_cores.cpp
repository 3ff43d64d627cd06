// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cpu_cores.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace nv {

namespace {

struct CpuSetFree {
  void operator()(cpu_set_t* set) const { CPU_FREE(set); }
};

unsigned OnlineCores() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

}  // namespace

unsigned UsableCores() {
  // glibc's std::thread::hardware_concurrency counts the machine's cores and ignores the mask.
  // The mask may name CPUs beyond the online count, so the set grows until the kernel takes it.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    const std::unique_ptr<cpu_set_t, CpuSetFree> set(CPU_ALLOC(cpus));
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set.get());
    if (sched_getaffinity(0, size, set.get()) == 0) {
      const int count = CPU_COUNT_S(size, set.get());
      return count > 0 ? static_cast<unsigned>(count) : 1u;
    }
    if (errno != EINVAL) break;
  }
  return OnlineCores();
}

}  // namespace nv
