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

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/box_users.h"
#include "check/cases.h"
#include "check/command_line.h"
#include "check/folders.h"
#include "check/reports.h"
#include "check/runs.h"

namespace dining {

inline constexpr int kExitAllPassed = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitCannotCheck = 2;

// Carries out `invocation` and returns the exit status: a grade of one
// program, or of a class (class_grade.h).
int RunCheck(const CheckInvocation& invocation);

// The steps of a grade, which the grade of a class takes too.

// Says `what` went wrong, as one line on standard error; the exit status
// that goes with it.
int Trouble(const std::string& what);

// What a grade holds while its runs go.
struct GradeSetup {
  std::optional<BoxUsers> users;  // as root, boxed: each box's user
  GradeFolder folder;             // the grade's (folders.h)
  RunPlan plan;                   // how the runs are made
  std::string note;  // what a box does not show that a user may expect,
                     // as lines of the report
};

// Makes the grade's folder and plans how the runs of `command` are made, as
// `invocation` asks: boxed unless asked not to be, a trial box made first.
// Empty, or why the runs cannot be made.
std::string SetUpGrade(const CheckInvocation& invocation,
                       const std::vector<std::string>& command,
                       GradeSetup& setup);

// The report's first lines: how the runs are boxed where that is not as
// the manual says, then `note`.
std::string BoxingLines(const RunPlan& plan, const std::string& note);

// The runs of `cases`: each of `command` with its case's arguments after
// it, held to its case's deadline and output, each box to `processes` at
// once or, when that is 0, to kProcessesBesides more than its count.
std::vector<RunRequest> Requests(const std::vector<CheckCase>& cases,
                                 const std::vector<std::string>& command,
                                 std::uint64_t processes);

// Called as the grade of a case is final, with the case's index, its run
// and the judge left holding what it read of the run's output.
using CaseGraded = std::function<void(std::size_t index, const RunResult&,
                                      const TranscriptJudge&)>;

// Makes `requests`, request i a run of case `cases[i]`, at most `jobs` at
// a time, grading each as it ends into `graded[i]` (with its picture when
// `pictures`); a case not graded is made again once the others have ended,
// at most `againJobs` at a time, and that grade is final. Calls `final` as
// each grade is final. Ends every run at once when a stop signal's number
// arrives on `stopFd`. The results are each request's (but for their
// output, when the plan does not keep it).
// REQUIRES: cases, requests and graded are of one size; jobs, againJobs >= 1.
RunsOutcome GradeCases(const std::vector<CheckCase>& cases,
                       const std::vector<RunRequest>& requests,
                       std::size_t jobs, std::size_t againJobs, int stopFd,
                       const RunPlan& plan, bool pictures,
                       std::vector<Graded>& graded, const CaseGraded& final);

}  // namespace dining

#endif  // DINING_CHECK_TOOL_H_
