/*
 * Builds the arguments and start settings for runs of dining-check, and probes the machine with
 * trial bwrap runs. StartAs fills in the ProgramStart that Check and GiveToTheGrader read later,
 * so it has to come first; ByEachGrader::SetUp sees to that before the test's body. Both probes
 * keep their first answer in a function's static, so bwrap is tried at most once for each.
 */
#include "check_runs.h"

#include <pwd.h>
#include <unistd.h>

#include <array>

#include "common/process.h"

namespace dining {

const char* const kDiningCheck = DINING_CHECK_BINARY;
const char* const kBrokenPhilosophers = DINING_BROKEN_PHILOSOPHERS_BINARY;

std::vector<std::string> CheckArguments(const std::vector<std::string>& given) {
  std::vector<std::string> arguments;
#if defined(DINING_SANITIZED)
  arguments.emplace_back("--memory=unlimited");
#endif
  arguments.insert(arguments.end(), given.begin(), given.end());
  return arguments;
}

ProgramRun Check(const std::vector<std::string>& given, ProgramStart start) {
  start.program = kDiningCheck;
  return RunProgram(CheckArguments(given), start);
}

bool BoxesCanBeMade() {
  static const bool can = [] {
    const std::string bwrap = FindProgram("bwrap");
    if (bwrap.empty()) {
      return false;
    }
    ProgramStart start;
    start.program = bwrap.c_str();
    // Exit status 0 needs both the box and `true` inside it to work, with the whole root bound
    // read-only.
    return RunProgram({"--unshare-all", "--ro-bind", "/", "/", "true"}, start)
               .exitStatus == 0;
  }();
  return can;
}

bool RefusedForWantOfABox(const ProgramRun& run) {
  if (BoxesCanBeMade()) {
    return false;
  }
  // ASSERT_ macros return void and would not compile in a function that returns bool; the answer
  // is true even when these checks fail.
  EXPECT_TRUE(run.err.starts_with("dining-check: cannot box the runs: "))
      << run.err;
  EXPECT_EQ(run.exitStatus, 2);
  return true;
}

std::string GraderName(Grader grader) {
  return grader == Grader::kRoot ? "AsRoot" : "Unprivileged";
}

std::string GraderTestName(const testing::TestParamInfo<Grader>& info) {
  return GraderName(info.param);
}

std::string StartAs(Grader grader, ProgramStart& start) {
  if (grader == Grader::kRoot) {
    return geteuid() == 0 ? "" : "the tests do not run as root";
  }
  if (geteuid() != 0) {
    return "";
  }
  std::array<char, 16384> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 and leaves `found` null when no entry has the id; only that outcome goes
  // on.
  if (getpwuid_r(kUnprivilegedGrader, &entry, buffer.data(), buffer.size(),
                 &found) != 0 ||
      found != nullptr) {
    return "the user " + std::to_string(kUnprivilegedGrader) +
           ", the tests' unprivileged grader, is one of the machine's";
  }
  start.runAs = Identity{kUnprivilegedGrader, gid_t(kUnprivilegedGrader)};
  // Where only root may make user namespaces, an unprivileged grader is
  // refused for want of a box, as it should be; that is no test of the box.
  static const bool unprivilegedBoxes = [&start] {
    const std::string bwrap = FindProgram("bwrap");
    ProgramStart trial;
    trial.program = bwrap.c_str();
    trial.runAs = start.runAs;
    return !bwrap.empty() &&
           RunProgram({"--unshare-all", "--ro-bind", "/", "/", "true"}, trial)
                   .exitStatus == 0;
  }();
  // If even the tests' own user can make no box, the answer is empty and the test runs, to check
  // the refusal. Only when that user can and the unprivileged one cannot is there a reason to
  // skip.
  return unprivilegedBoxes || !BoxesCanBeMade()
             ? ""
             : "an unprivileged user cannot make a box here";
}

void ByEachGrader::SetUp() {
  if (const std::string cannot = StartAs(GetParam(), start); !cannot.empty()) {
    GTEST_SKIP() << cannot;
  }
}

void GiveToTheGrader(const ProgramStart& start, const std::string& path) {
  if (start.runAs) {
    // A failed ASSERT_ leaves this function only; the calling test goes on unless it looks for the
    // fatal failure.
    ASSERT_EQ(chown(path.c_str(), start.runAs->uid, start.runAs->gid), 0)
        << path;
  }
}

}  // namespace dining
