// A control group (cgroup) per box, where the machine offers one, so that
// what a box and all it starts may use is capped as a whole: its processes
// and threads, its memory (with what its files in tmpfs and its memfds
// hold), the CPUs it may keep busy at once where the cpu controller can be
// had; and its CPU time counted, for the grader to end it past its cap.
//
// Two kinds are found: cgroup v2, one tree whose cgroup.subtree_control
// must enable the pids and memory controllers where the grader stands (its
// cpu.stat counts CPU time without a controller), and the cpu controller
// too where it is offered (cpu.max); and cgroup v1, a tree per controller
// (pids, memory, cpuacct, and cpu where the grader may write it, for the
// CFS quota), as on machines that mount v1 beside an empty v2 tree. The
// quota only caps a box that keeps more than its CPUs busy: a correct
// program, which sleeps through its ticks, is never held back by it (the
// box's own wake-ups, which the init times, show when it is, sandbox.h).
// Each box's cgroup is made
// under the grader's own cgroup of each tree (as /proc/self/cgroup names
// it), so that it is held to the grader's caps too, and is removed once
// the box has ended, after whatever is left in it has been killed.
//
// The box joins its cgroup before its first instruction: the child of the
// fork writes itself into each cgroup.procs, whose descriptors BoxCgroup
// holds, before it execs bwrap (ChildLaunch::cgroupProcs, process.h).
//
// Where the cgroups stand is a seam (CgroupSystem), so that the choice of
// kind and the files written are tested against a folder made to look like
// either.
//
// Threads: a BoxCgroup belongs to the thread that made it; the functions
// only read and write files.

#ifndef DINING_CHECK_CGROUP_H_
#define DINING_CHECK_CGROUP_H_

#include <cstdint>
#include <string>
#include <vector>

namespace dining {

// Where the machine's cgroups are.
struct CgroupSystem {
  std::string root = "/sys/fs/cgroup";           // where the trees are mounted
  std::string membership = "/proc/self/cgroup";  // the grader's own cgroups
};

enum class CgroupKind { kNone, kV1, kV2 };

// Where the boxes' cgroups are made.
struct CgroupPlace {
  CgroupKind kind = CgroupKind::kNone;
  // The parent folder in each tree: v2 has one, for all four.
  std::string pids;
  std::string memory;
  std::string cpuTime;       // v1: cpuacct, which counts CPU time
  std::string cpuRate;       // the cpu controller's, which caps the CPUs a box
                             // keeps busy; empty where it cannot be had
  std::string why;           // kNone: why no cgroup can be made, as a phrase
  std::string whyNoCpuRate;  // else, with no cpuRate: why, as a phrase
};

// The CFS period the CPU quota is given in, in microseconds.
inline constexpr std::uint64_t kCpuPeriodMicroseconds = 100000;

// Which kind the machine offers to this grader, and where: v2 when its
// controllers are enabled (or can be) below the grader's cgroup, else v1
// when each tree's folder of the grader's is writable, else none.
CgroupPlace FindCgroupPlace(const CgroupSystem& system);

// What one box's cgroup holds it to; each 0: no cap.
struct CgroupCaps {
  std::uint64_t processes = 0;    // processes and threads at once
  std::uint64_t memoryBytes = 0;  // memory, tmpfs and memfd pages included
  std::uint64_t cpus = 0;  // CPUs kept busy at once, where place.cpuRate is
                           // set (a quota of that many periods a period)
};

// One box's cgroup, made and not yet removed.
struct BoxCgroup {
  CgroupKind kind = CgroupKind::kNone;
  std::string pids;  // the folder in each tree (v2: all the same)
  std::string memory;
  std::string cpuTime;
  std::string cpuRate;     // empty: none
  std::vector<int> procs;  // each distinct folder's cgroup.procs, open for
                           // writing, close-on-exec

  BoxCgroup() = default;
  BoxCgroup(const BoxCgroup&) = delete;
  BoxCgroup& operator=(const BoxCgroup&) = delete;
  BoxCgroup(BoxCgroup&& other) noexcept;
  BoxCgroup& operator=(BoxCgroup&& other) noexcept;
  ~BoxCgroup();  // closes the descriptors; RemoveBoxCgroup removes it
};

// Makes the cgroup `name` at `place` held to `caps`. Returns why it could
// not be made, with nothing left of it, or empty.
// REQUIRES: place.kind is not kNone; `name` is one folder's name.
std::string MakeBoxCgroup(const CgroupPlace& place, const std::string& name,
                          const CgroupCaps& caps, BoxCgroup& cgroup);

// What a box's cgroup shows of its use.
struct CgroupUsage {
  double cpuSeconds = 0;           // used by all its processes together
  bool memoryCapReached = false;   // an allocation failed, or the OOM killer
                                   // ran, at its memory cap
  bool processCapReached = false;  // a fork or a thread failed at its cap
  bool cpuRateReached = false;     // its CPU quota held it back at least once
};

CgroupUsage ReadCgroupUsage(const BoxCgroup& cgroup);

// Kills every process left in `cgroup` and removes its folders; false when
// one of them is still there (its processes not yet gone), when it may be
// tried again. Closes its descriptors either way.
bool RemoveBoxCgroup(BoxCgroup& cgroup);

}  // namespace dining

#endif  // DINING_CHECK_CGROUP_H_
