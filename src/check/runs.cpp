#include "check/runs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <set>

#include "check/folders.h"
#include "check/one_run.h"
#include "common/process.h"
#include "common/reason.h"

namespace dining {
namespace {

using std::chrono::milliseconds;

// The variable that tells whose a process is, even after it has detached.
constexpr const char* kRunVariable = "DINING_CHECK_RUN";

// The longest poll waits, so that deadlines are seen soon after they pass.
constexpr milliseconds kLookAgain{50};

// After its program has ended, how long a run's pipes may stay open (held
// by a process it left) before the run is taken as over all the same.
constexpr milliseconds kPipesAfterTheEnd{2000};

// How long after a box could not be made it is tried again.
constexpr milliseconds kTryAgainAfter{1000};

// Once the runs are over, how often and how far apart the removal of a
// cgroup whose last processes are still going is tried.
constexpr int kRemovalRounds = 500;
constexpr useconds_t kRemovalPause = 10000;

// The descriptors each run holds while it lasts (its output, its errors,
// its box's report) and while it starts (those pipes' other ends too).
constexpr std::size_t kDescriptorsPerRun = 6;
// Those the grader keeps for itself: the standard streams, the stop
// signals' pipe, the files it reads.
constexpr std::size_t kDescriptorsKept = 32;

std::size_t RunsTheDescriptorsAllow() {
  rlimit open{};
  if (getrlimit(RLIMIT_NOFILE, &open) != 0 || open.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::size_t>::max();
  }
  const std::size_t descriptors = std::size_t(open.rlim_cur);
  return descriptors > kDescriptorsKept + kDescriptorsPerRun
             ? (descriptors - kDescriptorsKept) / kDescriptorsPerRun
             : 1;
}

struct Runs {
  const std::vector<RunRequest>& requests;
  const RunPlan& plan;
  const RunEnded& ended;
  std::vector<std::unique_ptr<Running>> running;
  RunsOutcome outcome;
  std::vector<int> tries;  // of each request, that the grader could not make
  // The requests to be tried again, each once its time has come.
  std::deque<std::pair<std::size_t, ChildClock::time_point>> again;
  std::vector<BoxCgroup> lingering;  // cgroups whose removal waits for the
                                     // end of their last processes
  std::size_t cgroupsMade = 0;       // to name each one apart

  // The CPU seconds a run may use: the plan's, or its deadline's.
  rlim_t CpuCap(const RunRequest& request) const {
    return plan.limits.cpuSeconds != 0 ? plan.limits.cpuSeconds
                                       : CpuSeconds(request.deadline);
  }

  // Removes what cgroups it can of those whose removal waited; with
  // `patient`, waits for each a while.
  void RemoveLingering(bool patient) {
    for (int round = 0; !lingering.empty(); ++round) {
      std::erase_if(lingering,
                    [](BoxCgroup& cgroup) { return RemoveBoxCgroup(cgroup); });
      if (!patient || round == kRemovalRounds) {
        return;
      }
      usleep(kRemovalPause);
    }
  }

  void RemoveCgroup(Running& run) {
    if (run.cgroup.kind != CgroupKind::kNone && !RemoveBoxCgroup(run.cgroup)) {
      lingering.push_back(std::move(run.cgroup));
    }
  }

  // Makes the cgroup of `run`'s box; false, with the error, when it cannot
  // be.
  bool MakeCgroup(Running& run) {
    const std::string name = "dining-check-" + std::to_string(getpid()) + "-" +
                             std::to_string(++cgroupsMade);
    const CgroupCaps caps{run.request->processes, plan.limits.addressSpace,
                          plan.cpus};
    const std::string why = MakeBoxCgroup(plan.cgroups, name, caps, run.cgroup);
    if (!why.empty()) {
      outcome.error = "cannot make a cgroup for a run: " + why;
      return false;
    }
    return true;
  }

  // Our own children, the programs still running.
  std::set<pid_t> Ours() const {
    std::set<pid_t> ours;
    for (const auto& run : running) {
      if (!run->child.reaped) {
        ours.insert(run->child.pid);
      }
    }
    return ours;
  }

  Running* WhoseMarker(const std::optional<std::string>& marker) {
    for (const auto& run : running) {
      if (marker && run->marker == *marker) {
        return run.get();
      }
    }
    return nullptr;
  }

  // Ends every adopted process whose run has ended (or that names no run,
  // when `ending` is given: counted against it), counting it as left
  // behind, and what it had started in turn. Boxed, nothing is adopted: a
  // box's end ends all it held.
  void EndLeftBehind(Running* ending) {
    if (plan.box) {
      return;
    }
    EndAdoptedProcesses(Ours(), [this, ending](pid_t pid) {
      Running* whose = WhoseMarker(EnvironmentOf(pid, kRunVariable));
      const bool named = whose != nullptr;
      whose = named ? whose : ending;
      if (named && !whose->child.reaped) {
        return false;  // its run goes on: seen to when it ends
      }
      const std::string line = CommandLineOf(pid);
      if (whose != nullptr && !line.empty() &&
          whose->counted.insert(pid).second) {
        whose->result.leftBehind.push_back(line);
      }
      return true;
    });
  }

  bool Start(std::size_t index) {
    auto run = std::make_unique<Running>();
    run->index = index;
    run->request = &requests[index];
    if (plan.box && plan.users != nullptr) {
      run->user.users = plan.users;
      run->user.user = plan.users->Claim();
      if (!run->user.user) {
        outcome.error = "no user is free for a box";
        return false;
      }
    }
    // A box's working folder is a tmpfs of its own (sandbox.h).
    run->folder =
        plan.box ? "" : MakeRunFolder(plan.folder, index, run->user.user);
    run->marker = std::to_string(getpid()) + "-" + std::to_string(index);
    if (!plan.box && run->folder.empty()) {
      outcome.error = "cannot make a working directory: " + Reason(errno);
      return false;
    }
    ChildLaunch launch;
    std::array<int, 2> report{-1, -1};
    if (plan.box) {
      if (pipe2(report.data(), O_CLOEXEC) != 0) {
        outcome.error = "cannot make a pipe for a run: " + Reason(errno);
        RemoveFolder(run->folder);
        return false;
      }
      const bool inCgroup = plan.cgroups.kind != CgroupKind::kNone;
      if (inCgroup && !MakeCgroup(*run)) {
        close(report[0]);
        close(report[1]);
        return false;
      }
      launch.cgroupProcs = run->cgroup.procs;
      BoxLimits limits = plan.limits;
      limits.cpuSeconds = CpuCap(*run->request);
      limits.processes = inCgroup ? 0 : rlim_t(run->request->processes);
      const BoxSettings& box =
          run->request->box != nullptr ? *run->request->box : *plan.box;
      launch.argv = BoxedCommand(box, limits, run->request->argv);
      launch.passed = {{report[1], kPassedFd}};
      launch.runAs = run->user.user;
    } else {
      launch.argv = run->request->argv;
      launch.workingDirectory = run->folder;
      launch.environment = {std::string(kRunVariable) + "=" + run->marker};
    }
    outcome.error = StartChild(launch, run->child);
    run->lastLook = run->child.began;
    run->result.startedWithin = SecondsSince(*run, ChildClock::now());
    if (report[1] >= 0) {
      close(report[1]);
    }
    run->report = report[0];
    for (const int procs : run->cgroup.procs) {
      close(procs);
    }
    run->cgroup.procs.clear();
    if (!outcome.error.empty()) {
      CloseReport(*run);
      RemoveFolder(run->folder);
      RemoveCgroup(*run);
      return false;
    }
    running.push_back(std::move(run));
    return true;
  }

  // Reads, bounds and collects one run; true once it is over.
  bool Watch(Running& run) {
    ChildProcess& child = run.child;
    const RunRequest& request = *run.request;
    const std::size_t outLeft =
        request.outputLimit + 1 - std::min(child.outBytes, request.outputLimit);
    const std::size_t errLeft =
        request.errorLimit + 1 - std::min(child.errBytes, request.errorLimit);
    // What arrives now arrived after the last look began; an end seen now
    // came after that look's wait.
    const double earliest = SecondsSince(run, run.lastLook);
    run.lastLook = ChildClock::now();
    ReadChild(child, outLeft, errLeft,
              std::max(request.outputLimit, request.errorLimit));
    StampBeats(run, earliest);
    Spool(run);
    ReadStart(run);
    const bool wasReaped = child.reaped;
    if (!child.reaped && (child.outBytes > request.outputLimit ||
                          child.errBytes > request.errorLimit)) {
      run.result.tooMuchOutput = child.outBytes > request.outputLimit;
      run.result.tooMuchError = !run.result.tooMuchOutput;
      run.result.errorLimit = request.errorLimit;
      KillChild(child);
    }
    if (!child.reaped && ChildClock::now() > Deadline(run)) {
      run.result.timedOut = true;
      KillChild(child);
    }
    if (!child.reaped && run.cgroup.kind != CgroupKind::kNone &&
        ReadCgroupUsage(run.cgroup).cpuSeconds > double(CpuCap(request))) {
      run.result.cpuCapReached = true;
      KillChild(child);
    }
    if (ReapChild(child) && !wasReaped) {
      run.result.endedAfter = earliest;
      ReadReport(run, plan.limits.addressSpace);
      EndLeftBehind(&run);
    }
    if (!child.reaped) {
      return false;
    }
    if (child.out >= 0 || child.err >= 0) {
      if (ChildClock::now() < child.ended + kPipesAfterTheEnd) {
        return false;
      }
      EndLeftBehind(&run);
    }
    return true;
  }

  void Finish(std::size_t at) {
    Running& run = *running[at];
    TakeEnd(run);
    RunResult& result = run.result;
    RemoveFolder(run.folder);
    if (run.cgroup.kind != CgroupKind::kNone) {
      const CgroupUsage usage = ReadCgroupUsage(run.cgroup);
      result.inCgroup = true;
      result.cpuSeconds = double(CpuCap(*run.request));
      result.processes = run.request->processes;
      result.memoryBytes = plan.limits.addressSpace;
      result.cpuCapReached =
          result.cpuCapReached || usage.cpuSeconds > result.cpuSeconds;
      result.cpuUsed = std::max(result.cpuUsed, usage.cpuSeconds);
      result.memoryCapReached = usage.memoryCapReached;
      result.processCapReached = usage.processCapReached;
      result.cpus = run.cgroup.cpuRate.empty() ? 0 : plan.cpus;
      result.cpuRateReached = usage.cpuRateReached;
      RemoveCgroup(run);
    }
    const std::size_t index = run.index;
    result.notGraded =
        GraderShortage(result, run.reported, plan.box.has_value());
    if (!result.notGraded.empty() && ++tries[index] < kTries) {
      running.erase(running.begin() + std::ptrdiff_t(at));
      again.emplace_back(index, ChildClock::now() + kTryAgainAfter);
      return;
    }
    outcome.results[index] = std::move(result);
    running.erase(running.begin() + std::ptrdiff_t(at));
    ended(index, outcome.results[index]);
    if (!plan.keepOutputs) {
      outcome.results[index].out = std::string();
      outcome.results[index].err = std::string();
    }
  }

  // Ends every run at once: the programs, what they left, their folders.
  void EndEverything() {
    for (const auto& run : running) {
      KillChild(run->child);
    }
    for (const auto& run : running) {
      if (!run->child.reaped) {
        waitpid(run->child.pid, &run->child.waitStatus, 0);
        run->child.reaped = true;
      }
    }
    if (!plan.box) {
      EndAdoptedProcesses({});
    }
    for (const auto& run : running) {
      CloseReport(*run);
      if (run->spool >= 0) {
        close(run->spool);
      }
      RemoveFolder(run->folder);
      RemoveCgroup(*run);
    }
    running.clear();
    RemoveLingering(true);
  }

  // Waits, for up to `most`, for the next thing to happen: output, an end, a
  // deadline, a stop. Returns the stop signal, if one came.
  int Wait(int stopFd, milliseconds most) {
    std::vector<pollfd> polled = {{stopFd, POLLIN, 0}};
    milliseconds wait = most;
    for (const auto& run : running) {
      polled.push_back({run->child.out, POLLIN, 0});
      polled.push_back({run->child.err, POLLIN, 0});
      const bool waitsForStart = !run->programStart && !run->reportEnded;
      polled.push_back({waitsForStart ? run->report : -1, POLLIN, 0});
      if (!run->child.reaped) {
        const auto left = std::chrono::duration_cast<milliseconds>(
            Deadline(*run) - ChildClock::now());
        wait = std::clamp(left, milliseconds(0), wait);
      }
    }
    if (poll(polled.data(), polled.size(), int(wait.count())) > 0 &&
        polled[0].revents != 0) {
      unsigned char signal = 0;
      if (read(stopFd, &signal, 1) == 1 && signal != 0) {
        return signal;
      }
    }
    return 0;
  }
};

}  // namespace

RunsOutcome RunAll(const std::vector<RunRequest>& requests, std::size_t jobs,
                   int stopFd, const RunPlan& plan, const RunEnded& ended) {
  Runs runs{requests, plan, ended, {}, {}, {}, {}, {}, 0};
  runs.outcome.results.resize(requests.size());
  runs.tries.resize(requests.size());
  std::size_t next = 0;
  // At most as many at once as the descriptors allow; and a start that fails
  // while others run is the grader's shortage, not the program's: it waits
  // for one to end and tries again.
  jobs = std::min(jobs, RunsTheDescriptorsAllow());
  while (next < requests.size() || !runs.again.empty() ||
         !runs.running.empty()) {
    // One start a round, and every run read between two starts, so that the
    // runs started first are read on time while the others start. A run
    // whose box could not be made is started again once its time has come.
    const auto retryDue = [&runs] {
      return !runs.again.empty() &&
             runs.again.front().second <= ChildClock::now();
    };
    const auto due = [&] { return next < requests.size() || retryDue(); };
    bool starting = false;
    if (runs.running.size() < jobs && due()) {
      const bool retry = retryDue();
      if (runs.Start(retry ? runs.again.front().first : next)) {
        if (retry) {
          runs.again.pop_front();
        } else {
          ++next;
        }
        starting = runs.running.size() < jobs && due();
      } else if (!runs.running.empty()) {
        runs.outcome.error.clear();
      } else {
        runs.outcome.error =
            "cannot start a run here, with no other running: " +
            runs.outcome.error;
        runs.EndEverything();
        return std::move(runs.outcome);
      }
    }
    const int signal =
        runs.Wait(stopFd, starting ? milliseconds(0) : kLookAgain);
    if (signal != 0) {
      runs.EndEverything();
      runs.outcome.stoppedBy = signal;
      return std::move(runs.outcome);
    }
    for (std::size_t at = 0; at < runs.running.size();) {
      if (runs.Watch(*runs.running[at])) {
        runs.Finish(at);
      } else {
        ++at;
      }
    }
    runs.RemoveLingering(false);
  }
  if (!plan.box) {
    EndAdoptedProcesses({});
  }
  runs.RemoveLingering(true);
  return std::move(runs.outcome);
}

}  // namespace dining
