// dining-lab's front end: reads what the command line asks for and carries
// it out.
//
// ParseCommandLine only reads its arguments. RunInvocation writes help or
// the version on standard output, a refusal on standard error, or runs the
// lab on the calling thread under an InterruptScope that lasts until the
// run's output is flushed; then it finishes standard output. Both run on the
// main thread.

#ifndef DINING_LAB_COMMAND_LINE_H_
#define DINING_LAB_COMMAND_LINE_H_

#include <string>

#include "lab/lab.h"

namespace dining::lab {

// The exit statuses of a run that ended otherwise than with every meal
// eaten; 1 is a failure (a refusal, no memory, no thread, a write error).
inline constexpr int kDeadlockStatus = 3;
inline constexpr int kLivelockStatus = 4;

// What one invocation does.
enum class Action {
  kRun,          // the arguments name a run
  kShowHelp,     // -h or --help came first
  kShowVersion,  // --version came first
  kRefuse,       // something is wrong with the arguments
};

// An invocation as read from the command line.
struct Invocation {
  Action action = Action::kRefuse;
  LabSettings settings;  // with kRun: the run
  std::string refusal;   // with kRefuse: the line, newline included
};

// Reads the command line: options (--tick, --meals, --seed, each as NAME
// VALUE or NAME=VALUE, the last one holding; -h, --help; --version) wherever
// they stand, and the two operands STRATEGY COUNT. The first help, version
// or fault in the order of the arguments decides; then the operands are
// read, the strategy first.
// REQUIRES: argv holds argc strings, the program name first.
Invocation ParseCommandLine(int argc, const char* const argv[]);

// Carries out `invocation`, flushes standard output, and returns the exit
// status: 0 when every philosopher ate its meals (or for help and version),
// kDeadlockStatus, kLivelockStatus, or 1 when anything failed, after one
// line about it on standard error. A run stopped by SIGINT, SIGTERM or
// SIGHUP does not return: see InterruptScope.
int RunInvocation(const Invocation& invocation);

}  // namespace dining::lab

#endif  // DINING_LAB_COMMAND_LINE_H_
