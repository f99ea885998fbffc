// How soon a run stopped by a signal ends: the time from the signal to the
// end of the process, at three moments, kRuns runs of each, with the median
// and the slowest. The run is the built dining-philosophers.
//
//   build/release/interrupt_bench
//
// The moments: mid-run (three philosophers, the signal 1.5 s in, output to a
// file); while 20,000 threads are still starting (output to a pipe that is
// read, the signal once 1,000 threads run); and with a reader that stopped
// reading (20,000 philosophers, a pipe never read, the signal 1 s in).

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_program.h"

namespace dining {
namespace {

constexpr int kRuns = 5;

struct Case {
  const char* name;
  std::vector<std::string> arguments;
  ProgramStart start;
  double targetSeconds;  // the slowest run must end within this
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
  return {midRun, starting, stopped};
}

}  // namespace
}  // namespace dining

int main() {
  using namespace dining;
  const std::string file = "/tmp/dining-interrupt-bench.txt";
  std::printf("From the signal to the end of the process: %d runs each\n\n",
              kRuns);
  std::printf("%-52s %9s %9s %8s\n", "", "median", "slowest", "target");
  bool met = true;
  for (const Case& moment : Cases(file)) {
    std::vector<double> seconds;
    for (int run = 0; run < kRuns; ++run) {
      std::FILE* empty = std::fopen(file.c_str(), "w");
      std::fclose(empty);
      const ProgramRun ended = RunProgram(moment.arguments, moment.start);
      if (!ended.interrupted ||
          ended.signal != moment.start.interruption.signal) {
        std::fprintf(stderr, "%s: not ended by its signal\n", moment.name);
        return 2;
      }
      seconds.push_back(ended.afterSignal.count());
    }
    std::sort(seconds.begin(), seconds.end());
    const bool within = seconds.back() <= moment.targetSeconds;
    met = met && within;
    std::printf("%-52s %7.3f s %7.3f s %6.1f s  %s\n", moment.name,
                seconds[seconds.size() / 2], seconds.back(),
                moment.targetSeconds, within ? "met" : "MISSED");
  }
  std::remove(file.c_str());
  return met ? EXIT_SUCCESS : EXIT_FAILURE;
}
