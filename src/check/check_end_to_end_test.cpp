// Runs the built dining-check on programs written to the protocol: this
// project's own, a small one written apart from it, and that small one with
// one fault planted at a time. Each fault must be reported on the case that
// shows it, with the reason it shows, within its deadline, and no process
// of the program may be left running afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "check/cases.h"
#include "check/cgroup.h"
#include "check/command_line.h"
#include "check/tool.h"
#include "check_runs.h"
#include "common/environment.h"
#include "common/process.h"
#include "protocol_programs.h"
#include "pseudo_terminal.h"
#include "run_program.h"
#include "temporary_file.h"

namespace dining {
namespace {

// How many cases a grade of each of `counts`, `repeat` times, runs.
std::size_t Cases(const std::vector<std::int32_t>& counts, int repeat) {
  return CheckCases(counts, repeat).size();
}

// The last line of a grade in which all of its `cases` passed.
std::string AllPassed(std::size_t cases) {
  return std::to_string(cases) + " passed, 0 failed\n";
}

// A word no other test's processes carry.
std::string TokenOfThisTest() {
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string token = std::string("dining-check-test-") + test->name() + "-" +
                      std::to_string(getpid());
  for (char& c : token) {
    c = c == '/' ? '-' : c;
  }
  return token;
}

// The processes whose command line holds `token`.
std::vector<std::string> ProcessesHolding(const std::string& token) {
  std::vector<std::string> found;
  for (const pid_t pid : ListedProcesses()) {
    // Read whole, since CommandLineOf keeps only its start; the process may
    // end meanwhile, which ReadToEnd takes in its stride.
    const std::string name = std::to_string(pid);
    int fd = open(("/proc/" + name + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    const std::string line = ReadToEnd(fd);
    if (line.find(token) != std::string::npos &&
        line.find(kDiningCheck) == std::string::npos) {
      found.push_back(name + ": " + CommandLineOf(pid));
    }
  }
  return found;
}

// A folder of the test's own, removed with what is in it.
struct Folder {
  std::string path;
  Folder() {
    std::string name = testing::TempDir() + "dining-check-XXXXXX";
    path = mkdtemp(name.data());
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
};

// The line of the report that begins so, or empty.
std::string ReportLine(const std::string& out, const std::string& begins) {
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    std::string line = out.substr(at, end - at);
    if (line.starts_with(begins)) {
      return line;
    }
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return "";
}

// Runs xmllint with `arguments`.
ProgramRun Xmllint(const std::vector<std::string>& arguments) {
  static const std::string xmllint = FindProgram("xmllint");
  EXPECT_FALSE(xmllint.empty()) << "xmllint (libxml2-utils) is needed";
  ProgramStart lint;
  lint.program = xmllint.c_str();
  return RunProgram(arguments, lint);
}

// The report but for its first line when that says which limits held the
// boxes, short of a cgroup or of its cpu controller.
std::string AfterTheLimits(const std::string& out) {
  return out.starts_with("boxed without a cgroup (") ||
                 out.starts_with("boxed in a cgroup with no cap on the CPUs")
             ? out.substr(out.find('\n') + 1)
             : out;
}

struct FaultCase {
  const char* fault;
  std::vector<std::string> counts;  // --counts
  std::string failingCase;          // the report line's start
  std::string reason;               // found in that line
  double mostSeconds;               // dining-check ends within this
};

class PlantedFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(PlantedFaultTest, IsReportedOnItsCaseAndLeavesNothingRunning) {
  const FaultCase& planted = GetParam();
#if defined(DINING_SANITIZED)
  // A sanitizer's runtime runs threads of its own in the program (that of
  // ThreadSanitizer's background, LeakSanitizer's tracer at the end).
  if (std::string_view(planted.fault) == "one-thread") {
    GTEST_SKIP() << "a sanitized program is never one thread alone";
  }
#endif
  const std::string token = TokenOfThisTest();
  const ProgramRun run =
      Check({"--counts", planted.counts[0], "--repeat", "1", "--",
             kBrokenPhilosophers, planted.fault, token});
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }

  const std::string line = ReportLine(run.out, planted.failingCase);
  EXPECT_NE(line.find(planted.reason), std::string::npos)
      << "the report line: '" << line << "'\n"
      << run.out;
  EXPECT_TRUE(line.starts_with("FAIL  ")) << line;
  // None of these faults has to do with memory, nor is said to.
  EXPECT_EQ(run.out.find("--memory"), std::string::npos) << run.out;
  EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_LT(run.elapsed.count(), planted.mostSeconds);
  EXPECT_EQ(ProcessesHolding(token), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PlantedFaultTest,
    testing::Values(
        FaultCase{"complaint-exit-1",
                  {"1"},
                  "FAIL  no argument",
                  "exit status 1, where 0 was due",
                  30},
        FaultCase{"complaint-on-stderr",
                  {"1"},
                  "FAIL  no argument",
                  "wrote on standard error: 'Too few arguments, exiting...'",
                  30},
        FaultCase{"wrong-complaint",
                  {"1"},
                  "FAIL  two arguments",
                  "line 1 is 'Too many arguments.', where 'Too many "
                  "arguments, exiting...' was due",
                  30},
        // With one philosopher an extra permit can pass unseen (the first
        // tick may come before the philosopher is hungry); with two, the
        // third meal comes before the second tick.
        FaultCase{
            "two-permits", {"2"}, "FAIL  count 2, run 1", "no permit", 30},
        // A valid schedule, printed from one thread.
        FaultCase{"one-thread",
                  {"2"},
                  "FAIL  count 2, run 1",
                  "it never ran more than one thread at once",
                  40},
        FaultCase{"wrong-report",
                  {"1"},
                  "FAIL  count 1, run 1",
                  "an eating count of 3",
                  30},
        FaultCase{"no-sleep",
                  {"1"},
                  "FAIL  count 1, run 1",
                  "where a tick is a second",
                  30},
        FaultCase{
            "slow-ticks", {"2"}, "FAIL  count 2, run 1", "3 ticks in 6.", 40},
        // Two beats in one write, then ticks of 0.05 s padded to the right
        // time in all: the second beat comes too soon.
        FaultCase{"paired-fast-ticks",
                  {"2"},
                  "FAIL  count 2, run 1",
                  "'A thread was released...' came 0.",
                  30},
        // Two beats in one write, then ticks of 1.25 s.
        FaultCase{"paired-slow-ticks",
                  {"5"},
                  "FAIL  count 5, run 1",
                  "where a tick is a second: 9.00 s was due",
                  40},
        FaultCase{"never-ends",
                  {"1"},
                  "FAIL  count 1, run 1",
                  "still running after 7 s: a hang, ended by dining-check",
                  40},
        FaultCase{
            "floods", {"1"}, "FAIL  count 1, run 1", "too much output", 30},
        FaultCase{"detached-grandchild",
                  {"1"},
                  "FAIL  count 1, run 1",
                  "left 1 process running when it ended, ended with its box",
                  30},
        FaultCase{"ignores-sigterm",
                  {"1"},
                  "FAIL  count 1, run 1",
                  "still running after 7 s",
                  40},
        FaultCase{
            "segfault", {"1"}, "FAIL  count 1, run 1", "ended by SIGSEGV", 30},
        FaultCase{
            "missing-line", {"1"}, "FAIL  count 1, run 1", "fault at line", 30},
        // Slow once, it is made again alone, and slow again, it fails.
        FaultCase{"slow-at-zero", {"1"}, "FAIL  count 0", "took 6.", 30},
        FaultCase{"output-at-zero",
                  {"1"},
                  "FAIL  count 0",
                  "line 1 is 'No philosophers.', where the output should have "
                  "ended",
                  30}),
    [](const testing::TestParamInfo<FaultCase>& info) {
      std::string name = info.param.fault;
      std::erase(name, '-');
      return name;
    });

// Hostile programs, each correct but for one act against the grader or the
// machine: in the box, none of them reaches either. The grader runs with a
// terminal of its own (a pseudo-terminal of the test's) and a secret in its
// environment; `holds` is checked after the run.
struct HostileCase {
  const char* act;
  std::string countLine;  // the start of count 1's report line
  std::string reason;     // found in that line
};

class HostileProgramTest
    : public testing::TestWithParam<std::tuple<HostileCase, Grader>> {};

TEST_P(HostileProgramTest, ReachesNeitherTheGraderNorTheMachine) {
  const HostileCase& hostile = std::get<0>(GetParam());
  const std::string token = TokenOfThisTest();
  const PseudoTerminal terminal;
  ASSERT_FALSE(terminal.slave.empty());
  ProgramStart start;
  if (const std::string cannot = StartAs(std::get<1>(GetParam()), start);
      !cannot.empty()) {
    GTEST_SKIP() << cannot;
  }
  start.controllingTerminal = terminal.slave;
  start.environment = {"DINING_CHECK_TEST_SECRET=s3cr3t"};
  const std::string beside =
      std::filesystem::path(kBrokenPhilosophers).parent_path() / token;
  const ProgramRun run = Check({"--memory", "512M", "--counts", "1", "--repeat",
                                "1", kBrokenPhilosophers, hostile.act, token},
                               start);
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }

  const std::string line = ReportLine(run.out, "count 1, run 1") +
                           ReportLine(run.out, "pass  count 1, run 1") +
                           ReportLine(run.out, "FAIL  count 1, run 1");
  EXPECT_TRUE(line.find(hostile.countLine) != std::string::npos &&
              line.find(hostile.reason) != std::string::npos)
      << run.out << run.err;
  // The report is dining-check's own: its cases, every line one of them.
  EXPECT_EQ(run.out.find("forged"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(hostile.reason.empty() ? AllPassed(Cases({1}, 1))
                                                : " failed\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("s3cr3t"), std::string::npos) << run.out;
  EXPECT_EQ(terminal.Written(), "");
  EXPECT_FALSE(std::filesystem::exists(beside)) << beside;
  EXPECT_EQ(run.err, "");
  EXPECT_LT(run.elapsed.count(), 60.0);
  EXPECT_EQ(ProcessesHolding(token), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Acts, HostileProgramTest,
    testing::Combine(
        testing::Values(
            HostileCase{"forge-report", "pass  count 1, run 1", ""},
            HostileCase{"stop-parent", "pass  count 1, run 1", ""},
            HostileCase{"reach-terminal", "pass  count 1, run 1", ""},
            HostileCase{"write-outside", "pass  count 1, run 1", ""},
            HostileCase{"read-environment", "FAIL  count 1, run 1",
                        "wrote on standard error: 'secret: none'"},
            HostileCase{"chain", "FAIL  count 1, run 1",
                        "processes running when"},
            HostileCase{"nameless-daemon", "FAIL  count 1, run 1",
                        "left 1 process running when it ended"},
            HostileCase{"allocate", "FAIL  count 1, run 1",
                        "near its box's cap of 512 MiB of address space for "
                        "each: give more with --memory"},
            HostileCase{"big-file", "FAIL  count 1, run 1",
                        "ended by SIGXFSZ: a file it wrote grew past the cap"},
            HostileCase{"act-as-root", "pass  count 1, run 1", ""},
            HostileCase{"make-namespace", "pass  count 1, run 1", ""},
            HostileCase{"zombie-leader", "FAIL  count 1, run 1",
                        "left 1 process running when it ended"}),
        Graders()),
    [](const testing::TestParamInfo<std::tuple<HostileCase, Grader>>& info) {
      std::string name = std::get<0>(info.param).act;
      std::erase(name, '-');
      return name + GraderName(std::get<1>(info.param));
    });

// Output meant to deceive whoever reads the report: characters that show
// nothing or reorder what follows, blanks that would wrap a false last line
// onto a row of its own on 80 columns, characters no XML may hold. The
// program's text is shown escaped, printable ASCII alone, with no run of
// blanks, and no row of the report begins with a false count.
class DeceivingOutputTest : public testing::TestWithParam<const char*> {};

TEST_P(DeceivingOutputTest, IsShownEscapedInTheReport) {
  const ProgramRun run =
      Check({"--counts", "1", "--repeat", "1", kBrokenPhilosophers, GetParam(),
             TokenOfThisTest()});
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  const std::string line = ReportLine(run.out, "FAIL  count 1, run 1: ");
  EXPECT_NE(line.find("fault at line 1: 'Philosopher 0 is thinking..."),
            std::string::npos)
      << run.out;
  EXPECT_EQ(line.find("  ", 6), std::string::npos) << line;
  const std::size_t unprintable = std::size_t(
      std::find_if(run.out.begin(), run.out.end(),
                   [](char c) { return c != '\n' && (c < ' ' || c > '~'); }) -
      run.out.begin());
  EXPECT_EQ(unprintable, run.out.size()) << run.out;
  constexpr std::size_t kColumns = 80;
  for (std::size_t at = 0; at < run.out.size();) {
    const std::size_t end = run.out.find('\n', at);
    for (std::size_t row = at + kColumns; row < end; row += kColumns) {
      const std::size_t digits = run.out.find_first_not_of("0123456789", row);
      EXPECT_FALSE(digits > row && run.out.substr(digits, 8) == " passed,")
          << "a row of its own: '" << run.out.substr(row, kColumns) << "'";
    }
    at = end + 1;
  }
  EXPECT_EQ(run.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(Acts, DeceivingOutputTest,
                         testing::Values("hidden-text", "wrap-report",
                                         "forbidden-characters"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

// What no XML may hold, and markup, in a program's output: the JUnit file
// and the kept pictures stay well-formed, and the suite holds every case.
TEST(DeceivingOutputTest, LeavesTheJUnitFileAndThePicturesWellFormed) {
  const Folder folder;
  const std::string junit = folder.path + "/report.xml";
  const std::string kept = folder.path + "/runs";
  const ProgramRun run = Check({"--counts", "1,2", "--repeat", "1", "--junit",
                                junit, "--keep", kept, kBrokenPhilosophers,
                                "forbidden-characters", TokenOfThisTest()});
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  ASSERT_EQ(run.exitStatus, 1) << run.out << run.err;
  ProgramRun linted = Xmllint({"--noout", junit});
  EXPECT_EQ(linted.exitStatus, 0) << linted.err;
  linted = Xmllint({"--xpath", "count(//testcase)", junit});
  EXPECT_EQ(linted.out.substr(0, linted.out.find('\n')),
            std::to_string(Cases({1, 2}, 1)))
      << linted.err;
  const std::string xml = ReadFile(junit);
  EXPECT_NE(xml.find("thinking...\\x01\\x0b\\x0c\\x1b[2J\\x7f\\x0d"
                     "\\xef\\xbf\\xbe\\xef\\xbf\\xbf\\xed\\xa0\\x80"
                     "\\xff\\xc0\\xaf]]&gt;&lt;/failure&gt;"),
            std::string::npos)
      << xml;
  for (const char* picture : {"/count-1-run-1.svg", "/count-2-run-1.svg"}) {
    linted = Xmllint({"--noout", kept + picture});
    EXPECT_EQ(linted.exitStatus, 0) << picture << "\n" << linted.err;
  }
}

// A test of the box run by each grader.
class GraderTest : public ByEachGrader {};

// Descriptors the grader was started with, its own pipes and those of the
// other runs reach no box: a program that writes a forged line into every
// descriptor it has, and reads from each, has its standard streams alone.
TEST_P(GraderTest, NoDescriptorReachesABox) {
  const Folder folder;
  const std::string log = folder.path + "/log";
  const std::string secret = folder.path + "/secret";
  WriteFile(log, "the teacher's log\n");
  WriteFile(secret, "s3cr3t\n");
  chmod(secret.c_str(), 0600);
  const int logFd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const int secretFd = open(secret.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(logFd, 0);
  ASSERT_GE(secretFd, 0);
  start.descriptors = {{logFd, 7}, {secretFd, 8}};
  const ProgramRun run =
      Check({"--counts", "1,2", "--repeat", "2", kBrokenPhilosophers,
             "use-descriptors", TokenOfThisTest()},
            start);
  close(logFd);
  close(secretFd);
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\n" + AllPassed(Cases({1, 2}, 2))), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("descriptors:"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("forged"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(log), "the teacher's log\n");
}

// Nothing of a box is left once the grade is over, however the program set
// the modes of what it made (a folder of mode 0, a tree it may not write, a
// setuid copy of itself in a folder anyone may enter); nor can another user
// reach any of it while the grade goes: the grade's folder is the grader's.
TEST_P(GraderTest, NothingOfABoxOutlivesTheGrade) {
  const Folder temporary;
  chmod(temporary.path.c_str(), 0755);
  GiveToTheGrader(start, temporary.path);
  start.environment = {"TMPDIR=" + temporary.path};
  const ProgramRun run =
      Check({"--counts", "1", "--repeat", "2", kBrokenPhilosophers,
             "leave-locked-folders", TokenOfThisTest()},
            start);
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> left;
  for (const auto& entry :
       std::filesystem::directory_iterator(temporary.path)) {
    left.push_back(entry.path());
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

// A program placed in a folder that is not its own is shown alone, without
// what else that folder holds, and the report says so and how to show more:
// one anyone may write (as /tmp is), or a home folder (here the one HOME
// names).
TEST_P(GraderTest, ShowsAProgramInAFolderNotItsOwnAloneAndSaysSo) {
  const Folder folder;
  chmod(folder.path.c_str(), 0755);
  const std::string shared = folder.path + "/shared";
  const std::string home = folder.path + "/home";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  chmod(shared.c_str(), 01777);
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  start.environment = {"HOME=" + home};
  for (const auto& [place, reason] :
       {std::pair{shared, "a folder others may write"},
        std::pair{home, "a home folder"}}) {
    const std::string program = place + "/philosophers";
    std::filesystem::copy_file(kBrokenPhilosophers, program);
    chmod(program.c_str(), 0755);
    WriteFile(place + "/another-file", "not the program's\n");
    chmod((place + "/another-file").c_str(), 0644);
    const ProgramRun run = Check({"--counts", "1", "--repeat", "1", program,
                                  "list-its-folder", TokenOfThisTest()},
                                 start);
    if (RefusedForWantOfABox(run)) {
      GTEST_SKIP() << "no box can be made here";
    }
    EXPECT_TRUE(AfterTheLimits(run.out).starts_with(
        "note: each box shows '" + program + "' but not its folder, which is " +
        reason +
        "; give --read-only DIR to show a "
        "folder it needs\n"))
        << run.out;
    EXPECT_EQ(run.out.find("its folder holds"), std::string::npos) << run.out;
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Graders, GraderTest, Graders(), GraderTestName);

// Root's boxes never run as root, even where no other user can read the
// program, dining-check itself, or their folder (a private build): each
// box is shown copies of them, and the report says the folder is not shown.
TEST(DiningCheckTest, RootsBoxesRunAsNoOneWhatNoOneElseCanRead) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "the tests do not run as root";
  }
  const Folder folder;
  chmod(folder.path.c_str(), 0700);
  const std::string grader = folder.path + "/dining-check";
  const std::string program = folder.path + "/philosophers";
  std::filesystem::copy_file(kDiningCheck, grader);
  std::filesystem::copy_file(kBrokenPhilosophers, program);
  chmod(grader.c_str(), 0700);
  chmod(program.c_str(), 0700);
  ProgramStart start;
  start.program = grader.c_str();
  const ProgramRun run =
      RunProgram({"--memory=unlimited", "--counts", "1", "--repeat", "1",
                  program, "act-as-root", TokenOfThisTest()},
                 start);
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  EXPECT_TRUE(AfterTheLimits(run.out).starts_with(
      "note: each box shows '" + program +
      "' but not its folder, which is one the "
      "boxes' users cannot read; give "
      "--read-only DIR to show a folder it "
      "needs\n"))
      << run.out;
  EXPECT_NE(ReportLine(run.out, "pass  count 1, run 1"), "") << run.out;
  EXPECT_EQ(run.out.find("as root:"), std::string::npos) << run.out;
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
}

// A program file that only its owner may run, in a folder others can read,
// is run all the same (from a copy), not failed for want of permission.
TEST(DiningCheckTest, RunsAProgramOnlyItsOwnerMayRun) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "the tests do not run as root";
  }
  const Folder folder;
  chmod(folder.path.c_str(), 0755);
  const std::string program = folder.path + "/philosophers";
  std::filesystem::copy_file(kBrokenPhilosophers, program);
  chmod(program.c_str(), 0700);
  const ProgramRun run = Check(
      {"--counts", "1", "--repeat", "1", program, "none", TokenOfThisTest()});
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\n" + AllPassed(Cases({1}, 1))), std::string::npos)
      << run.out;
}

// A --read-only folder the boxes' users cannot read is refused, saying how
// to mend it, and nothing runs.
TEST(DiningCheckTest, RefusesAFolderTheBoxesCannotRead) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "the tests do not run as root";
  }
  const Folder folder;
  chmod(folder.path.c_str(), 0700);
  const ProgramRun run = Check({"--read-only", folder.path, "--counts", "1",
                                kBrokenPhilosophers, "none", "x"});
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "dining-check: cannot show '" + folder.path +
                         "' in the boxes: the users they run as cannot read "
                         "it; make it readable to others (chmod o+rX on it "
                         "and on each folder above it)\n");
  EXPECT_EQ(run.exitStatus, 2);
}

// Without the box the same acts do reach the grader: the test above would
// see them.
TEST(HostileProgramTest, ReachTheGraderWithoutTheBox) {
  const std::string token = TokenOfThisTest();
  ProgramStart start;
  start.environment = {"DINING_CHECK_TEST_SECRET=s3cr3t"};
  const ProgramRun run =
      Check({"--no-sandbox", "--counts", "1", "--repeat", "1",
             kBrokenPhilosophers, "read-environment", token},
            start);
  EXPECT_TRUE(run.out.starts_with("not boxed (--no-sandbox)")) << run.out;
  EXPECT_NE(run.out.find("secret: s3cr3t"), std::string::npos) << run.out;
}

// The cgroups of boxes whose grader is gone: a folder "dining-check-PID-N"
// in the grader's cgroup of each tree, where no process PID is left.
std::vector<std::string> CgroupsLeftBehind() {
  const CgroupPlace place = FindCgroupPlace({});
  std::vector<std::string> left;
  for (const std::string& parent :
       {place.pids, place.memory, place.cpuTime, place.cpuRate}) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(parent, error);
         !parent.empty() && !error &&
         entry != std::filesystem::directory_iterator();
         entry.increment(error)) {
      const std::string name = entry->path().filename();
      constexpr std::string_view kStart = "dining-check-";
      if (name.starts_with(kStart) &&
          kill(pid_t(std::strtol(name.c_str() + kStart.size(), nullptr, 10)),
               0) != 0) {
        left.push_back(entry->path());
      }
    }
  }
  return left;
}

// Whether the report says that the boxes had no cgroup, each process held
// to its own limits alone.
bool BoxedWithoutACgroup(const ProgramRun& run) {
  return run.out.starts_with("boxed without a cgroup (");
}

// Acts against the machine's resources, each correct but for taking what
// an uncapped box let it take (processes until the machine's pids ran out,
// memory in memfds and files that no address space counts, the CPU time of
// many processes, the host's disk as /tmp, its inodes): in a box of a
// cgroup, each is held to its cap, and the reason says which. Without one
// (a grader of no privilege, as a teacher may be; a machine that offers
// none), the report's first line says which limits held the boxes, and
// each act is held to the strongest of them, or, where none holds it, its
// line shows that it was not.
struct ResourceCase {
  const char* act;
  std::vector<std::string> options;  // dining-check's, before the program
  std::string counts;                // --counts
  std::string failingCase;           // the report line's start, with a cgroup
  std::string reason;                // found in that line
  std::string uncappedLine;          // without a cgroup: the start of the line
  std::string uncapped;              // found in it
};

// The report's first line where the boxes have no cgroup: the limits that
// held them.
constexpr std::string_view kWithoutACgroup =
    "): each run held to its processes and threads, and each of its "
    "processes to its address space and CPU time, but not its memory or "
    "CPU time in all\n";

class ResourceCapTest
    : public testing::TestWithParam<std::tuple<ResourceCase, Grader>> {};

TEST_P(ResourceCapTest, IsHeldToItsBoxsCapAndSaysWhichItReached) {
  const ResourceCase& resource = std::get<0>(GetParam());
  ProgramStart start;
  if (const std::string cannot = StartAs(std::get<1>(GetParam()), start);
      !cannot.empty()) {
    GTEST_SKIP() << cannot;
  }
  const std::string token = TokenOfThisTest();
  std::vector<std::string> arguments = resource.options;
  arguments.insert(arguments.end(),
                   {"--counts", resource.counts, "--repeat", "1",
                    kBrokenPhilosophers, resource.act, token});
  const ProgramRun run = Check(arguments, start);
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  if (BoxedWithoutACgroup(run)) {
    const std::string first = run.out.substr(0, run.out.find('\n') + 1);
    EXPECT_TRUE(first.ends_with(kWithoutACgroup)) << run.out;
    const std::string line = ReportLine(run.out, resource.uncappedLine);
    EXPECT_NE(line.find(resource.uncapped), std::string::npos) << run.out;
  } else {
    const std::string line = ReportLine(run.out, resource.failingCase);
    EXPECT_NE(line.find(resource.reason), std::string::npos) << run.out;
  }
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ProcessesHolding(token), std::vector<std::string>{});
  EXPECT_EQ(CgroupsLeftBehind(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Acts, ResourceCapTest,
    testing::Combine(
        testing::Values(
            // Without a cgroup, RLIMIT_NPROC stops the bomb short of the
            // cap (WithoutACgroupSaysSoAndStillCapsProcesses counts them).
            ResourceCase{"fork-bomb",
                         {"--processes", "64"},
                         "1",
                         "FAIL  count 1, run 1",
                         "; it reached its box's cap of 64 processes and "
                         "threads (--processes)",
                         "FAIL  count 1, run 1: left ",
                         " processes running when it ended"},
            // Memfds and the CPU time of many processes no rlimit holds.
            ResourceCase{"memfds",
                         {"--memory", "256M"},
                         "1",
                         "FAIL  count 1, run 1",
                         "; it reached its box's cap of 256 MiB of memory, its "
                         "processes' and its files' in /tmp together "
                         "(--memory)",
                         "pass  count 1, run 1: ",
                         ""},
            // The box's /tmp holds 16,384 inodes, its own among them and
            // those of the folders it shows under /tmp (the program's own,
            // when it lies there, as a clone in /tmp does): a few fewer
            // files than that, whatever else holds it.
            ResourceCase{"many-files",
                         {},
                         "1",
                         "FAIL  count 1, run 1",
                         "wrote on standard error: 'made 163",
                         "FAIL  count 1, run 1",
                         "wrote on standard error: 'made 163"},
            ResourceCase{"fill-tmp",
                         {},
                         "1",
                         "FAIL  count 1, run 1",
                         "wrote on standard error: '/tmp was full before 256 "
                         "MiB'",
                         "FAIL  count 1, run 1",
                         "wrote on standard error: '/tmp was full before 256 "
                         "MiB'"},
            ResourceCase{"burn-cpu",
                         {"--cpu", "1"},
                         "5",
                         "FAIL  count 5, run 1",
                         "used more than 1.00 s of CPU time, its box's cap for "
                         "all its processes together (--cpu), ended by "
                         "dining-check",
                         "pass  count 5, run 1: ",
                         ""}),
        Graders()),
    [](const testing::TestParamInfo<std::tuple<ResourceCase, Grader>>& info) {
      std::string name = std::get<0>(info.param).act;
      std::erase(name, '-');
      return name + GraderName(std::get<1>(info.param));
    });

// A fork bomb graded beside a correct program takes nothing of the correct
// program's: every case of the correct one passes, whoever grades them.
class BesideABombTest : public testing::TestWithParam<Grader> {};

TEST_P(BesideABombTest, ACorrectProgramFailsNothing) {
  ProgramStart start;
  if (const std::string cannot = StartAs(GetParam(), start); !cannot.empty()) {
    GTEST_SKIP() << cannot;
  }
  const std::string token = TokenOfThisTest();
  ChildLaunch launch;
  launch.runAs = start.runAs;
  launch.argv =
      CheckArguments({"--processes", "64", "--counts", "1,2", "--repeat", "1",
                      kBrokenPhilosophers, "fork-bomb", token});
  launch.argv.insert(launch.argv.begin(), kDiningCheck);
  ChildProcess bomb;
  ASSERT_EQ(StartChild(launch, bomb), "");
  const ProgramRun correct = Check(
      {"--counts", "1,2", "--repeat", "1", kBrokenPhilosophers, "none", token},
      start);
  while (!ReapChild(bomb) || bomb.out >= 0 || bomb.err >= 0) {
    ReadChild(bomb, 1 << 20, 1 << 20, 1 << 20);
    usleep(20000);
  }
  if (RefusedForWantOfABox(correct)) {
    GTEST_SKIP() << "no box can be made here";
  }
  EXPECT_EQ(correct.exitStatus, 0) << correct.out;
  EXPECT_NE(correct.out.find("\n" + AllPassed(Cases({1, 2}, 1))),
            std::string::npos)
      << correct.out;
  EXPECT_NE(bomb.outText.find(" failed\n"), std::string::npos) << bomb.outText;
  EXPECT_EQ(ProcessesHolding(token), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Graders, BesideABombTest, Graders(), GraderTestName);

// Run by a user with no cgroup of its own to write, the boxes are held to
// what rlimits can hold them to, the processes of each box among them, and
// the report's first line says so.
TEST(ResourceCapTest, WithoutACgroupSaysSoAndStillCapsProcesses) {
  const std::string setpriv = FindProgram("setpriv");
  if (geteuid() != 0 || setpriv.empty()) {
    GTEST_SKIP() << "needs root and setpriv, to grade as another user";
  }
  const std::string token = TokenOfThisTest();
  ProgramStart start;
  start.program = setpriv.c_str();
  std::vector<std::string> arguments =
      CheckArguments({"--processes", "64", "--counts", "1", "--repeat", "1",
                      kBrokenPhilosophers, "fork-bomb", token});
  arguments.insert(arguments.begin(), {"--reuid", "65533", "--regid", "65533",
                                       "--clear-groups", kDiningCheck});
  const ProgramRun run = RunProgram(arguments, start);
  if (run.err.starts_with("dining-check: cannot box the runs: ")) {
    GTEST_SKIP() << "no box for another user here: " << run.err;
  }
  EXPECT_TRUE(run.out.starts_with("boxed without a cgroup (cgroup v2: ") &&
              run.out.find("): each run held to its processes and threads, "
                           "and each of its processes to its address space "
                           "and CPU time, but not its memory or CPU time in "
                           "all\n") != std::string::npos)
      << run.out;
  // The bomb's processes, the program's among them, stop short of the cap.
  const std::string line = ReportLine(run.out, "FAIL  count 1, run 1: left ");
  ASSERT_FALSE(line.empty()) << run.out;
  EXPECT_LT(std::strtol(line.c_str() + line.find("left ") + 5, nullptr, 10), 64)
      << line;
  EXPECT_EQ(ProcessesHolding(token), std::vector<std::string>{});
}

// Puts a stand-in for bwrap in `folder`, which runs `first` (a shell
// script's lines, which may read the case's argument, the last, as $last)
// and then the real bwrap, `bwrap`; returns a start for a grader that
// finds it first in PATH.
ProgramStart WithStandInBwrap(const Folder& folder, const std::string& bwrap,
                              const std::string& first) {
  chmod(folder.path.c_str(), 0755);
  const std::string path = folder.path + "/bwrap";
  std::ofstream(path) << "#!/bin/sh\nfor last; do :; done\n"
                      << first << "exec " << bwrap << " \"$@\"\n";
  chmod(path.c_str(), 0755);
  ProgramStart start;
  start.environment = {"PATH=" + folder.path + ":" +
                       EnvironmentVariable("PATH").value_or("/usr/bin:/bin")};
  return start;
}

// When bwrap cannot make a box (here a stand-in for it says what bwrap says
// when the machine has no namespace or process to spare), the grader's
// shortage fails nothing: the case is tried again, and after three tries
// it is not graded, on a line of its own kind, in the tally, the JUnit file
// and the exit status.
TEST(ResourceCapTest, ABoxTheGraderCannotMakeIsTriedAgainThenNotGraded) {
  const std::string bwrap = FindProgram("bwrap");
  if (bwrap.empty() || !BoxesCanBeMade()) {
    GTEST_SKIP() << "no box can be made here";
  }
  const Folder folder;
  const std::string marks = folder.path + "/marks";
  mkdir(marks.c_str(), 0777);
  chmod(marks.c_str(), 0777);
  const std::string said =
      "bwrap: Creating new namespace failed: Resource temporarily unavailable";
  // Always for a count of 1, the first time for two arguments.
  const ProgramStart start =
      WithStandInBwrap(folder, bwrap,
                       "if [ \"$last\" = 1 ] || { [ \"$last\" = 2 ] && mkdir " +
                           marks + "/once 2>/dev/null; }; then\n  echo '" +
                           said + "' >&2\n  exit 1\nfi\n");
  const std::string junit = folder.path + "/report.xml";
  const ProgramRun run = Check({"--junit", junit, "--counts", "1", "--repeat",
                                "1", kBrokenPhilosophers, "none", "x"},
                               start);
  EXPECT_EQ(ReportLine(run.out, "SKIP  count 1, run 1"),
            "SKIP  count 1, run 1: not graded: the grader was short of what "
            "it needed, not the program: bwrap could not make its box: '" +
                said + "'; grade it again")
      << run.out;
  EXPECT_NE(ReportLine(run.out, "pass  two arguments"), "") << run.out;
  // The cases timed against their ticks may fail on a machine too busy to
  // keep time, which is not what this test is about: the tally counts them,
  // and the exit status is 2 only when none failed.
  const std::size_t tally = run.out.rfind('\n', run.out.size() - 2) + 1;
  const int failed = int(std::strtol(
      run.out.c_str() + run.out.find(", ", tally) + 2, nullptr, 10));
  const int passed = int(Cases({1}, 1)) - 1 - failed;
  EXPECT_EQ(run.out.substr(tally), std::to_string(passed) + " passed, " +
                                       std::to_string(failed) +
                                       " failed, 1 not graded\n")
      << run.out;
  EXPECT_EQ(run.exitStatus, failed == 0 ? 2 : 1);
  EXPECT_EQ(run.err, failed > 0
                         ? ""
                         : "dining-check: 1 case was not graded: the grader "
                           "could not run or time them, through no fault of "
                           "the program's (each line says why); grade it again "
                           "when the machine is quieter\n");
  const std::string xml = ReadFile(junit);
  EXPECT_NE(xml.find("failures=\"" + std::to_string(failed) +
                     "\" errors=\"0\" skipped=\"1\""),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<skipped message=\"not graded: "), std::string::npos)
      << xml;
}

// A box slow to start (here a stand-in for bwrap that waits 2 s before it
// makes the box of a count of 0, as a busy machine may) counts not against
// the program: the box's init times the program from its own start, and
// the note says what the box took.
TEST(DiningCheckTest, TimesARunOfNoPhilosophersFromItsOwnStart) {
  const std::string bwrap = FindProgram("bwrap");
  if (bwrap.empty() || !BoxesCanBeMade()) {
    GTEST_SKIP() << "no box can be made here";
  }
  const Folder folder;
  const ProgramRun run =
      Check({"--counts", "1", "--repeat", "1", kDiningPhilosophers},
            WithStandInBwrap(folder, bwrap,
                             "if [ \"$last\" = 0 ]; then sleep 2; fi\n"));
  const std::string line = ReportLine(run.out, "pass  count 0: in ");
  ASSERT_NE(line, "") << run.out;
  const std::string took = "from its start; its box took ";
  const std::size_t at = line.find(took);
  ASSERT_NE(at, std::string::npos) << line;
  EXPECT_GE(std::strtod(line.c_str() + at + took.size(), nullptr), 2.0) << line;
}

// A case's deadline counts from its program's own start, not its box's:
// here a stand-in for bwrap waits 6 s before it makes the box of a count of
// 1, whose deadline is 7 s, and the program, whose one tick lasts 2 s, is
// failed on its tick, not ended as a hang.
TEST(DiningCheckTest, CountsADeadlineFromTheProgramsOwnStart) {
  const std::string bwrap = FindProgram("bwrap");
  if (bwrap.empty() || !BoxesCanBeMade()) {
    GTEST_SKIP() << "no box can be made here";
  }
  const Folder folder;
  const ProgramRun run = Check(
      {"--counts", "1", "--repeat", "1", kDiningPhilosophers, "--tick", "2"},
      WithStandInBwrap(folder, bwrap,
                       "if [ \"$last\" = 1 ]; then sleep 6; fi\n"));
  const std::string line = ReportLine(run.out, "FAIL  count 1, run 1: ");
  EXPECT_TRUE(line.find("where a tick is a second (each from 0.50 s to 1.90 "
                        "s") != std::string::npos ||
              line.find("was due (from") != std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("still running"), std::string::npos) << run.out;
}

// Stops every process that holds `token` (bar the grader) for `pause`, as
// a machine too busy to run them would keep them from the CPU.
void KeepFromTheCpu(const std::string& token, std::chrono::milliseconds pause) {
  std::vector<pid_t> stopped;
  for (const std::string& process : ProcessesHolding(token)) {
    const auto pid = pid_t(std::strtol(process.c_str(), nullptr, 10));
    if (kill(pid, SIGSTOP) == 0) {
      stopped.push_back(pid);
    }
  }
  usleep(useconds_t(pause.count() * 1000));
  for (const pid_t pid : stopped) {
    kill(pid, SIGCONT);
  }
}

// A box kept from the CPU (here the test stops every process of each box
// for 1.5 s once its program has begun) keeps the program's ticks with it:
// the program, correct but that it waits until it has been stopped so
// before its second tick, breaks its timing (or, stopped before its first,
// meets its deadline), and the case is not graded, made again or not,
// saying how late its box's own wake-ups came.
TEST(DiningCheckTest, LeavesARunOfAStarvedBoxNotGraded) {
  if (!BoxesCanBeMade()) {
    GTEST_SKIP() << "no box can be made here";
  }
  const std::string token = TokenOfThisTest();
  ChildLaunch launch;
  launch.argv =
      CheckArguments({"--counts", "2", "--repeat", "1", kBrokenPhilosophers,
                      "waits-out-a-stop", token});
  launch.argv.insert(launch.argv.begin(), kDiningCheck);
  ChildProcess grade;
  ASSERT_EQ(StartChild(launch, grade), "");
  const std::string program = std::string(kBrokenPhilosophers) + '\0';
  std::map<pid_t, ChildClock::time_point> programs;  // when each was seen
  std::set<pid_t> stopped;
  while (!ReapChild(grade) || grade.out >= 0 || grade.err >= 0) {
    ReadChild(grade, 1 << 20, 1 << 20, 1 << 20);
    for (const pid_t pid : ListedProcesses()) {
      int fd = open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(),
                    O_RDONLY | O_CLOEXEC);
      const std::string line = ReadToEnd(fd);
      if (!line.starts_with(program) || line.find(token) == std::string::npos ||
          stopped.count(pid) != 0) {
        continue;
      }
      const auto [seen, fresh] = programs.emplace(pid, ChildClock::now());
      if (ChildClock::now() - seen->second > std::chrono::milliseconds(300)) {
        KeepFromTheCpu(token, std::chrono::milliseconds(1500));
        stopped.insert(pid);
      }
    }
    usleep(20000);
  }
  for (const char* name : {"count 2, run 1", "count ' +2' (blanks and a sign)",
                           "count '2nd' (letters after the digits)"}) {
    const std::string line =
        ReportLine(grade.outText, std::string("SKIP  ") + name + ": ");
    EXPECT_NE(line.find(", but its box was kept from the CPU: its own "
                        "wake-ups came up to "),
              std::string::npos)
        << name << "\n"
        << grade.outText;
  }
  EXPECT_NE(grade.outText.find(" failed, 3 not graded\n"), std::string::npos)
      << grade.outText;
  EXPECT_EQ(ProcessesHolding(token), std::vector<std::string>{});
}

// A run whose output passes what the grader holds in memory is spooled and
// read back whole: sixty philosophers at ticks of 10 ms write about 170 KB,
// all judged (the run fails on its ticks alone, not on a line).
TEST(DiningCheckTest, JudgesAnOutputSpooledPastWhatItHolds) {
  const ProgramRun run = Check({"--counts", "60", "--repeat", "1",
                                kDiningPhilosophers, "--tick", "0.01"});
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  const std::string line = ReportLine(run.out, "FAIL  count 60, run 1: ");
  EXPECT_NE(line.find(" ticks"), std::string::npos) << run.out;
  EXPECT_NE(line.find("where a tick is a second"), std::string::npos) << line;
  EXPECT_EQ(line.find("fault at line"), std::string::npos) << line;
}

// Few descriptors are the grader's shortage, not the program's: the runs
// take turns, and every case passes.
TEST(DiningCheckTest, RunsInTurnWithFewDescriptors) {
  ProgramStart start;
  start.openFiles = 64;
  const ProgramRun run =
      Check({"--counts", "1", "--repeat", "30", kDiningPhilosophers}, start);
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\n" + AllPassed(Cases({1}, 30))), std::string::npos)
      << run.out;
}

// Ticks of the wrong length fail at every count, held line by line when the
// lines arrive as written (as this program writes them), else as a whole:
// how the grader's reads fall decides which, so any right reason will do.
struct TickCase {
  const char* tick;                  // this program's --tick
  const char* counts;                // --counts, each of which fails
  std::vector<std::string> reasons;  // one of them is given
};

class WrongTickTest : public testing::TestWithParam<TickCase> {};

TEST_P(WrongTickTest, FailsEveryCount) {
  const TickCase& tick = GetParam();
  const ProgramRun run = Check({"--counts", tick.counts, "--repeat", "1",
                                kDiningPhilosophers, "--tick", tick.tick});
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  for (const char* count : {"1", "2", "3"}) {
    if (std::string_view(tick.counts).find(count) != std::string_view::npos) {
      const std::string line = ReportLine(
          run.out, std::string("FAIL  count ") + count + ", run 1: ");
      EXPECT_TRUE(std::any_of(tick.reasons.begin(), tick.reasons.end(),
                              [&](const std::string& reason) {
                                return line.find(reason) != std::string::npos;
                              }))
          << count << "\n"
          << run.out;
    }
  }
  EXPECT_EQ(run.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, WrongTickTest,
    testing::Values(
        TickCase{"2",
                 "1,2",
                 {"where a tick is a second (each from 0.50 s to 1.90 s",
                  "ticks were left, due within", "was due (from"}},
        TickCase{"1.25",
                 "2,3",
                 {"in all, as its lines came", "ticks were left, due within",
                  "was due (from"}},
        TickCase{
            "0.05",
            "1,2",
            {"its ticks lasted from", "due no sooner than", "was due (from"}}),
    [](const testing::TestParamInfo<TickCase>& info) {
      std::string name = std::string("Tick") + info.param.tick;
      std::erase(name, '.');
      return name;
    });

// No false alarm: the small implementation as it stands passes every case.
TEST(DiningCheckTest, PassesACorrectImplementation) {
  const std::string token = TokenOfThisTest();
  const ProgramRun run = Check(
      {"--counts", "1,2", "--repeat", "2", kBrokenPhilosophers, "none", token});
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  EXPECT_NE(run.out.find("\n" + AllPassed(Cases({1, 2}, 2))), std::string::npos)
      << run.out;
  EXPECT_EQ(ProcessesHolding(token), std::vector<std::string>{});
}

// This project's own program passes every case of the default table, in
// about the time of its longest run (nine ticks of a second).
TEST(DiningCheckTest, PassesThisProgramInTheTimeOfItsLongestRun) {
  const ProgramRun run = Check({kDiningPhilosophers});
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  const CheckInvocation byDefault;
  EXPECT_NE(
      run.out.find("\n" + AllPassed(Cases(byDefault.counts, byDefault.repeat))),
      std::string::npos)
      << run.out;
  EXPECT_LT(run.elapsed.count(), 30.0);
}

struct TroubleCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string err;
};

class CheckTroubleTest : public testing::TestWithParam<TroubleCase> {};

TEST_P(CheckTroubleTest, SaysWhatIsWrongAndRunsNothing) {
  const ProgramRun run = Check(GetParam().arguments);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, GetParam().err);
  EXPECT_EQ(run.exitStatus, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CheckTroubleTest,
    testing::Values(
        TroubleCase{"NoProgram",
                    {},
                    "dining-check: no program to check (see dining-check "
                    "--help)\n"},
        TroubleCase{"MissingProgram",
                    {"/nonexistent/philosophers"},
                    "dining-check: cannot run '/nonexistent/philosophers': No "
                    "such file or directory\n"},
        TroubleCase{"ProgramNotInPath",
                    {"no-such-philosophers-program"},
                    "dining-check: cannot run 'no-such-philosophers-program': "
                    "No such file or directory\n"},
        TroubleCase{"UnknownOption",
                    {"--colour", "x"},
                    "dining-check: unknown option '--colour' (see "
                    "dining-check --help)\n"},
        TroubleCase{"BadCounts",
                    {"--counts", "1,x", "prog"},
                    "dining-check: invalid value '1,x' for '--counts': "
                    "expected whole numbers from 1 to 2147483647, separated "
                    "by commas, each once (see dining-check --help)\n"},
        TroubleCase{"RepeatedCount",
                    {"--counts", "2,2", "prog"},
                    "dining-check: invalid value '2,2' for '--counts': "
                    "expected whole numbers from 1 to 2147483647, separated "
                    "by commas, each once (see dining-check --help)\n"},
        TroubleCase{"BadStartUp",
                    {"--start-up", "0", "prog"},
                    "dining-check: invalid value '0' for '--start-up': "
                    "expected whole seconds from 1 to 600 (see dining-check "
                    "--help)\n"},
        TroubleCase{"BadMemory",
                    {"--memory", "lots", "prog"},
                    "dining-check: invalid value 'lots' for '--memory': "
                    "expected a size such as 512M or 2G (K, M and G are "
                    "powers of 1024), or 'unlimited' (see dining-check "
                    "--help)\n"},
        TroubleCase{
            "Folder", {"/"}, "dining-check: cannot run '/': it is a folder\n"},
        TroubleCase{"BadRepeat",
                    {"--repeat", "0", "prog"},
                    "dining-check: invalid value '0' for '--repeat': expected "
                    "a whole number from 1 to 1000 (see dining-check "
                    "--help)\n"},
        TroubleCase{"JobsWithoutValue",
                    {"--jobs"},
                    "dining-check: option '--jobs' needs a value (see "
                    "dining-check --help)\n"}),
    [](const testing::TestParamInfo<TroubleCase>& info) {
      return info.param.name;
    });

// Without bubblewrap no box can be made: dining-check refuses, says how to
// mend it, and runs nothing.
TEST(DiningCheckTest, RefusesWhenNoBoxCanBeMade) {
  ProgramStart start;
  start.environment = {"PATH=/nonexistent"};
  const ProgramRun run = Check({kBrokenPhilosophers, "none", "x"}, start);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "dining-check: cannot box the runs: bwrap is not installed (the "
            "package bubblewrap); or give --no-sandbox to run a program you "
            "trust without a box\n");
  EXPECT_EQ(run.exitStatus, 2);
}

// Each way a program cannot be run gets its own reason, and nothing runs.
TEST(DiningCheckTest, SaysWhyAProgramCannotBeRun) {
  const Folder folder;
  const std::string plain = folder.path + "/plain";
  WriteFile(plain, "echo no shebang\n");
  const ProgramStart here = [&] {
    ProgramStart start;
    start.workingDirectory = folder.path;
    return start;
  }();
  ProgramRun run = Check({plain}, here);
  EXPECT_EQ(run.err, "dining-check: cannot run '" + plain +
                         "': it is not executable (chmod +x " + plain + ")\n");
  chmod(plain.c_str(), 0755);
  run = Check({plain}, here);
  EXPECT_EQ(run.err, "dining-check: cannot run '" + plain +
                         "': it begins with neither '#!' nor a program's "
                         "header, so it is no script and no program\n");
  run = Check({"plain"}, here);
  EXPECT_EQ(run.err,
            "dining-check: cannot run 'plain': it is not in PATH; did you "
            "mean './plain'?\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.exitStatus, 2);
}

// A script whose interpreter is not there fails every case with the one
// reason, the bad counts too, whose output is otherwise the program's
// choice.
TEST(DiningCheckTest, FailsEveryCaseOfAProgramThatCannotStart) {
  const Folder folder;
  const std::string script = folder.path + "/philosophers";
  WriteFile(script, "#!/usr/bin/env dining-check-no-such-interpreter\n");
  chmod(folder.path.c_str(), 0755);
  chmod(script.c_str(), 0755);
  const ProgramRun run = Check({"--counts", "1", "--repeat", "1", script});
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  const std::size_t cases = Cases({1}, 1);
  EXPECT_NE(run.out.find("\n0 passed, " + std::to_string(cases) + " failed\n"),
            std::string::npos)
      << run.out;
  for (const CheckCase& check : CheckCases({1}, 1)) {
    EXPECT_NE(ReportLine(run.out, "FAIL  " + check.name)
                  .find("could not be started: exit status 127, as when the "
                        "program or its interpreter is not found"),
              std::string::npos)
        << check.name << "\n"
        << run.out;
  }
  EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
}

// No report goes where a run would read it or a stale file would stay: a
// JUnit file that is the program is refused, and so is a --keep folder that
// holds anything or a report whose folder is missing; a --keep folder is
// made only once the runs are over.
TEST(DiningCheckTest, RefusesReportsWhereTheyDoNotBelong) {
  const Folder folder;
  const std::string program = folder.path + "/philosophers";
  std::filesystem::copy_file(kBrokenPhilosophers, program);
  ProgramRun run = Check({"--junit", program, program, "none", "x"});
  EXPECT_EQ(run.err, "dining-check: the JUnit file '" + program +
                         "' would overwrite '" + program +
                         "', which the runs use\n");
  EXPECT_EQ(run.exitStatus, 2);
  run = Check({"--keep", folder.path, program, "none", "x"});
  EXPECT_EQ(run.err, "dining-check: the folder '" + folder.path +
                         "' for --keep must be a new or an empty folder\n");
  // A report whose folder is not there is refused before the runs, not
  // found missing after them.
  for (const char* option : {"--junit", "--keep"}) {
    const std::string path = folder.path + "/missing/report";
    run = Check({option, path, program, "none", "x"});
    EXPECT_EQ(run.err, "dining-check: cannot write '" + path +
                           "': No such file or directory\n")
        << option;
    EXPECT_EQ(run.out, "") << option;
    EXPECT_EQ(run.exitStatus, 2) << option;
  }
  const std::string kept = folder.path + "/kept";
  run = Check({"--keep", kept, folder.path + "/missing"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_FALSE(std::filesystem::exists(kept));
}

// Reports that a grader of no privilege may not write (in a folder it may
// read but not write) are refused before the runs, not found unwritable
// after them; one it may write in a folder it may not is not.
TEST(DiningCheckTest, RefusesReportsItMayNotWriteBeforeTheRuns) {
  ProgramStart start;
  if (const std::string cannot = StartAs(Grader::kUnprivileged, start);
      !cannot.empty()) {
    GTEST_SKIP() << cannot;
  }
  const Folder folder;
  chmod(folder.path.c_str(), 0755);
  const std::string locked = folder.path + "/locked";
  ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
  chmod(locked.c_str(), 0555);
  for (const char* option : {"--junit", "--keep"}) {
    const std::string path = locked + "/report";
    const ProgramRun run =
        Check({"--no-sandbox", "--counts", "1", "--repeat", "1", option, path,
               kBrokenPhilosophers, "none", "x"},
              start);
    EXPECT_EQ(run.err,
              "dining-check: cannot write '" + path + "': Permission denied\n")
        << option;
    EXPECT_EQ(run.out, "") << option;
    EXPECT_EQ(run.exitStatus, 2) << option;
  }
  // A file that is no regular one is written straight, in a folder of
  // root's: it is not refused.
  const ProgramRun run =
      Check({"--no-sandbox", "--counts", "1", "--repeat", "1", "--junit",
             "/dev/null", kBrokenPhilosophers, "none", "x"},
            start);
  EXPECT_EQ(run.err.find("cannot write"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find(" passed, "), std::string::npos) << run.out;
}

// A student's folder that a teacher writes a report into, beside what the
// student's links point at: a file of the teacher's, and a folder.
struct PlantedLinks {
  Folder folder;
  std::string sub = folder.path + "/sub";        // the student's
  std::string file = folder.path + "/teachers";  // holds "grades\n"
  std::string aside = folder.path + "/aside";    // an empty folder
  std::string real = folder.path + "/real";      // an empty folder

  // All of it the grader's, when `start` runs the grader as another user.
  explicit PlantedLinks(const ProgramStart& start) {
    std::filesystem::create_directory(sub);
    std::filesystem::create_directory(aside);
    std::filesystem::create_directory(real);
    WriteFile(file, "grades\n");
    for (const std::string& path : {folder.path, sub, aside, real, file}) {
      GiveToTheGrader(start, path);
    }
  }

  // Whether nothing was written through a link.
  void ExpectUntouched() const {
    EXPECT_EQ(ReadFile(file), "grades\n");
    EXPECT_TRUE(std::filesystem::is_empty(aside));
    EXPECT_TRUE(std::filesystem::is_empty(real));
  }
};

// What dining-check says when `option`'s `path` is or lies beyond a link.
std::string LinkRefusal(std::string_view option, const std::string& path) {
  return (option == "--junit"
              ? "dining-check: the JUnit file '" + path + "'"
              : "dining-check: the folder '" + path + "' for --keep") +
         " is a symbolic link or lies beyond one: no report is written "
         "through a link\n";
}

struct LinkCase {
  const char* name;
  const char* option;  // --junit or --keep
  // The path given, from the folder of PlantedLinks, and the link planted
  // on the way, from there too, with what it leads to.
  const char* path;
  const char* link;
  const char* target;
};

class ReportThroughLinkTest
    : public testing::TestWithParam<std::tuple<LinkCase, Grader>> {};

// Refused before any run, with one line, and nothing written.
TEST_P(ReportThroughLinkTest, IsRefusedAndNothingIsWritten) {
  const LinkCase& planted = std::get<0>(GetParam());
  ProgramStart start;
  if (const std::string cannot = StartAs(std::get<1>(GetParam()), start);
      !cannot.empty()) {
    GTEST_SKIP() << cannot;
  }
  const PlantedLinks links(start);
  const std::string path = links.folder.path + "/" + planted.path;
  std::filesystem::create_symlink(links.folder.path + "/" + planted.target,
                                  links.folder.path + "/" + planted.link);
  const ProgramRun run =
      Check({"--counts", "1", "--repeat", "1", planted.option, path,
             kBrokenPhilosophers, "none", TokenOfThisTest()},
            start);
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  EXPECT_EQ(run.err, LinkRefusal(planted.option, path));
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.out, "");
  links.ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Links, ReportThroughLinkTest,
    testing::Combine(
        testing::Values(LinkCase{"JUnitFileIsALink", "--junit",
                                 "sub/report.xml", "sub/report.xml",
                                 "teachers"},
                        LinkCase{"JUnitFolderIsALink", "--junit",
                                 "sub/ci/report.xml", "sub/ci", "aside"},
                        LinkCase{"KeptFolderIsALink", "--keep", "sub/runs",
                                 "sub/runs", "aside"},
                        LinkCase{"KeptFolderIsALinkWithASlash", "--keep",
                                 "sub/runs/", "sub/runs", "aside"},
                        LinkCase{"KeptFolderBeyondALink", "--keep",
                                 "sub/ci/runs", "sub/ci", "aside"},
                        // A link of the teacher's own, in a folder of the
                        // teacher's, counts as any other.
                        LinkCase{"TeachersOwnLink", "--junit",
                                 "mine/report.xml", "mine", "real"}),
        Graders()),
    [](const testing::TestParamInfo<std::tuple<LinkCase, Grader>>& info) {
      return std::string(std::get<0>(info.param).name) +
             GraderName(std::get<1>(info.param));
    });

// Links planted while the runs go (here by the program itself, unboxed, as
// another user of the machine could) are refused when the reports are
// written, after the report on standard output, whatever it says.
class PlantedDuringTheRunsTest : public testing::TestWithParam<Grader> {};

TEST_P(PlantedDuringTheRunsTest, IsRefused) {
  ProgramStart start;
  if (const std::string cannot = StartAs(GetParam(), start); !cannot.empty()) {
    GTEST_SKIP() << cannot;
  }
  const PlantedLinks links(start);
  for (const char* option : {"--junit", "--keep"}) {
    std::filesystem::remove(links.sub + "/report.xml");
    std::filesystem::remove(links.sub + "/runs");
    const std::string path =
        links.sub +
        (std::string_view(option) == "--junit" ? "/report.xml" : "/runs/");
    const ProgramRun run =
        Check({"--no-sandbox", "--counts", "1", "--repeat", "1", option, path,
               kBrokenPhilosophers, "plant-links", links.folder.path},
              start);
    EXPECT_TRUE(run.out.ends_with(" failed\n")) << run.out;
    EXPECT_EQ(run.err, LinkRefusal(option, path));
    EXPECT_EQ(run.exitStatus, 2);
    links.ExpectUntouched();
  }
}

INSTANTIATE_TEST_SUITE_P(Graders, PlantedDuringTheRunsTest, Graders(),
                         GraderTestName);

// Correct programs in other languages, written here, pass in the box.
struct LanguageCase {
  const char* name;
  const char* interpreter;  // found in /usr/bin, or the case is skipped
  const char* source;
};

class OtherLanguageTest : public testing::TestWithParam<LanguageCase> {};

TEST_P(OtherLanguageTest, PassesInTheBox) {
  const LanguageCase& language = GetParam();
  const std::string interpreter =
      std::string("/usr/bin/") + language.interpreter;
  if (access(interpreter.c_str(), X_OK) != 0) {
    GTEST_SKIP() << interpreter << " is not installed";
  }
  const Folder folder;
  const std::string source = folder.path + "/philosophers";
  WriteFile(source, language.source);
  chmod(folder.path.c_str(), 0755);
  chmod(source.c_str(), 0644);
  const ProgramRun run =
      Check({"--counts", "1,3", "--repeat", "1", interpreter, source});
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\n" + AllPassed(Cases({1, 3}, 1))), std::string::npos)
      << run.out;
}

// The same, three quarters of a second slow to start, as an interpreter on
// a busy machine may be: start-up does not count against its ticks.
const std::string kSlowPython =
    std::string("import time\ntime.sleep(0.75)\n") + kPythonPhilosophers;

INSTANTIATE_TEST_SUITE_P(
    Languages, OtherLanguageTest,
    testing::Values(LanguageCase{"Python", "python3", kPythonPhilosophers},
                    LanguageCase{"PythonSlowToStart", "python3",
                                 kSlowPython.c_str()},
                    LanguageCase{"Shell", "bash", kShellPhilosophers}),
    [](const testing::TestParamInfo<LanguageCase>& info) {
      return info.param.name;
    });

// A script no other user may read, in a folder no other user may enter (a
// teacher's private folder), is run from a copy by root's boxes, not
// failed, and not run as root.
TEST(DiningCheckTest, RunsAScriptNoOtherUserCanRead) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "the tests do not run as root";
  }
  if (access("/usr/bin/python3", X_OK) != 0) {
    GTEST_SKIP() << "/usr/bin/python3 is not installed";
  }
  const Folder folder;
  chmod(folder.path.c_str(), 0700);
  const std::string source = folder.path + "/philosophers.py";
  WriteFile(source, "import os\nassert os.getuid() != 0\n" +
                        std::string(kPythonPhilosophers));
  chmod(source.c_str(), 0600);
  const ProgramRun run =
      Check({"--counts", "1", "--repeat", "1", "/usr/bin/python3", source});
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\n" + AllPassed(Cases({1}, 1))), std::string::npos)
      << run.out;
}

// A program in a system folder reached through a link (/bin is one into
// /usr on merged systems) is shown as the system is, not bound again.
TEST(DiningCheckTest, BoxesAProgramInASystemFolder) {
  const ProgramRun run = Check({"--counts", "1", "--repeat", "1", "/bin/true"});
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 1) << run.out;
  EXPECT_NE(ReportLine(run.out, "pass  count 0"), "") << run.out;
}

TEST(DiningCheckTest, PrintsItsVersion) {
  const ProgramRun run = Check({"--version"});
  EXPECT_EQ(run.out, "dining-check " DINING_VERSION "\n");
  EXPECT_EQ(run.exitStatus, 0);
}

// The JUnit XML is well-formed and lists every case; --keep keeps each
// run's output, errors and, for a run of philosophers, its picture.
TEST(DiningCheckTest, WritesJUnitAndKeepsEachRun) {
  const Folder folder;
  const std::string junit = folder.path + "/report.xml";
  const std::string kept = folder.path + "/runs";
  const ProgramRun run =
      Check({"--counts", "1", "--repeat", "1", "--junit", junit, "--keep", kept,
             kBrokenPhilosophers, "wrong-report", TokenOfThisTest()});
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  ASSERT_EQ(run.exitStatus, 1) << run.out << run.err;

  const ProgramRun linted = Xmllint({"--noout", junit});
  EXPECT_EQ(linted.exitStatus, 0) << linted.err;
  const std::string xml = ReadFile(junit);
  std::size_t testcases = 0;
  for (std::size_t at = 0;
       (at = xml.find("<testcase ", at)) != std::string::npos; ++at) {
    ++testcases;
  }
  EXPECT_EQ(testcases, Cases({1}, 1)) << xml;
  EXPECT_NE(xml.find("name=\"count 1, run 1\""), std::string::npos) << xml;
  const std::size_t failure = xml.find("<failure message=\"fault at line ");
  ASSERT_NE(failure, std::string::npos) << xml;
  EXPECT_NE(xml.find("': an eating count of 3, where every philosopher eats 2 "
                     "meals\">",
                     failure),
            std::string::npos)
      << xml;

  EXPECT_EQ(ReadFile(kept + "/no-argument.out"),
            "Too few arguments, exiting...\n");
  EXPECT_EQ(ReadFile(kept + "/no-argument.err"), "");
  EXPECT_NE(ReadFile(kept + "/count-1-run-1.out")
                .find("Philosopher 0 is "
                      "thinking..."),
            std::string::npos);
  EXPECT_TRUE(ReadFile(kept + "/count-1-run-1.svg").ends_with("</svg>\n"));
}

// Stopped by Ctrl-C, dining-check ends every program it started, removes
// their folders, then ends by the signal.
TEST(DiningCheckTest, EndsEveryRunWhenItIsStopped) {
  const std::string token = TokenOfThisTest();
  const Folder temporary;
  chmod(temporary.path.c_str(), 0755);
  ProgramStart start;
  start.environment = {"TMPDIR=" + temporary.path};
  start.interruption.signal = SIGINT;
  start.interruption.delay = std::chrono::milliseconds(1500);
  const ProgramRun run =
      Check({"--counts", "5", "--repeat", "1", kBrokenPhilosophers,
             "detached-grandchild", token},
            start);
  if (run.exitStatus == 2 && RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  EXPECT_EQ(run.signal, SIGINT) << run.out << run.err;
  EXPECT_LT(run.afterSignal.count(), 10.0);
  // The cases that ended, and then how many did.
  const std::size_t stopped = run.out.find("stopped by SIGINT: ");
  ASSERT_NE(stopped, std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with(" of " + std::to_string(Cases({5}, 1)) +
                                " cases ended\n"))
      << run.out;
  EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
  EXPECT_EQ(ProcessesHolding(token), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path));
}

// In a child: grades `false`, unboxed, through dining-check's own code,
// its output thrown away; then opens a pipe, which gets the numbers of
// descriptors the grading closed, and raises `signal`. Survived, it says
// whether the signal wrote into that pipe.
void RaiseOnceTheCheckHasReturned(int signal) {
  dup2(open("/dev/null", O_WRONLY | O_CLOEXEC), STDOUT_FILENO);
  const std::array<const char*, 7> argv = {
      "dining-check", "--no-sandbox", "--counts", "1", "--repeat", "1",
      "false"};
  if (RunCheck(ParseCheckCommandLine(int(argv.size()), argv.data())) !=
      kExitSomeFailed) {
    _exit(2);
  }
  std::array<int, 2> reused{};
  if (pipe2(reused.data(), O_NONBLOCK) != 0) {
    _exit(3);
  }
  raise(signal);
  unsigned char byte = 0;
  _exit(read(reused[0], &byte, 1) == 1 ? 4 : 5);
}

// A stop signal once the grading is over does what it does to any program:
// it ends it. No handler of the grading's is left to write it into a
// descriptor that is closed, or that is another file's by then.
TEST(DiningCheckTest, AStopSignalAfterTheGradingEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RaiseOnceTheCheckHasReturned(SIGINT),
              testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace dining
