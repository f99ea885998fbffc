// The signals that stop a program (SIGINT, SIGTERM, SIGHUP: Ctrl-C,
// `timeout`, a closed terminal) and the owners of what they do meanwhile,
// for all three programs.
//
// StopSignalActions puts a handler of the program's in place of the action
// of each stop signal that has its default action, and puts the previous
// action back when it goes. A signal ignored when it was made (nohup, a
// background job of a script) stays ignored.
//
// StopSignalPipe turns each stop signal into its number, one byte, on a pipe
// that the program reads when it suits it (poll, or a thread's blocking
// read): its handler calls the `first` it was given, if any, writes that
// byte and does nothing else. A byte that a full pipe cannot take is
// dropped: the pipe already holds a signal. When the owner goes, it puts
// the previous actions back, forgets the pipe's write end, waits for a
// handler that is still running on another thread, and only then closes the
// pipe: so a stop signal that comes after it has gone does what the action
// before it does (by default, ends the process), and never writes into a
// descriptor that is closed, or that another file has been given since.
//
// Threads. Each owner is made and destroyed on one thread; one
// StopSignalPipe at a time in the process, and while one catches the
// signals, no other StopSignalActions. The handlers run on whichever thread
// the signal finds with the signals unblocked, and reach nothing but the
// global state below.
//
// Global state: the pipe's write end, the `first` to call, and how many
// handlers are running; lock-free atomics, set while a StopSignalPipe lives.
//
// Memory ordering. The handler counts itself in before it loads the write
// end, and the owner, going, stores the forgotten write end before it loads
// the count, all sequentially consistent: so either the handler finds the
// write end forgotten and writes nothing, or the owner finds the handler
// counted and waits until it has counted itself out. What `first` stores
// is ordered by `first` itself (StopLines, standard_output.h).

#ifndef DINING_COMMON_STOP_SIGNALS_H_
#define DINING_COMMON_STOP_SIGNALS_H_

#include <signal.h>

#include <array>
#include <optional>

namespace dining {

// The signals that stop a program.
inline constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// The stop signals as a set, for a signal mask.
sigset_t StopSignalSet();

// While it lives, `handler` is the action of each stop signal whose action
// was the default when it was made, with every signal blocked while it runs
// and no SA_RESTART (a wait it cuts short returns EINTR). Then the previous
// actions again.
struct StopSignalActions {
  explicit StopSignalActions(void (*handler)(int));
  ~StopSignalActions();
  StopSignalActions(const StopSignalActions&) = delete;
  StopSignalActions& operator=(const StopSignalActions&) = delete;

  sigset_t caught{};  // the stop signals whose action is `handler`
  std::array<struct sigaction, kStopSignals.size()> previous{};
};

// A pipe that each stop signal writes its number into, once Catch has been
// called, for as long as it lives. When the pipe cannot be had, it catches
// nothing and the signals keep their actions.
// REQUIRES: no other StopSignalPipe is alive.
struct StopSignalPipe {
  // Opens the pipe, its write end non-blocking, both ends closed on exec;
  // catches no signal yet. `first`, if given, is what the handler calls
  // before it writes. REQUIRES: `first` is async-signal-safe.
  explicit StopSignalPipe(void (*first)() = nullptr);
  ~StopSignalPipe();
  StopSignalPipe(const StopSignalPipe&) = delete;
  StopSignalPipe& operator=(const StopSignalPipe&) = delete;

  // From now on each stop signal with its default action writes its number
  // into the pipe; false, catching nothing, when the pipe could not be had.
  bool Catch();

  // Puts the previous actions back: from now on a stop signal does what it
  // did before Catch. The pipe stays open, and keeps what it holds.
  void Release();

  std::array<int, 2> ends{-1, -1};           // read end, write end; or -1
  std::optional<StopSignalActions> actions;  // while it catches
};

}  // namespace dining

#endif  // DINING_COMMON_STOP_SIGNALS_H_
