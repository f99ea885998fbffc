#include "check/cases.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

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
  if (run.cpuRateReached) {
    reached += "; it was held to its box's cap of " +
               Plural(std::int64_t(run.cpus), "CPU", "CPUs") +
               " kept busy at once (--cpus)";
  }
  return reached;
}

// What a rule says of a run, given the spans of its moments.
enum class Holds {
  kYes,    // for every moment in the spans
  kDoubt,  // for some of them only
  kNo,     // for none of them
};

Holds Worst(Holds one, Holds other) { return std::max(one, other); }

// Whether a time known to lie from `least` to `most` lies from `low` to
// `high`.
Holds Within(double least, double most, double low, double high) {
  if (most < low || least > high) {
    return Holds::kNo;
  }
  return least >= low && most <= high ? Holds::kYes : Holds::kDoubt;
}

// What the timing rules made of a run: the reason when it broke them, else
// what was seen.
struct Timing {
  Holds holds = Holds::kYes;
  std::string said;
};

bool SameRead(const Moment& one, const Moment& other) {
  return one.latest == other.latest && one.earliest == other.earliest;
}

// The moments that time a run, from its start (see cases.h).
struct Times {
  double seconds = 0;         // from its start to its end
  double endedAfter = 0;      // it ended after this
  double startedWithin = 0;   // its start took this long
  std::vector<Moment> beats;  // as RunResult's
  bool own = false;           // from the program's own start, which its box's
                              // init gave: the box's start-up counts not
  double startUp = 0;         // then: what the box's start-up took
};

Times TimesOf(const RunResult& run) {
  Times times{run.seconds, run.endedAfter, run.startedWithin, run.beats};
  if (!run.timedByItsBox) {
    return times;
  }
  // The init saw the program's start and end: both are exact. Whatever
  // the grader read it wrote by its end.
  const double start = run.programStarted;
  times.seconds = RunSeconds(run);
  times.endedAfter = times.seconds;
  times.startedWithin = 0;
  for (Moment& beat : times.beats) {
    beat.earliest = std::clamp(beat.earliest - start, 0.0, times.seconds);
    beat.latest = std::clamp(beat.latest - start, 0.0, times.seconds);
  }
  times.own = true;
  times.startUp = start;
  return times;
}

// The widest doubt on any moment of a run: how far the grader fell behind.
double WidestDoubt(const Times& run) {
  double widest = std::max(run.startedWithin, run.seconds - run.endedAfter);
  for (const Moment& beat : run.beats) {
    widest = std::max(widest, beat.latest - beat.earliest);
  }
  return widest;
}

// Line by line (see cases.h): the ticks to a second each, and in all.
Timing LineByLine(const std::vector<Moment>& beats, const std::string& ticks) {
  if (beats.size() < 2) {
    return {Holds::kYes, ticks};
  }
  Holds holds = Holds::kYes;
  double shortest = beats[1].latest - beats[0].latest;
  double longest = shortest;
  for (std::size_t i = 1; i < beats.size(); ++i) {
    const double gap = beats[i].latest - beats[i - 1].latest;
    shortest = std::min(shortest, gap);
    longest = std::max(longest, gap);
    holds = Worst(holds, Within(beats[i].earliest - beats[i - 1].latest,
                                beats[i].latest - beats[i - 1].earliest,
                                kShortestTick, kLongestTick));
  }
  const auto gaps = double(beats.size() - 1);
  const double span = beats.back().latest - beats.front().latest;
  const double least = gaps * kShortestMeanTick - kBeatJitter;
  const double most = gaps * kLongestMeanTick + kBeatJitter;
  holds = Worst(
      holds, Within(beats.back().earliest - beats.front().latest,
                    beats.back().latest - beats.front().earliest, least, most));
  if (holds != Holds::kNo) {
    return {holds, ticks + ", one each " + Seconds(span / gaps) +
                       " as its lines came"};
  }
  return {holds, ticks + ": its ticks lasted from " + Seconds(shortest) +
                     " to " + Seconds(longest) + ", " + Seconds(span) +
                     " in all, as its lines came, where a tick is a second "
                     "(each from " +
                     Seconds(kShortestTick) + " to " + Seconds(kLongestTick) +
                     ", in all from " + Seconds(least) + " to " +
                     Seconds(most) + ")"};
}

// "the 3rd", and so on.
std::string Ordinal(std::size_t number) {
  const std::size_t tens = number % 100;
  const char* suffix = tens >= 11 && tens <= 13 ? "th"
                       : number % 10 == 1       ? "st"
                       : number % 10 == 2       ? "nd"
                       : number % 10 == 3       ? "rd"
                                                : "th";
  return "the " + std::to_string(number) + suffix;
}

// The beat numbered `index` (from 0) of a run of `ticks` ticks.
std::string BeatName(std::size_t index, std::int64_t ticks) {
  return std::int64_t(index) >= ticks
             ? std::string("its first report line")
             : Ordinal(index + 1) + " 'A thread was released...'";
}

// In blocks (see cases.h): the whole run's time, and each beat against the
// run's start and its end.
Timing InBlocks(const Times& run, std::int64_t ticks, const std::string& name) {
  const auto due = double(ticks);
  const std::string timing = name + " in " + Seconds(run.seconds);
  const Holds whole = Within(run.endedAfter - run.startedWithin, run.seconds,
                             due - kEarlySeconds, due + kLateSeconds);
  if (whole == Holds::kNo) {
    return {whole, timing + ", where a tick is a second: " + Seconds(due) +
                       " was due (from " + Seconds(due - kEarlySeconds) +
                       " to " + Seconds(due + kLateSeconds) + ")"};
  }
  Holds holds = whole;
  for (std::size_t i = 0; i < run.beats.size(); ++i) {
    const Moment& beat = run.beats[i];
    const double soonest = double(i) * kShortestMeanTick - kBeatJitter;
    const Holds early = Within(beat.earliest, beat.latest, soonest,
                               std::numeric_limits<double>::max());
    if (early == Holds::kNo) {
      return {early, name + ": " + BeatName(i, ticks) + " came " +
                         Seconds(beat.latest) +
                         " after its start, where a tick is a second: it is "
                         "due no sooner than " +
                         Seconds(soonest) +
                         " (buffered output comes late, never early)"};
    }
    holds = Worst(holds, early);
    const std::int64_t left = ticks - std::int64_t(i);
    if (left < 1) {
      continue;
    }
    const double longest = double(left) * kLongestMeanTick + kBeatJitter;
    const Holds late =
        Within(run.endedAfter - beat.latest, run.seconds - beat.earliest,
               -std::numeric_limits<double>::max(), longest);
    if (late == Holds::kNo) {
      return {late, name + ": it went on for " +
                        Seconds(run.endedAfter - beat.latest) + " after " +
                        BeatName(i, ticks) +
                        " came, where a tick is a "
                        "second: " +
                        Plural(left, "tick was", "ticks were") +
                        " left, due within " + Seconds(longest)};
    }
    holds = Worst(holds, late);
  }
  return {holds, timing +
                     " (its output came in blocks, so each tick "
                     "could not be timed)"};
}

// Whether two beats came in one read: of less than kShortestTick, which the
// program wrote so; of more, which may be the grader's doing.
struct Reads {
  bool byTheProgram = false;
  bool byTheGrader = false;
};

Reads SharedReads(const std::vector<Moment>& beats) {
  Reads reads;
  for (std::size_t i = 1; i < beats.size(); ++i) {
    if (SameRead(beats[i - 1], beats[i])) {
      const bool narrow = beats[i].latest - beats[i].earliest < kShortestTick;
      reads.byTheProgram = reads.byTheProgram || narrow;
      reads.byTheGrader = reads.byTheGrader || !narrow;
    }
  }
  return reads;
}

// Whether `run`'s box was kept from a CPU longer than its timing can bear,
// through no doing of its own (see kBusyBox).
bool Starved(const RunResult& run) {
  return run.boxFellBehind > kOnTime &&
         run.cpuUsed <= kBusyBox * std::max(RunSeconds(run), 1.0);
}

Grade NotGradedStarved(const RunResult& run, const std::string& seen) {
  Grade grade;
  grade.graded = false;
  grade.reason = "not graded: " + seen + ", but its box was kept from the " +
                 "CPU: its own wake-ups came up to " +
                 Seconds(run.boxFellBehind) +
                 " late, so its timing could not be checked (a busy "
                 "machine: grade it again when the machine is quieter)";
  return grade;
}

Grade NotGraded(const Times& run) {
  Grade grade;
  grade.graded = false;
  grade.reason = "not graded: the grader fell behind by up to " +
                 Seconds(WidestDoubt(run)) +
                 ", so its timing could not be checked (a busy machine: "
                 "grade it again when the machine is quieter)";
  return grade;
}

// What a rule's doubt comes to: a pass when the grader read on time, else
// no grade.
Grade Doubted(const Times& run, Grade passed) {
  return WidestDoubt(run) <= kOnTime ? std::move(passed) : NotGraded(run);
}

Grade GradeCount(const CheckCase& check, const RunResult& run,
                 const Times& times, TranscriptJudge& judge) {
  const Verdict verdict = JudgeTranscript(run.out, judge);
  if (verdict.outcome != Outcome::kSound) {
    return Failed(VerdictLine(verdict));
  }
  if (verdict.philosophers != check.count || verdict.abandoned) {
    return Failed("ran " +
                  Plural(verdict.philosophers, "philosopher", "philosophers") +
                  ", where " + std::to_string(check.count) + " were due");
  }
  const std::string ticks = Plural(verdict.ticks, "tick", "ticks");
  const Reads reads = SharedReads(times.beats);
  Timing timing;
  if (reads.byTheProgram) {
    timing = InBlocks(times, verdict.ticks, ticks);
  } else {
    timing = LineByLine(times.beats, ticks);
    // Two beats in one read of the grader's that fell behind: they may have
    // been written together, or apart and read late. Apart, the gaps are in
    // doubt; together, they are in blocks, as they must be when the lines
    // could not have come apart as they did.
    if (reads.byTheGrader) {
      if (timing.holds == Holds::kNo) {
        timing = InBlocks(times, verdict.ticks, ticks);
      } else {
        timing.holds = Holds::kDoubt;
      }
    }
  }
  if (timing.holds == Holds::kNo) {
    return Starved(run) ? NotGradedStarved(run, timing.said)
                        : Failed(timing.said);
  }
  Grade grade{true, "", timing.said};
  const std::int64_t prompt = 2 * std::int64_t{check.count} - 1;
  if (verdict.ticks > prompt) {
    grade.note += "; more than the " + Plural(prompt, "tick", "ticks") +
                  " of a run whose philosophers are prompt";
  }
  return timing.holds == Holds::kYes ? grade : Doubted(times, grade);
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

// A run of no philosophers that wrote what it should: it must end at once.
// Timed from the program's own start, its time holds what the program did
// alone; else the box's start-up with it. Either may be slowed by a busy
// machine: it fails only when it is slow again, made alone.
Grade HeldToItsEnd(const CheckCase& check, const RunResult& run,
                   const Times& times, Grade passed) {
  const std::string took = Seconds(times.seconds);
  if (times.own) {
    passed.note += " from its start; its box took " + Seconds(times.startUp) +
                   " to start it";
  }
  switch (Within(times.endedAfter - times.startedWithin, times.seconds, 0,
                 kLateSeconds)) {
    case Holds::kNo:
      if (Starved(run)) {
        return NotGradedStarved(run, "it took " + took);
      }
      if (!check.madeAgain) {
        Grade grade;
        grade.graded = false;
        grade.reason = "not graded: it took " + took +
                       ", where a run of no philosophers ends at once, but " +
                       (times.own ? "a busy machine may have slowed it"
                                  : "its box may have been slow to start on a "
                                    "busy machine");
        return grade;
      }
      return Failed("took " + took + (times.own ? " from its start" : "") +
                    ", where a run of no philosophers ends at once");
    case Holds::kDoubt:
      return Doubted(times, std::move(passed));
    case Holds::kYes:
      break;
  }
  return passed;
}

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
  const Times times = TimesOf(run);
  const std::string timing = "in " + Seconds(times.seconds);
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
      return GradeCount(check, run, times, judge);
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
    return HeldToItsEnd(check, run, times, std::move(passed));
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
