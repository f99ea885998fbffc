// Runs many programs that are not trusted at once, each in a fresh
// temporary working directory, each bounded in time and output, and leaves
// nothing of them running. Past kHeldOutputBytes, a run's standard output
// is spooled to a file of the grader's own that no name reaches, and read
// back whole only when the run has ended, so that what the runs hold in
// memory while they go does not grow with their output.
//
// Unboxed, each run's working folder is made in the grade's folder and
// removed, whatever it holds, as the run ends; a box's is a tmpfs of its
// own (sandbox.h).
//
// Boxed (sandbox.h), each run is a box of its own, run as a user of its
// own when the grader is root (box_users.h), held while the run lasts: the
// box's init reports how the program ended, how many processes it left
// running and when it started and ended the program, and its end ends
// them, so each run answers for its own and is timed from its program's
// own start (cases.h), not the box's; the init says when that was as soon
// as it has started the program, and the run's deadline counts from then.
// Where the plan has a place for cgroups (cgroup.h), each box is in a
// cgroup of its own from its start, capped in processes, memory and, where
// the place has the cpu controller, the CPUs it keeps busy; the run is ended
// once all its processes together have used its CPU time, and what its
// cgroup shows of its caps is in its result. A box that bwrap could not
// make (the machine short of namespaces, processes or memory: the grader's
// shortage, not the program's) is tried again, up to kTries times in all, a
// second apart, and then left not graded.
//
// Unboxed (--no-sandbox), the caller must be a child subreaper
// (BecomeSubreaper, process.h), so that a process a run started and left
// behind, even one that detached into a session of its own, comes back to
// it to be ended: every such process is counted against the run whose
// environment it carries (each run is given a variable of its own) and
// ended as soon as its run has ended.
//
// One run's output, spool and box report are read as one_run.h says;
// runs.cpp starts the runs, bounds them, schedules them in rounds and
// collects them and what they left.
//
// Single-threaded: RunAll waits on every pipe with poll, and returns once
// every run has ended or a stop was asked for.

#ifndef DINING_CHECK_RUNS_H_
#define DINING_CHECK_RUNS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "check/box_users.h"
#include "check/cases.h"
#include "check/cgroup.h"
#include "check/sandbox.h"

namespace dining {

// One run to make.
struct RunRequest {
  std::vector<std::string> argv;  // the program, its arguments, the case's
  std::chrono::milliseconds deadline{0};  // ended, and timed out, after this
  std::size_t outputLimit = 0;  // ended past this many bytes of output
  std::size_t errorLimit = 0;   // ended past this many bytes on standard error
  std::uint64_t processes = 0;  // boxed: its processes and threads at once;
                                // 0: no cap
  const BoxSettings* box = nullptr;  // boxed: what its box shows, where not
                                     // the plan's (it outlives the run)
};

// Called as each run ends, with its index among the requests.
using RunEnded = std::function<void(std::size_t index, const RunResult&)>;

// How RunAll ended.
struct RunsOutcome {
  std::vector<RunResult> results;  // one per request, once every run ended
  std::string error;  // why a run could not be started, if one could not
  int stoppedBy = 0;  // the stop signal read from `stopFd`, if one was
};

// The most of a run's standard output held in memory while it runs.
inline constexpr std::size_t kHeldOutputBytes = std::size_t{64} << 10;

// The CPUs a box may keep busy at once, by default.
inline constexpr std::uint64_t kBoxCpus = 2;

// How often a box the grader could not make is tried.
inline constexpr int kTries = 3;

// How the runs are made: in boxes, or not.
struct RunPlan {
  std::string folder;              // the grade's (folders.h): the runs'
                                   // folders are made in it
  std::optional<BoxSettings> box;  // none: unboxed
  BoxUsers* users = nullptr;       // boxed by root: each box's user
  BoxLimits limits;                // with a box; a CPU time of 0: each
                                   // run's deadline and two seconds
  CgroupPlace cgroups;             // with a box: where its cgroup is made
  std::uint64_t cpus = kBoxCpus;   // with a cgroup that has the cpu
                                   // controller: the CPUs each box may keep
                                   // busy at once; 0: no cap
  bool keepOutputs = true;         // false: each run's output is dropped once
                                   // `ended` has seen it
};

// Runs every request, at most `jobs` at a time. When a byte arrives on
// `stopFd` (a signal's number, written by its handler), ends every run at
// once and returns with that number.
// REQUIRES: jobs >= 1; unboxed, the caller is a child subreaper.
RunsOutcome RunAll(const std::vector<RunRequest>& requests, std::size_t jobs,
                   int stopFd, const RunPlan& plan, const RunEnded& ended);

}  // namespace dining

#endif  // DINING_CHECK_RUNS_H_
