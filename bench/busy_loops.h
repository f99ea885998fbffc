// Busy loops for the benchmarks that grade beside a loaded machine: each a
// child process that spins until it is ended.

#ifndef DINING_BENCH_BUSY_LOOPS_H_
#define DINING_BENCH_BUSY_LOOPS_H_

#include <sys/types.h>

#include <cstddef>
#include <vector>

namespace dining {

// Starts `count` busy loops; the ids of those started.
std::vector<pid_t> StartBusyLoops(std::size_t count);

// Ends and collects `loops`.
void EndBusyLoops(const std::vector<pid_t>& loops);

}  // namespace dining

#endif  // DINING_BENCH_BUSY_LOOPS_H_
