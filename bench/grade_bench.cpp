// Whether dining-check's grade holds under load: the built dining-check
// grades correct programs in C (stdio, flushed after each line), Python and
// shell, by turns, kGrades times at each load level, all on two cores:
// several grades at once, beside busy loops, and a class's grades at once.
// It prints, for each level, the cases passed, failed (false failures: the
// programs are correct) and not graded (the grader fell behind, and said
// so), and the mean ticks as stamped. Its targets: no false failure at any
// level, and every case graded where a few grades go at once; where a
// class's grades go at once on two cores, the grader may fall behind, and
// then it must say so rather than fail a case.
//
//   build/release/grade_bench [GRADES]
//
// GRADES, 50 by default, is the grades made at each level (a few make a
// brief trial of it).
//
// The C program is built with cc; python3 and bash must be installed.

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "busy_loops.h"
#include "common/process.h"
#include "protocol_programs.h"

namespace dining {
namespace {

constexpr int kGrades = 50;  // by default

struct Level {
  const char* name;
  int busyLoops;         // processes spinning beside the grades
  int atOnce;            // grades at once
  bool everyCaseGraded;  // a target: no case left not graded
};

constexpr Level kLevels[] = {
    {"5 grades at once", 0, 5, true},
    {"5 grades at once, beside 8 busy loops", 8, 5, true},
    {"a class: 25 grades at once", 0, 25, false},
    {"a class of 25 at once, beside 8 busy loops", 8, 25, false},
};

struct Figures {
  int passed = 0;
  int failed = 0;
  int notGraded = 0;
  int troubled = 0;  // grades that ended without a report
  double leastMean = 10;
  double mostMean = 0;
  std::vector<std::string> failures;
};

// Holds the process and what it inherits to the first two CPUs it may use.
bool OnTwoCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    return false;
  }
  cpu_set_t two;
  CPU_ZERO(&two);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  return sched_setaffinity(0, sizeof two, &two) == 0;
}

void Write(const std::string& path, const char* text, mode_t mode) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

// The three programs, each as the command dining-check is given.
std::vector<std::vector<std::string>> Programs(const std::string& folder,
                                               std::string& error) {
  Write(folder + "/philosophers.c", kCPhilosophers, 0644);
  Write(folder + "/philosophers.py", kPythonPhilosophers, 0644);
  Write(folder + "/philosophers.sh", kShellPhilosophers, 0644);
  const std::string cc = FindProgram("cc");
  if (cc.empty()) {
    error = "no C compiler (cc)";
    return {};
  }
  ChildLaunch build;
  build.argv = {cc,
                "-O2",
                "-pthread",
                "-o",
                folder + "/philosophers",
                folder + "/philosophers.c"};
  ChildProcess compiler;
  if (!StartChild(build, compiler).empty()) {
    error = "cannot run " + cc;
    return {};
  }
  while (!ReapChild(compiler) || compiler.out >= 0 || compiler.err >= 0) {
    ReadChild(compiler, 1 << 20, 1 << 20, 1 << 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!WIFEXITED(compiler.waitStatus) ||
      WEXITSTATUS(compiler.waitStatus) != 0) {
    error = "cannot build the C program: " + compiler.errText;
    return {};
  }
  return {{folder + "/philosophers"},
          {"/usr/bin/python3", folder + "/philosophers.py"},
          {"/bin/bash", folder + "/philosophers.sh"}};
}

// Reads one grade's report into `figures`.
void Count(const std::string& report, const std::string& program,
           Figures& figures) {
  bool summary = false;
  for (std::size_t at = 0; at < report.size();) {
    const std::size_t end = std::min(report.find('\n', at), report.size());
    const std::string line = report.substr(at, end - at);
    at = end + 1;
    if (line.starts_with("pass  ")) {
      ++figures.passed;
      const std::size_t each = line.find(", one each ");
      if (each != std::string::npos) {
        const double mean = std::strtod(line.c_str() + each + 11, nullptr);
        figures.leastMean = std::min(figures.leastMean, mean);
        figures.mostMean = std::max(figures.mostMean, mean);
      }
    } else if (line.starts_with("FAIL  ")) {
      ++figures.failed;
      figures.failures.push_back(program);
      figures.failures.back() += ": " + line;
    } else if (line.starts_with("SKIP  ")) {
      ++figures.notGraded;
    } else if (line.find(" passed, ") != std::string::npos) {
      summary = true;
    }
  }
  figures.troubled += summary ? 0 : 1;
}

// Runs `total` grades, `atOnce` at a time, by turns of the programs.
Figures Grade(const std::vector<std::vector<std::string>>& programs, int total,
              int atOnce) {
  Figures figures;
  int started = 0;
  while (started < total) {
    std::vector<ChildProcess> grades(
        std::size_t(std::min(atOnce, total - started)));
    std::vector<std::string> names;
    for (ChildProcess& grade : grades) {
      ChildLaunch launch;
      launch.argv = {DINING_CHECK_BINARY};
      const auto& program = programs[std::size_t(started) % programs.size()];
      launch.argv.insert(launch.argv.end(), program.begin(), program.end());
      names.push_back(program.back());
      if (!StartChild(launch, grade).empty()) {
        ++figures.troubled;
      }
      ++started;
    }
    for (bool going = true; going;) {
      going = false;
      for (ChildProcess& grade : grades) {
        ReadChild(grade, 1 << 20, 1 << 20, 1 << 20);
        going = going || !ReapChild(grade) || grade.out >= 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (std::size_t i = 0; i < grades.size(); ++i) {
      Count(grades[i].outText, names[i], figures);
    }
  }
  return figures;
}

int Bench(int total) {
  if (!OnTwoCores()) {
    std::fputs("grade_bench: cannot hold itself to two cores\n", stderr);
    return 1;
  }
  std::string folder =
      (std::filesystem::temp_directory_path() / "grade-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::fputs("grade_bench: cannot make a folder\n", stderr);
    return 1;
  }
  chmod(folder.c_str(), 0755);
  std::string error;
  const auto programs = Programs(folder, error);
  if (programs.empty()) {
    std::fprintf(stderr, "grade_bench: %s\n", error.c_str());
    std::filesystem::remove_all(folder);
    return 1;
  }
  std::printf(
      "dining-check on correct programs in C, Python and shell, %d grades "
      "per level (21 cases each), on two cores\n\n",
      total);
  std::printf("%-44s %7s %6s %10s %14s %8s\n", "load", "passed", "failed",
              "not graded", "mean stamped", "seconds");
  bool met = true;
  for (const Level& level : kLevels) {
    const auto began = std::chrono::steady_clock::now();
    const std::vector<pid_t> loops = StartBusyLoops(level.busyLoops);
    const Figures figures = Grade(programs, total, level.atOnce);
    EndBusyLoops(loops);
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - began;
    std::printf("%-44s %7d %6d %10d %6.2f..%.2f s %8.0f\n", level.name,
                figures.passed, figures.failed, figures.notGraded,
                figures.leastMean, figures.mostMean, took.count());
    for (const std::string& failure : figures.failures) {
      std::printf("  %s\n", failure.c_str());
    }
    if (figures.troubled > 0) {
      std::printf("  %d grades ended without a report\n", figures.troubled);
    }
    std::fflush(stdout);
    met = met && figures.failed == 0 && figures.troubled == 0 &&
          (figures.notGraded == 0 || !level.everyCaseGraded);
  }
  std::filesystem::remove_all(folder);
  std::printf(
      "\ntargets (no false failure; every case graded at 5 grades at once): "
      "%s\n",
      met ? "met" : "NOT met");
  return met ? 0 : 1;
}

}  // namespace
}  // namespace dining

int main(int argc, char* argv[]) {
  const long total = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (argc > 2 || (argc == 2 && (total < 1 || total > 10000))) {
    std::fputs("usage: grade_bench [GRADES], from 1 to 10000\n", stderr);
    return 2;
  }
  return dining::Bench(total > 0 ? int(total) : dining::kGrades);
}
