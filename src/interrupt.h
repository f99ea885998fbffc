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
// number to a pipe; the watcher sleeps in a blocking read of that pipe. On a
// signal the watcher wakes the deliverer, which takes standard output's
// stream lock, flushes the stream, restores the signal's default action and
// raises the signal again: the process ends by it. Every line is written by
// WriteLine, which holds the lock for the whole line and begins none once the
// lines are stopped: so no line is begun after the signal, the writers queued
// for the lock give it up at once, and what the buffer holds when the
// deliverer has it is the rest of whole lines. Until the end, the handler
// stays in place: a second stop signal, of any of the three, only stops the
// lines again.
//
// A stream that cannot take more (a reader that stopped reading) would block
// that flush, or the line that holds the lock, for ever. So meanwhile the
// watcher watches standard output, and ends the process by the signal itself
// once the output has had no room for a quarter of a second, or once two
// seconds have passed. The output may then end in part of a line, since stdio
// writes its buffer in whole blocks, not whole lines. While the output takes
// what it is given, the threads queued on the lock ahead of the deliverer
// (thousands of them) each take it and give it back without writing, the
// one line being written when the signal came is finished, and every line
// arrives whole well within those two seconds.
//
// A signal that was ignored when the scope began (nohup, a background job of
// a script) stays ignored. When the pipe or either thread cannot be had, the
// scope does nothing and the run goes on as if it were not there.
//
// Threads. One scope at a time, created and destroyed on the same thread. It
// covers the threads that thread starts after creating it.
//
// Global state: the write end of the pipe, the one thing the handler can
// reach, set while a scope lives.
//
// Memory ordering. A line that another thread finished writing before the
// deliverer takes the stream lock is in the buffer the deliverer flushes: the
// lock's release by the writer happens before its acquisition by the
// deliverer.

#ifndef DINING_INTERRUPT_H_
#define DINING_INTERRUPT_H_

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

#include <array>
#include <atomic>

namespace dining {

// The signals that stop a run.
inline constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// Delivers the output written so far, whole, and ends the process by the
// signal that stopped it, for as long as it lives.
// REQUIRES: no other InterruptScope is alive.
// REQUIRES: every thread started under the scope has ended when it ends.
struct InterruptScope {
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

  bool watching = false;                // the signals are caught and watched
  std::array<int, 2> pipeEnds{-1, -1};  // read end, write end
  pthread_t watcher{};                  // reads the pipe while `watching`
  pthread_t deliverer{};                // flushes the output when woken
  sem_t wakeDeliverer{};                // posted once: to deliver, or to end
  std::atomic<int> endingSignal{0};     // what to end by, or 0 to end quietly
  sigset_t previousMask{};              // the creating thread's mask before
  std::array<struct sigaction, kStopSignals.size()> previousActions{};
  std::array<bool, kStopSignals.size()> caught{};  // handler installed
};

}  // namespace dining

#endif  // DINING_INTERRUPT_H_
