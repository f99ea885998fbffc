// What dining-lab's strategies do and what its table costs, measured on the
// built programs:
//
//   build/release/lab_bench
//
// 1. For each strategy at N = 5, 100 and 1000 with the shortest tick
//    (0.01 s), one run that eats until it is stopped after kSeconds: meals
//    begun per second of the run's wall time, and Jain's fairness index over
//    the meals each philosopher began. A run that deadlocks or livelocks
//    counts the meals begun until then.
// 2. How often naive deadlocks and polite livelocks in kTries runs of 5: all
//    at the default seed, then one at each seed from 1 to kTries.
// 3. Threads and peak memory (VmHWM) of dining-lab hygienic at N = 10000
//    against dining-philosophers at the same N, each run until every thread
//    has started and a second more, then stopped; the lab's forks are its N.
//    Target: both within kTarget times dining-philosophers'.
//
// Exits 0 when the targets of part 3 are met.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::steady_clock;

constexpr int kSeconds = 3;
constexpr int kTries = 100;
constexpr int kLargeCount = 10000;
constexpr double kTarget = 1.10;

// The output and exit status of `command`, run by the shell.
struct Outcome {
  std::string out;
  int status = -1;
  double seconds = 0;
};

Outcome Run(const std::string& command) {
  Outcome outcome;
  const auto start = steady_clock::now();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    std::perror("popen");
    std::exit(2);
  }
  char buffer[1 << 16];
  for (std::size_t got;
       (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    outcome.out.append(buffer, got);
  }
  const int status = pclose(pipe);
  outcome.seconds =
      std::chrono::duration<double>(steady_clock::now() - start).count();
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// The meals each of `count` philosophers began in `out`.
std::vector<long> MealsBegun(const std::string& out, int count) {
  std::vector<long> meals(static_cast<std::size_t>(count), 0);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    int id = 0;
    char end = 0;
    if (std::sscanf(line.c_str(), "Philosopher %d is eating..%c", &id, &end) ==
            2 &&
        id >= 0 && id < count) {
      ++meals[static_cast<std::size_t>(id)];
    }
  }
  return meals;
}

// Jain's index of `meals`, as the program prints it, or "none".
std::string Fairness(const std::vector<long>& meals) {
  double sum = 0;
  double squares = 0;
  for (const long eaten : meals) {
    sum += static_cast<double>(eaten);
    squares += static_cast<double>(eaten) * static_cast<double>(eaten);
  }
  if (squares == 0) {
    return "none";
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3f",
                sum * sum / (static_cast<double>(meals.size()) * squares));
  return text;
}

const char* EndingName(int status) {
  switch (status) {
    case 0:
      return "all ate";
    case 3:
      return "deadlock";
    case 4:
      return "livelock";
    case 124:  // timeout's, for a run it stopped
      return "stopped";
    default:
      return "failed";
  }
}

void Throughput(const std::string& lab) {
  std::printf(
      "Meals per second and fairness, tick 0.01 s, eating until "
      "stopped after %d s\n",
      kSeconds);
  std::printf("%-9s %6s %10s %10s  %s\n", "strategy", "N", "meals/s",
              "fairness", "ending");
  for (const char* strategy :
       {"naive", "ordered", "waiter", "polite", "hygienic"}) {
    for (const int count : {5, 100, 1000}) {
      const Outcome run = Run("timeout -s INT " + std::to_string(kSeconds) +
                              " " + lab + " --tick 0.01 --meals 0 " + strategy +
                              " " + std::to_string(count));
      const std::vector<long> meals = MealsBegun(run.out, count);
      long total = 0;
      for (const long eaten : meals) {
        total += eaten;
      }
      std::printf("%-9s %6d %10.1f %10s  %s\n", strategy, count,
                  static_cast<double>(total) / run.seconds,
                  Fairness(meals).c_str(), EndingName(run.status));
      std::fflush(stdout);
    }
  }
}

// How many of kTries runs of 5 by `strategy` end with `status`: at the
// default seed, and at seeds 1 to kTries.
void Frequency(const std::string& lab, const char* strategy, int status) {
  int atDefault = 0;
  int atSeeds = 0;
  for (int i = 1; i <= kTries; ++i) {
    atDefault += Run(lab + " --tick 0.01 " + strategy + " 5").status == status;
    atSeeds += Run(lab + " --tick 0.01 --seed " + std::to_string(i) + " " +
                   strategy + " 5")
                   .status == status;
  }
  std::printf(
      "%-7s %-9s in %d runs of 5: %3d at the default seed, %3d at "
      "seeds 1 to %d\n",
      strategy, EndingName(status), kTries, atDefault, atSeeds, kTries);
  std::fflush(stdout);
}

// A field of /proc/PID/status, in its own unit (kB for memory), or -1.
long StatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return -1;
}

struct Footprint {
  long threads = 0;  // at most, while it ran
  long peakKiB = 0;  // VmHWM just before it was stopped
};

// Runs `argv` with standard output to /dev/null until it runs `threads`
// threads, a second more, then stops it.
Footprint Measure(const std::vector<std::string>& arguments, long threads) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Footprint footprint;
  const auto giveUp = steady_clock::now() + std::chrono::minutes(2);
  while (footprint.threads < threads && steady_clock::now() < giveUp) {
    footprint.threads =
        std::max(footprint.threads, StatusField(child, "Threads"));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  footprint.threads =
      std::max(footprint.threads, StatusField(child, "Threads"));
  footprint.peakKiB = StatusField(child, "VmHWM");
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  return footprint;
}

bool Footprints(const std::string& lab, const std::string& philosophers) {
  const std::string count = std::to_string(kLargeCount);
  const Footprint base =
      Measure({philosophers, "--tick", "0.01", count}, kLargeCount + 1);
  const Footprint ours =
      Measure({lab, "--tick", "0.01", "--meals", "0", "hygienic", count},
              kLargeCount + 1);
  const double threads =
      static_cast<double>(ours.threads) / static_cast<double>(base.threads);
  const double memory =
      static_cast<double>(ours.peakKiB) / static_cast<double>(base.peakKiB);
  std::printf("At N = %d: %-20s %6s %8s %10s\n", kLargeCount, "", "threads",
              "forks", "peak KiB");
  std::printf("  %-29s %6ld %8s %10ld\n", "dining-philosophers", base.threads,
              "none", base.peakKiB);
  std::printf("  %-29s %6ld %8d %10ld\n", "dining-lab hygienic", ours.threads,
              kLargeCount, ours.peakKiB);
  std::printf("  ratio: threads %.3fx, memory %.3fx (target %.2fx)\n", threads,
              memory, kTarget);
  return threads <= kTarget && memory <= kTarget;
}

}  // namespace

int main() {
  const std::string lab = DINING_LAB_BINARY;
  Throughput(lab);
  Frequency(lab, "naive", 3);
  Frequency(lab, "polite", 4);
  return Footprints(lab, DINING_PHILOSOPHERS_BINARY) ? EXIT_SUCCESS
                                                     : EXIT_FAILURE;
}
