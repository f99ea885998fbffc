// The front end: reads what the command line asks for and carries it out.
//
// ParseCommandLine only reads its arguments, and allocates nothing (the
// tick and the count are read as simulation/arguments.h says). RunInvocation
// writes the program's messages (the argument-count lines, help and version on
// standard output; complaints on standard error) or runs the simulation on the
// calling thread, under an InterruptScope that lasts until the run's output is
// flushed, and finishes standard output. All of them run on the main thread.

#ifndef DINING_PHILOSOPHERS_COMMAND_LINE_H_
#define DINING_PHILOSOPHERS_COMMAND_LINE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "simulation/arguments.h"

namespace dining {

// What one invocation of the program does.
enum class Action {
  kTooFewArguments,   // no argument after the program name
  kTooManyArguments,  // more than one argument; none of them is read
  kShowHelp,          // the one argument is --help or -h
  kShowVersion,       // the one argument is --version
  kRejectCount,       // the one argument holds no valid philosopher count
  kRejectTick,        // a --tick option holds no valid tick, or none
  kRun,               // the one argument holds a valid philosopher count
};

// An invocation as read from the command line.
struct Invocation {
  Action action = Action::kTooFewArguments;  // what to do
  std::int32_t count = 0;                    // with kRun: philosophers to run
  std::chrono::nanoseconds tick = kDefaultTick;  // with kRun: the tick
  // With kRejectCount or kRejectTick: as given, in the command line's own
  // storage.
  std::string_view argument;
};

// The line, newline included, that RunInvocation writes to refuse
// `argument` as a philosopher count (for the fuzzer and the tests: unlike
// RunInvocation, it allocates).
std::string InvalidCountMessage(std::string_view argument);

// Reads the command line. Every --tick SECONDS (or --tick=SECONDS) is taken
// out first, wherever it stands, the last one holding; what is left is read
// as the arguments were without them, the argument-count lines included.
// REQUIRES: argv holds argc strings, the program name first.
Invocation ParseCommandLine(int argc, const char* const argv[]);

// Carries out `invocation` and flushes standard output; returns false when
// either failed, after writing one line about each failure on standard error.
// A rejected count or tick is shown as one line of plain text (PlainText):
// printable characters (valid UTF-8 among them) as they are, a backslash as
// \\, a newline and a tab as \n and \t, and other controls and every byte of
// invalid UTF-8 as \xHH, one per byte; when there is no memory for a long
// one's line, "dining-philosophers: no memory" stands in for it. A run
// stopped by SIGINT, SIGTERM or SIGHUP does not return: see InterruptScope.
bool RunInvocation(const Invocation& invocation);

}  // namespace dining

#endif  // DINING_PHILOSOPHERS_COMMAND_LINE_H_
