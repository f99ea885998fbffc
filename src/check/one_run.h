// One run of a program that is not trusted, as the runs in parallel
// (runs.h) hold it: what it was started with, its pipes and what they have
// brought, its box's report, its spool and its result so far. The functions
// here read one run's output and its box's report and make its result of
// them; starting runs, bounding them, scheduling them in rounds and ending
// what they left behind is runs.cpp's.
//
// Past kHeldOutputBytes, a run's standard output is moved to a spool, an
// unlinked file of the grader's own that no name reaches, and read back
// whole only once the run has ended. Boxed, the init's report (sandbox.h)
// is read twice: its start line while the program runs, so that the run is
// timed from its program's own start, and the whole report once the box has
// ended, as how the program ended.
//
// Threads: RunAll's only. Each function touches the one run it is given, and
// the files and pipes that run holds.

#ifndef DINING_CHECK_ONE_RUN_H_
#define DINING_CHECK_ONE_RUN_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>

#include "check/box_users.h"
#include "check/cases.h"
#include "check/cgroup.h"
#include "check/runs.h"
#include "common/process.h"

namespace dining {

// A box's user, given back when the run is over.
struct HeldUser {
  BoxUsers* users = nullptr;
  std::optional<Identity> user;

  HeldUser() = default;
  HeldUser(const HeldUser&) = delete;
  HeldUser& operator=(const HeldUser&) = delete;
  ~HeldUser() {
    if (users != nullptr && user) {
      users->Release(user->uid);
    }
  }
};

// One run in progress.
struct Running {
  HeldUser user;  // boxed by root: the box's user, once its folder is gone
  std::size_t index = 0;  // among the requests
  const RunRequest* request = nullptr;
  ChildProcess child;
  std::string folder;  // its working directory, removed when it ends
  std::string marker;  // the value of kRunVariable it was given
  RunResult result;
  std::set<pid_t> counted;  // processes already counted as left behind
  int report = -1;          // boxed: the read end of the init's report
  std::string reported;     // what it has written
  std::optional<ChildClock::time_point> programStart;  // boxed: the program's
                                                       // start, once reported
  bool reportEnded = false;  // the init's pipe is at its end
  std::size_t scanned = 0;   // bytes of its output looked at for beats
  bool reportSeen = false;   // the first report line has arrived
  int spool = -1;            // where its output goes past kHeldOutputBytes
  bool spooled = false;      // some of its output is there
  BoxCgroup cgroup;          // boxed, where the plan has cgroups
  ChildClock::time_point lastLook;  // when the grader last began to read it
};

// The seconds from `run`'s start to `moment`.
double SecondsSince(const Running& run, ChildClock::time_point moment);

// When `run` is ended for its time: its deadline after its program's own
// start once its box's init has said when that was, else after the run's.
ChildClock::time_point Deadline(const Running& run);

// Boxed: takes in what the init has written so far, while the program
// runs; once its start line has come, the program's start, on the clock
// the grader shares with the box, within the run as the grader saw it.
void ReadStart(Running& run);

// Moves what `run` holds of its output, but for a line not yet looked at,
// to its spool: an unlinked file of the grader's own. Keeps it in memory
// when no spool can be had.
void Spool(Running& run);

// Stamps the beats that arrived since the last look, which began
// `earliest` seconds into the run: each released line, then the first
// report line.
void StampBeats(Running& run, double earliest);

// Removes `folder` and all it holds, whatever the run made of it; a link
// in it is removed, never followed. An empty `folder` is none.
void RemoveFolder(const std::string& folder);

// The whole seconds of CPU time a run may use: its deadline's, and one
// more.
rlim_t CpuSeconds(std::chrono::milliseconds deadline);

// Why the grader, not the program, is to blame for how `run` ended, or
// empty: bwrap said why it could not make the box and no init reported, or
// the init could not fork the program though the box's cap of processes
// was not reached.
std::string GraderShortage(const RunResult& run, const std::string& reported,
                           bool boxed);

// Closes the read end of `run`'s box report, if it is open.
void CloseReport(Running& run);

// Boxed: what the init wrote, once the box has ended (the pipe's write end
// went with it), read as how the program ended. `addressSpace` is the box's
// cap of memory, 0 for none.
void ReadReport(Running& run, rlim_t addressSpace);

// Once `run` has ended and its pipes are shut: its whole output (its spool,
// then what it holds), its errors, how its program ended and how long it
// took, into its result.
void TakeEnd(Running& run);

}  // namespace dining

#endif  // DINING_CHECK_ONE_RUN_H_
