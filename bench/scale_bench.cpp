// What thousands of philosophers cost, against the floor of bare threads:
// N threads started with default attributes, each writing three lines and
// blocking on one semaphore, under a supervisor that writes the same lines per
// tick. For each N both kinds run kRuns times, alternately, each run in a
// fresh child process whose standard output is /dev/null; the table shows the
// medians and each figure's ratio to the floor.
//
//   build/release/scale_bench
//
// The moments of a measured run: it starts; at the end of its first tick the
// supervisor waits until every thread has written its first waiting line
// (start-up), then sleeps one tick while every thread waits, then does
// kMeasuredTicks more ticks, each one's work measured. The permits the threads
// still need are then released at once, so that the run ends in a moment
// instead of 2N - 1 ticks.

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "simulation/simulation.h"
#include "start_up_watch.h"

namespace dining {
namespace {

using std::chrono::steady_clock;

constexpr std::int32_t kLargestCount = 30000;   // the largest N measured
constexpr int kRuns = 5;                        // runs of each kind per N
constexpr std::chrono::milliseconds kTick(50);  // the measured runs' tick
// Ticks after start-up whose supervisor work is measured, and all the ticks
// a run has before the permits its threads still need are released at once.
constexpr std::size_t kMeasuredTicks = 5;
constexpr int kMarkedTicks = 1 + kMeasuredTicks;
// Between the ticks of a run whose remaining permits were all released.
constexpr std::chrono::milliseconds kDrainPause(1);
constexpr double kTargetRatio = 1.25;  // start-up and memory, at N = 10000
constexpr std::int32_t kTargetCount = 10000;
constexpr double kBusyWaitShare = 0.01;  // of one core, while everyone waits

// A moment of a run, on the wall clock and on two CPU clocks.
struct Moment {
  steady_clock::time_point wall;  // when
  double processCpu = 0;  // seconds of CPU used so far by the whole process
  double threadCpu = 0;   // seconds of CPU used so far by the calling thread
};

double Seconds(const timespec& time) {
  return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return Seconds(now);
}

// Reading the process clock costs the calling thread CPU in proportion to the
// number of threads, since the kernel sums theirs: about 2 ms for 10000
// threads. The thread clock is read first, so that the supervisor's windows
// that end with a Now() leave that cost out.
Moment Now() {
  Moment now;
  now.wall = steady_clock::now();
  now.threadCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  now.processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  return now;
}

// The CPU seconds each of `threads` has used so far, or -1 for one that has
// ended. Costs the calling thread one clock reading per thread.
std::vector<double> CpuTimesOf(const std::vector<pthread_t>& threads) {
  std::vector<double> times;
  times.reserve(threads.size());
  for (const pthread_t thread : threads) {
    clockid_t clock{};
    timespec used{};
    const bool read = pthread_getcpuclockid(thread, &clock) == 0 &&
                      clock_gettime(clock, &used) == 0;
    times.push_back(read ? Seconds(used) : -1);
  }
  return times;
}

// The CPU seconds that `threads` used since `before` was read, counting the
// threads that were running at both readings.
double CpuUsedSince(const std::vector<pthread_t>& threads,
                    const std::vector<double>& before) {
  const std::vector<double> after = CpuTimesOf(threads);
  double used = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (before[i] >= 0 && after[i] >= 0) {
      used += after[i] - before[i];
    }
  }
  return used;
}

// The most memory this process has had resident so far, in bytes.
double PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) * 1024;
}

// The figures of one run of N threads. Trivially copyable, so that the child
// process that measured it can send it back whole through a pipe.
struct Figures {
  bool measured = false;     // false when `error` says why not
  double startUp = 0;        // seconds until the last first waiting line
  double peakPerThread = 0;  // bytes of peak resident memory, per thread
  double cpuPerThread = 0;   // CPU seconds over start-up and a tick, per thread
  double tickCost = 0;       // supervisor CPU seconds for one tick's work
  double idleCpu = 0;        // the waiting threads' CPU seconds over a tick
  std::array<char, 160> error{};  // why the run could not be measured
};

Figures Failed(const std::string& why) {
  Figures figures;
  why.copy(figures.error.data(), figures.error.size() - 1);
  return figures;
}

// The moments a run passes, marked by its supervisor at the ends of ticks.
struct RunMarks {
  double peakBefore = 0;  // peak resident bytes before the run
  Moment start;           // the run begins
  double idleCpu = 0;     // the threads' CPU seconds over a tick after start-up
  Moment firstTickDone;   // the next tick's work is done
  std::vector<double> tickCosts;  // supervisor CPU seconds of measured ticks
};

// What the supervisor does at the end of each tick of a measured run. Used
// by the supervisor thread only.
struct TickMarker {
  const StartUpWatch* watch = nullptr;   // tells when start-up is complete
  RunMarks* marks = nullptr;             // where the moments go
  std::vector<pthread_t> threads;        // every thread started, in order
  std::function<void()> releaseTheRest;  // the permits the threads still need
  int ticksEnded = 0;
  double tickBegan = 0;  // supervisor CPU seconds when this tick began
};

// The first tick ends once start-up is complete, with a tick of sleep while
// every thread waits.
void EndStartUpTick(TickMarker& marker, std::chrono::nanoseconds tick) {
  RunMarks& marks = *marker.marks;
  AwaitStartUp(*marker.watch);
  const std::vector<double> before = CpuTimesOf(marker.threads);
  SleepForTick(tick);
  marks.idleCpu = CpuUsedSince(marker.threads, before);
  marker.tickBegan = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// The next kMeasuredTicks ticks each have their work measured; the last of
// them has the rest of the run released.
void EndMeasuredTick(TickMarker& marker) {
  RunMarks& marks = *marker.marks;
  const Moment now = Now();
  marks.tickCosts.push_back(now.threadCpu - marker.tickBegan);
  if (marks.tickCosts.size() == 1) {
    marks.firstTickDone = now;
  }
  if (marks.tickCosts.size() == kMeasuredTicks) {
    marker.releaseTheRest();
    return;
  }
  SleepForTick(kDrainPause);
  marker.tickBegan = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

void EndTick(TickMarker& marker, std::chrono::nanoseconds tick) {
  const int ended = ++marker.ticksEnded;
  if (ended == 1) {
    EndStartUpTick(marker, tick);
  } else if (ended <= kMarkedTicks) {
    EndMeasuredTick(marker);
  } else {
    SleepForTick(kDrainPause);
  }
}

double Seconds(steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// What a measured run of either kind has: the watch on its output, its
// marks and its supervisor's tick ends.
struct MeasuredRun {
  explicit MeasuredRun(std::int32_t threads);

  std::int32_t count;  // threads in the run
  StartUpWatch watch;
  WatchedStandardOutput output;
  RunMarks marks;
  TickMarker marker;
};

MeasuredRun::MeasuredRun(std::int32_t threads) : count(threads), output(watch) {
  watch.threads = count;
  watch.descriptor = STDOUT_FILENO;
  marker.watch = &watch;
  marker.marks = &marks;
  marker.threads.reserve(std::size_t(count));
}

void BeginRun(MeasuredRun& run) {
  run.marks.peakBefore = PeakResidentBytes();
  run.marks.start = Now();
}

Figures FiguresOf(const MeasuredRun& run) {
  const RunMarks& marks = run.marks;
  Figures figures;
  figures.measured = true;
  figures.startUp = Seconds(run.watch.end - marks.start.wall);
  figures.peakPerThread = (PeakResidentBytes() - marks.peakBefore) / run.count;
  figures.cpuPerThread =
      (marks.firstTickDone.processCpu - marks.start.processCpu) / run.count;
  figures.tickCost = Median(marks.tickCosts);
  figures.idleCpu = marks.idleCpu;
  return figures;
}

// One run of the simulation, through the library, with short ticks.
// REQUIRES: 2 * count - 1 >= kMarkedTicks, so that the run has all its marked
// ticks.
Figures MeasureSimulation(std::int32_t count) {
  MeasuredRun run(count);
  run.marker.releaseTheRest = [count] {
    // One permit was there from the start; each marked tick gave one more.
    for (std::int64_t permit = 1 + kMarkedTicks;
         permit < std::int64_t{kMealQuota} * count; ++permit) {
      AllowPhilosopher();
    }
  };
  RunSettings settings = WithTick(kTick);
  settings.startThread = [&run](PhilosopherRecord& record) {
    const int error = StartPhilosopherThread(record);
    if (error == 0) {
      run.marker.threads.push_back(record.thread);
    }
    return error;
  };
  settings.sleepForTick = [&run](std::chrono::nanoseconds tick) {
    EndTick(run.marker, tick);
  };
  BeginRun(run);
  const RunOutcome outcome = PhilosopherInit(count, settings);
  if (!outcome.completed) {
    return Failed(outcome.error);
  }
  return FiguresOf(run);
}

// The one semaphore every bare thread blocks on, for as long as it lives.
struct BareSemaphore {
  BareSemaphore() { sem_init(&permits, /*pshared=*/0, 0); }
  ~BareSemaphore() { sem_destroy(&permits); }
  BareSemaphore(const BareSemaphore&) = delete;
  BareSemaphore& operator=(const BareSemaphore&) = delete;

  sem_t permits{};
};

// A thread of the floor: the least a philosopher's start-up can cost.
struct BareThread {
  std::int32_t id = 0;       // its number, as in its lines
  sem_t* permits = nullptr;  // what it blocks on
  pthread_t thread{};
};

void* RunBareThread(void* argument) {
  const auto* bare = static_cast<const BareThread*>(argument);
  std::printf("Philosopher %d is thinking...\n", bare->id);
  std::printf("Philosopher %d is hungry...\n", bare->id);
  std::fputs("A thread was put into waiting...\n", stdout);
  while (sem_wait(bare->permits) != 0 && errno == EINTR) {
  }
  return nullptr;
}

void Release(sem_t& permits, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    sem_post(&permits);
  }
}

void JoinAll(const std::vector<BareThread>& threads) {
  for (const BareThread& bare : threads) {
    pthread_join(bare.thread, nullptr);
  }
}

// Starts `count` bare threads, or as many as the machine allows. Returns the
// error number of the start that failed, or 0.
// REQUIRES: `threads` is empty and has room reserved for `count`.
int StartBareThreads(std::vector<BareThread>& threads, sem_t& permits,
                     std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    BareThread& bare = threads.emplace_back();
    bare.id = i;
    bare.permits = &permits;
    if (const int error =
            pthread_create(&bare.thread, nullptr, RunBareThread, &bare);
        error != 0) {
      threads.pop_back();
      return error;
    }
  }
  return 0;
}

// The floor's tick: the supervisor's lines, and one permit.
void BareTick(const std::vector<BareThread>& threads, sem_t& permits) {
  for (const BareThread& bare : threads) {
    std::printf("Philosopher %d state: %d\n", bare.id, Hungry);
  }
  sem_post(&permits);
  std::fputs("A thread was released...\n", stdout);
}

// One run of the floor, paced and marked as the simulation's runs are.
// REQUIRES: count >= kMarkedTicks.
Figures MeasureFloor(std::int32_t count) {
  MeasuredRun run(count);
  BareSemaphore semaphore;
  std::vector<BareThread> threads;
  // Each marked tick gave one permit.
  run.marker.releaseTheRest = [&] {
    Release(semaphore.permits, count - kMarkedTicks);
  };
  BeginRun(run);
  threads.reserve(std::size_t(count));
  if (const int error = StartBareThreads(threads, semaphore.permits, count)) {
    Release(semaphore.permits, std::int32_t(threads.size()));
    JoinAll(threads);
    return Failed("cannot start thread " + std::to_string(threads.size()) +
                  ": " + std::generic_category().message(error));
  }
  for (const BareThread& bare : threads) {
    run.marker.threads.push_back(bare.thread);
  }
  for (int tick = 0; tick < kMarkedTicks; ++tick) {
    BareTick(threads, semaphore.permits);
    EndTick(run.marker, kTick);
  }
  JoinAll(threads);
  return FiguresOf(run);
}

// How many bare threads, up to kLargestCount, one process may start here.
std::int32_t ProbeThreadLimit() {
  BareSemaphore semaphore;
  std::vector<BareThread> threads;
  threads.reserve(std::size_t(kLargestCount));
  StartBareThreads(threads, semaphore.permits, kLargestCount);
  const auto started = std::int32_t(threads.size());
  Release(semaphore.permits, started);
  JoinAll(threads);
  return started;
}

bool ReadWhole(int descriptor, void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = read(descriptor, at, size);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) {
        continue;
      }
      return false;
    }
    at += got;
    size -= std::size_t(got);
  }
  return true;
}

// Runs `measure` in a child process whose standard output is /dev/null and
// returns what it returned, or nothing when the child did not finish.
// REQUIRES: the calling process has no other thread (it forks).
template <typename Result>
std::optional<Result> InChild(const std::function<Result()>& measure) {
  std::array<int, 2> ends{};
  if (pipe(ends.data()) != 0) {
    return std::nullopt;
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    dup2(open("/dev/null", O_WRONLY | O_CLOEXEC), STDOUT_FILENO);
    const Result result = measure();
    _exit(write(ends[1], &result, sizeof result) == sizeof result ? 0 : 1);
  }
  close(ends[1]);
  Result result{};
  const bool whole = child > 0 && ReadWhole(ends[0], &result, sizeof result);
  close(ends[0]);
  int status = 0;
  if (child > 0) {
    waitpid(child, &status, 0);
  }
  if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return result;
}

Figures Measure(Figures (*measure)(std::int32_t), std::int32_t count) {
  return InChild<Figures>([=] { return measure(count); })
      .value_or(Failed("the measuring process did not finish"));
}

// The figures of every run of one kind at one N.
struct Runs {
  std::vector<Figures> simulation;
  std::vector<Figures> floor;
};

Runs MeasureBoth(std::int32_t count) {
  Runs runs;
  for (int run = 0; run < kRuns; ++run) {
    runs.floor.push_back(Measure(MeasureFloor, count));
    runs.simulation.push_back(Measure(MeasureSimulation, count));
  }
  return runs;
}

// The first failure among `runs`, or nothing.
std::optional<std::string> FirstFailure(const std::vector<Figures>& runs) {
  for (const Figures& figures : runs) {
    if (!figures.measured) {
      return std::string(figures.error.data());
    }
  }
  return std::nullopt;
}

double Median(const std::vector<Figures>& runs, double Figures::*figure) {
  std::vector<double> values;
  values.reserve(runs.size());
  for (const Figures& figures : runs) {
    values.push_back(figures.*figure);
  }
  return Median(std::move(values));
}

// One line of a table: a figure, its unit, and whether a ratio means much.
struct FigureRow {
  const char* label;
  double Figures::*figure;
  double scale;  // from the figure's unit to the shown unit
  const char* unit;
  bool ratio;   // false for figures near zero, whose ratio means nothing
  bool target;  // its ratio must be kTargetRatio at most, at kTargetCount
};

constexpr std::array<FigureRow, 5> kRows = {{
    {"start-up", &Figures::startUp, 1e3, "ms", true, true},
    {"peak resident memory per thread", &Figures::peakPerThread, 1.0 / 1024,
     "KiB", true, true},
    {"CPU per thread, start-up and a tick", &Figures::cpuPerThread, 1e6, "us",
     true, false},
    {"supervisor CPU for one tick", &Figures::tickCost, 1e3, "ms", true, false},
    {"CPU of the threads waiting a tick", &Figures::idleCpu, 1e6, "us", false,
     false},
}};

void PrintTable(std::int32_t count, const Runs& runs) {
  std::printf("\nN = %-34d %13s %13s %7s\n", count, "simulation", "floor",
              "ratio");
  for (const auto* kind : {&runs.simulation, &runs.floor}) {
    if (const auto failure = FirstFailure(*kind)) {
      std::printf("  not measured: %s\n", failure->c_str());
      return;
    }
  }
  for (const FigureRow& row : kRows) {
    const double simulation = Median(runs.simulation, row.figure);
    const double floor = Median(runs.floor, row.figure);
    std::printf("  %-36s %9.2f %-3s %9.2f %-3s", row.label,
                simulation * row.scale, row.unit, floor * row.scale, row.unit);
    if (row.ratio) {
      std::printf(" %6.2fx\n", simulation / floor);
    } else {
      std::printf(" %7s\n", "-");
    }
  }
}

std::string CpuModel() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      return line.substr(line.find(':') + 2);
    }
  }
  return "unknown processor";
}

// The cores this process may run on, which taskset may limit.
int UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  return sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores)
                                                         : 0;
}

// A limit of the kernel's, from /proc/sys/kernel, or 0.
long KernelLimit(const std::string& name) {
  std::ifstream file("/proc/sys/kernel/" + name);
  long limit = 0;
  file >> limit;
  return limit;
}

void PrintMachine(std::int32_t threadLimit) {
  utsname system{};
  uname(&system);
  const double memory = double(sysconf(_SC_PHYS_PAGES)) *
                        double(sysconf(_SC_PAGESIZE)) / double(1U << 30);
  std::printf(
      "Philosophers against bare threads: median of %d runs of each, %lld ms "
      "ticks\n",
      kRuns, static_cast<long long>(kTick.count()));
  std::printf("machine: %s, %d of %ld cores usable, %.1f GiB, %s %s %s\n",
              CpuModel().c_str(), UsableCores(), sysconf(_SC_NPROCESSORS_ONLN),
              memory, system.sysname, system.release, system.machine);
  std::printf(
      "threads one process could start at the probe: %d%s (shared with every "
      "other process: pid_max %ld, threads-max %ld)\n",
      threadLimit, threadLimit >= kLargestCount ? " or more" : "",
      KernelLimit("pid_max"), KernelLimit("threads-max"));
}

// The counts to measure: 1000, 10000, and the largest the machine allows up
// to kLargestCount, leaving a little room below a limit that was found.
std::vector<std::int32_t> CountsToMeasure(std::int32_t threadLimit) {
  const std::int32_t largest = threadLimit >= kLargestCount
                                   ? kLargestCount
                                   : threadLimit - threadLimit / 50;
  std::vector<std::int32_t> counts = {1000, kTargetCount};
  if (largest >= kMarkedTicks && largest != 1000 && largest != kTargetCount) {
    counts.push_back(largest);
  }
  std::sort(counts.begin(), counts.end());
  return counts;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// Prints whether the runs at N = kTargetCount meet the targets, and says
// whether they all did.
bool PrintTargets(const Runs& runs) {
  std::printf("\ntargets at N = %d:\n", kTargetCount);
  if (FirstFailure(runs.simulation) || FirstFailure(runs.floor)) {
    std::printf("  not measured\n");
    return false;
  }
  bool met = true;
  for (const FigureRow& row : kRows) {
    if (row.target) {
      const double ratio =
          Median(runs.simulation, row.figure) / Median(runs.floor, row.figure);
      std::printf("  %s within %.2fx of the floor: %.2fx, %s\n", row.label,
                  kTargetRatio, ratio, Verdict(ratio <= kTargetRatio));
      met = met && ratio <= kTargetRatio;
    }
  }
  const double share =
      Median(runs.simulation, &Figures::idleCpu) / Seconds(kTick);
  std::printf(
      "  no busy waiting: %.3f%% of one core while everyone waits, %s\n",
      share * 100, Verdict(share < kBusyWaitShare));
  return met && share < kBusyWaitShare;
}

int RunBenchmark() {
  const auto began = steady_clock::now();
  const std::int32_t threadLimit =
      InChild<std::int32_t>(ProbeThreadLimit).value_or(0);
  PrintMachine(threadLimit);
  std::optional<Runs> atTarget;
  for (const std::int32_t count : CountsToMeasure(threadLimit)) {
    const Runs runs = MeasureBoth(count);
    PrintTable(count, runs);
    if (count == kTargetCount) {
      atTarget = runs;
    }
  }
  const bool met = PrintTargets(*atTarget);
  std::printf("\ntook %.1f s\n", Seconds(steady_clock::now() - began));
  return met ? 0 : 1;
}

}  // namespace
}  // namespace dining

int main(int argc, char** /*argv*/) {
  if (argc > 1) {
    std::fputs("scale_bench: takes no arguments\n", stderr);
    return 2;
  }
  return dining::RunBenchmark();
}
