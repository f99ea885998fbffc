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
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using std::chrono::steady_clock;

constexpr int kSeconds = 3;
constexpr int kTries = 100;
constexpr int kLargeCount = 10000;
constexpr double kTarget = 1.10;

// What a run of a program wrote and how it ended.
struct Outcome {
  std::string out;
  int status = -1;  // its exit status; kStopped when SIGINT ended it
  double seconds = 0;
};

constexpr int kStopped = -2;

// Starts `arguments` (the program first) with standard output to
// `output`; the child's id, or -1.
pid_t Start(const std::vector<std::string>& arguments, int output) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(output, STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// Runs `arguments`, reading its output whole; with `stopAfter`, sends it
// SIGINT once that long has passed.
Outcome Run(const std::vector<std::string>& arguments,
            std::chrono::seconds stopAfter = std::chrono::seconds(0)) {
  Outcome outcome;
  std::array<int, 2> ends{};
  if (pipe(ends.data()) != 0) {
    return outcome;
  }
  const auto start = steady_clock::now();
  const pid_t child = Start(arguments, ends[1]);
  close(ends[1]);
  bool stopped = false;
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    pollfd readable{ends[0], POLLIN, 0};
    if (poll(&readable, 1, 10) > 0) {
      const ssize_t got = read(ends[0], buffer.data(), buffer.size());
      if (got <= 0) {
        break;
      }
      outcome.out.append(buffer.data(), static_cast<std::size_t>(got));
    }
    if (!stopped && stopAfter.count() > 0 &&
        steady_clock::now() - start >= stopAfter) {
      kill(child, SIGINT);
      stopped = true;
    }
  }
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.seconds =
      std::chrono::duration<double>(steady_clock::now() - start).count();
  if (WIFEXITED(status)) {
    outcome.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) {
    outcome.status = kStopped;
  }
  return outcome;
}

// The meals each of `count` philosophers began in `out`.
std::vector<long> MealsBegun(const std::string& out, int count) {
  std::vector<long> meals(static_cast<std::size_t>(count), 0);
  std::istringstream lines(out);
  constexpr std::string_view kBefore = "Philosopher ";
  constexpr std::string_view kAfter = " is eating...";
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(kBefore) || !line.ends_with(kAfter)) {
      continue;
    }
    int id = -1;
    const char* digits = line.data() + kBefore.size();
    const char* end = line.data() + line.size() - kAfter.size();
    if (std::from_chars(digits, end, id).ptr == end && id >= 0 && id < count) {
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
    case kStopped:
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
      const Outcome run = Run({lab, "--tick", "0.01", "--meals", "0", strategy,
                               std::to_string(count)},
                              std::chrono::seconds(kSeconds));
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
    if (Run({lab, "--tick", "0.01", strategy, "5"}).status == status) {
      ++atDefault;
    }
    if (Run({lab, "--tick", "0.01", "--seed", std::to_string(i), strategy, "5"})
            .status == status) {
      ++atSeeds;
    }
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
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t child = Start(arguments, null);
  close(null);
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
