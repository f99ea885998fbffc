// A grade from start to end, as the command line (command_line.h) asks for
// it: runs any program written to the line protocol of dining-philosophers
// (found as program.h says) through the protocol's cases (cases.h), in
// parallel and safely (runs.h), each in a box (sandbox.h, box_shown.h), and
// reports case by case on standard output, "pass" or "FAIL" and why, then
// "N passed, M failed" as the last line; also as JUnit XML (--junit) and as
// each run's output and picture in a folder (--keep) (reports.h). Runs on
// the main thread, which it makes a child subreaper; a stop signal ends
// every program it started before it ends by that signal itself.
//
// A case whose timing the grader could not check (it fell behind on a busy
// machine) is neither passed nor failed: "SKIP", not graded.
//
// Exit status: 0 when every case passed, 1 when one failed, 2 for a usage
// error, a program that cannot be run, or a case not graded when none
// failed, for the grader's own shortage or because it could not time the
// run (one "dining-check: ..." line on standard error).

#ifndef DINING_CHECK_TOOL_H_
#define DINING_CHECK_TOOL_H_

#include "check/command_line.h"

namespace dining {

inline constexpr int kExitAllPassed = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitCannotCheck = 2;

// Carries out `invocation` and returns the exit status.
int RunCheck(const CheckInvocation& invocation);

}  // namespace dining

#endif  // DINING_CHECK_TOOL_H_
