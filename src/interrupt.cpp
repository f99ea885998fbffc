#include "interrupt.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace dining {
namespace {

// The byte that tells the watcher the scope has ended; signal numbers are
// never 0.
constexpr unsigned char kStopWatching = 0;

// How long an interrupted run may spend delivering its output, in
// nanoseconds. The process must also be torn down within the second it is
// promised, which takes a moment with thousands of threads.
constexpr long kDeliveryDeadlineNanoseconds = 250'000'000;

// The write end of the scope's pipe, or -1. A lock-free atomic is safe to
// read in a signal handler.
std::atomic<int> interrupt_pipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Only async-signal-safe calls: write, and errno kept as it was.
void WriteSignalToPipe(int signal) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signal);
  const ssize_t written =
      write(interrupt_pipe.load(std::memory_order_relaxed), &byte, 1);
  static_cast<void>(written);  // a full pipe already holds a signal
  errno = savedErrno;
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignals) {
    sigaddset(&set, signal);
  }
  return set;
}

void RestoreDefaultAction(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Sends `signal` to the process once the delivery deadline has passed. The
// timer is never deleted: the process ends before or when it fires.
void ArmDeliveryDeadline(int signal) {
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = signal;
  timer_t timer{};
  if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    return;
  }
  itimerspec deadline{};
  deadline.it_value.tv_nsec = kDeliveryDeadlineNanoseconds;
  timer_settime(timer, 0, &deadline, nullptr);
}

// Delivers the lines written so far and ends the process by `signal`.
// Memory ordering: see the header; the stream lock is never given back.
[[noreturn]] void DeliverAndEnd(int signal) {
  RestoreDefaultAction(signal);
  ArmDeliveryDeadline(signal);
  flockfile(stdout);
  std::fflush(stdout);
  // This thread leaves `signal` unblocked and its action is the default, so
  // raise does not return. Should it, end as a shell reports the signal.
  raise(signal);
  _exit(128 + signal);
}

void* Watch(void* readEnd) {
  const int readFrom = *static_cast<const int*>(readEnd);
  const sigset_t stopSignals = StopSignalSet();
  pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
  for (;;) {
    unsigned char byte = kStopWatching;
    const ssize_t got = read(readFrom, &byte, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0 || byte == kStopWatching) {
      return nullptr;
    }
    DeliverAndEnd(byte);
  }
}

bool DispositionIsDefault(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 &&
         current.sa_handler == SIG_DFL;
}

void ClosePipe(std::array<int, 2>& ends) {
  for (int& end : ends) {
    if (end >= 0) {
      close(end);
      end = -1;
    }
  }
}

}  // namespace

InterruptScope::InterruptScope() {
  if (pipe2(pipeEnds.data(), O_CLOEXEC) != 0) {
    return;
  }
  // The handler must never block: a full pipe already holds a signal.
  fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);
  interrupt_pipe.store(pipeEnds[1], std::memory_order_relaxed);
  // Blocked here before any handler is installed, so a handler only ever runs
  // on the watcher.
  const sigset_t stopSignals = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previousMask);
  if (pthread_create(&watcher, nullptr, Watch, &pipeEnds[0]) != 0) {
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    interrupt_pipe.store(-1, std::memory_order_relaxed);
    ClosePipe(pipeEnds);
    return;
  }
  watching = true;
  struct sigaction action {};
  action.sa_handler = WriteSignalToPipe;
  // No SA_RESTART: only the watcher's read can be interrupted, and it must
  // return, so that a runtime that runs handlers late (ThreadSanitizer) gets
  // to run this one.
  sigfillset(&action.sa_mask);
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    caught[i] = DispositionIsDefault(kStopSignals[i]) &&
                sigaction(kStopSignals[i], &action, &previousActions[i]) == 0;
  }
}

InterruptScope::~InterruptScope() {
  if (!watching) {
    return;
  }
  // From here a stop signal takes its default action at once.
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
    if (caught[i]) {
      sigaction(kStopSignals[i], &previousActions[i], nullptr);
    }
  }
  // A signal caught before is already in the pipe, ahead of this byte, and
  // the watcher ends the process on it.
  const ssize_t written = write(pipeEnds[1], &kStopWatching, 1);
  static_cast<void>(written);
  pthread_join(watcher, nullptr);
  interrupt_pipe.store(-1, std::memory_order_relaxed);
  ClosePipe(pipeEnds);
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

}  // namespace dining
