// The cases dining-check runs a program through, and how it grades what one
// run did. Each case is one fresh run of the program, with the case's own
// arguments after the program's: the argument-count complaints, a count of
// 0, each count asked for (each as many times as asked, since
// interleavings differ from run to run), a count written with blanks and a
// sign and one followed by letters, and counts that are not valid, whose
// handling is the implementer's choice. Grading is a pure function of the
// case and the run, so that it is tested without running anything; how it
// holds a run's time against its ticks is in timing.h.

#ifndef DINING_CHECK_CASES_H_
#define DINING_CHECK_CASES_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "judge/judge.h"

namespace dining {

// What a case asks of a run.
enum class CaseKind {
  kMessage,   // exactly `message` on standard output, exit 0
  kNothing,   // no output at all, exit 0, at once
  kCount,     // a sound run of `count` philosophers, exit 0, in its time
  kBadCount,  // anything but a crash or a hang: what it did is shown
};

struct CheckCase {
  std::string name;                    // as the report shows it
  std::string fileName;                // what --keep names its files after
  std::vector<std::string> arguments;  // after the program's own
  CaseKind kind = CaseKind::kCount;
  std::string message;     // kMessage: the whole standard output due
  std::int32_t count = 0;  // kCount: the philosophers due
  std::chrono::milliseconds deadline{0};  // ended, and failed, after this
  std::size_t outputLimit = 0;  // ended, and failed, past this many bytes
  bool madeAgain = false;       // its run is a second one, made once the others
                           // had ended, since the first could not be graded
  std::chrono::milliseconds startUp{0};  // the most its start-up may take
};

// By default, the most a run's start-up may take: from its box's start to
// its program's first line (its interpreter's start, its own set-up), which
// is no tick and is timed apart. A run of no philosophers is all start-up:
// it ends within this.
inline constexpr std::chrono::milliseconds kStartUp{5000};

// A run of a prompt implementation of `count` philosophers lasts 2N - 1
// ticks of a second. Its time is held against its ticks by its beats: the
// moments each released line, and then the first report line, arrived.
//
// The grader reads every run's output in turn, so it knows a beat's moment
// only as a span (SeenAt): after its look before the one that read the beat,
// and by the look that read it. When it falls behind (a busy machine), its
// looks lie far apart, and what a rule says of such a span is in doubt: a
// rule fails a run only when every moment in the spans breaks it, and the
// run is not graded when the doubt is wider than kOnTime and matters. A beat
// stamped late by the grader never counts against the program.
//
// Line by line, when its lines arrive as they are written (no two beats came
// in one read of less than kShortestTick): each of the G gaps between beats
// is a tick and its sleep, and must last from kShortestTick to kLongestTick,
// and all of them together from G times kShortestMeanTick to G times
// kLongestMeanTick, give or take kBeatJitter. Start-up before the first beat
// does not count; it is bounded apart, by its case's startUp, from the run's
// start (its box's) to its first line.
//
// In blocks, when two beats came in one read (its output is buffered, or
// came in one piece): a run of T ticks must last from T - kEarlySeconds to
// T + kLateSeconds: its start-up, which cannot be told from its ticks
// then, counts with them. Buffering delays a beat, never hastens it, so however
// the beats were written, beat k (from 1) may not arrive before (k - 1) times
// kShortestMeanTick, less kBeatJitter, from the run's start; nor may the run
// go on, after a released line that K ticks follow, for longer than K times
// kLongestMeanTick and kBeatJitter.
inline constexpr double kEarlySeconds = 0.2;
inline constexpr double kLateSeconds = 1.5;
inline constexpr double kShortestTick = 0.5;
inline constexpr double kLongestTick = 1.9;
inline constexpr double kShortestMeanTick = 0.95;
inline constexpr double kLongestMeanTick = 1.1;
inline constexpr double kBeatJitter = 0.3;
// A doubt no wider than this is the grader's reading on time: the program
// has the benefit of it.
inline constexpr double kOnTime = 0.1;
// A box whose init's wake-ups came later than kOnTime (sandbox.h) was kept
// from a CPU for longer than its ticks can bear: a run of it that breaks a
// timing rule, or its deadline, is not graded, unless its own processes
// kept it busy, using more than kBusyBox of a CPU over the run (so that a
// program cannot starve its own box to hide a fault).
inline constexpr double kBusyBox = 0.5;

// A run's start is its program's own, where its box's init said when that
// was (RunResult::timedByItsBox): the box's start-up never counts against
// the program. Else it is the grader's start of the run, the box's start-up
// with it.
//
// When something happened in a run, as the grader knows it: in seconds from
// the run's start, after `earliest` and by `latest`.
struct SeenAt {
  double earliest = 0;
  double latest = 0;
};

// The line each tick of a run ends with, which the report names a beat by.
inline constexpr std::string_view kReleasedLine = "A thread was released...";

// What a line of a run's standard output, its newline taken off, is to the
// run's timing: a beat, a released line or the first report line (after
// which no line is one), or none.
enum class Beat {
  kNone,
  kReleased,     // "A thread was released..."
  kFirstReport,  // a line that shows an eating count
};

Beat BeatOf(std::string_view line);

// The cases, in the order the report lists them, each with `startUp`.
// REQUIRES: every count is from 1 to 2147483647; repeat >= 1; startUp > 0.
std::vector<CheckCase> CheckCases(const std::vector<std::int32_t>& counts,
                                  int repeat,
                                  std::chrono::milliseconds startUp = kStartUp);

// What one run did.
struct RunResult {
  std::string out;      // standard output, up to the case's limit
  std::string err;      // standard error, up to the case's limit
  bool exited = false;  // it exited, with `exitStatus`
  int exitStatus = 0;
  int signal = 0;  // else the signal that ended it
  // Its moments in seconds from the grader's start of it (of its box).
  double seconds = 0;         // from its start to its end
  double endedAfter = 0;      // it ended after this many seconds (the
                              // grader's look before the one that saw it)
  double startedWithin = 0;   // its start took the grader this long
  std::vector<SeenAt> beats;  // when each released line, and the first
                              // report line, arrived (lines of one read
                              // share one)
  bool wroteALine = false;    // a whole line came, the first at `firstLine`
  SeenAt firstLine;
  bool timedOut = false;                // ended at the case's deadline
  bool tooMuchOutput = false;           // ended past the case's output limit
  bool tooMuchError = false;            // ended past the cap on standard error
  std::size_t errorLimit = 0;           // that cap
  std::vector<std::string> leftBehind;  // command lines of processes it
                                        // started that outlived it, ended
  long leftRunning = 0;        // boxed: processes alive when it ended, ended
  long mostThreads = 0;        // boxed: the most threads (all its processes'
                               // together) it had alive at once, as its
                               // box's init counted them; 0: not counted
  std::string startError;      // boxed: why the program could not be started
  double boxFellBehind = 0;    // boxed: seconds, the most a wake-up of its
                               // box's init came late (the box kept from a
                               // CPU)
  double cpuUsed = 0;          // boxed: seconds, the CPU time it used, all
                               // its processes together as far as known
  bool boxed = false;          // it ran in a box
  bool timedByItsBox = false;  // boxed: its box's init said when it started
                               // the program and saw it end, below
  double programStarted = 0;   // then, in seconds from the run's start
  double programEnded = 0;
  std::uint64_t addressSpace = 0;  // boxed: its cap, in bytes; 0: none
  std::uint64_t peakResident = 0;  // boxed: bytes, the most memory one of its
                                   // processes held resident at once
  // Boxed in a cgroup (cgroup.h): its caps, and which of them it reached.
  bool inCgroup = false;
  double cpuSeconds = 0;          // the CPU time all its processes may use
  std::uint64_t processes = 0;    // processes and threads at once; 0: none
  std::uint64_t memoryBytes = 0;  // their memory and files; 0: none
  bool cpuCapReached = false;     // ended by the grader for it
  bool memoryCapReached = false;
  bool processCapReached = false;
  std::uint64_t cpus = 0;       // the CPUs it may keep busy at once; 0: no cap
  bool cpuRateReached = false;  // it was held back to them
  std::string notGraded;        // set: why the grader could not run it, its own
                                // shortage, not the program's
};

// The grade of a run.
struct Grade {
  bool passed = false;
  std::string reason;  // when failed or not graded: why, as one line
  std::string note;    // what is worth knowing besides, as one line
  bool graded = true;  // false: neither passed nor failed (the grader could
                       // not run or time the run), and `reason` says why
};

// Grades `run` of `check`, judging its output with `judge`, which is left
// holding what it read.
Grade GradeRun(const CheckCase& check, const RunResult& run,
               TranscriptJudge& judge);

// How long `run` lasted, from its start (as above) to its end.
double RunSeconds(const RunResult& run);

// The name of signal `signal`: "SIGSEGV", or "signal 42".
std::string SignalName(int signal);

}  // namespace dining

#endif  // DINING_CHECK_CASES_H_
