// How long dining-check takes to grade a class, and whether it grades it
// right: the built dining-check grades a generated class of kStudents
// submissions with --class, as many students at once as it chooses itself:
// correct programs in C (a program of its own), Python and shell (each a
// folder with `run`, the Python ones also as a `command` file), and planted
// faults in each language. It prints, alone and then beside as many busy
// loops as the cores it may use, the class's wall time against its lower
// bound (the longest run times the students over the students graded at
// once) and the wrong grades: a correct program with a case failed, or a
// faulty one with none. Cases not graded (the grader fell behind and said
// so) are counted apart; they are no wrong grade.
//
//   build/release/class_bench [--counts LIST] [--repeat K]
//
// The options are dining-check's own, passed on (by default, its full
// table of cases). The C programs are built with cc; python3 and bash must
// be installed. Run it held to two cores with taskset -c 0,1 to see a small
// machine.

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
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "busy_loops.h"
#include "check/class_grade.h"
#include "check/runs.h"
#include "common/process.h"
#include "protocol_programs.h"

namespace dining {
namespace {

constexpr int kStudents = 30;

// One kind of submission, and how often the class holds it.
struct Kind {
  const char* name;    // its students are named after it
  const char* source;  // the program's text
  const char* from;    // a fault planted: this text replaced ...
  const char* to;      // ... by this one; none: correct
  const char* form;    // "file" (the C program built), "run" or "command"
  int students;
};

const Kind kKinds[] = {
    {"c", kCPhilosophers, nullptr, nullptr, "file", 7},
    {"python", kPythonPhilosophers, nullptr, nullptr, "run", 4},
    {"python-command", kPythonPhilosophers, nullptr, nullptr, "command", 3},
    {"shell", kShellPhilosophers, nullptr, nullptr, "run", 6},
    {"c-two-permits", kCPhilosophers, "sem_init(&permits, 0, 1)",
     "sem_init(&permits, 0, 2)", "file", 3},
    {"python-fast-ticks", kPythonPhilosophers, "time.sleep(1)",
     "time.sleep(0.3)", "run", 2},
    {"python-two-permits", kPythonPhilosophers, "threading.Semaphore(1)",
     "threading.Semaphore(2)", "command", 2},
    {"shell-wrong-complaint", kShellPhilosophers,
     "Too many arguments, exiting...", "Too many arguments.", "run", 3},
};

void Write(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

// Runs `argv` to its end; its standard output, or empty with `error`.
std::string RunToEnd(const std::vector<std::string>& argv, int& status,
                     std::string& error) {
  ChildLaunch launch;
  launch.argv = argv;
  ChildProcess child;
  if (const std::string why = StartChild(launch, child); !why.empty()) {
    error = why;
    return "";
  }
  while (!ReapChild(child) || child.out >= 0 || child.err >= 0) {
    ReadChild(child, 1 << 24, 1 << 20, 1 << 24);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  status = WIFEXITED(child.waitStatus) ? WEXITSTATUS(child.waitStatus) : -1;
  error = child.errText;
  return child.outText;
}

// Makes the class in `folder`/class; false, with `error`, when it cannot.
bool MakeClass(const std::string& folder, std::string& error) {
  const std::string cc = FindProgram("cc");
  if (cc.empty()) {
    error = "no C compiler (cc)";
    return false;
  }
  std::filesystem::create_directory(folder + "/class");
  for (const Kind& kind : kKinds) {
    std::string source = kind.source;
    if (kind.from != nullptr) {
      const std::size_t at = source.find(kind.from);
      if (at == std::string::npos) {
        error = std::string("no '") + kind.from + "' to plant a fault in";
        return false;
      }
      source.replace(at, std::string(kind.from).size(), kind.to);
    }
    for (int i = 1; i <= kind.students; ++i) {
      const std::string student =
          folder + "/class/" + kind.name + "-" + std::to_string(i);
      const std::string form = kind.form;
      if (form == "file") {
        Write(folder + "/source.c", source, 0644);
        int status = 0;
        RunToEnd({cc, "-O2", "-pthread", "-o", student, folder + "/source.c"},
                 status, error);
        if (status != 0) {
          error.insert(0, "cannot build the C program: ");
          return false;
        }
        continue;
      }
      std::filesystem::create_directory(student);
      if (form == "run") {
        const bool python = kind.source == kPythonPhilosophers;
        Write(student + "/run",
              (python ? "#!/usr/bin/env python3\n" : "") + source, 0755);
      } else {
        Write(student + "/philosophers.py", source, 0644);
        Write(student + "/command", "python3 philosophers.py\n", 0644);
      }
    }
  }
  return true;
}

struct Figures {
  double wall = 0;
  double longestRun = 0;
  int graded = 0;     // students with a line
  int wrong = 0;      // wrong grades
  int notGraded = 0;  // cases
  std::vector<std::string> wrongLines;
};

// The seconds column of the CSV file's rows: the longest.
double LongestRun(const std::string& csv) {
  double longest = 0;
  std::size_t at = csv.find('\n');
  while (at != std::string::npos && at + 1 < csv.size()) {
    const std::size_t end = csv.find('\n', at + 1);
    const std::string row = csv.substr(at + 1, end - at - 1);
    const std::size_t comma = row.find_last_of(',');
    if (comma != std::string::npos) {
      longest =
          std::max(longest, std::strtod(row.c_str() + comma + 1, nullptr));
    }
    at = end;
  }
  return longest;
}

// Grades the class once; its figures.
Figures Grade(const std::string& folder, const std::vector<std::string>& asked,
              std::string& error) {
  Figures figures;
  const std::string csv = folder + "/class.csv";
  std::filesystem::remove(csv);
  std::vector<std::string> argv = {DINING_CHECK_BINARY, "--csv", csv};
  argv.insert(argv.end(), asked.begin(), asked.end());
  argv.insert(argv.end(), {"--class", folder + "/class"});
  const auto began = std::chrono::steady_clock::now();
  int status = 0;
  const std::string out = RunToEnd(argv, status, error);
  figures.wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began)
          .count();
  std::ifstream file(csv);
  figures.longestRun = LongestRun(std::string(
      std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = std::min(out.find('\n', at), out.size());
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    const std::size_t colon = line.find(": ");
    const std::size_t failed = line.find(" passed, ");
    if (colon == std::string::npos || failed == std::string::npos ||
        line.find(" students: ") != std::string::npos) {
      continue;
    }
    ++figures.graded;
    const bool faulty = std::any_of(
        std::begin(kKinds), std::end(kKinds), [&](const Kind& kind) {
          return kind.from != nullptr &&
                 line.starts_with(std::string(kind.name) + "-");
        });
    const bool failedOne =
        std::strtol(line.c_str() + failed + 9, nullptr, 10) > 0;
    if (const std::size_t skipped = line.find(" failed, ");
        skipped != std::string::npos && skipped < line.find(';')) {
      figures.notGraded +=
          int(std::strtol(line.c_str() + skipped + 9, nullptr, 10));
    }
    if (faulty != failedOne) {
      ++figures.wrong;
      figures.wrongLines.push_back(line);
    }
  }
  if (figures.graded != kStudents && error.empty()) {
    error = "dining-check graded " + std::to_string(figures.graded) + " of " +
            std::to_string(kStudents) + " students:\n" + out;
  } else if (figures.graded == kStudents) {
    error.clear();
  }
  return figures;
}

int Bench(const std::vector<std::string>& asked) {
  std::string folder =
      (std::filesystem::temp_directory_path() / "class-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::fputs("class_bench: cannot make a folder\n", stderr);
    return 1;
  }
  chmod(folder.c_str(), 0755);
  std::string error;
  if (!MakeClass(folder, error)) {
    std::fprintf(stderr, "class_bench: %s\n", error.c_str());
    std::filesystem::remove_all(folder);
    return 1;
  }
  const std::size_t cores = CoresHere();
  const std::size_t atOnce =
      std::min<std::size_t>(kStudents, StudentsAtOnce(cores, kBoxCpus));
  std::printf(
      "dining-check --class on %d submissions (20 correct in C, Python and "
      "shell, 10 with planted faults), on %zu cores: %zu students' cases at "
      "once, as it chooses\n\n",
      kStudents, cores, atOnce);
  std::printf("%-28s %9s %12s %7s %12s %10s\n", "load", "wall", "lower bound",
              "ratio", "wrong grades", "not graded");
  bool met = true;
  for (const bool busy : {false, true}) {
    const std::vector<pid_t> loops = StartBusyLoops(busy ? cores : 0);
    const Figures figures = Grade(folder, asked, error);
    EndBusyLoops(loops);
    if (!error.empty()) {
      std::fprintf(stderr, "class_bench: %s\n", error.c_str());
      std::filesystem::remove_all(folder);
      return 1;
    }
    const double bound =
        figures.longestRun * double(kStudents) / double(atOnce);
    const std::string load =
        busy ? "beside " + std::to_string(cores) + " busy loops" : "alone";
    std::printf("%-28s %7.1f s %10.1f s %6.2fx %12d %10d\n", load.c_str(),
                figures.wall, bound, figures.wall / bound, figures.wrong,
                figures.notGraded);
    for (const std::string& line : figures.wrongLines) {
      std::printf("  %s\n", line.c_str());
    }
    std::fflush(stdout);
    met = met && figures.wrong == 0;
  }
  std::filesystem::remove_all(folder);
  std::printf("\ntarget (no wrong grade): %s\n", met ? "met" : "NOT met");
  return met ? 0 : 1;
}

}  // namespace
}  // namespace dining

int main(int argc, char* argv[]) {
  return dining::Bench(std::vector<std::string>(argv + 1, argv + argc));
}
