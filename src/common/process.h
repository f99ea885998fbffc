// Runs a program that is not trusted as a child process, for dining-check
// and for the end-to-end tests: no shell (the arguments reach it as they
// are), standard input from a file (/dev/null by default), its standard
// output and standard error read through pipes as they come, so that it can
// never block on a full pipe, in a process group of its own, with core dumps
// off and every signal at its default and unblocked. The caller reads it
// with ReadChild, ends it with KillChild and collects it with ReapChild;
// nothing here blocks but the start.
//
// A descendant that leaves the child's process group (setsid, a double
// fork) escapes KillChild. A caller that must end those too makes itself a
// child subreaper (BecomeSubreaper): then every descendant whose parent has
// ended becomes its child, AdoptedProcesses lists them, and
// EndAdoptedProcesses ends them.
//
// Threads: StartChild forks, and the child runs only async-signal-safe calls
// before it execs, so it may be called from any thread; a ChildProcess
// belongs to the thread that started it.

#ifndef DINING_COMMON_PROCESS_H_
#define DINING_COMMON_PROCESS_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dining {

// A descriptor of the caller's that the child gets as one of its own.
struct PassedDescriptor {
  int fd = -1;  // the caller's
  int as = -1;  // the child's number for it: above 2
};

// A user and group to run as.
struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
};

// What to run and how. The child gets its standard streams and the passed
// descriptors, and no other: every other descriptor above 2 is closed
// before it starts, whether close-on-exec or not.
struct ChildLaunch {
  std::vector<std::string> argv;  // argv[0]: a path, or a name found in PATH
  std::string workingDirectory;   // empty: the caller's
  std::string standardInputPath = "/dev/null";
  std::string standardOutputPath;        // set: output to this file, no pipe
  std::vector<std::string> environment;  // "NAME=VALUE", added to the caller's
  std::vector<int> closedStreams;        // of 0, 1 and 2: closed at the start
  std::optional<rlim_t> addressSpace;    // set: the child's RLIMIT_AS
  std::optional<rlim_t> openFiles;       // set: the child's RLIMIT_NOFILE
  int ignoredSignal = 0;    // set: ignored from the start, as nohup does
  int outputPipeBytes = 0;  // set: the capacity of the output pipe
  std::vector<PassedDescriptor> passed;  // given to the child, left open
  std::optional<Identity> runAs;    // set: the user and group the child runs
                                    // as, with no supplementary groups (needs
                                    // root)
  std::string controllingTerminal;  // set: the child leads a session of its
                                    // own with this terminal
  std::vector<int> cgroupProcs;     // cgroup.procs files, open for writing: the
                                    // child joins each before anything else
};

// The first descriptor above the standard streams.
inline constexpr int kPassedFd = 3;

// Closes every descriptor of the calling process from `first` up. Only
// async-signal-safe calls: it may run between fork and exec.
void CloseDescriptorsFrom(int first);

using ChildClock = std::chrono::steady_clock;

// One child, as the caller sees it.
struct ChildProcess {
  pid_t pid = -1;            // also its process group's id; -1 before the start
  int out = -1;              // the output pipe's read end, or -1 at its end
  int err = -1;              // the error pipe's read end, or -1 at its end
  std::string outText;       // what was read of standard output, up to the cap
  std::string errText;       // what was read of standard error, up to the cap
  std::size_t outBytes = 0;  // all that was read of each, kept or not
  std::size_t errBytes = 0;
  ChildClock::time_point began;  // when it was started
  ChildClock::time_point ended;  // when it was reaped
  bool reaped = false;
  int waitStatus = 0;  // as waitpid reports it, once reaped

  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();  // closes the pipes; ends and reaps a child still running
};

// The path of the program `name` names: itself when it holds a slash, else
// the first executable file of that name in PATH. Empty, with errno, when
// there is none.
std::string FindProgram(const std::string& name);

// Starts `given`. Returns an empty string once the program runs, or why it
// could not be run ("cannot run 'NAME': REASON"), with no process left.
std::string StartChild(const ChildLaunch& given, ChildProcess& child);

// Reads what each open pipe holds now, without blocking: at most
// `outAllowance` bytes of standard output and `errAllowance` of standard
// error. Keeps at most `keepBytes` of each stream, counting the rest.
// Closes a pipe at its end.
void ReadChild(ChildProcess& child, std::size_t outAllowance,
               std::size_t errAllowance, std::size_t keepBytes);

// Ends the child's whole process group with SIGKILL.
void KillChild(const ChildProcess& child);

// Collects the child's exit status if it has ended; true once it has.
bool ReapChild(ChildProcess& child);

// Makes the calling process a child subreaper (PR_SET_CHILD_SUBREAPER):
// false when it cannot be one.
bool BecomeSubreaper();

// The processes /proc lists (of the caller's PID namespace): the id of each
// numbered entry, as it was when read; any of them may have ended since.
std::vector<pid_t> ListedProcesses();

// The caller's children that are not in `ours`: descendants adopted after
// their parents ended.
std::vector<pid_t> AdoptedProcesses(const std::set<pid_t>& ours);

// What is left to read from `fd`, up to its end or the first failed read,
// after which `fd` is closed (and set to -1). A /proc file of a process
// that is collected after the file was opened fails its read with ESRCH.
// REQUIRES: `fd` blocks when it has nothing to read yet.
std::string ReadToEnd(int& fd);

// The command line of process `pid`, as one line of plain text, or empty.
std::string CommandLineOf(pid_t pid);

// The value of `name` in the environment of process `pid`, if it is set.
std::optional<std::string> EnvironmentOf(pid_t pid, const std::string& name);

// Ends and collects every adopted process (see AdoptedProcesses) that
// `chosen` chooses, every one when it is empty, and what they adopt in turn
// as they end, for up to 50 rounds. `chosen` is asked once per round about
// each adopted process not yet ended.
void EndAdoptedProcesses(const std::set<pid_t>& ours,
                         const std::function<bool(pid_t)>& chosen = {});

}  // namespace dining

#endif  // DINING_COMMON_PROCESS_H_
