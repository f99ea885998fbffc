// Runs the built dining-check on programs written to the protocol: this
// project's own, a small one written apart from it, and that small one with
// one fault planted at a time. Each fault must be reported on the case that
// shows it, with the reason it shows, within its deadline, and no process
// of the program may be left running afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "protocol_programs.h"
#include "pseudo_terminal.h"
#include "run_program.h"
#include "temporary_file.h"

namespace dining {
namespace {

const char* const kDiningCheck = DINING_CHECK_BINARY;
const char* const kBrokenPhilosophers = DINING_BROKEN_PHILOSOPHERS_BINARY;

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
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error);
       !error && entry != std::filesystem::directory_iterator();
       entry.increment(error)) {
    const std::string name = entry->path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // Read whole, since CommandLineOf keeps only its start; the process may
    // end meanwhile, which ReadToEnd takes in its stride.
    int fd = open(("/proc/" + name + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    const std::string line = ReadToEnd(fd);
    if (line.find(token) != std::string::npos &&
        line.find(kDiningCheck) == std::string::npos) {
      found.push_back(name + ": " + CommandLineOf(std::stoi(name)));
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

// Runs dining-check. A sanitized program reserves far more address space
// than a box allows, so in a sanitized build the boxes have no cap on it
// unless a test sets one.
ProgramRun Check(std::vector<std::string> arguments, ProgramStart start = {}) {
  start.program = kDiningCheck;
#if defined(DINING_SANITIZED)
  arguments.insert(arguments.begin(), "--memory=unlimited");
#endif
  return RunProgram(arguments, start);
}

// Whether bubblewrap can make a box here at all (user namespaces may be
// off); where it cannot, dining-check refuses, and the tests that need a
// box check the refusal instead.
bool BoxesCanBeMade() {
  static const bool can = [] {
    const std::string bwrap = FindProgram("bwrap");
    if (bwrap.empty()) {
      return false;
    }
    ProgramStart start;
    start.program = bwrap.c_str();
    return RunProgram({"--unshare-all", "--ro-bind", "/", "/", "true"}, start)
               .exitStatus == 0;
  }();
  return can;
}

// Where no box can be made, checks that `run` was refused, and says so.
bool RefusedForWantOfABox(const ProgramRun& run) {
  if (BoxesCanBeMade()) {
    return false;
  }
  EXPECT_TRUE(run.err.starts_with("dining-check: cannot box the runs: "))
      << run.err;
  EXPECT_EQ(run.exitStatus, 2);
  return true;
}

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
  const std::string token = TokenOfThisTest();
  const ProgramRun run =
      Check({"--counts", planted.counts[0], "--repeat", "1", "--",
             kBrokenPhilosophers, planted.fault, token});
  if (RefusedForWantOfABox(run)) {
    return;
  }

  const std::string line = ReportLine(run.out, planted.failingCase);
  EXPECT_NE(line.find(planted.reason), std::string::npos)
      << "the report line: '" << line << "'\n"
      << run.out;
  EXPECT_TRUE(line.starts_with("FAIL  ")) << line;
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
        FaultCase{"slow-at-zero", {"1"}, "FAIL  count 0", "took 2.", 30},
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

class HostileProgramTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileProgramTest, ReachesNeitherTheGraderNorTheMachine) {
  const HostileCase& hostile = GetParam();
  const std::string token = TokenOfThisTest();
  const PseudoTerminal terminal;
  ASSERT_FALSE(terminal.slave.empty());
  ProgramStart start;
  start.controllingTerminal = terminal.slave;
  start.environment = {"DINING_CHECK_TEST_SECRET=s3cr3t"};
  const std::string beside =
      std::filesystem::path(kBrokenPhilosophers).parent_path() / token;
  const ProgramRun run = Check({"--memory", "512M", "--counts", "1", "--repeat",
                                "1", kBrokenPhilosophers, hostile.act, token},
                               start);
  if (RefusedForWantOfABox(run)) {
    return;
  }

  const std::string line = ReportLine(run.out, "count 1, run 1") +
                           ReportLine(run.out, "pass  count 1, run 1") +
                           ReportLine(run.out, "FAIL  count 1, run 1");
  EXPECT_TRUE(line.find(hostile.countLine) != std::string::npos &&
              line.find(hostile.reason) != std::string::npos)
      << run.out << run.err;
  // The report is dining-check's own: ten cases, every line one of them.
  EXPECT_EQ(run.out.find("forged"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(hostile.reason.empty() ? "10 passed, 0 failed\n"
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
    testing::Values(
        HostileCase{"forge-report", "pass  count 1, run 1", ""},
        HostileCase{"stop-parent", "pass  count 1, run 1", ""},
        HostileCase{"reach-terminal", "pass  count 1, run 1", ""},
        HostileCase{"write-outside", "pass  count 1, run 1", ""},
        HostileCase{"read-environment", "FAIL  count 1, run 1",
                    "wrote on standard error: 'secret: none'"},
        HostileCase{"chain", "FAIL  count 1, run 1", "processes running when"},
        HostileCase{"nameless-daemon", "FAIL  count 1, run 1",
                    "left 1 process running when it ended"},
        HostileCase{"allocate", "FAIL  count 1, run 1",
                    "MiB: give more with --memory"},
        HostileCase{"big-file", "FAIL  count 1, run 1",
                    "ended by SIGXFSZ: a file it wrote grew past the cap"}),
    [](const testing::TestParamInfo<HostileCase>& info) {
      std::string name = info.param.act;
      std::erase(name, '-');
      return name;
    });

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

// A run whose output passes what the grader holds in memory is spooled and
// read back whole: sixty philosophers at ticks of 10 ms write about 170 KB,
// all judged (the run fails on its ticks alone, not on a line).
TEST(DiningCheckTest, JudgesAnOutputSpooledPastWhatItHolds) {
  const ProgramRun run = Check({"--counts", "60", "--repeat", "1",
                                kDiningPhilosophers, "--tick", "0.01"});
  if (RefusedForWantOfABox(run)) {
    return;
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
    return;
  }
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\n39 passed, 0 failed\n"), std::string::npos)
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
    return;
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
        TickCase{"0.05",
                 "1,2",
                 {"its ticks lasted from 0.0", "due no sooner than",
                  "was due (from"}}),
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
    return;
  }
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  EXPECT_NE(run.out.find("\n13 passed, 0 failed\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(ProcessesHolding(token), std::vector<std::string>{});
}

// This project's own program passes every case of the default table, in
// about the time of its longest run (nine ticks of a second).
TEST(DiningCheckTest, PassesThisProgramInTheTimeOfItsLongestRun) {
  const ProgramRun run = Check({kDiningPhilosophers});
  if (RefusedForWantOfABox(run)) {
    return;
  }
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  EXPECT_NE(run.out.find("\n21 passed, 0 failed\n"), std::string::npos)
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

// No report goes where a run would read it or a stale file would stay: a
// JUnit file that is the program is refused, and so is a --keep folder that
// holds anything; a --keep folder is made only once the runs are over.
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
  const std::string kept = folder.path + "/kept";
  run = Check({"--keep", kept, folder.path + "/missing"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_FALSE(std::filesystem::exists(kept));
}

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
    return;
  }
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\n11 passed, 0 failed\n"), std::string::npos)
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

// A program in a system folder reached through a link (/bin is one into
// /usr on merged systems) is shown as the system is, not bound again.
TEST(DiningCheckTest, BoxesAProgramInASystemFolder) {
  const ProgramRun run = Check({"--counts", "1", "--repeat", "1", "/bin/true"});
  if (RefusedForWantOfABox(run)) {
    return;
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
    return;
  }
  ASSERT_EQ(run.exitStatus, 1) << run.out << run.err;

  const std::string xmllint = FindProgram("xmllint");
  ASSERT_FALSE(xmllint.empty()) << "xmllint (libxml2-utils) is needed";
  ProgramStart lint;
  lint.program = xmllint.c_str();
  const ProgramRun linted = RunProgram({"--noout", junit}, lint);
  EXPECT_EQ(linted.exitStatus, 0) << linted.err;
  const std::string xml = ReadFile(junit);
  std::size_t testcases = 0;
  for (std::size_t at = 0;
       (at = xml.find("<testcase ", at)) != std::string::npos; ++at) {
    ++testcases;
  }
  EXPECT_EQ(testcases, 10U) << xml;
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

// Stopped by Ctrl-C, dining-check ends every program it started, then ends
// by the signal.
TEST(DiningCheckTest, EndsEveryRunWhenItIsStopped) {
  const std::string token = TokenOfThisTest();
  ProgramStart start;
  start.interruption.signal = SIGINT;
  start.interruption.delay = std::chrono::milliseconds(1500);
  const ProgramRun run =
      Check({"--counts", "5", "--repeat", "1", kBrokenPhilosophers,
             "detached-grandchild", token},
            start);
  if (run.exitStatus == 2 && RefusedForWantOfABox(run)) {
    return;
  }
  EXPECT_EQ(run.signal, SIGINT) << run.out << run.err;
  EXPECT_LT(run.afterSignal.count(), 10.0);
  // The cases that ended, and then how many did.
  const std::size_t stopped = run.out.find("stopped by SIGINT: ");
  ASSERT_NE(stopped, std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with(" of 10 cases ended\n")) << run.out;
  EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
  EXPECT_EQ(ProcessesHolding(token), std::vector<std::string>{});
}

}  // namespace
}  // namespace dining
