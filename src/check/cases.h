// The cases dining-check runs a program through, and how it grades what one
// run did. Each case is one fresh run of the program, with the case's own
// arguments after the program's: the argument-count complaints, a count of
// 0, each count asked for (each as many times as asked, since
// interleavings differ from run to run), a count written with blanks and a
// sign and one followed by letters, and counts that are not valid, whose
// handling is the implementer's choice. Grading is a pure function of the
// case and the run, so that it is tested without running anything.

#ifndef DINING_CHECK_CASES_H_
#define DINING_CHECK_CASES_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transcript/judge.h"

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
};

// A run of a prompt implementation of `count` philosophers lasts 2N - 1
// ticks of a second. Its time is held against its ticks in one of two ways.
//
// Line by line, when its lines arrive as they are written: the beats are
// the moments each released line, and then the first report line, arrived;
// when no two beats came in one read (kSameRead apart or more), each of the
// G gaps between beats is a tick and its sleep, and must last from
// kShortestTick to kLongestTick, and all of them together from G times
// kShortestMeanTick to G times kLongestMeanTick, give or take kBeatJitter
// (a beat is stamped when the grader reads it, which on a busy machine may
// be late by as much). Start-up before the first beat does not count.
//
// As a whole, when its output came in one piece or in blocks (two beats in
// one read): a run of T ticks must last from T - kEarlySeconds to T +
// kLateSeconds.
inline constexpr double kEarlySeconds = 0.2;
inline constexpr double kLateSeconds = 1.5;
inline constexpr double kSameRead = 0.01;
inline constexpr double kShortestTick = 0.5;
inline constexpr double kLongestTick = 1.9;
inline constexpr double kShortestMeanTick = 0.95;
inline constexpr double kLongestMeanTick = 1.1;
inline constexpr double kBeatJitter = 0.3;

// The cases, in the order the report lists them.
// REQUIRES: every count is from 1 to 2147483647; repeat >= 1.
std::vector<CheckCase> CheckCases(const std::vector<std::int32_t>& counts,
                                  int repeat);

// What one run did.
struct RunResult {
  std::string out;      // standard output, up to the case's limit
  std::string err;      // standard error, up to the case's limit
  bool exited = false;  // it exited, with `exitStatus`
  int exitStatus = 0;
  int signal = 0;              // else the signal that ended it
  double seconds = 0;          // from its start to its end
  std::vector<double> beats;   // seconds from its start to the arrival of
                               // each released line and the first report
                               // line
  bool timedOut = false;       // ended at the case's deadline
  bool tooMuchOutput = false;  // ended past the case's output limit
  bool tooMuchError = false;   // ended past the cap on standard error
  std::size_t errorLimit = 0;  // that cap
  std::vector<std::string> leftBehind;  // command lines of processes it
                                        // started that outlived it, ended
  long leftRunning = 0;    // boxed: processes alive when it ended, ended
  std::string startError;  // boxed: why the program could not be started
  bool boxed = false;      // it ran in a box
  std::uint64_t addressSpace = 0;  // boxed: its cap, in bytes; 0: none
  // Boxed in a cgroup (cgroup.h): its caps, and which of them it reached.
  bool inCgroup = false;
  double cpuSeconds = 0;          // the CPU time all its processes may use
  std::uint64_t processes = 0;    // processes and threads at once; 0: none
  std::uint64_t memoryBytes = 0;  // their memory and files; 0: none
  bool cpuCapReached = false;     // ended by the grader for it
  bool memoryCapReached = false;
  bool processCapReached = false;
  std::string notGraded;  // set: why the grader could not run it, its own
                          // shortage, not the program's
};

// The grade of a run.
struct Grade {
  bool passed = false;
  std::string reason;  // when failed or not graded: why, as one line
  std::string note;    // what is worth knowing besides, as one line
  bool graded = true;  // false: the grader could not run the case
};

// Grades `run` of `check`, judging its output with `judge` (given with the
// settings it needs), which is left holding what it read.
Grade GradeRun(const CheckCase& check, const RunResult& run,
               TranscriptJudge& judge);

// The name of signal `signal`: "SIGSEGV", or "signal 42".
std::string SignalName(int signal);

}  // namespace dining

#endif  // DINING_CHECK_CASES_H_
