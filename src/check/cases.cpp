#include "check/cases.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "plain_text.h"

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

// A hang, for a run of `count`: well past twice the 2N - 1 seconds it takes.
milliseconds CountDeadline(std::int32_t count) {
  return seconds(2 * (2 * std::int64_t{count} - 1) + 5);
}

CheckCase Message(std::string name, std::string fileName,
                  std::vector<std::string> arguments, std::string message) {
  CheckCase check;
  check.name = std::move(name);
  check.fileName = std::move(fileName);
  check.arguments = std::move(arguments);
  check.kind = CaseKind::kMessage;
  check.message = std::move(message);
  check.deadline = kShortDeadline;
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
  check.deadline = CountDeadline(count);
  check.outputLimit = OutputLimit(count);
  return check;
}

CheckCase BadCount(const std::string& argument, std::string fileName) {
  CheckCase check;
  check.name = "bad count '" + argument + "'";
  check.fileName = std::move(fileName);
  check.arguments = {argument};
  check.kind = CaseKind::kBadCount;
  check.deadline = kShortDeadline;
  check.outputLimit = kShortOutputLimit;
  return check;
}

std::string FirstLine(const std::string& text) {
  const std::string line = text.substr(0, text.find('\n'));
  return line.size() > 100 ? PlainText(line.substr(0, 100)) + "..."
                           : PlainText(line);
}

std::string Seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", value);
  return text;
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
      if (run.addressSpace > 0) {
        return " (its box caps its address space at " +
               std::to_string(run.addressSpace >> 20) +
               " MiB: give more with --memory if it needs more)";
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
    return "used more than " + Seconds(run.cpuSeconds) +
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

Grade Failed(std::string reason) {
  return {false, std::move(reason), "", true};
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
  return reached;
}

// Holds the ticks to a second each, line by line, when the beats arrived
// apart (see cases.h): returns what is wrong, empty when nothing is, and
// sets `timing` to what was seen, or leaves it empty when the beats did not
// arrive apart, for the whole run's time to be held instead.
std::string TickSpacing(const std::vector<double>& beats, std::string& timing) {
  if (beats.size() < 2) {
    return "";
  }
  double shortest = beats[1] - beats[0];
  double longest = shortest;
  for (std::size_t i = 1; i < beats.size(); ++i) {
    const double gap = beats[i] - beats[i - 1];
    if (gap < kSameRead) {
      return "";
    }
    shortest = std::min(shortest, gap);
    longest = std::max(longest, gap);
  }
  const auto gaps = double(beats.size() - 1);
  const double span = beats.back() - beats.front();
  timing = ", one each " + Seconds(span / gaps) + " as its lines came";
  const double least = gaps * kShortestMeanTick - kBeatJitter;
  const double most = gaps * kLongestMeanTick + kBeatJitter;
  const bool each = shortest >= kShortestTick && longest <= kLongestTick;
  if (each && span >= least && span <= most) {
    return "";
  }
  return ": its ticks lasted from " + Seconds(shortest) + " to " +
         Seconds(longest) + ", " + Seconds(span) +
         " in all, as its lines came, where a tick is a second (each from " +
         Seconds(kShortestTick) + " to " + Seconds(kLongestTick) +
         ", in all from " + Seconds(least) + " to " + Seconds(most) + ")";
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
  const double due = double(verdict.ticks);
  const std::string ticks = Plural(verdict.ticks, "tick", "ticks");
  std::string timing;
  if (const std::string wrong = TickSpacing(run.beats, timing);
      !wrong.empty()) {
    return Failed(ticks + wrong);
  }
  if (timing.empty()) {
    timing = ticks + " in " + Seconds(run.seconds);
    if (run.seconds < due - kEarlySeconds || run.seconds > due + kLateSeconds) {
      return Failed(timing + ", where a tick is a second: " + Seconds(due) +
                    " was due (from " + Seconds(due - kEarlySeconds) + " to " +
                    Seconds(due + kLateSeconds) + ")");
    }
  } else {
    timing = ticks + timing;
  }
  Grade grade{true, "", timing};
  const std::int64_t prompt = 2 * std::int64_t{check.count} - 1;
  if (verdict.ticks > prompt) {
    grade.note += "; more than the " + Plural(prompt, "tick", "ticks") +
                  " of a run whose philosophers are prompt";
  }
  return grade;
}

}  // namespace

std::vector<CheckCase> CheckCases(const std::vector<std::int32_t>& counts,
                                  int repeat) {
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
  return cases;
}

namespace {

Grade GradeOf(const CheckCase& check, const RunResult& run,
              TranscriptJudge& judge) {
  if (const std::string stopped = HowItWasStopped(check, run);
      !stopped.empty()) {
    return Failed(stopped);
  }
  const std::string timing = "in " + Seconds(run.seconds);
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
  if (check.kind == CaseKind::kNothing && run.seconds > kLateSeconds) {
    return Failed("took " + Seconds(run.seconds) +
                  ", where a run of no philosophers ends at once");
  }
  return {true, "", timing, true};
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

std::string SignalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                 : "signal " + std::to_string(signal);
}

}  // namespace dining
