#include "check/tool.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>

#include "check/box_shown.h"
#include "check/box_users.h"
#include "check/cases.h"
#include "check/cgroup.h"
#include "check/class_grade.h"
#include "check/folders.h"
#include "check/program.h"
#include "check/reports.h"
#include "check/runs.h"
#include "check/sandbox.h"
#include "common/plain_text.h"
#include "common/process.h"
#include "common/reason.h"
#include "common/standard_output.h"
#include "common/stop_signals.h"
#include "views/svg.h"

namespace dining {
namespace {

// Standard error takes no more than this before a run is ended.
constexpr std::size_t kErrorLimit = std::size_t{64} << 10;

// Ends the process by `signal`, as a stopped command should, once its
// report so far is out.
[[noreturn]] void EndBy(int signal) {
  std::fflush(stdout);
  EndBySignal(signal);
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
  plan.cpus = invocation.cpus != 0 ? invocation.cpus : kBoxCpus;
  plan.cgroups = FindCgroupPlace({});
  return true;
}

// Grades the program `invocation` names: finds it, makes the grade's
// folder and plans the boxes, runs every case (a case not graded once again,
// alone), reports, and returns the exit status. Ends by a stop signal that
// comes meanwhile, once every run has ended.
int Check(const CheckInvocation& invocation) {
  // Nothing of this user's may open this process's descriptors or memory.
  prctl(PR_SET_DUMPABLE, 0);
  std::string error;
  const std::vector<std::string> command =
      RunnableCommand(invocation.program, error);
  if (command.empty()) {
    return Trouble(error);
  }
  GradeSetup setup;
  if (error = SetUpGrade(invocation, command, setup); !error.empty()) {
    return Trouble(error);
  }
  RunPlan& plan = setup.plan;
  plan.keepOutputs = !invocation.keepPath.empty();
  if (const std::string refused =
          ReportsRefused(invocation.junitPath, invocation.keepPath, command);
      !refused.empty()) {
    return Trouble(refused);
  }
  const std::vector<CheckCase> cases =
      CheckCases(invocation.counts, invocation.repeat, invocation.startUp);
  const std::vector<RunRequest> requests =
      Requests(cases, command, invocation.processes);
  std::vector<Graded> graded(cases.size());
  const bool live = isatty(STDOUT_FILENO) != 0;
  const bool keep = !invocation.keepPath.empty();
  StopSignalPipe stops;
  stops.Catch();
  const auto began = std::chrono::steady_clock::now();
  std::fputs(BoxingLines(plan, setup.note).c_str(), stdout);
  const std::size_t jobs =
      invocation.jobs == 0 ? cases.size() : invocation.jobs;
  RunsOutcome outcome = GradeCases(
      cases, requests, jobs, jobs, stops.ends[0], plan, keep, graded,
      [&](std::size_t index, const RunResult&, const TranscriptJudge&) {
        if (live) {
          std::fputs(ReportLine(cases[index], graded[index]).c_str(), stdout);
          std::fflush(stdout);
        }
      });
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
    RemoveTree(setup.folder.path);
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

int Trouble(const std::string& what) {
  std::fprintf(stderr, "dining-check: %s\n", what.c_str());
  return kExitCannotCheck;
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

std::string SetUpGrade(const CheckInvocation& invocation,
                       const std::vector<std::string>& command,
                       GradeSetup& setup) {
  // As root, each box has a user of its own, who may pass through the
  // grade's folder; as anyone else, each runs as this user.
  if (invocation.boxed && geteuid() == 0) {
    setup.users.emplace();
  }
  // The boxes' users must pass through the folders above the grade's: as
  // root, where they cannot pass through the temporary folder, it is /tmp.
  std::string base = TemporaryFolder();
  if (setup.users &&
      !UserCanRead({kBoxIdFirst, BoxUsers::Group()}, base, true)) {
    base = "/tmp";
  }
  std::string error = MakeGradeFolder(
      setup.folder, base,
      setup.users ? std::optional(BoxUsers::Group()) : std::nullopt);
  if (error.empty()) {
    PlanRuns(invocation, command, setup.folder.path,
             setup.users ? &*setup.users : nullptr, setup.plan, setup.note,
             error);
  }
  return error;
}

std::string BoxingLines(const RunPlan& plan, const std::string& note) {
  std::string lines;
  if (!plan.box) {
    lines =
        "not boxed (--no-sandbox): each run had your user, files, terminal "
        "and environment\n";
  } else if (plan.cgroups.kind == CgroupKind::kNone) {
    lines = "boxed without a cgroup (" + PlainText(plan.cgroups.why) +
            "): each run held to its processes and threads, and each of its "
            "processes to its address space and CPU time, but not its memory "
            "or CPU time in all\n";
  } else if (plan.cgroups.cpuRate.empty()) {
    lines =
        "boxed in a cgroup with no cap on the CPUs each run keeps busy "
        "at once (" +
        PlainText(plan.cgroups.whyNoCpuRate) + ")\n";
  }
  return lines + note;
}

RunsOutcome GradeCases(const std::vector<CheckCase>& cases,
                       const std::vector<RunRequest>& requests,
                       std::size_t jobs, std::size_t againJobs, int stopFd,
                       const RunPlan& plan, bool pictures,
                       std::vector<Graded>& graded, const CaseGraded& final) {
  // Runs and grades the cases of `which`; made again, a case not graded
  // is final.
  const auto gradeRuns = [&](const std::vector<std::size_t>& which, bool again,
                             std::size_t atOnce) {
    std::vector<RunRequest> asked;
    asked.reserve(which.size());
    for (const std::size_t index : which) {
      asked.push_back(requests[index]);
    }
    return RunAll(asked, atOnce, stopFd, plan,
                  [&](std::size_t at, const RunResult& result) {
                    const std::size_t index = which[at];
                    CheckCase check = cases[index];
                    check.madeAgain = again;
                    TranscriptJudge judge;
                    Graded& one = graded[index];
                    one.grade = GradeRun(check, result, judge);
                    one.seconds = RunSeconds(result);
                    one.done = again || one.grade.graded;
                    if (pictures && check.kind == CaseKind::kCount &&
                        !result.out.empty()) {
                      one.picture = DrawTranscriptSvg(result.out);
                    }
                    if (one.done) {
                      final(index, result, judge);
                    }
                  });
  };
  std::vector<std::size_t> every(cases.size());
  for (std::size_t i = 0; i < every.size(); ++i) {
    every[i] = i;
  }
  RunsOutcome outcome = gradeRuns(every, false, jobs);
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
    RunsOutcome second = gradeRuns(again, true, againJobs);
    for (std::size_t at = 0; at < again.size(); ++at) {
      outcome.results[again[at]] = std::move(second.results[at]);
    }
    outcome.stoppedBy = second.stoppedBy;
    outcome.error = std::move(second.error);
  }
  return outcome;
}

int RunCheck(const CheckInvocation& invocation) {
  int status = kExitAllPassed;
  if (!invocation.error.empty()) {
    return Trouble(invocation.error + " (see dining-check --help)");
  }
  if (invocation.showHelp) {
    std::fputs(kCheckUsage, stdout);
  } else if (invocation.showVersion) {
    std::fputs("dining-check " DINING_VERSION "\n", stdout);
  } else if (!invocation.classFolder.empty()) {
    status = GradeClass(invocation);
  } else {
    status = Check(invocation);
  }
  return FinishStandardOutput("dining-check") ? status : kExitCannotCheck;
}

}  // namespace dining
