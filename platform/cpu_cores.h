// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace nv {

// The processor cores the calling thread may run on, at least 1: the CPUs of its affinity mask
// (on Linux that is also what its cpuset leaves it; on Windows the process's mask), not every
// core the machine has. A process started under `taskset -c 6,7` gets 2.
unsigned UsableCores();

}  // namespace nv
