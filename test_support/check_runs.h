// Runs the built dining-check for its end-to-end tests as a teacher may run
// it: as root, or as a user of no privilege (kUnprivilegedGrader, when the
// tests run as root; the tests' own user otherwise). Says when this machine
// can make no box, or none for such a user, so that a test that needs one
// checks the refusal and skips itself, saying why.
//
// Threads: each function runs its programs to their end on the calling
// thread; BoxesCanBeMade's answer is found once and then shared.

#ifndef DINING_TEST_SUPPORT_CHECK_RUNS_H_
#define DINING_TEST_SUPPORT_CHECK_RUNS_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace dining {

// The built dining-check, and the protocol's program with faults to plant
// (test_support/broken_philosophers.cpp).
extern const char* const kDiningCheck;
extern const char* const kBrokenPhilosophers;

// dining-check's arguments for `given`. A sanitized program reserves far
// more address space than a box allows, so in a sanitized build the boxes
// have no cap on it unless `given` sets one.
std::vector<std::string> CheckArguments(const std::vector<std::string>& given);

// Runs dining-check with CheckArguments(`given`), as `start` says.
ProgramRun Check(const std::vector<std::string>& given,
                 ProgramStart start = {});

// Whether bubblewrap can make a box here at all (user namespaces may be
// off); where it cannot, dining-check refuses, and the tests that need a
// box check the refusal and skip themselves.
bool BoxesCanBeMade();

// Where no box can be made, checks that `run` was refused, and says so: the
// test then reports itself skipped.
bool RefusedForWantOfABox(const ProgramRun& run);

// Who runs the grader, as a teacher may: root, or a user of no privilege.
enum class Grader { kRoot, kUnprivileged };

// The user that runs the grader unprivileged when the tests run as root: an
// id no user of the machine has.
inline constexpr uid_t kUnprivilegedGrader = 61000;

// "AsRoot" or "Unprivileged", for a test's name.
std::string GraderName(Grader grader);

// Both graders, for a test of each.
inline auto Graders() {
  return testing::Values(Grader::kRoot, Grader::kUnprivileged);
}

std::string GraderTestName(const testing::TestParamInfo<Grader>& info);

// Sets `start` to run the grader as `grader`; why this machine cannot, or
// empty.
std::string StartAs(Grader grader, ProgramStart& start);

// A test run by each grader (Graders()): skipped, saying why, where this
// machine cannot run it so.
class ByEachGrader : public testing::TestWithParam<Grader> {
 protected:
  void SetUp() override;

  ProgramStart start;  // runs the grader as GetParam() says
};

// Gives the file or folder at `path` to the grader `start` runs, so that
// it may write there (and search it), whoever it runs as.
void GiveToTheGrader(const ProgramStart& start, const std::string& path);

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_CHECK_RUNS_H_
