// How soon a run stopped by a signal ends: the time from the signal to the
// end of the process, at three moments, kRuns runs of each, with the median
// and the slowest. The run is the built dining-philosophers.
//
//   build/release/interrupt_bench
//
// The moments: mid-run (three philosophers, the signal 1.5 s in, output to a
// file); while 20,000 threads are still starting (output to a pipe that is
// read, the signal once 1,000 threads run); and with a reader that stopped
// reading (20,000 philosophers, a pipe never read, the signal 1 s in); and
// with readers that are slow but still reading (3,000 philosophers at
// 50 kB/s, 20,000 at 400 kB/s, one signal or two 300 ms apart, 1.5 s in),
// where each line begun is stamped, to count those begun after the signal
// (at most the one holding the lines' lock then); and that slow reader
// again, 30 runs beside six busy loops, where the delivery bound may fire
// while the output is still being written. Every run's output must end at a
// line's end (no run torn).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "line_stamps.h"
#include "run_program.h"

namespace dining {
namespace {

constexpr int kRuns = 5;

struct Case {
  std::string name;
  std::vector<std::string> arguments;
  ProgramStart start;
  double targetSeconds;  // the slowest run must end within this
  bool stamped = false;  // count the lines begun after the signal
  int runs = kRuns;
  int busyLoops = 0;  // processes that spin beside the run, for load
};

std::vector<Case> Cases(const std::string& file) {
  Case midRun{"mid-run, 3 philosophers, output to a file", {"3"}, {}, 0.3};
  midRun.start.standardOutputPath = file;
  midRun.start.interruption = {SIGINT, Moment::kAfterDelay,
                               std::chrono::milliseconds(1500), 0};
  Case starting{
      "while 20,000 threads start, output to a pipe", {"20000"}, {}, 0.6};
  starting.start.interruption = {SIGTERM, Moment::kWhenThreadsRun, {}, 1000};
  Case stopped{
      "a reader that stopped reading, 20,000 philosophers", {"20000"}, {}, 1.0};
  stopped.start.reader = Reader::kReadsOnlyAtTheEnd;
  stopped.start.interruption = {SIGHUP, Moment::kAfterDelay,
                                std::chrono::milliseconds(1000), 0};
  std::vector<Case> cases = {midRun, starting, stopped};
  for (const auto& [count, rate] :
       {std::pair{"3000", 50'000L}, std::pair{"20000", 400'000L}}) {
    for (const int signals : {1, 2}) {
      Case slow{"", {count}, {}, 1.0};
      slow.name = std::string(count) + " philosophers, reader at " +
                  std::to_string(rate / 1000) + " kB/s, " +
                  (signals == 1 ? "one signal" : "two signals");
      slow.start.reader = Reader::kReadsSlowly;
      slow.start.readerBytesPerSecond = rate;
      slow.start.interruption = {SIGINT, Moment::kAfterDelay,
                                 std::chrono::milliseconds(1500), 0};
      if (signals == 2) {
        slow.start.interruption.again = std::chrono::milliseconds(300);
      }
      slow.stamped = true;
      cases.push_back(slow);
    }
  }
  // A slow reader on a loaded machine: the two-second bound may fire while
  // the output is still being written, and must not cut a line.
  Case loaded{"20000 philosophers, reader at 400 kB/s, 6 busy loops",
              {"20000"},
              {},
              2.5};
  loaded.start.reader = Reader::kReadsSlowly;
  loaded.start.readerBytesPerSecond = 400'000;
  loaded.start.interruption = {SIGINT, Moment::kAfterDelay,
                               std::chrono::milliseconds(1600), 0};
  loaded.stamped = true;
  loaded.runs = 30;
  loaded.busyLoops = 6;
  cases.push_back(loaded);
  return cases;
}

// Processes that spin until they are killed, for load beside a run.
struct BusyLoops {
  std::vector<pid_t> loops;
  explicit BusyLoops(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t loop = fork();
      if (loop == 0) {
        std::atomic<unsigned> spin{0};
        for (;;) {
          spin.fetch_add(1, std::memory_order_relaxed);
        }
      }
      loops.push_back(loop);
    }
  }
  ~BusyLoops() {
    for (const pid_t loop : loops) {
      kill(loop, SIGKILL);
      waitpid(loop, nullptr, 0);
    }
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;
};

// Whether the output ends inside a line.
bool Torn(const std::string& out) { return !out.empty() && out.back() != '\n'; }

std::string ReadWhole(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "r")) {
    char chunk[65536];
    for (std::size_t got;
         (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
      text.append(chunk, got);
    }
    std::fclose(file);
  }
  return text;
}

}  // namespace
}  // namespace dining

int main() {
  using namespace dining;
  const std::string file = "/tmp/dining-interrupt-bench.txt";
  std::printf("From the signal to the end of the process: %d runs each\n\n",
              kRuns);
  const std::string stamps = "/tmp/dining-interrupt-bench.stamps";
  std::printf("%-52s %9s %9s %8s       %s\n", "", "median", "slowest", "target",
              "runs torn; lines begun after the signal, most");
  bool met = true;
  for (Case& moment : Cases(file)) {
    if (moment.stamped) {
      moment.start.environment = {
          std::string("LD_PRELOAD=") + kLineStampsLibrary,
          "DINING_STAMPS=" + stamps};
    }
    std::vector<double> seconds;
    long linesAfter = 0;
    int torn = 0;
    const BusyLoops load(moment.busyLoops);
    for (int run = 0; run < moment.runs; ++run) {
      std::FILE* empty = std::fopen(file.c_str(), "w");
      std::fclose(empty);
      std::remove(stamps.c_str());
      const ProgramRun ended = RunProgram(moment.arguments, moment.start);
      if (!ended.interrupted ||
          ended.signal != moment.start.interruption.signal) {
        std::fprintf(stderr, "%s: not ended by its signal\n",
                     moment.name.c_str());
        return 2;
      }
      seconds.push_back(ended.afterSignal.count());
      const bool toFile = !moment.start.standardOutputPath.empty();
      torn += Torn(toFile ? ReadWhole(file) : ended.out) ? 1 : 0;
      linesAfter = std::max(linesAfter,
                            LinesBegunAfterTheSignal(ReadLineStamps(stamps)));
    }
    std::sort(seconds.begin(), seconds.end());
    const bool within = seconds.back() <= moment.targetSeconds &&
                        (!moment.stamped || linesAfter <= 1) && torn == 0;
    met = met && within;
    std::printf("%-52s %7.3f s %7.3f s %6.1f s  ", moment.name.c_str(),
                seconds[seconds.size() / 2], seconds.back(),
                moment.targetSeconds);
    std::printf("%-6s  %d of %d", within ? "met" : "MISSED", torn, moment.runs);
    if (moment.stamped) {
      std::printf("; %ld", linesAfter);
    }
    std::printf("\n");
  }
  std::remove(file.c_str());
  std::remove(stamps.c_str());
  return met ? EXIT_SUCCESS : EXIT_FAILURE;
}
