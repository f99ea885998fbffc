/*
 * Runs a program as a child process, gathers its output, and finds and ends processes through
 * /proc. StartChild does all that allocates before it forks; ChildSide then sets up the new
 * process step by step up to execve, with a third pipe on which it can send an errno back.
 * Afterwards ChildProcess carries the state between calls: a descriptor of -1 means nothing more
 * to read, and `reaped` means that the pid must no longer be used. ReadChild and ReapChild are
 * meant to be called repeatedly, and KillChild has an effect only until the child is collected.
 */
#include "common/process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "common/environment.h"
#include "common/plain_text.h"
#include "common/reason.h"

namespace dining {
namespace {

// The most that one read takes, and the size of the buffer ReadPipe puts on the stack.
constexpr std::size_t kReadChunk = 65536;

// The check for a regular file is needed because access with X_OK also succeeds for a directory
// that may be searched.
bool IsExecutableFile(const std::string& path) {
  struct stat file {};
  return stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// Setting `fd` to -1 makes a second call harmless; otherwise it could close an unrelated
// descriptor that had been given the same number.
void CloseQuietly(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// The environment the child gets: the caller's, with `added` in place of
// any variable of the same name.
std::vector<std::string> ChildEnvironment(
    const std::vector<std::string>& added) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view text = *variable;
    const std::string_view name = text.substr(0, text.find('='));
    // The '=' must come right after the name, so that a shared prefix is no match: an added
    // "PATH=/x" replaces PATH, but neither PA (the next character is T) nor PATHEXT.
    const bool replaced =
        std::any_of(added.begin(), added.end(), [&](const std::string& a) {
          return a.size() > name.size() &&
                 a.compare(0, name.size(), name) == 0 && a[name.size()] == '=';
        });
    if (!replaced) {
      variables.emplace_back(text);
    }
  }
  variables.insert(variables.end(), added.begin(), added.end());
  return variables;
}

// Builds the null-terminated array that execve takes. The pointers lead into `strings`, which must
// therefore outlive the result and stay unchanged.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Closes descriptors `first` to `last`, or to the highest when `last` is
// -1, by close_range or, where the kernel has none, one by one. Only
// async-signal-safe calls.
void CloseDescriptors(int first, int last) {
  // An empty range is normal: PassDescriptors asks for 3 to 2 when the first passed number is 3.
  if (last != -1 && last < first) {
    return;
  }
  if (close_range(unsigned(first), last == -1 ? ~0U : unsigned(last), 0) == 0) {
    return;
  }
  // With no upper bound given, the fallback goes up to the soft limit on open files; if that
  // cannot be read, `highest` is 0 and the loop closes nothing for a `first` above 0.
  rlimit open{};
  const rlim_t highest =
      last != -1 ? rlim_t(last)
                 : (getrlimit(RLIMIT_NOFILE, &open) == 0 ? open.rlim_cur : 0);
  for (rlim_t fd = rlim_t(first); fd <= highest; ++fd) {
    close(int(fd));
  }
}

// The most descriptors a child may be passed.
constexpr std::size_t kMostPassed = 16;

// In the child, after fork: only async-signal-safe calls. Reports a failure
// as its errno on `status` and exits.
struct ChildSide {
  const ChildLaunch& launch;
  const char* path;
  char* const* argv;
  char* const* envp;
  int outWrite;
  int errWrite;
  int status;

  [[noreturn]] void Fail() const {
    // Saved first, since write may itself change errno. _exit rather than exit, so that the
    // caller's exit handlers do not run and its buffered output is not flushed a second time from
    // the child.
    const int error = errno;
    const ssize_t written = write(status, &error, sizeof error);
    static_cast<void>(written);
    _exit(127);
  }

  // Accepts the -1 of a failed open, so a caller can pass the result of open straight in. The
  // duplicate that dup2 makes is not close-on-exec, which is what lets it survive execve.
  void Wire(int from, int to) const {
    if (from < 0 || dup2(from, to) < 0) {
      Fail();
    }
  }

  // Gives the child the passed descriptors at their numbers, each first
  // copied above every number asked for so that none overwrites another,
  // and closes every other descriptor above 2. REQUIRES: `passed` sorted
  // by `as`.
  void PassDescriptors() const {
    const std::vector<PassedDescriptor>& passed = launch.passed;
    // For passed numbers 3 and 5, `above` is 6, so the copies land at 6 or higher. The loop below
    // then fills 3, closes 4, fills 5, and the last call closes everything from 6 up, the copies
    // included.
    const int above = passed.empty() ? kPassedFd : passed.back().as + 1;
    std::array<int, kMostPassed> copies{};
    for (std::size_t i = 0; i < passed.size(); ++i) {
      copies[i] = fcntl(passed[i].fd, F_DUPFD_CLOEXEC, above);
      if (copies[i] < 0) {
        Fail();
      }
    }
    int next = kPassedFd;
    for (std::size_t i = 0; i < passed.size(); ++i) {
      CloseDescriptors(next, passed[i].as - 1);
      Wire(copies[i], passed[i].as);
      next = passed[i].as + 1;
    }
    CloseDescriptorsFrom(next);
  }

  [[noreturn]] void Run() const {
    // Writing "0" to a cgroup.procs file moves the writing process. This has to precede
    // PassDescriptors, which closes these descriptors.
    for (const int procs : launch.cgroupProcs) {
      if (write(procs, "0", 1) != 1) {
        Fail();
      }
    }
    // A session leader without a terminal acquires the one it opens, so the descriptor itself can
    // be closed at once. If open fails, close gets -1 and fails too, which leads to Fail.
    if (launch.controllingTerminal.empty()) {
      setpgid(0, 0);
    } else if (setsid() < 0 ||
               close(open(launch.controllingTerminal.c_str(), O_RDWR)) != 0) {
      Fail();
    }
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    // Exec resets caught signals by itself but leaves ignored ones ignored, so without this loop a
    // signal the caller ignores would stay ignored in the program. SIGKILL and SIGSTOP cannot be
    // changed.
    for (int signal = 1; signal < NSIG; ++signal) {
      if (signal != SIGKILL && signal != SIGSTOP) {
        struct sigaction action {};
        action.sa_handler = signal == launch.ignoredSignal ? SIG_IGN : SIG_DFL;
        sigaction(signal, &action, nullptr);
      }
    }
    // Opened before chdir, so relative paths for the streams count from the caller's directory.
    // The output file must already exist, as open gets neither O_CREAT nor O_TRUNC; the output
    // pipe then stays unused and soon reads as ended.
    Wire(open(launch.standardInputPath.c_str(), O_RDONLY), STDIN_FILENO);
    Wire(launch.standardOutputPath.empty()
             ? outWrite
             : open(launch.standardOutputPath.c_str(), O_WRONLY),
         STDOUT_FILENO);
    Wire(errWrite, STDERR_FILENO);
    PassDescriptors();
    // Must follow the wiring: open and dup2 above would otherwise fill the closed numbers again.
    for (const int fd : launch.closedStreams) {
      close(fd);
    }
    if (!launch.workingDirectory.empty() &&
        chdir(launch.workingDirectory.c_str()) != 0) {
      Fail();
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (launch.addressSpace) {
      const rlimit limit{*launch.addressSpace, *launch.addressSpace};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (launch.openFiles) {
      const rlimit limit{*launch.openFiles, *launch.openFiles};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    // The order matters: once setuid has given up root, the process could no longer drop its
    // groups or change its group.
    if (launch.runAs &&
        (setgroups(0, nullptr) != 0 || setgid(launch.runAs->gid) != 0 ||
         setuid(launch.runAs->uid) != 0)) {
      Fail();
    }
    execve(path, argv, envp);
    Fail();
  }
};

// Reads what `fd` holds now, at most `most` bytes; closes it at its end or
// at a failed read.
void ReadPipe(int& fd, std::string& kept, std::size_t& bytes, std::size_t most,
              std::size_t keepBytes) {
  std::array<char, kReadChunk> chunk;
  while (fd >= 0 && most > 0) {
    const ssize_t got = read(fd, chunk.data(), std::min(most, chunk.size()));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      if (errno != EAGAIN) {
        CloseQuietly(fd);
      }
      return;
    }
    if (got == 0) {
      CloseQuietly(fd);
      return;
    }
    const auto length = std::size_t(got);
    bytes += length;
    most -= length;
    // Reading goes on past the cap so that the writer is not held up. With a cap of 10, 8 bytes
    // kept and 5 read, 2 are appended while `bytes` grows by 5.
    if (kept.size() < keepBytes) {
      kept.append(chunk.data(), std::min(length, keepBytes - kept.size()));
    }
  }
}

// If the file cannot be opened, `fd` is -1, ReadToEnd reads nothing and the result is empty, just
// as for an empty file.
std::string ReadProcFile(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return ReadToEnd(fd);
}

// The parent of process `pid`, or -1.
pid_t ParentOf(pid_t pid) {
  const std::string stat = ReadProcFile(pid, "stat");
  // "PID (COMMAND) STATE PPID ...", where COMMAND may hold anything.
  const std::size_t close = stat.rfind(')');
  // The search from the end finds the right parenthesis even when the command holds one: in "7 (a)
  // b) S 42" it is the one before S. The parent's id starts 4 characters after it, past a blank,
  // the one-letter state and another blank.
  if (close == std::string::npos || close + 4 >= stat.size()) {
    return -1;
  }
  return pid_t(std::strtol(stat.c_str() + close + 4, nullptr, 10));
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
  *this = std::move(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The -1 values left in `other` keep its destructor from closing the pipes or ending the child
    // that now belong to this object.
    pid = std::exchange(other.pid, -1);
    out = std::exchange(other.out, -1);
    err = std::exchange(other.err, -1);
    outText = std::move(other.outText);
    errText = std::move(other.errText);
    outBytes = other.outBytes;
    errBytes = other.errBytes;
    began = other.began;
    ended = other.ended;
    reaped = other.reaped;
    waitStatus = other.waitStatus;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  CloseQuietly(out);
  CloseQuietly(err);
  // The kill comes first because this wait has no time limit. A child already collected is left
  // alone, as its pid may belong to another process by now.
  if (pid > 0 && !reaped) {
    KillChild(*this);
    waitpid(pid, &waitStatus, 0);
  }
}

std::string FindProgram(const std::string& name) {
  if (name.empty()) {
    errno = ENOENT;
    return "";
  }
  if (name.find('/') != std::string::npos) {
    if (IsExecutableFile(name)) {
      return name;
    }
    // The file is there but cannot be run, so the reason is EACCES; otherwise errno stays as the
    // failed stat left it.
    if (access(name.c_str(), F_OK) == 0) {
      errno = EACCES;
    }
    return "";
  }
  const std::string path =
      EnvironmentVariable("PATH").value_or("/usr/bin:/bin");
  std::string_view folders = path;
  bool foundButNotExecutable = false;
  while (true) {
    const std::size_t colon = folders.find(':');
    const std::string folder(folders.substr(0, colon));
    // An empty entry in PATH means the current directory: for ":/bin" and the name ls, the
    // candidates are ./ls and then /bin/ls.
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (IsExecutableFile(candidate)) {
      return candidate;
    }
    foundButNotExecutable =
        foundButNotExecutable || access(candidate.c_str(), F_OK) == 0;
    if (colon == std::string_view::npos) {
      break;
    }
    folders.remove_prefix(colon + 1);
  }
  errno = foundButNotExecutable ? EACCES : ENOENT;
  return "";
}

void CloseDescriptorsFrom(int first) { CloseDescriptors(first, -1); }

std::string StartChild(const ChildLaunch& given, ChildProcess& child) {
  ChildLaunch launch = given;
  // Sorting by the child's number puts duplicates side by side for adjacent_find below, and gives
  // PassDescriptors the order it requires.
  std::sort(launch.passed.begin(), launch.passed.end(),
            [](const PassedDescriptor& a, const PassedDescriptor& b) {
              return a.as < b.as;
            });
  const std::string name = launch.argv.empty() ? "" : launch.argv[0];
  if (launch.passed.size() > kMostPassed ||
      std::any_of(launch.passed.begin(), launch.passed.end(),
                  [](const PassedDescriptor& one) {
                    return one.fd < 0 || one.as < kPassedFd;
                  }) ||
      std::adjacent_find(
          launch.passed.begin(), launch.passed.end(),
          [](const PassedDescriptor& a, const PassedDescriptor& b) {
            return a.as == b.as;
          }) != launch.passed.end()) {
    return "cannot run '" + PlainText(name) + "': " + Reason(EBADF);
  }
  const std::string path = FindProgram(name);
  if (path.empty()) {
    return "cannot run '" + PlainText(name) + "': " + Reason(errno);
  }
  // Copies and pointers are made before fork, since another thread may hold the allocator's lock
  // at that moment and the child could then never allocate.
  std::vector<std::string> arguments = launch.argv;
  std::vector<std::string> environment = ChildEnvironment(launch.environment);
  const std::vector<char*> argv = Pointers(arguments);
  const std::vector<char*> envp = Pointers(environment);
  std::array<int, 2> outPipe{-1, -1};
  std::array<int, 2> errPipe{-1, -1};
  std::array<int, 2> statusPipe{-1, -1};
  // O_CLOEXEC keeps a program that another thread starts meanwhile from holding a write end open,
  // which would delay the end of file here.
  if (pipe2(outPipe.data(), O_CLOEXEC) != 0 ||
      pipe2(errPipe.data(), O_CLOEXEC) != 0 ||
      pipe2(statusPipe.data(), O_CLOEXEC) != 0) {
    const int error = errno;
    for (std::array<int, 2>* ends : {&outPipe, &errPipe, &statusPipe}) {
      CloseQuietly((*ends)[0]);
      CloseQuietly((*ends)[1]);
    }
    return "cannot run '" + PlainText(name) + "': no pipe: " + Reason(error);
  }
  if (launch.outputPipeBytes > 0) {
    // The result is not checked: if the kernel refuses the size, the pipe keeps the capacity it
    // has.
    fcntl(outPipe[0], F_SETPIPE_SZ, launch.outputPipeBytes);
  }
  child.began = ChildClock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    ChildSide{launch,     path.c_str(), argv.data(),  envp.data(),
              outPipe[1], errPipe[1],   statusPipe[1]}
        .Run();
  }
  // Saved before the closes below, which may change errno.
  const int forkError = errno;
  CloseQuietly(outPipe[1]);
  CloseQuietly(errPipe[1]);
  CloseQuietly(statusPipe[1]);
  if (pid < 0) {
    CloseQuietly(outPipe[0]);
    CloseQuietly(errPipe[0]);
    CloseQuietly(statusPipe[0]);
    return "cannot run '" + PlainText(name) + "': " + Reason(forkError);
  }
  // Done here as well as in the child, so that the group exists whichever runs first; a failure
  // because the child was quicker does not matter. With a terminal it must be left out: setsid
  // fails for a process that already leads a group.
  if (launch.controllingTerminal.empty()) {
    setpgid(pid, pid);
  }
  int execError = 0;
  ssize_t got = 0;
  // Blocks until the child writes an errno or no write end is left open, which is why the parent
  // closed its own copy above.
  do {
    got = read(statusPipe[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  CloseQuietly(statusPipe[0]);
  child.pid = pid;
  child.out = outPipe[0];
  child.err = errPipe[0];
  if (got == sizeof execError) {
    // A whole int means that the child went through Fail and is exiting, so this wait is short and
    // leaves no zombie.
    waitpid(pid, &child.waitStatus, 0);
    child.reaped = true;
    CloseQuietly(child.out);
    CloseQuietly(child.err);
    return "cannot run '" + PlainText(name) + "': " + Reason(execError);
  }
  // Only the read ends become non-blocking; the child's writes to its pipes still block as usual.
  fcntl(child.out, F_SETFL, O_NONBLOCK);
  fcntl(child.err, F_SETFL, O_NONBLOCK);
  return "";
}

void ReadChild(ChildProcess& child, std::size_t outAllowance,
               std::size_t errAllowance, std::size_t keepBytes) {
  ReadPipe(child.out, child.outText, child.outBytes, outAllowance, keepBytes);
  ReadPipe(child.err, child.errText, child.errBytes, errAllowance, keepBytes);
}

// The negative pid addresses the group; the second kill reaches the child even if it has moved to
// another group. Does nothing once the child is reaped, so a caller that wants the rest of the
// group ended must call this before ReapChild collects it.
void KillChild(const ChildProcess& child) {
  if (child.pid > 0 && !child.reaped) {
    kill(-child.pid, SIGKILL);
    kill(child.pid, SIGKILL);
  }
}

bool ReapChild(ChildProcess& child) {
  // With WNOHANG, waitpid returns 0 while the child runs, so the call can be repeated. `ended` is
  // the moment of collection, which may be later than the exit.
  if (child.pid > 0 && !child.reaped &&
      waitpid(child.pid, &child.waitStatus, WNOHANG) == child.pid) {
    child.reaped = true;
    child.ended = ChildClock::now();
  }
  return child.reaped;
}

bool BecomeSubreaper() { return prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }

std::vector<pid_t> AdoptedProcesses(const std::set<pid_t>& ours) {
  std::vector<pid_t> adopted;
  const pid_t self = getpid();
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error);
       !error && entry != std::filesystem::directory_iterator();
       entry.increment(error)) {
    const std::string name = entry->path().filename();
    char* end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    // Requiring the number to fill the whole name skips entries such as "self". A child that has
    // ended but is not collected still has its entry, so it is listed too.
    if (pid > 0 && *end == '\0' && ours.count(pid_t(pid)) == 0 &&
        ParentOf(pid_t(pid)) == self) {
      adopted.push_back(pid_t(pid));
    }
  }
  return adopted;
}

std::string ReadToEnd(int& fd) {
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  std::string contents;
  std::size_t bytes = 0;
  ReadPipe(fd, contents, bytes, kAll, kAll);
  return contents;
}

std::string CommandLineOf(pid_t pid) {
  std::string line = ReadProcFile(pid, "cmdline");
  std::replace(line.begin(), line.end(), '\0', ' ');
  while (!line.empty() && line.back() == ' ') {
    line.pop_back();
  }
  // The cut is made before escaping, so the result can be up to 400 bytes long, at 4 per byte. A
  // character cut in two appears as \xHH.
  return PlainText(line.substr(0, 100));
}

std::optional<std::string> EnvironmentOf(pid_t pid, const std::string& name) {
  const std::string environment = ReadProcFile(pid, "environ");
  const std::string wanted = name + "=";
  for (std::size_t at = 0; at < environment.size();) {
    // Entries end with a NUL; a last one without it ends with the text. For A=1 and HOME=/x, HOME
    // is found at 4, its entry ends at 11, and the value is the 11 - 4 - 5 = 2 bytes from 9.
    const std::size_t end =
        std::min(environment.find('\0', at), environment.size());
    if (environment.compare(at, wanted.size(), wanted) == 0) {
      return environment.substr(at + wanted.size(), end - at - wanted.size());
    }
    at = end + 1;
  }
  return std::nullopt;
}

void EndAdoptedProcesses(const std::set<pid_t>& ours,
                         const std::function<bool(pid_t)>& chosen) {
  constexpr int kRounds = 50;
  // Each round can bring up new children: if an adopted A has a child B and B has a child C, the
  // rounds end A, B and C in turn, and the fourth finds none. This needs BecomeSubreaper to have
  // succeeded, or the orphans go elsewhere.
  for (int round = 0; round < kRounds; ++round) {
    std::vector<pid_t> ending;
    for (const pid_t pid : AdoptedProcesses(ours)) {
      if (!chosen || chosen(pid)) {
        kill(pid, SIGKILL);
        ending.push_back(pid);
      }
    }
    if (ending.empty()) {
      return;
    }
    // Waiting for each one before the next round ensures that its children have been handed over
    // by then, and that it is not listed again.
    for (const pid_t pid : ending) {
      waitpid(pid, nullptr, 0);
    }
  }
}

}  // namespace dining
