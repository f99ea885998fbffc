#include "check/sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

#include "common/environment.h"
#include "common/plain_text.h"
#include "common/process.h"

namespace dining {
namespace {

// The system's folders, shown read-only.
constexpr std::array<const char*, 2> kSystemFolders = {"/usr", "/etc"};
// The folders that merged-/usr systems make links into /usr.
constexpr std::array<const char*, 6> kSystemLinks = {
    "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

// Where the working folder stands in the box.
constexpr const char* kBoxFolder = "/tmp";

// The longest the probe of the box may take.
constexpr std::chrono::seconds kProbeLimit{20};

bool IsFolder(const char* path) {
  struct stat info {};
  return lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

std::string LinkTarget(const char* path) {
  std::array<char, 4096> target{};
  const ssize_t length = readlink(path, target.data(), target.size() - 1);
  return length > 0 ? std::string(target.data(), std::size_t(length)) : "";
}

// The state letter in the stat file at `path` ("PID (COMMAND) STATE ..."),
// or 0 when it cannot be read.
char StateIn(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const std::string text = ReadToEnd(fd);
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() ? text[close + 2]
                                                               : '\0';
}

// Whether a state letter is a live task's: not a zombie, not dead.
bool Alive(char state) { return state != '\0' && state != 'Z' && state != 'X'; }

// Whether process `pid` has a thread alive: its leader, or, when the
// leader has ended while other threads run on (a zombie to look at), any
// of those.
// The threads of process `pid` that have not ended, its leader among them.
long LiveThreads(pid_t pid) {
  long alive = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator task(
           "/proc/" + std::to_string(pid) + "/task", error);
       !error && task != std::filesystem::directory_iterator();
       task.increment(error)) {
    alive += Alive(StateIn(task->path().string() + "/stat")) ? 1 : 0;
  }
  return alive;
}

bool HasALiveThread(pid_t pid) {
  return Alive(StateIn("/proc/" + std::to_string(pid) + "/stat")) ||
         LiveThreads(pid) > 0;
}

// The live processes in this process's PID namespace, but itself: every
// process of /proc with a thread that has not ended.
long LiveProcessesButMe() {
  const pid_t me = getpid();
  const std::vector<pid_t> listed = ListedProcesses();
  return long(std::count_if(listed.begin(), listed.end(), [me](pid_t pid) {
    return pid != me && HasALiveThread(pid);
  }));
}

// The live threads of every process in this PID namespace but this one.
long LiveThreadsButMine() {
  const pid_t me = getpid();
  long alive = 0;
  for (const pid_t pid : ListedProcesses()) {
    alive += pid != me ? LiveThreads(pid) : 0;
  }
  return alive;
}

// The last PID (or thread ID) this PID namespace gave, or -1 when it
// cannot be read. A box's namespace gives them in turn from 1, its init's.
long LastPid() {
  int fd = open("/proc/sys/kernel/ns_last_pid", O_RDONLY | O_CLOEXEC);
  const std::string text = ReadToEnd(fd);
  long last = -1;
  const auto [stop, error] =
      std::from_chars(text.data(), text.data() + text.size(), last);
  return error == std::errc() && stop != text.data() ? last : -1;
}

// The limits in the init's arguments, in BoxLimits' order.
constexpr std::array<int, 5> kLimited = {RLIMIT_AS, RLIMIT_FSIZE, RLIMIT_NOFILE,
                                         RLIMIT_CPU, RLIMIT_NPROC};

// Holds the calling process to `caps`, each a number or 0 for none, and
// none above the limit it already has. Only async-signal-safe calls: it
// runs between fork and exec.
bool Limit(const std::array<rlim_t, kLimited.size()>& caps) {
  for (std::size_t i = 0; i < kLimited.size(); ++i) {
    rlimit limit{};
    if (caps[i] == 0 || getrlimit(kLimited[i], &limit) != 0) {
      continue;
    }
    // CPU time warns first (SIGXCPU) and kills a second later.
    const rlim_t grace = kLimited[i] == RLIMIT_CPU ? 1 : 0;
    limit.rlim_max = std::min(limit.rlim_max, caps[i] + grace);
    limit.rlim_cur = std::min(limit.rlim_max, caps[i]);
    if (setrlimit(kLimited[i], &limit) != 0) {
      return false;
    }
  }
  return true;
}

// Starts the program held to `caps`; its errno when it cannot be, else 0.
int StartProgram(char* argv[], const std::array<rlim_t, kLimited.size()>& caps,
                 pid_t& program) {
  std::array<int, 2> status{-1, -1};
  if (pipe2(status.data(), O_CLOEXEC) != 0) {
    return errno;
  }
  program = fork();
  if (program == 0) {
    sigset_t none;
    sigemptyset(&none);
    if (pthread_sigmask(SIG_SETMASK, &none, nullptr) == 0 && Limit(caps)) {
      execvp(argv[0], argv);
    }
    const int error = errno;
    const ssize_t written = write(status[1], &error, sizeof error);
    static_cast<void>(written);
    _exit(127);
  }
  int error = program < 0 ? errno : 0;
  close(status[1]);
  if (program > 0 && read(status[0], &error, sizeof error) != sizeof error) {
    error = 0;
  }
  close(status[0]);
  return error;
}

std::int64_t Nanoseconds(const timeval& span) {
  return std::int64_t(span.tv_sec) * 1000000000 +
         std::int64_t(span.tv_usec) * 1000;
}

// The mount points below `folder` that /proc/self/mountinfo lists, in its
// order (a mount before those on it), each unescaped (the kernel writes a
// blank, a tab, a newline and a backslash in octal).
std::vector<std::string> MountsBelow(const std::string& folder) {
  int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  const std::string table = ReadToEnd(fd);
  std::vector<std::string> below;
  for (std::size_t at = 0; at < table.size();) {
    const std::size_t end = std::min(table.find('\n', at), table.size());
    // "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ...": the fifth field.
    std::size_t field = at;
    for (int skipped = 0; skipped < 4 && field < end; ++skipped) {
      field = std::min(table.find(' ', field), end) + 1;
    }
    const std::size_t stop = std::min(table.find(' ', field), end);
    std::string point;
    for (std::size_t i = field; i < stop; ++i) {
      if (table[i] == '\\' && i + 3 < stop) {
        point += char(std::strtol(table.substr(i + 1, 3).c_str(), nullptr, 8));
        i += 3;
      } else {
        point += table[i];
      }
    }
    if (point.starts_with(folder + "/")) {
      below.push_back(point);
    }
    at = end + 1;
  }
  return below;
}

// Makes `path` and the folders on its way, below `folder` (which stands),
// as a folder or, unless `asFolder`, an empty file: a place to mount on.
bool MakeMountPoint(const std::string& folder, const std::string& path,
                    bool asFolder) {
  for (std::size_t slash = path.find('/', folder.size() + 1);
       slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (mkdir(path.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST) {
      return false;
    }
  }
  if (asFolder) {
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
  return fd >= 0 && close(fd) == 0;
}

// Mounts the box's working folder, a tmpfs held to `bytes` and `files`
// (each 0: no cap), over the one bwrap made, with what bwrap showed in
// that one (the program's folder, say, where it lies below /tmp) shown in
// it again, as it was; and enters it. Why it could not, or empty. The init
// is in the user namespace that --disable-userns nests in the box's, which
// does not own bwrap's mount namespace: it mounts in a mount namespace of
// its own, a copy of bwrap's whose mounts stay as bwrap left them
// (read-only where they were, and locked so, binds of them too).
std::string MountFolder(rlim_t bytes, rlim_t files) {
  const std::string folder = kBoxFolder;
  const std::string options = "size=" + std::to_string(bytes) +
                              ",nr_inodes=" + std::to_string(files) +
                              ",mode=0755";
  const auto failed = [&folder](const std::string& what) {
    return "cannot mount the box's " + folder + what + ": " +
           std::generic_category().message(errno);
  };
  if (unshare(CLONE_NEWNS) != 0) {
    return failed("");
  }
  const std::vector<std::string> shown = MountsBelow(folder);
  const int old = open(kBoxFolder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (old < 0 || mount("box", kBoxFolder, "tmpfs", MS_NOSUID | MS_NODEV,
                       options.c_str()) != 0) {
    return failed("");
  }
  std::vector<std::string> bound;
  for (const std::string& path : shown) {
    // A mount on one bound already came with it.
    if (std::any_of(bound.begin(), bound.end(), [&path](const std::string& at) {
          return path.starts_with(at + "/");
        })) {
      continue;
    }
    const std::string source =
        "/proc/self/fd/" + std::to_string(old) + path.substr(folder.size());
    struct stat info {};
    if (stat(source.c_str(), &info) != 0 ||
        !MakeMountPoint(folder, path, S_ISDIR(info.st_mode)) ||
        mount(source.c_str(), path.c_str(), nullptr, MS_BIND | MS_REC,
              nullptr) != 0) {
      return failed(" with " + path + " in it");
    }
    bound.push_back(path);
  }
  close(old);
  if (chdir(kBoxFolder) != 0) {
    return failed("");
  }
  return "";
}

// Drops every capability of the calling process, for good.
std::string DropCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> none{};
  if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 ||
      syscall(SYS_capset, &header, none.data()) != 0 ||
      prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    return "cannot drop the box's capabilities: " +
           std::generic_category().message(errno);
  }
  return "";
}

}  // namespace

std::int64_t MonotonicNowNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

ProgramWait WaitForProgram(pid_t program, std::int64_t (*now)(),
                           long (*liveThreads)()) {
  ProgramWait wait;
  sigset_t childEnded;
  sigemptyset(&childEnded);
  sigaddset(&childEnded, SIGCHLD);
  const std::int64_t period =
      std::chrono::duration_cast<std::chrono::nanoseconds>(kWakeUpPeriod)
          .count();
  const timespec timeout{0, long(period)};
  for (;;) {
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(-1, &status, WNOHANG)) > 0) {
      if (ended == program) {
        wait.waitStatus = status;
        return wait;
      }
    }
    if (ended < 0 && errno != EINTR) {
      return wait;
    }
    if (liveThreads != nullptr) {
      wait.mostThreads = std::max(wait.mostThreads, liveThreads());
    }
    // However it woke (its time, or a process's end or stop), a wait that
    // ended past its time came that late at least.
    const std::int64_t before = now();
    sigtimedwait(&childEnded, nullptr, &timeout);
    wait.lateWakeUp = std::max(wait.lateWakeUp, now() - before - period);
  }
}

bool IsSystemPath(std::string_view path) {
  for (const std::string_view system : kSystemFolders) {
    if (path.starts_with(system) &&
        (path.size() == system.size() || path[system.size()] == '/')) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> BoxedCommand(const BoxSettings& settings,
                                      const BoxLimits& limits,
                                      const std::vector<std::string>& argv) {
  std::vector<std::string> command = {
      settings.bwrap, "--unshare-all", "--unshare-user", "--disable-userns",
      "--die-with-parent", "--new-session", "--as-pid-1", "--cap-drop", "ALL",
      // The init's own, to mount the working folder; it drops it.
      "--cap-add", "CAP_SYS_ADMIN"};
  const auto add = [&command](std::initializer_list<std::string> words) {
    command.insert(command.end(), words);
  };
  for (const char* system : kSystemFolders) {
    add({"--ro-bind", system, system});
  }
  for (const char* link : kSystemLinks) {
    if (const std::string target = LinkTarget(link); !target.empty()) {
      add({"--symlink", target, link});
    } else if (IsFolder(link)) {
      add({"--ro-bind", link, link});
    }
  }
  add({"--proc", "/proc", "--dev", "/dev", "--size",
       std::to_string(limits.folderBytes), "--tmpfs", kBoxFolder});
  for (const BoxBind& shown : settings.shown) {
    add({"--ro-bind", shown.source, shown.at});
  }
  add({"--ro-bind", settings.initBinary, std::string(kBoxInitPath),
       "--remount-ro", "/"});
  add({"--chdir", kBoxFolder, "--clearenv", "--setenv", "PATH",
       EnvironmentVariable("PATH").value_or("/usr/local/bin:/usr/bin:/bin"),
       "--setenv", "HOME", kBoxFolder, "--setenv", "TMPDIR", kBoxFolder,
       "--setenv", "LANG", "C.UTF-8", "--", std::string(kBoxInitPath)});
  for (const rlim_t cap :
       {limits.addressSpace, limits.fileSize, limits.openFiles,
        limits.cpuSeconds, limits.processes, limits.folderBytes,
        limits.folderFiles}) {
    command.push_back(std::to_string(cap));
  }
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

std::string BoxReportText(const BoxReport& report) {
  return std::to_string(report.waitStatus) + " " +
         std::to_string(report.execError) + " " +
         std::to_string(report.leftRunning) + " " +
         std::to_string(report.startedAt) + " " +
         std::to_string(report.endedAt) + " " +
         std::to_string(report.lateWakeUp) + " " +
         std::to_string(report.cpuUsed) + " " +
         std::to_string(report.mostThreads) + " " +
         std::to_string(report.peakResident) + "\n";
}

std::string BoxStartText(std::int64_t startedAt) {
  return "started " + std::to_string(startedAt) + "\n";
}

std::optional<std::int64_t> ParseBoxStart(std::string_view text) {
  constexpr std::string_view kStarted = "started ";
  const std::size_t end = text.find('\n');
  if (!text.starts_with(kStarted) || end == std::string_view::npos ||
      end == kStarted.size()) {
    return std::nullopt;
  }
  std::uint64_t moment = 0;
  const char* first = text.data() + kStarted.size();
  const auto [stop, error] = std::from_chars(first, text.data() + end, moment);
  if (error != std::errc() || stop != text.data() + end ||
      moment > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return std::int64_t(moment);
}

std::optional<BoxReport> ParseBoxReport(std::string_view text) {
  if (ParseBoxStart(text)) {
    text.remove_prefix(text.find('\n') + 1);
  }
  // Nine numbers of decimal digits alone, a blank after each but the last,
  // a newline after that, and nothing more.
  std::array<std::int64_t, 9> numbers{};
  for (std::size_t at = 0; at < numbers.size(); ++at) {
    const std::size_t end = text.find(at + 1 < numbers.size() ? ' ' : '\n');
    if (end == std::string_view::npos || end == 0) {
      return std::nullopt;
    }
    std::uint64_t number = 0;
    const char* first = text.data();
    const auto [stop, error] = std::from_chars(first, first + end, number);
    if (error != std::errc() || stop != first + end ||
        number > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    numbers[at] = std::int64_t(number);
    text.remove_prefix(end + 1);
  }
  constexpr std::int64_t kMostInt = std::numeric_limits<int>::max();
  if (!text.empty() || numbers[0] > kMostInt || numbers[1] > kMostInt ||
      numbers[2] > std::numeric_limits<long>::max() ||
      numbers[7] > std::numeric_limits<long>::max() ||
      numbers[4] < numbers[3]) {
    return std::nullopt;
  }
  return BoxReport{int(numbers[0]), int(numbers[1]),  long(numbers[2]),
                   numbers[3],      numbers[4],       numbers[5],
                   numbers[6],      long(numbers[7]), numbers[8]};
}

int BoxInit(int argc, char* argv[]) {
  prctl(PR_SET_DUMPABLE, 0);
  // The program gets the standard streams alone: not the report, nor
  // anything bwrap may have left open.
  CloseDescriptorsFrom(kPassedFd + 1);
  fcntl(kPassedFd, F_SETFD, FD_CLOEXEC);
  std::array<rlim_t, kLimited.size()> caps{};
  std::array<rlim_t, 2> folder{};  // its bytes and files
  if (argc < int(caps.size() + folder.size()) + 2) {
    return 2;
  }
  for (std::size_t i = 0; i < caps.size(); ++i) {
    caps[i] = rlim_t(std::strtoull(argv[1 + i], nullptr, 10));
  }
  for (std::size_t i = 0; i < folder.size(); ++i) {
    folder[i] = rlim_t(std::strtoull(argv[1 + caps.size() + i], nullptr, 10));
  }
  std::string why = MountFolder(folder[0], folder[1]);
  if (why.empty()) {
    why = DropCapabilities();
  }
  if (!why.empty()) {
    const std::string line = "dining-check: " + why + "\n";
    // The grader reads the exit status; the line is for a person.
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, line.data(), line.size());
    return 2;
  }
  // Blocked, SIGCHLD waits for the init's wait (WaitForProgram).
  sigset_t childEnded;
  sigemptyset(&childEnded);
  sigaddset(&childEnded, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &childEnded, nullptr);
  pid_t program = -1;
  BoxReport report;
  report.startedAt = MonotonicNowNanoseconds();
  report.execError =
      StartProgram(argv + 1 + caps.size() + folder.size(), caps, program);
  if (report.execError == 0) {
    const std::string started = BoxStartText(report.startedAt);
    // A start line the grader misses leaves its deadline counted from the
    // box's start, as without one: nothing more to do.
    [[maybe_unused]] const ssize_t written =
        write(kPassedFd, started.data(), started.size());
  }
  if (program > 0) {
    const ProgramWait wait =
        WaitForProgram(program, MonotonicNowNanoseconds, LiveThreadsButMine);
    report.waitStatus = wait.waitStatus;
    report.lateWakeUp = wait.lateWakeUp;
    report.mostThreads = wait.mostThreads;
    // A thread or process made by the program, however short its life, was
    // alive beside the one that made it: two at once at least.
    if (LastPid() > program) {
      report.mostThreads = std::max(report.mostThreads, 2L);
    }
  }
  report.endedAt = std::max(report.startedAt, MonotonicNowNanoseconds());
  report.leftRunning = report.execError == 0 ? LiveProcessesButMe() : 0;
  rusage collected{};
  getrusage(RUSAGE_CHILDREN, &collected);
  report.cpuUsed =
      Nanoseconds(collected.ru_utime) + Nanoseconds(collected.ru_stime);
  report.peakResident = std::int64_t(collected.ru_maxrss) * 1024;
  const std::string text = BoxReportText(report);
  const ssize_t written = write(kPassedFd, text.data(), text.size());
  static_cast<void>(written);
  // Its end ends every process left in the box.
  return WIFEXITED(report.waitStatus) ? WEXITSTATUS(report.waitStatus) : 1;
}

std::int64_t MonotonicNanoseconds(ChildClock::time_point moment) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             moment.time_since_epoch())
      .count();
}

BoxSettings BoxSettingsHere() {
  BoxSettings settings;
  settings.bwrap = FindProgram("bwrap");
  std::unique_ptr<char, decltype(&std::free)> self(
      realpath("/proc/self/exe", nullptr), &std::free);
  settings.initBinary = self != nullptr ? self.get() : "";
  return settings;
}

bool UserCanRead(const Identity& user, const std::string& path, bool andRun) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 ||
        setuid(user.uid) != 0) {
      _exit(1);
    }
    _exit(access(path.c_str(), R_OK | (andRun ? X_OK : 0)) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string BoxUnavailable(const BoxSettings& settings,
                           const std::optional<Identity>& user) {
  const std::string mend =
      "; or give --no-sandbox to run a program you trust without a box";
  if (settings.bwrap.empty()) {
    return "cannot box the runs: bwrap is not installed (the package "
           "bubblewrap)" +
           mend;
  }
  ChildLaunch launch;
  launch.argv = BoxedCommand(settings, {}, {"true"});
  launch.runAs = user;
  ChildProcess trial;
  std::string why = StartChild(launch, trial);
  const auto giveUp = ChildClock::now() + kProbeLimit;
  while (why.empty() && !ReapChild(trial)) {
    std::array<pollfd, 2> pipes = {pollfd{trial.out, POLLIN, 0},
                                   pollfd{trial.err, POLLIN, 0}};
    poll(pipes.data(), pipes.size(), 50);
    ReadChild(trial, 4096, 4096, 4096);
    if (ChildClock::now() > giveUp) {
      KillChild(trial);
    }
  }
  ReadChild(trial, 4096, 4096, 4096);
  if (why.empty() &&
      (!WIFEXITED(trial.waitStatus) || WEXITSTATUS(trial.waitStatus) != 0)) {
    const std::string said = trial.errText.substr(0, trial.errText.find('\n'));
    why = said.empty() ? "a trial box did not run" : PlainText(said);
  }
  if (why.empty()) {
    return "";
  }
  return "cannot box the runs: " + why +
         "; user namespaces may be off (sysctl user.max_user_namespaces, "
         "kernel.unprivileged_userns_clone)" +
         mend;
}

}  // namespace dining
