#include "check/sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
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

#include "environment.h"
#include "plain_text.h"
#include "process.h"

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
bool HasALiveThread(pid_t pid) {
  const std::string process = "/proc/" + std::to_string(pid);
  if (Alive(StateIn(process + "/stat"))) {
    return true;
  }
  std::error_code error;
  for (std::filesystem::directory_iterator task(process + "/task", error);
       !error && task != std::filesystem::directory_iterator();
       task.increment(error)) {
    if (Alive(StateIn(task->path().string() + "/stat"))) {
      return true;
    }
  }
  return false;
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
    if (Limit(caps)) {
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

// Now, on the clock the grader shares with the box.
std::int64_t MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

std::vector<std::string> BoxedCommand(const BoxSettings& settings,
                                      const BoxLimits& limits,
                                      const std::vector<std::string>& argv) {
  std::vector<std::string> command = {
      settings.bwrap,     "--unshare-all",     "--unshare-user",
      "--disable-userns", "--die-with-parent", "--new-session",
      "--as-pid-1",       "--cap-drop",        "ALL"};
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
        limits.cpuSeconds, limits.processes}) {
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
         std::to_string(report.endedAt) + "\n";
}

std::optional<BoxReport> ParseBoxReport(std::string_view text) {
  // Five numbers of decimal digits alone, a blank after each but the last,
  // a newline after that, and nothing more.
  std::array<std::int64_t, 5> numbers{};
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
      numbers[4] < numbers[3]) {
    return std::nullopt;
  }
  return BoxReport{int(numbers[0]), int(numbers[1]), long(numbers[2]),
                   numbers[3], numbers[4]};
}

int BoxInit(int argc, char* argv[]) {
  prctl(PR_SET_DUMPABLE, 0);
  // The program gets the standard streams alone: not the report, nor
  // anything bwrap may have left open.
  CloseDescriptorsFrom(kPassedFd + 1);
  fcntl(kPassedFd, F_SETFD, FD_CLOEXEC);
  std::array<rlim_t, kLimited.size()> caps{};
  if (argc < int(caps.size()) + 2) {
    return 2;
  }
  for (std::size_t i = 0; i < caps.size(); ++i) {
    caps[i] = rlim_t(std::strtoull(argv[1 + i], nullptr, 10));
  }
  pid_t program = -1;
  BoxReport report;
  report.startedAt = MonotonicNow();
  report.execError = StartProgram(argv + 1 + caps.size(), caps, program);
  // The init collects every process orphaned in the box, until the program
  // itself ends.
  while (program > 0) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, 0);
    if (ended == program) {
      report.waitStatus = status;
      break;
    }
    if (ended < 0 && errno != EINTR) {
      break;
    }
  }
  report.endedAt = std::max(report.startedAt, MonotonicNow());
  report.leftRunning = report.execError == 0 ? LiveProcessesButMe() : 0;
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
