// The box each run of a program under test runs in, so that the program,
// someone else's code, can reach neither the grader nor the machine.
//
// It is bubblewrap (bwrap): a user, PID, mount, network, IPC, UTS and cgroup
// namespace of its own, in which no further user namespace may be made
// (--disable-userns); a new session, so no controlling terminal; every
// capability dropped but the init's own (below); ended with the grader
// (--die-with-parent). It shows
// only the system's folders read-only (/usr, /etc, /bin, /sbin, /lib*), the
// program's own folder or else the program file alone, the files its
// arguments name and the folders asked for with --read-only, all read-only,
// a fresh tmpfs bounded in size and in files as its working folder, /tmp
// (the rest of its root read-only), its own /proc and a minimal /dev. The
// environment is cleared but for PATH (the grader's), HOME and TMPDIR (the
// working folder) and LANG (C.UTF-8).
//
// A box never runs as root. Started by root, bwrap runs as a user of the
// box's own (box_users.h), so that it reads what it is shown as any other
// user would; a file it must be shown that such a user cannot read (a
// program or a script of mode 0700, dining-check itself under a private
// folder) is shown as a copy the grader makes in the grade's folder
// (folders.h), and a folder it cannot read is refused, saying how to mend
// it. Started by any other user, the box runs as that user.
//
// Inside, the first process is dining-check's own binary, shown in the box
// at kBoxInitPath, as the PID namespace's init (BoxInit). It alone has a
// capability, CAP_SYS_ADMIN in the box's user namespace, with which it
// mounts the box's /tmp (bwrap bounds a tmpfs in bytes, not in files) and
// which it then drops, every other set with it, before it starts the
// program. It writes on descriptor kPassedFd the moment it started the
// program (BoxStartText), collects whatever is orphaned, and once the
// program has ended writes there how it ended, how many processes it left
// running, when it started the program and saw it end, how late its own
// wake-ups came at worst and the CPU time of what it collected; its own end
// then ends every process left in the namespace, however deep or renamed.
// Nothing in the box can signal, stop or trace it: the kernel gives an init no
// signal it does not catch from inside its namespace (but SIGCHLD, which it
// blocks to wait for: one sent only wakes it early), and it is not dumpable,
// so no process of the box may open its descriptors through /proc. The box
// inherits no descriptor of the grader's: the grader's child closes all but its
// standard streams and the init's report before it starts bwrap, and the init
// closes all but those before it starts the program, which so never holds the
// report.
//
// The init's two moments are read on CLOCK_MONOTONIC, which the grader
// reads too (ChildClock): bwrap makes no time namespace, so the box and the
// grader share that clock, and the grader can tell the box's own start-up
// apart from the program's time: it counts a run's deadline from the
// program's start as soon as the first moment arrives. It takes them only
// when they lie within the run as it saw it.
//
// While it waits for the program, the init wakes every kWakeUpPeriod and
// times each wake-up against that clock: how late the latest came is how
// far the box was kept from a CPU (a busy machine, or a box that keeps its
// own CPUs busy), which the program's ticks were kept from too. At each
// wake-up it also counts the threads alive in the box but its own, all its
// processes' together, and reports the most it saw at once; as a thread or
// process made by the program was alive beside its maker however short its
// life, it reports two at least when the box's PID namespace has given any
// PID past the program's.
//
// The limits (BoxLimits) are set by the init on the program, before it
// starts it, and so on all the program starts; neither bwrap nor the init
// is held to them. They are each process's; a cgroup (cgroup.h) caps the
// box as a whole where the machine offers one. RLIMIT_NPROC counts the
// processes of the box's user in the box's own user namespace, and so
// bounds the box alone.
//
// Threads: the functions here only build text or run on their own process.

#ifndef DINING_CHECK_SANDBOX_H_
#define DINING_CHECK_SANDBOX_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/process.h"

namespace dining {

// Where dining-check's binary stands in the box; run by this name, it is the
// box's init.
inline constexpr std::string_view kBoxInitPath = "/run/dining-check/init";

// A file or folder of the grader's shown read-only in each box.
struct BoxBind {
  std::string source;  // what is shown: the thing itself, or a copy of it
  std::string at;      // where, in the box: where the thing itself stands
};

// How the boxes of one grade are made.
struct BoxSettings {
  std::string bwrap;       // the path of bwrap
  std::string initBinary;  // dining-check's own binary (or a copy), the init
  std::vector<BoxBind> shown;  // beside the system: the program's folder or
                               // the program, the files its arguments name,
                               // --read-only folders
};

// What one run may use, set as rlimits on the box.
struct BoxLimits {
  rlim_t addressSpace = rlim_t{1} << 30;  // bytes; each 0: no cap
  rlim_t fileSize = rlim_t{64} << 20;     // bytes, of any file it writes
  rlim_t openFiles = 1024;
  rlim_t cpuSeconds = 0;  // CPU time, past the run's deadline: SIGXCPU,
                          // and SIGKILL a second later
  rlim_t processes = 0;   // processes and threads of the box's user
  rlim_t folderBytes = rlim_t{128} << 20;  // the working folder's tmpfs
  rlim_t folderFiles = 16384;  // files and folders in it, itself included
};

// How often the init wakes to time itself while the program runs.
inline constexpr std::chrono::milliseconds kWakeUpPeriod{20};

// The bwrap command that runs `argv` (an absolute program first) in a box
// held to `limits`.
std::vector<std::string> BoxedCommand(const BoxSettings& settings,
                                      const BoxLimits& limits,
                                      const std::vector<std::string>& argv);

// What the init wrote of a run, or nothing when it wrote no whole report
// (the box was ended, or never started).
struct BoxReport {
  int waitStatus = 0;           // the program's, as waitpid gives it
  int execError = 0;            // when not 0: the program could not be started
  long leftRunning = 0;         // processes alive when the program ended
  std::int64_t startedAt = 0;   // CLOCK_MONOTONIC, in nanoseconds: when the
                                // init started the program
  std::int64_t endedAt = 0;     // and when it saw the program end (or fail to
                                // start); never before startedAt
  std::int64_t lateWakeUp = 0;  // nanoseconds: the most one of its wake-ups
                                // came after its time
  std::int64_t cpuUsed = 0;     // nanoseconds: the CPU time of the processes
                                // it collected, the program among them
  long mostThreads = 0;         // the most threads of the box but its own
                                // alive at once, as above; 0: not counted
  std::int64_t peakResident = 0;  // bytes: the most memory one of them held
                                  // resident at once
};

// The report's text: nine decimal numbers, one blank between two, a
// newline after the last.
std::string BoxReportText(const BoxReport& report);

// The report, read from what the init wrote: its start line (BoxStartText),
// if it wrote one, then its report; nothing when that is not whole.
std::optional<BoxReport> ParseBoxReport(std::string_view text);

// What the init writes as soon as it has started the program: "started",
// a blank, BoxReport::startedAt, a newline.
std::string BoxStartText(std::int64_t startedAt);

// The moment in `text`, once its start line has come whole.
std::optional<std::int64_t> ParseBoxStart(std::string_view text);

// How the init's wait for the program ended.
struct ProgramWait {
  int waitStatus = 0;           // the program's, as waitpid gives it
  std::int64_t lateWakeUp = 0;  // nanoseconds, as BoxReport's
  long mostThreads = 0;         // the most `liveThreads` gave
};

// The init's wait: collects every process that ends (the orphans of the
// box come to it) until `program` has, waking every kWakeUpPeriod, and
// times each wake-up with `now` (MonotonicNowNanoseconds but in tests);
// at each, counts the threads alive with `liveThreads`, unless null.
// REQUIRES: SIGCHLD is blocked in the calling thread.
ProgramWait WaitForProgram(pid_t program, std::int64_t (*now)(),
                           long (*liveThreads)());

// CLOCK_MONOTONIC, in nanoseconds.
std::int64_t MonotonicNowNanoseconds();

// `moment` as the init's report gives its moments: on CLOCK_MONOTONIC, in
// nanoseconds. ChildClock is std::chrono::steady_clock, which reads
// CLOCK_MONOTONIC on Linux.
std::int64_t MonotonicNanoseconds(ChildClock::time_point moment);

// The box's init: `argv` is kBoxInitPath, the five limits (address space,
// file size, open files, CPU seconds, processes) and the working folder's
// bytes and files, as BoxedCommand writes them, then the program and its
// arguments. Returns its exit status.
int BoxInit(int argc, char* argv[]);

// Why a box cannot be made here, as one line that says how to mend it, or
// empty when one can: a trial box run as `user` when set.
std::string BoxUnavailable(const BoxSettings& settings,
                           const std::optional<Identity>& user);

// The settings for boxes here: bwrap found in PATH and this binary. Empty
// bwrap when there is none.
BoxSettings BoxSettingsHere();

// Whether `path`, with its links resolved, is in a folder every box shows
// of the system, and so is shown already.
bool IsSystemPath(std::string_view path);

// Whether `user` can read `path` (and search it, or run it, when
// `andRun`), as a box run as that user must. REQUIRES: the caller is root.
bool UserCanRead(const Identity& user, const std::string& path, bool andRun);

}  // namespace dining

#endif  // DINING_CHECK_SANDBOX_H_
