#include "common/stop_signals.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace dining {
namespace {

// The write end of the live StopSignalPipe, or -1; what its handler calls
// first, or null; how many of its handlers are running.
std::atomic<int> signal_pipe{-1};
std::atomic<void (*)()> signal_first{nullptr};
std::atomic<int> handlers_running{0};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<void (*)()>::is_always_lock_free);

// Only async-signal-safe calls, and errno kept as it was.
void WriteSignalNumber(int signal) {
  const int savedErrno = errno;
  handlers_running.fetch_add(1);
  if (void (*first)() = signal_first.load()) {
    first();
  }
  if (const int fd = signal_pipe.load(); fd >= 0) {
    const auto byte = static_cast<unsigned char>(signal);
    const ssize_t written = write(fd, &byte, 1);
    static_cast<void>(written);  // a full pipe already holds a signal
  }
  handlers_running.fetch_sub(1);
  errno = savedErrno;
}

}  // namespace

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignals) {
    sigaddset(&set, signal);
  }
  return set;
}

StopSignalActions::StopSignalActions(void (*handler)(int)) {
  sigemptyset(&caught);
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (sigaction(kStopSignals[i], nullptr, &previous[i]) == 0 &&
        previous[i].sa_handler == SIG_DFL &&
        sigaction(kStopSignals[i], &action, nullptr) == 0) {
      sigaddset(&caught, kStopSignals[i]);
    }
  }
}

StopSignalActions::~StopSignalActions() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (sigismember(&caught, kStopSignals[i]) == 1) {
      sigaction(kStopSignals[i], &previous[i], nullptr);
    }
  }
}

StopSignalPipe::StopSignalPipe(void (*first)()) {
  if (pipe2(ends.data(), O_CLOEXEC) != 0) {
    ends = {-1, -1};
    return;
  }
  // The handler must never block.
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  signal_first.store(first);
  signal_pipe.store(ends[1]);
}

bool StopSignalPipe::Catch() {
  if (ends[1] < 0) {
    return false;
  }
  if (!actions) {
    actions.emplace(WriteSignalNumber);
  }
  return true;
}

void StopSignalPipe::Release() { actions.reset(); }

StopSignalPipe::~StopSignalPipe() {
  Release();
  if (ends[1] < 0) {
    return;
  }
  signal_pipe.store(-1);
  // A handler that began before the actions were put back may still be
  // running on another thread, holding the write end it loaded.
  while (handlers_running.load() != 0) {
    sched_yield();
  }
  signal_first.store(nullptr);
  for (const int end : ends) {
    close(end);
  }
}

}  // namespace dining
