/*
 * Forks spinning children for load, then kills them by the ids handed back.
 */
#include "busy_loops.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dining {

std::vector<pid_t> StartBusyLoops(std::size_t count) {
  std::vector<pid_t> loops;
  for (std::size_t i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      volatile unsigned spin = 0;
      for (;;) {
        spin = spin + 1;
      }
    }
    // A failed fork's -1 must stay out: kill(-1, SIGKILL) would reach every process it may signal.
    if (pid > 0) {
      loops.push_back(pid);
    }
  }
  return loops;
}

void EndBusyLoops(const std::vector<pid_t>& loops) {
  for (const pid_t pid : loops) {
    kill(pid, SIGKILL);
    // Without this wait the killed child stays a zombie.
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace dining
