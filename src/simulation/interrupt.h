// What an interrupted run does. While an InterruptScope lives, SIGINT, SIGTERM
// and SIGHUP end the program the way a user expects of a run stopped with
// Ctrl-C, `timeout` or a closed terminal: no line is written after the
// signal, every line written before it reaches standard output whole, and the
// process then dies by that same signal, so that its parent (a shell, a
// script, `timeout`) sees what stopped it.
//
// How. The scope blocks the three signals in the thread that creates it, and
// so in every thread that thread starts while the scope lives (the
// philosophers), and starts two threads of its own: a watcher, the only one
// that leaves them unblocked, and a deliverer. Their handler does nothing
// but stop every line (StopLines, standard_output.h) and write the signal's
// number to a pipe (StopSignalPipe, stop_signals.h); the watcher sleeps in a
// blocking read of that pipe. On a signal the watcher wakes the deliverer,
// which waits for the line being written then, if any, writes out what the
// stream holds (DeliverLines), restores the signal's default action and raises
// the signal again: the process ends by it. Every line is written by WriteLine,
// which begins none once the lines are stopped: so no line is begun after the
// signal, the writers queued for the lines' lock (thousands of them) sleep on,
// and what the stream holds when the deliverer writes it out is whole lines.
// Until the end, the handler stays in place: a second stop signal, of any of
// the three, only stops the lines again.
//
// A stream that cannot take more (a reader that stopped reading) would block
// that write, or the line being written, for ever. So meanwhile the watcher
// watches standard output, and ends the process by the signal itself once
// the output has had no room for a quarter of a second, or once two seconds
// have passed. The output still ends at a line's end then: the stream writes
// only whole lines, in pieces a pipe takes whole or not at all
// (standard_output.h), so the process is killed between two pieces, never
// inside one. While the output takes what it is given, every line arrives
// well within those two seconds.
//
// A signal that was ignored when the scope began (nohup, a background job of
// a script) stays ignored. When the pipe or either thread cannot be had, the
// scope does nothing and the run goes on as if it were not there.
//
// Threads. One scope at a time, created and destroyed on the same thread. It
// covers the threads that thread starts after creating it.
//
// Global state: that of its StopSignalPipe (stop_signals.h), the one thing
// the handler can reach, while a scope lives.
//
// Memory ordering. A line that another thread finished writing before the
// deliverer looks is in the stream the deliverer writes out: the writer's
// clearing of its writing flag happens before the deliverer's load that sees
// it clear (standard_output.h).

#ifndef DINING_SIMULATION_INTERRUPT_H_
#define DINING_SIMULATION_INTERRUPT_H_

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

#include <atomic>

#include "common/standard_output.h"
#include "common/stop_signals.h"

namespace dining {

// Delivers the output written so far, whole, and ends the process by the
// signal that stopped it, for as long as it lives.
// REQUIRES: no other InterruptScope is alive.
// REQUIRES: every thread started under the scope has ended when it ends.
struct InterruptScope {
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

  // Each signal stops every line, then is a byte on the pipe.
  StopSignalPipe signals{StopLines};
  bool watching = false;             // the signals are caught and watched
  pthread_t watcher{};               // reads the pipe while `watching`
  pthread_t deliverer{};             // flushes the output when woken
  sem_t wakeDeliverer{};             // posted once: to deliver, or to end
  std::atomic<int> endingSignal{0};  // what to end by, or 0 to end quietly
  sigset_t previousMask{};           // the creating thread's mask before
};

}  // namespace dining

#endif  // DINING_SIMULATION_INTERRUPT_H_
