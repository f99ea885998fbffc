#include "simulation/interrupt.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "common/standard_output.h"

namespace dining {
namespace {

// The byte that tells the watcher the scope has ended; signal numbers are
// never 0.
constexpr unsigned char kStopWatching = 0;

// After the signal, the longest standard output may go without room before
// the watcher gives up on delivering; the process must also be torn down
// within the second it is promised, which takes a moment with thousands of
// threads.
constexpr int kNoRoomMilliseconds = 250;

// After the signal, the longest delivery the watcher waits for while the
// output keeps taking what it is given.
constexpr std::chrono::seconds kDeliveryLimit{2};

// How often the watcher looks again at an output that has room.
constexpr timespec kLookAgain{0, 10'000'000};

// Returns once standard output has had no room for kNoRoomMilliseconds, or
// once kDeliveryLimit has passed; while the output takes what it is given,
// the deliverer ends the process before either.
void WaitWhileTheOutputTakesMore() {
  const auto giveUp = std::chrono::steady_clock::now() + kDeliveryLimit;
  pollfd output{STDOUT_FILENO, POLLOUT, 0};
  while (std::chrono::steady_clock::now() < giveUp) {
    const int ready = poll(&output, 1, kNoRoomMilliseconds);
    if (ready == 0) {
      return;
    }
    // Room, an output that cannot block a write (closed, or its reader
    // gone), or a poll cut short by another stop signal: look again.
    nanosleep(&kLookAgain, nullptr);
  }
}

// Ends the process by `signal`, letting the deliverer deliver first.
// Memory ordering: the post releases `endingSignal` to the deliverer's wait.
[[noreturn]] void EndBy(InterruptScope* scope, int signal) {
  scope->endingSignal.store(signal, std::memory_order_relaxed);
  sem_post(&scope->wakeDeliverer);
  WaitWhileTheOutputTakesMore();
  EndBySignal(signal);
}

void* Watch(void* scopePointer) {
  auto* scope = static_cast<InterruptScope*>(scopePointer);
  const sigset_t stopSignals = StopSignalSet();
  pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
  for (;;) {
    unsigned char byte = kStopWatching;
    const ssize_t got = read(scope->signals.ends[0], &byte, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0 || byte == kStopWatching) {
      return nullptr;
    }
    EndBy(scope, byte);
  }
}

// Delivers the lines written so far and ends the process by the signal the
// watcher names, or returns when it names none.
// Memory ordering: the wait acquires what the watcher's post released.
void* Deliver(void* scopePointer) {
  auto* scope = static_cast<InterruptScope*>(scopePointer);
  while (sem_wait(&scope->wakeDeliverer) != 0 && errno == EINTR) {
  }
  const int signal = scope->endingSignal.load(std::memory_order_relaxed);
  if (signal == 0) {
    return nullptr;
  }
  DeliverLines();
  EndBySignal(signal);
}

// REQUIRES: the watcher handed the deliverer no signal.
void StopDeliverer(InterruptScope* scope) {
  sem_post(&scope->wakeDeliverer);
  pthread_join(scope->deliverer, nullptr);
}

// The deliverer, then the watcher; false, with neither running, if either
// cannot start.
bool StartThreads(InterruptScope* scope) {
  if (pthread_create(&scope->deliverer, nullptr, Deliver, scope) != 0) {
    return false;
  }
  if (pthread_create(&scope->watcher, nullptr, Watch, scope) != 0) {
    StopDeliverer(scope);
    return false;
  }
  return true;
}

}  // namespace

InterruptScope::InterruptScope() {
  sem_init(&wakeDeliverer, /*pshared=*/0, 0);
  if (signals.ends[0] < 0) {
    return;
  }
  // Blocked here before any handler is installed, so a handler only ever runs
  // on the watcher. Its read must return when one does, so that a runtime
  // that runs handlers late (ThreadSanitizer) gets to run it: no SA_RESTART.
  const sigset_t stopSignals = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previousMask);
  if (!StartThreads(this)) {
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return;
  }
  watching = true;
  signals.Catch();
}

InterruptScope::~InterruptScope() {
  if (watching) {
    // From here a stop signal takes its default action at once.
    signals.Release();
    // A signal caught before is already in the pipe, ahead of this byte, and
    // the watcher ends the process on it: the join then never returns.
    const ssize_t written = write(signals.ends[1], &kStopWatching, 1);
    static_cast<void>(written);
    pthread_join(watcher, nullptr);
    StopDeliverer(this);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  }
  sem_destroy(&wakeDeliverer);
}

}  // namespace dining
