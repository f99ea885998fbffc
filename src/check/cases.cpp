#include "check/cases.h"

#include <signal.h>

#include <algorithm>
#include <cstring>

#include "check/timing.h"
#include "common/plain_text.h"

namespace dining {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Cases that run no simulation end within this, or are taken for a hang.
constexpr milliseconds kShortDeadline = seconds(10);

// Standard error, and the output of a case that runs no simulation, may
// take this much before the run is ended.
constexpr std::size_t kShortOutputLimit = std::size_t{64} << 10;

// The most output a run of `count` philosophers may write: many times what
// a prompt run writes, which is never more than this many bytes a line.
constexpr std::size_t kBytesPerLine = 64;
constexpr std::size_t kOutputHeadroom = 16;
constexpr std::size_t kMostOutput = std::size_t{256} << 20;

// The lines a run of `count` prompt philosophers writes: twelve of each,
// 2N - 1 ticks of N + 1 lines, and N report lines.
std::size_t PromptLines(std::int32_t count) {
  const auto n = std::size_t(count);
  return 12 * n + (2 * n - 1) * (n + 1) + n;
}

std::size_t OutputLimit(std::int32_t count) {
  const std::size_t lines = PromptLines(count);
  const std::size_t room =
      (kMostOutput - (1U << 20)) / (kOutputHeadroom * kBytesPerLine);
  return lines >= room ? kMostOutput
                       : (1U << 20) + kOutputHeadroom * kBytesPerLine * lines;
}

// A hang, for a run of `count`: well past twice the 2N - 1 seconds it takes,
// and its start-up.
milliseconds CountDeadline(std::int32_t count, milliseconds startUp) {
  return seconds(2 * (2 * std::int64_t{count} - 1)) +
         std::max<milliseconds>(seconds(5), startUp);
}

CheckCase Message(std::string name, std::string fileName,
                  std::vector<std::string> arguments, std::string message) {
  CheckCase check;
  check.name = std::move(name);
  check.fileName = std::move(fileName);
  check.arguments = std::move(arguments);
  check.kind = CaseKind::kMessage;
  check.message = std::move(message);
  check.outputLimit = kShortOutputLimit;
  return check;
}

CheckCase Count(std::string name, std::string fileName, std::string argument,
                std::int32_t count) {
  CheckCase check;
  check.name = std::move(name);
  check.fileName = std::move(fileName);
  check.arguments = {std::move(argument)};
  check.kind = CaseKind::kCount;
  check.count = count;
  check.outputLimit = OutputLimit(count);
  return check;
}

CheckCase BadCount(const std::string& argument, std::string fileName) {
  CheckCase check;
  check.name = "bad count '" + argument + "'";
  check.fileName = std::move(fileName);
  check.arguments = {argument};
  check.kind = CaseKind::kBadCount;
  check.outputLimit = kShortOutputLimit;
  return check;
}

std::string FirstLine(const std::string& text) {
  const std::string line = text.substr(0, text.find('\n'));
  return line.size() > 100 ? PlainText(line.substr(0, 100)) + "..."
                           : PlainText(line);
}

// The first line of `out` that differs from `due`, as one line; empty when
// they are the same.
std::string FirstDifference(const std::string& out, const std::string& due) {
  std::size_t at = 0;
  for (int line = 1;; ++line) {
    const std::size_t outEnd = out.find('\n', at);
    const std::size_t dueEnd = due.find('\n', at);
    const std::string got = out.substr(at, outEnd - at);
    const std::string want = due.substr(at, dueEnd - at);
    if (at >= out.size() && at >= due.size()) {
      return "";
    }
    if (at >= out.size()) {
      return "the output ends where line " + std::to_string(line) + ", '" +
             PlainText(want) + "', was due";
    }
    if (at >= due.size()) {
      return "line " + std::to_string(line) + " is '" + FirstLine(got) +
             "', where the output should have ended";
    }
    if (got != want ||
        (outEnd == std::string::npos) != (dueEnd == std::string::npos)) {
      return "line " + std::to_string(line) + " is '" + FirstLine(got) + "'" +
             (outEnd == std::string::npos ? " with no newline" : "") +
             ", where '" + PlainText(want) + "' was due";
    }
    if (outEnd == std::string::npos) {
      return "";
    }
    at = outEnd + 1;
  }
}

// What to say when a program in a box may have failed for want of a file.
constexpr const char* kWhatTheBoxShows =
    " (the box shows only the system's folders, the program's own, the "
    "files its arguments name and each --read-only folder: give what else "
    "it needs with --read-only)";

// What a box's cap may have had to do with the signal that ended a run.
std::string WhatTheBoxCaps(const RunResult& run) {
  switch (run.signal) {
    case SIGXFSZ:
      return ": a file it wrote grew past the cap on a file's size";
    case SIGXCPU:
      return ": it used more CPU time than its deadline";
    case SIGKILL:
      if (run.boxed && !run.inCgroup) {
        return " (a process that goes on past SIGXCPU, its cap of CPU time, "
               "is killed a second later)";
      }
      return "";
    case SIGABRT:
    case SIGSEGV:
    case SIGBUS:
      // Only where it came near the cap: a fault of its own, far under it,
      // is no matter of memory. Where its cgroup saw the cap reached,
      // CapsReached says so.
      if (run.addressSpace > 0 && !run.memoryCapReached &&
          run.peakResident >= run.addressSpace / 2) {
        return " (one of its processes held " +
               std::to_string(run.peakResident >> 20) +
               " MiB, near its box's cap of " +
               std::to_string(run.addressSpace >> 20) +
               " MiB of address space for each: give more with --memory if "
               "it needs more)";
      }
      return "";
    default:
      return "";
  }
}

// What stopped the run, if it did not end as a program should: the first
// failure of every case.
std::string HowItWasStopped(const CheckCase& check, const RunResult& run) {
  if (run.timedOut) {
    std::string reason = "still running after " +
                         std::to_string(check.deadline.count() / 1000) +
                         " s: a hang, ended by dining-check";
    if (check.kind == CaseKind::kCount && !run.out.empty()) {
      // What it wrote may show why it hung.
      reason += "; its output: " + VerdictLine(JudgeTranscript(run.out));
    }
    return reason;
  }
  if (run.cpuCapReached) {
    return "used more than " + ShownSeconds(run.cpuSeconds) +
           " of CPU time, its box's cap for all its processes together "
           "(--cpu), ended by dining-check";
  }
  if (run.tooMuchOutput) {
    return "too much output: more than " + std::to_string(check.outputLimit) +
           " bytes on standard output, ended by dining-check";
  }
  if (run.tooMuchError) {
    return "too much output: more than " + std::to_string(run.errorLimit) +
           " bytes on standard error, ended by dining-check";
  }
  if (!run.startError.empty()) {
    return "could not be started in the box: " + run.startError +
           kWhatTheBoxShows;
  }
  if (!run.exited) {
    return "ended by " + SignalName(run.signal) + WhatTheBoxCaps(run);
  }
  if (run.leftRunning > 0) {
    return "left " + Plural(run.leftRunning, "process", "processes") +
           " running when it ended, ended with its box";
  }
  if (!run.leftBehind.empty()) {
    return std::to_string(run.leftBehind.size()) +
           (run.leftBehind.size() == 1 ? " process" : " processes") +
           " it started still running after it ended, ended by "
           "dining-check: '" +
           run.leftBehind.front() + "'";
  }
  return "";
}

// Why the program, or the interpreter its first line names, could not be
// started, or empty: it wrote nothing and exited as a shell, env or a
// loader does when a program is not found (127) or cannot be run (126).
// Every case fails so, the bad counts too, whose output is otherwise the
// program's choice.
std::string CouldNotStart(const RunResult& run) {
  if (!run.exited || !run.out.empty() ||
      (run.exitStatus != 126 && run.exitStatus != 127)) {
    return "";
  }
  std::string reason =
      "could not be started: exit status " + std::to_string(run.exitStatus) +
      (run.exitStatus == 127
           ? ", as when the program or its interpreter is not found"
           : ", as when the program or its interpreter cannot be run");
  if (!run.err.empty()) {
    reason += "; standard error: '" + FirstLine(run.err) + "'";
  }
  if (run.boxed) {
    reason += kWhatTheBoxShows;
  }
  return reason;
}

std::string ExitAndErrors(const RunResult& run) {
  if (run.exitStatus != 0) {
    std::string reason =
        "exit status " + std::to_string(run.exitStatus) + ", where 0 was due";
    if (!run.err.empty()) {
      reason += "; standard error: '" + FirstLine(run.err) + "'";
    }
    // A shell's or a loader's "not found", or "cannot execute".
    if (run.boxed && (run.exitStatus == 126 || run.exitStatus == 127)) {
      reason += kWhatTheBoxShows;
    }
    return reason;
  }
  if (!run.err.empty()) {
    return "wrote on standard error: '" + FirstLine(run.err) + "'";
  }
  return "";
}

// Which caps of its box's cgroup a failed run reached, as the end of its
// reason: what it could not do may have been for want of them.
std::string CapsReached(const RunResult& run) {
  std::string reached;
  if (run.processCapReached) {
    reached += "; it reached its box's cap of " +
               Plural(std::int64_t(run.processes), "process", "processes") +
               " and threads (--processes)";
  }
  if (run.memoryCapReached) {
    reached += "; it reached its box's cap of " +
               std::to_string(run.memoryBytes >> 20) +
               " MiB of memory, its processes' and its files' in /tmp "
               "together (--memory)";
  }
  if (run.cpuRateReached) {
    reached += "; it was held to its box's cap of " +
               Plural(std::int64_t(run.cpus), "CPU", "CPUs") +
               " kept busy at once (--cpus)";
  }
  return reached;
}

Grade GradeCount(const CheckCase& check, const RunResult& run,
                 TranscriptJudge& judge) {
  const Verdict verdict = JudgeTranscript(run.out, judge);
  if (verdict.outcome != Outcome::kSound) {
    return Failed(VerdictLine(verdict));
  }
  if (verdict.philosophers != check.count || verdict.abandoned) {
    return Failed("ran " +
                  Plural(verdict.philosophers, "philosopher", "philosophers") +
                  ", where " + std::to_string(check.count) + " were due");
  }
  // Philosophers are threads or processes of their own: a run of two or
  // more that never had a second at once only printed what they would.
  const bool counted = run.mostThreads > 0;
  if (check.count >= 2 && counted && run.mostThreads < 2) {
    return Failed(
        "it never ran more than one thread at once: the philosophers must be "
        "threads (or processes) of their own");
  }
  Grade grade = GradeTicks(run, verdict.ticks, check.startUp);
  if (grade.passed && check.count >= 2 && !counted) {
    grade.note += run.boxed ? "; its threads could not be counted"
                            : "; its threads were not counted, which only its "
                              "box does";
  }
  const std::int64_t prompt = 2 * std::int64_t{check.count} - 1;
  if (grade.passed && verdict.ticks > prompt) {
    grade.note += "; more than the " + Plural(prompt, "tick", "ticks") +
                  " of a run whose philosophers are prompt";
  }
  return grade;
}

}  // namespace

Beat BeatOf(std::string_view line) {
  if (line == kReleasedLine) {
    return Beat::kReleased;
  }
  return line.find(" eating count: ") != std::string_view::npos
             ? Beat::kFirstReport
             : Beat::kNone;
}

std::vector<CheckCase> CheckCases(const std::vector<std::int32_t>& counts,
                                  int repeat, milliseconds startUp) {
  std::vector<CheckCase> cases = {
      Message("no argument", "no-argument", {},
              "Too few arguments, exiting...\n"),
      Message("two arguments", "two-arguments", {"1", "2"},
              "Too many arguments, exiting...\n"),
      Message("three arguments", "three-arguments", {"1", "2", "3"},
              "Too many arguments, exiting...\n"),
  };
  CheckCase zero = Message("count 0", "count-0", {"0"}, "");
  zero.kind = CaseKind::kNothing;
  cases.push_back(zero);
  for (const std::int32_t count : counts) {
    for (int run = 1; run <= repeat; ++run) {
      const std::string number = std::to_string(count);
      cases.push_back(Count("count " + number + ", run " + std::to_string(run),
                            "count-" + number + "-run-" + std::to_string(run),
                            number, count));
    }
  }
  cases.push_back(Count("count ' +2' (blanks and a sign)",
                        "count-blanks-and-sign", " +2", 2));
  cases.push_back(Count("count '2nd' (letters after the digits)",
                        "count-with-letters", "2nd", 2));
  cases.push_back(BadCount("abc", "bad-count-letters"));
  cases.push_back(BadCount("-1", "bad-count-negative"));
  cases.push_back(BadCount("4294967296", "bad-count-beyond-32-bits"));
  for (CheckCase& check : cases) {
    check.startUp = startUp;
    check.deadline =
        check.kind == CaseKind::kCount
            ? CountDeadline(check.count, startUp)
            : std::max<milliseconds>(kShortDeadline, startUp + seconds(5));
  }
  return cases;
}

namespace {

Grade GradeOf(const CheckCase& check, const RunResult& run,
              TranscriptJudge& judge) {
  if (const std::string stopped = HowItWasStopped(check, run);
      !stopped.empty()) {
    // A deadline holds the box's start and end, which a busy machine may
    // make slow: a run ended at its deadline fails only when it is ended so
    // again, made alone.
    if (run.timedOut && Starved(run)) {
      return NotGradedStarved(run, stopped);
    }
    if (run.timedOut && !check.madeAgain) {
      Grade grade;
      grade.graded = false;
      grade.reason = "not graded: " + stopped +
                     ", but its box may have been slow on a busy machine";
      return grade;
    }
    return Failed(stopped);
  }
  if (const std::string notStarted = CouldNotStart(run); !notStarted.empty()) {
    return Failed(notStarted);
  }
  const std::string timing = "in " + ShownSeconds(RunSeconds(run));
  switch (check.kind) {
    case CaseKind::kBadCount:
      return {
          true, "",
          "exit status " + std::to_string(run.exitStatus) +
              "; standard output: " +
              (run.out.empty() ? "nothing" : "'" + FirstLine(run.out) + "'") +
              "; standard error: " +
              (run.err.empty() ? "nothing" : "'" + FirstLine(run.err) + "'")};
    case CaseKind::kCount:
      if (const std::string wrong = ExitAndErrors(run); !wrong.empty()) {
        return Failed(wrong);
      }
      return GradeCount(check, run, judge);
    case CaseKind::kNothing:
    case CaseKind::kMessage:
      break;
  }
  if (const std::string wrong = ExitAndErrors(run); !wrong.empty()) {
    return Failed(wrong);
  }
  if (const std::string wrong = FirstDifference(run.out, check.message);
      !wrong.empty()) {
    return Failed(wrong);
  }
  Grade passed{true, "", timing};
  if (check.kind == CaseKind::kNothing) {
    return GradeQuickEnd(check, run, std::move(passed));
  }
  return passed;
}

}  // namespace

Grade GradeRun(const CheckCase& check, const RunResult& run,
               TranscriptJudge& judge) {
  if (!run.notGraded.empty()) {
    return {false,
            "not graded: the grader was short of what it needed, not the "
            "program: " +
                run.notGraded + "; grade it again",
            "", false};
  }
  Grade grade = GradeOf(check, run, judge);
  if (!grade.passed) {
    grade.reason += CapsReached(run);
  }
  return grade;
}

double RunSeconds(const RunResult& run) {
  return run.timedByItsBox ? run.programEnded - run.programStarted
                           : run.seconds;
}

std::string SignalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                 : "signal " + std::to_string(signal);
}

}  // namespace dining
