#include "check/tool.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "check/box_users.h"
#include "check/cases.h"
#include "check/cgroup.h"
#include "check/folders.h"
#include "check/runs.h"
#include "check/sandbox.h"
#include "common/environment.h"
#include "common/link_free.h"
#include "common/options.h"
#include "common/plain_text.h"
#include "common/process.h"
#include "common/reason.h"
#include "common/standard_output.h"
#include "common/stop_signals.h"
#include "common/whole_file.h"
#include "views/svg.h"

namespace dining {
namespace {

constexpr const char kUsage[] =
    "Usage: dining-check [OPTIONS] [--] PROGRAM [ARG...]\n"
    "       dining-check -h | --help\n"
    "       dining-check --version\n"
    "\n"
    "Runs PROGRAM, an implementation of the dining philosophers' line\n"
    "protocol in any language, through the protocol's cases, each a fresh\n"
    "run of PROGRAM ARG... and the case's arguments: no argument, two and\n"
    "three, a count of 0, each count of --counts --repeat times, a count\n"
    "with blanks and a sign and one with letters after it, and counts that\n"
    "are not valid. Each run's output is judged as dining-transcript judges\n"
    "it, its exit status and standard error are checked, and its time is\n"
    "held against the ticks it shows (a second each). Prints one line per\n"
    "case, pass or FAIL and why (SKIP: not graded, the grader fell behind),\n"
    "then 'N passed, M failed'.\n"
    "\n"
    "      --counts LIST  the counts to run, separated by commas (1,2,3,5)\n"
    "      --repeat K     run each count K times (3)\n"
    "      --jobs J       at most J runs at once (every run at once)\n"
    "      --junit FILE   also write the results as JUnit XML into FILE\n"
    "      --keep DIR     keep each run's output, errors and picture in DIR\n"
    "      --memory SIZE  the memory of each run (1G; or unlimited)\n"
    "      --processes N  the processes and threads of each run at once\n"
    "                     (256 more than its count)\n"
    "      --cpu SECONDS  the CPU time of each run, all its processes\n"
    "                     together (its deadline and two seconds)\n"
    "      --read-only DIR  show DIR read-only in every run's box too\n"
    "      --no-sandbox   run without a box: only a program you trust\n"
    "  -h, --help         print this help and exit\n"
    "      --version      print the version and exit\n"
    "\n"
    "Each run is boxed with bubblewrap (bwrap): namespaces of its own, no\n"
    "terminal, the system's folders and its own read-only, a fresh working\n"
    "folder, a cleared environment, capped memory, processes, output and\n"
    "time, in a cgroup of its own where the machine offers one; nothing it\n"
    "starts outlives it. Without bwrap nothing runs.\n"
    "Exit status: 0 every case passed, 1 one failed, 2 trouble or a case\n"
    "not graded.\n"
    "Example: dining-check python3 philosophers.py\n"
    "The manual, dining-check(1), explains every case.\n";

// Standard error takes no more than this before a run is ended.
constexpr std::size_t kErrorLimit = std::size_t{64} << 10;

int Trouble(const std::string& what) {
  std::fprintf(stderr, "dining-check: %s\n", what.c_str());
  return kExitCannotCheck;
}

// A whole number from 1 to `most`, in decimal digits alone.
std::optional<std::int64_t> Positive(std::string_view text, std::int64_t most) {
  std::int64_t value = 0;
  if (text.empty() || text.size() > 10) {
    return std::nullopt;
  }
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= most ? std::optional(value) : std::nullopt;
}

// A size in bytes: digits with an optional K, M or G after them (powers of
// 1024), from 1 MiB to 1 TiB; or "unlimited", which is 0.
std::optional<std::uint64_t> Bytes(std::string_view text) {
  if (text == "unlimited") {
    return 0;
  }
  std::uint64_t unit = 1;
  if (!text.empty()) {
    constexpr std::string_view kUnits = "KMG";
    if (const std::size_t at = kUnits.find(text.back());
        at != std::string_view::npos) {
      unit = std::uint64_t{1} << (10 * (at + 1));
      text.remove_suffix(1);
    }
  }
  constexpr std::uint64_t kLeast = std::uint64_t{1} << 20;
  constexpr std::uint64_t kMost = std::uint64_t{1} << 40;
  const auto number = Positive(text, std::int64_t(kMost));
  if (!number || std::uint64_t(*number) > kMost / unit ||
      std::uint64_t(*number) * unit < kLeast) {
    return std::nullopt;
  }
  return std::uint64_t(*number) * unit;
}

std::optional<std::vector<std::int32_t>> CountList(std::string_view text) {
  std::vector<std::int32_t> counts;
  while (true) {
    const std::size_t comma = text.find(',');
    const auto count = Positive(text.substr(0, comma), 2147483647);
    if (!count) {
      return std::nullopt;
    }
    if (std::find(counts.begin(), counts.end(), *count) != counts.end()) {
      return std::nullopt;
    }
    counts.push_back(std::int32_t(*count));
    if (comma == std::string_view::npos) {
      return counts;
    }
    text.remove_prefix(comma + 1);
  }
}

// Reads the value of option `name` at argv[i], or after its '='.
struct OptionReader {
  int argc;
  const char* const* argv;
  int& i;
  CheckInvocation& invocation;

  // Whether argv[i] is option `name`; sets `value` to its value.
  bool Is(std::string_view name, std::string& value) {
    const OptionValue option = ReadOptionValue(argc, argv, i, name);
    if (option.value) {
      value = *option.value;
    } else if (option.named) {
      invocation.error = "option '" + std::string(name) + "' needs a value";
    }
    return option.named;
  }

  void Invalid(std::string_view name, const std::string& value,
               const char* what) {
    invocation.error = "invalid value '" + PlainText(value) + "' for '" +
                       std::string(name) + "': " + what;
  }

  // The value of --repeat or --jobs, from 1 to 1000.
  std::optional<std::int64_t> Number(std::string_view name,
                                     const std::string& value) {
    const auto number = Positive(value, 1000);
    if (!number && invocation.error.empty()) {
      Invalid(name, value, "expected a whole number from 1 to 1000");
    }
    return number;
  }

  // Reads one option; false when argv[i] is none.
  bool Option() {
    std::string value;
    const std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      invocation.showHelp = true;
    } else if (argument == "--version") {
      invocation.showVersion = true;
    } else if (Is("--counts", value)) {
      if (const auto counts = CountList(value)) {
        invocation.counts = *counts;
      } else if (invocation.error.empty()) {
        Invalid("--counts", value,
                "expected whole numbers from 1 to 2147483647, separated by "
                "commas, each once");
      }
    } else if (Is("--repeat", value)) {
      if (const auto number = Number("--repeat", value)) {
        invocation.repeat = int(*number);
      }
    } else if (Is("--jobs", value)) {
      if (const auto number = Number("--jobs", value)) {
        invocation.jobs = std::size_t(*number);
      }
    } else if (Is("--junit", value)) {
      invocation.junitPath = value;
    } else if (Is("--keep", value)) {
      invocation.keepPath = value;
    } else if (argument == "--no-sandbox") {
      invocation.boxed = false;
    } else if (Is("--read-only", value)) {
      invocation.readOnly.push_back(value);
    } else if (Is("--processes", value)) {
      if (const auto number = Positive(value, 4194304)) {
        invocation.processes = std::uint64_t(*number);
      } else if (invocation.error.empty()) {
        Invalid("--processes", value,
                "expected a whole number from 1 to 4194304");
      }
    } else if (Is("--cpu", value)) {
      if (const auto number = Positive(value, 3600)) {
        invocation.cpuSeconds = std::uint64_t(*number);
      } else if (invocation.error.empty()) {
        Invalid("--cpu", value, "expected whole seconds from 1 to 3600");
      }
    } else if (Is("--memory", value)) {
      if (const auto bytes = Bytes(value)) {
        invocation.memory = *bytes;
      } else if (invocation.error.empty()) {
        Invalid("--memory", value,
                "expected a size such as 512M or 2G (K, M and G are powers "
                "of 1024), or 'unlimited'");
      }
    } else if (argument.size() > 1 && argument.starts_with('-')) {
      invocation.error = "unknown option '" + PlainText(argument) + "'";
    } else {
      return false;
    }
    return true;
  }
};

// Ends the process by `signal`, as a stopped command should, once its
// report so far is out.
[[noreturn]] void EndBy(int signal) {
  std::fflush(stdout);
  EndBySignal(signal);
}

// `path` from the root with every link, '.' and '..' resolved, as
// realpath gives it; `path` itself when it does not exist.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(
      realpath(path.c_str(), nullptr), &std::free);
  return real != nullptr ? std::string(real.get()) : path;
}

// Why `name`, which FindProgram did not find (errno says why) or found as
// `found`, cannot be run; empty when it can.
std::string CannotRun(const std::string& name, const std::string& found,
                      int error) {
  const std::string start = "cannot run '" + PlainText(name) + "': ";
  const std::string path = found.empty() ? name : found;
  struct stat file {};
  if (name.find('/') != std::string::npos || !found.empty()) {
    if (stat(path.c_str(), &file) == 0 && S_ISDIR(file.st_mode)) {
      return start + "it is a folder";
    }
    if (found.empty() && error == EACCES) {
      return start + "it is not executable (chmod +x " + PlainText(name) + ")";
    }
  } else if (error == ENOENT && access(name.c_str(), F_OK) == 0) {
    return start + "it is not in PATH; did you mean './" + PlainText(name) +
           "'?";
  }
  if (found.empty()) {
    return start + Reason(error);
  }
  std::array<char, 4> head{};
  const int fd = open(found.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t got = fd >= 0 ? read(fd, head.data(), head.size()) : -1;
  if (fd >= 0) {
    close(fd);
  }
  const std::string_view begins(head.data(),
                                std::size_t(std::max<ssize_t>(got, 0)));
  if (got >= 0 && !begins.starts_with("#!") &&
      begins !=
          "\x7f"
          "ELF") {
    return start +
           "it begins with neither '#!' nor a program's header, so it is no "
           "script and no program";
  }
  return "";
}

// `path` from the root, '.' and '..' taken out as written, links kept: a
// link to a multi-call program still names the program it stands for.
std::string FromTheRootKeepingLinks(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal();
}

// The program and its arguments as the runs get them: the program found
// and named from the root, and each argument that names an existing file
// relative to here named by its real path, since each run has a folder of
// its own.
std::vector<std::string> RunnableCommand(const std::vector<std::string>& given,
                                         std::string& error) {
  const std::string found = FindProgram(given[0]);
  error = CannotRun(given[0], found, errno);
  if (!error.empty()) {
    return {};
  }
  std::vector<std::string> command = {FromTheRootKeepingLinks(found)};
  for (std::size_t i = 1; i < given.size(); ++i) {
    const std::string& argument = given[i];
    const bool names = !argument.empty() && argument[0] != '-' &&
                       argument[0] != '/' &&
                       access(argument.c_str(), F_OK) == 0;
    command.push_back(names ? RealPath(argument) : argument);
  }
  return command;
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// One case, once its run has ended.
struct Graded {
  bool done = false;
  Grade grade;
  double seconds = 0;
  std::string picture;  // with --keep, for a run of philosophers
};

std::string ReportLine(const CheckCase& check, const Graded& graded) {
  const Grade& grade = graded.grade;
  std::string line = (grade.passed   ? "pass  "
                      : grade.graded ? "FAIL  "
                                     : "SKIP  ") +
                     check.name;
  const std::string& said = grade.passed ? grade.note : grade.reason;
  return line + (said.empty() ? "" : ": " + said) + "\n";
}

std::string JUnit(const std::vector<CheckCase>& cases,
                  const std::vector<Graded>& graded, const std::string& program,
                  int failed, int notGraded, double total) {
  const std::string counts =
      "tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
      std::to_string(failed) + "\" errors=\"0\" skipped=\"" +
      std::to_string(notGraded) + "\" time=\"" + SecondsText(total) + "\"";
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites name=\"dining-check\" " + counts + ">\n";
  xml += "  <testsuite name=\"dining-check " + XmlEscaped(PlainText(program)) +
         "\" " + counts + ">\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Grade& grade = graded[i].grade;
    xml += "    <testcase classname=\"dining-check\" name=\"" +
           XmlEscaped(cases[i].name) + "\" time=\"" +
           SecondsText(graded[i].seconds) + "\"";
    if (!grade.graded) {
      xml += ">\n      <skipped message=\"" + XmlEscaped(grade.reason) +
             "\"/>\n    </testcase>\n";
    } else if (grade.passed) {
      xml += grade.note.empty() ? "/>\n"
                                : "><system-out>" + XmlEscaped(grade.note) +
                                      "</system-out></testcase>\n";
    } else {
      xml += ">\n      <failure message=\"";
      xml += XmlEscaped(grade.reason) + "\">" + XmlEscaped(grade.reason);
      xml += "</failure>\n    </testcase>\n";
    }
  }
  return xml + "  </testsuite>\n</testsuites>\n";
}

// How a report's path is named in what is said of it.
std::string JUnitNamed(const std::string& path) {
  return "the JUnit file '" + PlainText(path) + "'";
}

std::string KeepNamed(const std::string& path) {
  return "the folder '" + PlainText(path) + "' for --keep";
}

std::string ThroughLink(const std::string& named) {
  return named +
         " is a symbolic link or lies beyond one: no report is written "
         "through a link";
}

// Why the report at `path`, named so, could not be written.
// REQUIRES: errno says why.
std::string NotWritten(const std::string& named, const std::string& path) {
  return errno == ELOOP
             ? ThroughLink(named)
             : "cannot write '" + PlainText(path) + "': " + Reason(errno);
}

// Whether the folder open as `folder` holds nothing; false, with errno,
// when it cannot be read.
bool IsEmptyFolder(int folder) {
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* const listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (listing == nullptr) {
    if (fd >= 0) {
      close(fd);
    }
    return false;
  }
  bool empty = true;
  errno = 0;
  // readdir is unsafe only on a stream that threads share; this one is this
  // call's own.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    empty = empty && (name == "." || name == "..");
  }
  const int error = errno != 0 ? errno : ENOTEMPTY;
  closedir(listing);
  errno = error;
  return empty && error == ENOTEMPTY;
}

// Writes `text` into `name`, a file of `folder` that must not exist yet,
// never through a link; false, with errno, when it cannot.
bool WriteNewFile(int folder, const std::string& name, std::string_view text) {
  const int fd =
      openat(folder, name.c_str(),
             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t wrote =
        write(fd, text.data() + written, text.size() - written);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote < 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    written += std::size_t(wrote);
  }
  return close(fd) == 0;
}

// The folder --keep fills, opened, through no link: made now, or one that
// exists and is empty. -1, with errno, when it cannot be.
int OpenFreshFolder(const std::string& path) {
  const PathEnd end = SplitLastComponent(path);
  const Descriptor parent(OpenLinkFreeFolder(AT_FDCWD, end.folder));
  if (parent.fd < 0 ||
      (mkdirat(parent.fd, end.name.c_str(), 0777) != 0 && errno != EEXIST)) {
    return -1;
  }
  Descriptor folder(OpenLinkFreeFolder(parent.fd, end.name));
  if (folder.fd < 0 || !IsEmptyFolder(folder.fd)) {
    return -1;
  }
  const int opened = folder.fd;
  folder.fd = -1;
  return opened;
}

// Writes what --keep keeps of each run into the folder `path`; what went
// wrong, or empty when nothing did.
std::string Keep(const std::string& path, const std::vector<CheckCase>& cases,
                 const std::vector<Graded>& graded,
                 const std::vector<RunResult>& results) {
  const Descriptor folder(OpenFreshFolder(path));
  if (folder.fd < 0) {
    return errno == ELOOP ? ThroughLink(KeepNamed(path))
                          : "cannot make the folder '" + PlainText(path) +
                                "': " + Reason(errno);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string& base = cases[i].fileName;
    const std::array<std::pair<std::string, const std::string*>, 3> files = {
        {{base + ".out", &results[i].out},
         {base + ".err", &results[i].err},
         {base + ".svg", &graded[i].picture}}};
    for (const auto& [name, text] : files) {
      if ((name.ends_with(".svg") && text->empty()) ||
          WriteNewFile(folder.fd, name, *text)) {
        continue;
      }
      return NotWritten(KeepNamed(path), path + '/' += name);
    }
  }
  return "";
}

// Writes `xml` whole into the JUnit file `path`, through no link; what went
// wrong, or empty when nothing did.
std::string WriteJUnit(const std::string& path, std::string_view xml) {
  const PathEnd end = SplitLastComponent(path);
  const Descriptor folder(OpenLinkFreeFolder(AT_FDCWD, end.folder));
  WholeFile file;
  if (path.ends_with('/')) {
    errno = EISDIR;
  } else if (folder.fd >= 0 && OpenWholeFileIn(folder.fd, end.name, file) &&
             CommitWholeFile(file, xml)) {
    return "";
  }
  return NotWritten(JUnitNamed(path), path);
}

// Whether the path split as `end` is a symbolic link or lies beyond one.
// When it is not, `exists` says whether anything is there, and `found`
// holds what is.
bool ReachedThroughLink(const PathEnd& end, struct stat& found, bool& exists) {
  const Descriptor folder(OpenLinkFreeFolder(AT_FDCWD, end.folder));
  if (folder.fd < 0) {
    exists = false;
    return errno == ELOOP;
  }
  exists =
      fstatat(folder.fd, end.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
  return exists && S_ISLNK(found.st_mode);
}

// Why the reports asked for cannot be written where they are asked, before
// any run: a path that is a symbolic link or lies beyond one, a JUnit file
// that is the program or one of its files, or a --keep folder that holds
// something already. Empty when nothing is wrong.
std::string ReportsRefused(const CheckInvocation& invocation,
                           const std::vector<std::string>& command) {
  struct stat target {};
  bool exists = false;
  const std::string& junit = invocation.junitPath;
  if (!junit.empty()) {
    if (ReachedThroughLink(SplitLastComponent(junit), target, exists)) {
      return ThroughLink(JUnitNamed(junit));
    }
    for (const std::string& file : command) {
      struct stat used {};
      if (exists && stat(file.c_str(), &used) == 0 &&
          used.st_dev == target.st_dev && used.st_ino == target.st_ino) {
        return JUnitNamed(junit) + " would overwrite '" + PlainText(file) +
               "', which the runs use";
      }
    }
  }
  const std::string& keep = invocation.keepPath;
  if (!keep.empty()) {
    const PathEnd end = SplitLastComponent(keep);
    if (ReachedThroughLink(end, target, exists)) {
      return ThroughLink(KeepNamed(keep));
    }
    const Descriptor folder(exists && S_ISDIR(target.st_mode)
                                ? OpenLinkFreeFolder(AT_FDCWD, keep)
                                : -1);
    if (exists && (folder.fd < 0 || !IsEmptyFolder(folder.fd))) {
      return KeepNamed(keep) + " must be a new or an empty folder";
    }
  }
  return "";
}

std::vector<RunRequest> Requests(const std::vector<CheckCase>& cases,
                                 const std::vector<std::string>& command,
                                 std::uint64_t processes) {
  std::vector<RunRequest> requests;
  for (const CheckCase& check : cases) {
    RunRequest request;
    request.argv = command;
    request.argv.insert(request.argv.end(), check.arguments.begin(),
                        check.arguments.end());
    request.deadline = check.deadline;
    request.outputLimit = check.outputLimit;
    request.errorLimit = kErrorLimit;
    request.processes = processes != 0
                            ? processes
                            : kProcessesBesides + std::uint64_t(check.count);
    requests.push_back(std::move(request));
  }
  return requests;
}

// Whether `path`, with its links resolved, is in a folder the box shows of
// the system.
bool IsSystemPath(const std::string& path) {
  for (const std::string_view system : {"/usr", "/etc"}) {
    if (path == system || path.starts_with(std::string(system) + "/")) {
      return true;
    }
  }
  return false;
}

// Whether `folder` is the home folder of a user of /etc/passwd.
bool IsHomeInPasswd(const std::string& folder) {
  std::ifstream users("/etc/passwd");
  for (std::string line; std::getline(users, line);) {
    // NAME:PASSWORD:UID:GID:GECOS:HOME:SHELL
    std::size_t at = 0;
    for (int field = 0; field < 5 && at != std::string::npos; ++field) {
      at = line.find(':', at);
      at = at == std::string::npos ? at : at + 1;
    }
    if (at != std::string::npos &&
        RealPath(line.substr(at, line.find(':', at) - at)) == folder) {
      return true;
    }
  }
  return false;
}

// Why `folder`, a program's, is not the program's own to show with it: the
// root folder, a folder anyone may write or one that is sticky (such as
// /tmp), or a home folder. Empty when it is its own.
std::string NotItsOwn(const std::string& folder) {
  struct stat info {};
  if (folder == "/") {
    return "the root folder";
  }
  if (stat(folder.c_str(), &info) != 0 ||
      (info.st_mode & (S_IWOTH | S_ISVTX)) != 0 || folder == "/tmp" ||
      folder == "/var/tmp") {
    return "a folder others may write";
  }
  const bool home =
      folder == "/home" || folder == "/root" ||
      std::filesystem::path(folder).parent_path() == "/home" ||
      folder == RealPath(EnvironmentVariable("HOME").value_or("")) ||
      IsHomeInPasswd(folder);
  return home ? "a home folder" : "";
}

// One thing a box is to show.
struct Wanted {
  std::string path;  // absolute
  bool run = false;  // the boxes' users must run it (or search it) too
};

// What a box shows read-only besides the system: the program's folder when
// it is the program's own, else the program alone (and `note` says so);
// what its arguments name (by their real paths); the --read-only folders.
// False, with `error`, when one of those does not exist.
bool WantedShown(const std::vector<std::string>& command,
                 const std::vector<std::string>& asked,
                 const std::optional<Identity>& user,
                 std::vector<Wanted>& folders, std::vector<Wanted>& files,
                 std::string& note, std::string& error) {
  std::vector<std::string> programs = {command[0]};
  if (const std::string real = RealPath(command[0]); real != command[0]) {
    programs.push_back(real);
  }
  for (const std::string& program : programs) {
    const std::string folder = std::filesystem::path(program).parent_path();
    std::string reason = NotItsOwn(RealPath(folder));
    if (reason.empty() && user && !UserCanRead(*user, folder, true)) {
      reason = "one the boxes' users cannot read";
    }
    files.push_back({program, true});
    if (reason.empty()) {
      folders.push_back({folder, true});
    } else if (note.empty()) {
      note = "note: each box shows '" + PlainText(program) +
             "' but not its folder, which is " + reason +
             "; give --read-only DIR to show a folder it needs\n";
    }
  }
  for (std::size_t i = 1; i < command.size(); ++i) {
    struct stat info {};
    if (command[i].starts_with('/') && stat(command[i].c_str(), &info) == 0) {
      (S_ISDIR(info.st_mode) ? folders : files).push_back({command[i], false});
    }
  }
  for (const std::string& folder : asked) {
    if (access(folder.c_str(), F_OK) != 0) {
      error =
          "cannot show '" + PlainText(folder) + "' read-only: " + Reason(errno);
      return false;
    }
    folders.push_back({RealPath(folder), true});
  }
  // What the box shows of the system already (/usr, /etc, and /bin and the
  // like, which may be links into /usr) is not shown again.
  for (std::vector<Wanted>* wanted : {&folders, &files}) {
    std::erase_if(*wanted, [](const Wanted& one) {
      const std::string real = RealPath(one.path);
      return real.empty() || !real.starts_with('/') || real == "/" ||
             IsSystemPath(real);
    });
  }
  return true;
}

// What a box shows, as `user` (when set) may read it: each file it cannot
// read as a copy of the grader's in `grade`; folders before files, so that
// a copy shown inside a folder stays in sight. False, with `error`, when a
// folder cannot be read or a copy cannot be made.
bool Showable(const std::vector<Wanted>& folders,
              const std::vector<Wanted>& files,
              const std::optional<Identity>& user, const std::string& grade,
              std::vector<BoxBind>& shown, std::string& error) {
  for (const Wanted& folder : folders) {
    if (user && !UserCanRead(*user, folder.path, true)) {
      error = "cannot show '" + PlainText(folder.path) +
              "' in the boxes: the users they run as cannot read it; make it "
              "readable to others (chmod o+rX on it and on each folder above "
              "it)";
      return false;
    }
    shown.push_back({folder.path, folder.path});
  }
  for (const Wanted& file : files) {
    if (!user || UserCanRead(*user, file.path, file.run)) {
      shown.push_back({file.path, file.path});
      continue;
    }
    const std::string copy = StagedCopy(grade, file.path, user->gid);
    if (copy.empty()) {
      error = "cannot copy '" + PlainText(file.path) +
              "' for the boxes, whose users cannot read it: " + Reason(errno);
      return false;
    }
    shown.push_back({copy, file.path});
  }
  return true;
}

// How the runs are made: boxed unless asked not to be; as root, each box a
// user of its own from `users`. False, with `error`, when a box cannot be
// made or nothing left behind could be ended; `note` says what a box does
// not show that a user may expect.
bool PlanRuns(const CheckInvocation& invocation,
              const std::vector<std::string>& command, const std::string& grade,
              BoxUsers* users, RunPlan& plan, std::string& note,
              std::string& error) {
  plan.folder = grade;
  if (!invocation.boxed) {
    if (!BecomeSubreaper()) {
      error =
          "cannot become a child subreaper, to end what a program leaves "
          "running: " +
          Reason(errno);
      return false;
    }
    return true;
  }
  const std::string mend =
      "; or give --no-sandbox to run a program you trust without a box";
  BoxSettings box = BoxSettingsHere();
  std::optional<Identity> trialUser;
  if (users != nullptr) {
    if (!users->Unavailable().empty()) {
      error = "cannot box the runs: " + users->Unavailable() + mend;
      return false;
    }
    trialUser = users->Claim();
    if (!trialUser) {
      error = "cannot box the runs: no user is free for a box" + mend;
      return false;
    }
  }
  std::vector<Wanted> folders;
  std::vector<Wanted> files;
  if (!WantedShown(command, invocation.readOnly, trialUser, folders, files,
                   note, error)) {
    return false;
  }
  files.insert(files.begin(), {box.initBinary, true});
  if (!Showable(folders, files, trialUser, grade, box.shown, error)) {
    return false;
  }
  // The init is shown where the box runs it, not where it stands.
  box.initBinary = box.shown[folders.size()].source;
  box.shown.erase(box.shown.begin() + std::ptrdiff_t(folders.size()));
  if (trialUser && !box.bwrap.empty() &&
      !UserCanRead(*trialUser, box.bwrap, true)) {
    error = "cannot box the runs: the boxes' users cannot run '" +
            PlainText(box.bwrap) + "'" + mend;
    return false;
  }
  error = BoxUnavailable(box, trialUser);
  if (trialUser) {
    users->Release(trialUser->uid);
  }
  if (!error.empty()) {
    return false;
  }
  plan.box = box;
  plan.users = users;
  plan.limits.addressSpace = rlim_t(invocation.memory);
  plan.limits.cpuSeconds = rlim_t(invocation.cpuSeconds);
  plan.cgroups = FindCgroupPlace({});
  return true;
}

int Check(const CheckInvocation& invocation) {
  // Nothing of this user's may open this process's descriptors or memory.
  prctl(PR_SET_DUMPABLE, 0);
  std::string error;
  const std::vector<std::string> command =
      RunnableCommand(invocation.program, error);
  if (command.empty()) {
    return Trouble(error);
  }
  // As root, each box has a user of its own, who may pass through the
  // grade's folder; as anyone else, each runs as this user.
  std::optional<BoxUsers> users;
  if (invocation.boxed && geteuid() == 0) {
    users.emplace();
  }
  // The boxes' users must pass through the folders above the grade's: as
  // root, where they cannot pass through the temporary folder, it is /tmp.
  std::string base = TemporaryFolder();
  if (users && !UserCanRead({kBoxIdFirst, BoxUsers::Group()}, base, true)) {
    base = "/tmp";
  }
  GradeFolder grade;
  error = MakeGradeFolder(
      grade, base, users ? std::optional(BoxUsers::Group()) : std::nullopt);
  if (!error.empty()) {
    return Trouble(error);
  }
  RunPlan plan;
  std::string note;
  if (!PlanRuns(invocation, command, grade.path, users ? &*users : nullptr,
                plan, note, error)) {
    return Trouble(error);
  }
  plan.keepOutputs = !invocation.keepPath.empty();
  if (const std::string refused = ReportsRefused(invocation, command);
      !refused.empty()) {
    return Trouble(refused);
  }
  const std::vector<CheckCase> cases =
      CheckCases(invocation.counts, invocation.repeat);
  const std::vector<RunRequest> requests =
      Requests(cases, command, invocation.processes);
  std::vector<Graded> graded(cases.size());
  const bool live = isatty(STDOUT_FILENO) != 0;
  const bool keep = !invocation.keepPath.empty();
  StopSignalPipe stops;
  stops.Catch();
  const auto began = std::chrono::steady_clock::now();
  if (!plan.box) {
    std::fputs(
        "not boxed (--no-sandbox): each run had your user, files, terminal "
        "and environment\n",
        stdout);
  } else if (plan.cgroups.kind == CgroupKind::kNone) {
    std::printf(
        "boxed without a cgroup (%s): each run held to its processes and "
        "threads, and each of its processes to its address space and CPU "
        "time, but not its memory or CPU time in all\n",
        PlainText(plan.cgroups.why).c_str());
  }
  std::fputs(note.c_str(), stdout);
  // Runs and grades the cases of `which`; made again, a case not graded
  // is final.
  const auto gradeRuns = [&](const std::vector<std::size_t>& which,
                             bool again) {
    std::vector<RunRequest> asked;
    asked.reserve(which.size());
    for (const std::size_t index : which) {
      asked.push_back(requests[index]);
    }
    return RunAll(
        asked, invocation.jobs == 0 ? asked.size() : invocation.jobs,
        stops.ends[0], plan, [&](std::size_t at, const RunResult& result) {
          const std::size_t index = which[at];
          CheckCase check = cases[index];
          check.madeAgain = again;
          TranscriptJudge judge;
          judge.keepTicks = keep;
          Graded& one = graded[index];
          one.grade = GradeRun(check, result, judge);
          one.seconds = RunSeconds(result);
          one.done = again || one.grade.graded;
          if (keep && check.kind == CaseKind::kCount && !result.out.empty()) {
            one.picture = DrawSvg(judge, JudgeEnd(judge));
          }
          if (live && one.done) {
            std::fputs(ReportLine(check, one).c_str(), stdout);
            std::fflush(stdout);
          }
        });
  };
  std::vector<std::size_t> every(cases.size());
  for (std::size_t i = 0; i < every.size(); ++i) {
    every[i] = i;
  }
  RunsOutcome outcome = gradeRuns(every, false);
  // A case the grader could not grade, since it fell behind, is made again
  // once the others have ended, when the machine has less to do.
  std::vector<std::size_t> again;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (outcome.stoppedBy == 0 && outcome.error.empty() &&
        !graded[i].grade.graded) {
      again.push_back(i);
    }
  }
  if (!again.empty()) {
    RunsOutcome second = gradeRuns(again, true);
    for (std::size_t at = 0; at < again.size(); ++at) {
      outcome.results[again[at]] = std::move(second.results[at]);
    }
    outcome.stoppedBy = second.stoppedBy;
    outcome.error = std::move(second.error);
  }
  const std::chrono::duration<double> wall =
      std::chrono::steady_clock::now() - began;
  if (outcome.stoppedBy != 0) {
    // The cases that ended, then the end by the signal.
    if (!live) {
      for (std::size_t i = 0; i < cases.size(); ++i) {
        if (graded[i].done) {
          std::fputs(ReportLine(cases[i], graded[i]).c_str(), stdout);
        }
      }
    }
    RemoveTree(grade.path);
    std::printf(
        "stopped by %s: %zu of %zu cases ended\n",
        SignalName(outcome.stoppedBy).c_str(),
        std::size_t(std::count_if(graded.begin(), graded.end(),
                                  [](const Graded& one) { return one.done; })),
        cases.size());
    EndBy(outcome.stoppedBy);
  }
  if (!outcome.error.empty()) {
    return Trouble(outcome.error);
  }
  int failed = 0;
  int notGraded = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Grade& grade = graded[i].grade;
    failed += !grade.passed && grade.graded ? 1 : 0;
    notGraded += grade.graded ? 0 : 1;
    if (!live) {
      std::fputs(ReportLine(cases[i], graded[i]).c_str(), stdout);
    }
  }
  const int passed = int(cases.size()) - failed - notGraded;
  if (notGraded == 0) {
    std::printf("%d passed, %d failed\n", passed, failed);
  } else {
    std::printf("%d passed, %d failed, %d not graded\n", passed, failed,
                notGraded);
  }
  // Written only now, from what the grader holds, where no run can reach.
  if (keep) {
    if (const std::string notKept =
            Keep(invocation.keepPath, cases, graded, outcome.results);
        !notKept.empty()) {
      return Trouble(notKept);
    }
  }
  if (!invocation.junitPath.empty()) {
    if (const std::string notWritten = WriteJUnit(
            invocation.junitPath, JUnit(cases, graded, invocation.program[0],
                                        failed, notGraded, wall.count()));
        !notWritten.empty()) {
      return Trouble(notWritten);
    }
  }
  if (failed > 0) {
    return kExitSomeFailed;
  }
  if (notGraded > 0) {
    return Trouble(Plural(notGraded, "case was", "cases were") +
                   " not graded: the grader could not run or time them, "
                   "through no fault of the program's (each line says why); "
                   "grade it again when the machine is quieter");
  }
  return kExitAllPassed;
}

}  // namespace

CheckInvocation ParseCheckCommandLine(int argc, const char* const argv[]) {
  CheckInvocation invocation;
  int i = 1;
  OptionReader options{argc, argv, i, invocation};
  for (; i < argc && invocation.error.empty(); ++i) {
    if (std::string_view(argv[i]) == "--") {
      ++i;
      break;
    }
    if (!options.Option()) {
      break;
    }
  }
  for (; i < argc && invocation.error.empty(); ++i) {
    invocation.program.emplace_back(argv[i]);
  }
  if (invocation.error.empty() && invocation.program.empty() &&
      !invocation.showHelp && !invocation.showVersion) {
    invocation.error = "no program to check";
  }
  return invocation;
}

int RunCheck(const CheckInvocation& invocation) {
  int status = kExitAllPassed;
  if (!invocation.error.empty()) {
    return Trouble(invocation.error + " (see dining-check --help)");
  }
  if (invocation.showHelp) {
    std::fputs(kUsage, stdout);
  } else if (invocation.showVersion) {
    std::fputs("dining-check " DINING_VERSION "\n", stdout);
  } else {
    status = Check(invocation);
  }
  return FinishStandardOutput("dining-check") ? status : kExitCannotCheck;
}

}  // namespace dining
