#include "check/tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>

#include "check/box_shown.h"
#include "check/box_users.h"
#include "check/cases.h"
#include "check/cgroup.h"
#include "check/folders.h"
#include "check/program.h"
#include "check/reports.h"
#include "check/runs.h"
#include "check/sandbox.h"
#include "common/plain_text.h"
#include "common/process.h"
#include "common/standard_output.h"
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

std::string Reason(int error) { return std::generic_category().message(error); }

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
    const std::string_view argument = argv[i];
    if (argument.starts_with(name) && argument.size() > name.size() &&
        argument[name.size()] == '=') {
      value = argument.substr(name.size() + 1);
      return true;
    }
    if (argument != name) {
      return false;
    }
    if (i + 1 == argc) {
      invocation.error = "option '" + std::string(name) + "' needs a value";
    } else {
      value = argv[++i];
    }
    return true;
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

// The write end of the pipe that the stop signals' handler writes to, or -1.
std::atomic<int> stop_pipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void WriteStopSignal(int signal) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signal);
  const ssize_t written =
      write(stop_pipe.load(std::memory_order_relaxed), &byte, 1);
  static_cast<void>(written);
  errno = savedErrno;
}

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// While it lives, a stop signal is a byte on `ends[0]` instead of the end.
struct StopSignals {
  std::array<int, 2> ends{-1, -1};

  StopSignals() {
    if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
      return;
    }
    stop_pipe.store(ends[1], std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = WriteStopSignal;
    sigfillset(&action.sa_mask);
    for (const int signal : kStopSignals) {
      struct sigaction previous {};
      if (sigaction(signal, nullptr, &previous) == 0 &&
          previous.sa_handler != SIG_IGN) {
        sigaction(signal, &action, nullptr);
      }
    }
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  ~StopSignals() {
    for (const int end : ends) {
      if (end >= 0) {
        close(end);
      }
    }
  }
};

// Ends the process by `signal`, as a stopped command should, once its
// report so far is out.
[[noreturn]] void EndBy(int signal) {
  std::fflush(stdout);
  EndBySignal(signal);
}

// The runs of `cases`: each of `command` with its case's arguments after
// it, held to its case's deadline and output, each box to `processes` at
// once or, when that is 0, to kProcessesBesides more than its count.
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
  if (!ShowReadOnly(command, invocation.readOnly, trialUser, grade, box, note,
                    error)) {
    return false;
  }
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
  if (const std::string refused =
          ReportsRefused(invocation.junitPath, invocation.keepPath, command);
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
  const StopSignals stops;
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
    const auto ended =
        std::size_t(std::count_if(graded.begin(), graded.end(),
                                  [](const Graded& one) { return one.done; }));
    std::fputs(StoppedLine(outcome.stoppedBy, ended, cases.size()).c_str(),
               stdout);
    EndBy(outcome.stoppedBy);
  }
  if (!outcome.error.empty()) {
    return Trouble(outcome.error);
  }
  for (std::size_t i = 0; i < cases.size() && !live; ++i) {
    std::fputs(ReportLine(cases[i], graded[i]).c_str(), stdout);
  }
  const Tally tally = TallyOf(graded);
  std::fputs(TallyLine(tally).c_str(), stdout);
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
            invocation.junitPath,
            JUnit(cases, graded, invocation.program[0], tally, wall.count()));
        !notWritten.empty()) {
      return Trouble(notWritten);
    }
  }
  if (tally.failed > 0) {
    return kExitSomeFailed;
  }
  if (tally.notGraded > 0) {
    return Trouble(Plural(tally.notGraded, "case was", "cases were") +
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
