// dining-lab as a user runs it: the built binary, its exact output, errors
// and exit status.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "lab_fork_check.h"
#include "run_program.h"

namespace dining::lab {
namespace {

// Runs the built binary with `arguments`. `start` is a copy, so setting its program leaves the
// caller's own untouched, and a test can reuse one start for several runs.
ProgramRun RunLabProgram(const std::vector<std::string>& arguments,
                         ProgramStart start = {}) {
  start.program = DINING_LAB_BINARY;
  return RunProgram(arguments, start);
}

// One faulty command line and the message it must produce.
struct RefusalCase {
  std::vector<std::string> arguments;
  std::string err;  // after "dining-lab: ", before the newline
};

// Carries only the case; each test starts a process of its own, so cases share nothing.
class RefusalTest : public testing::TestWithParam<RefusalCase> {};

// The whole of standard error is compared, so a second line or a missing newline fails as well as
// wrong wording.
TEST_P(RefusalTest, SaysWhatIsWrongInOneLineAndFails) {
  const ProgramRun run = RunLabProgram(GetParam().arguments);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "dining-lab: " + GetParam().err + "\n");
  EXPECT_EQ(run.exitStatus, 1);
}

// The messages' common endings. Those that begin with a quote mark close the one a case opens
// before the rejected value: "unknown strategy 'greedy" and kStrategies make one message.
constexpr const char kOperands[] =
    "expected STRATEGY COUNT, such as: dining-lab naive 5";
constexpr const char kStrategies[] =
    "': expected naive, ordered, waiter, polite or hygienic";
constexpr const char kCounts[] =
    "': expected a whole number from 2 to "
    "2147483647";
constexpr const char kTicks[] =
    "': expected seconds from 0.01 to 60, such "
    "as 0.2";
constexpr const char kMeals[] =
    "': expected a whole number from 0 to "
    "2147483647";
constexpr const char kSeeds[] =
    "': expected a whole number from 0 to "
    "18446744073709551615";

// The cases also fix the order of the checks. A lone "5" is a missing operand, not an unknown
// strategy, while "5 naive" is refused for its strategy before its count is looked at. "-3" in the
// count's place is a bad count, but "-x" is an unknown option. An empty value, "--tick=", differs
// from no value at all. 2147483648 and 18446744073709551616 are each one past the largest accepted
// number, and the tab must come back as \t, which keeps the message on one line.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusalTest,
    testing::Values(
        RefusalCase{{}, kOperands}, RefusalCase{{"naive"}, kOperands},
        RefusalCase{{"5"}, kOperands},
        RefusalCase{{"naive", "5", "6"},
                    std::string("too many arguments: ") + kOperands},
        RefusalCase{{"greedy", "5"},
                    std::string("unknown strategy 'greedy") + kStrategies},
        RefusalCase{{"Naive", "5"},
                    std::string("unknown strategy 'Naive") + kStrategies},
        RefusalCase{{"bad\tname", "5"},
                    std::string("unknown strategy 'bad\\tname") + kStrategies},
        RefusalCase{{"5", "naive"},
                    std::string("unknown strategy '5") + kStrategies},
        RefusalCase{{"naive", "1"},
                    std::string("invalid philosopher count '1") + kCounts},
        RefusalCase{{"naive", "0"},
                    std::string("invalid philosopher count '0") + kCounts},
        RefusalCase{{"naive", "-3"},
                    std::string("invalid philosopher count '-3") + kCounts},
        RefusalCase{{"naive", "many"},
                    std::string("invalid philosopher count 'many") + kCounts},
        RefusalCase{
            {"naive", "2147483648"},
            std::string("invalid philosopher count '2147483648") + kCounts},
        RefusalCase{{"--tick", "0", "naive", "5"},
                    std::string("invalid tick '0") + kTicks},
        RefusalCase{{"naive", "5", "--tick=61"},
                    std::string("invalid tick '61") + kTicks},
        RefusalCase{{"--tick=", "naive", "5"},
                    std::string("invalid tick '") + kTicks},
        RefusalCase{{"naive", "5", "--tick"},
                    "option '--tick' needs seconds, from 0.01 to 60"},
        RefusalCase{{"--meals", "x", "naive", "5"},
                    std::string("invalid meal count 'x") + kMeals},
        RefusalCase{{"--meals=-1", "naive", "5"},
                    std::string("invalid meal count '-1") + kMeals},
        RefusalCase{{"naive", "5", "--meals"},
                    "option '--meals' needs a meal count, from 0 to "
                    "2147483647"},
        RefusalCase{{"--seed", "-1", "naive", "5"},
                    std::string("invalid seed '-1") + kSeeds},
        RefusalCase{{"--seed=18446744073709551616", "naive", "5"},
                    std::string("invalid seed '18446744073709551616") + kSeeds},
        RefusalCase{{"--seed", "1x", "naive", "5"},
                    std::string("invalid seed '1x") + kSeeds},
        RefusalCase{{"naive", "5", "--seed"},
                    "option '--seed' needs a seed, from 0 to "
                    "18446744073709551615"},
        RefusalCase{{"--bogus", "naive", "5"},
                    "unknown option '--bogus': expected --tick, --meals, "
                    "--seed, --help or --version"},
        RefusalCase{{"naive", "-x", "5"},
                    "unknown option '-x': expected --tick, --meals, --seed, "
                    "--help or --version"}));

TEST(HelpTest, HelpAndVersionGoToStandardOutput) {
  const ProgramRun version = RunLabProgram({"--version"});
  EXPECT_EQ(version.out, std::string("dining-lab ") + DINING_VERSION + "\n");
  EXPECT_EQ(version.exitStatus, 0);
  for (const char* help : {"--help", "-h"}) {
    // One operand is missing here, which alone would be refused: a request for help must win over
    // the operand count.
    const ProgramRun run = RunLabProgram({"naive", help});
    // Only the usage line is fixed, so the help text below it can change without touching this
    // test.
    EXPECT_TRUE(run.out.starts_with(
        "Usage: dining-lab [--tick SECONDS] [--meals M] [--seed S] STRATEGY "
        "COUNT\n"))
        << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitStatus, 0);
  }
}

// A strategy with the exit status and the text its run must show at five philosophers.
struct StrategyCase {
  const char* strategy;
  int exitStatus;
  // May hold several lines joined by newlines, which must then follow one another directly in the
  // output; the last newline is left out.
  const char* shows;  // a line the run writes
};

// Each case runs the program once and checks that one output in several ways.
class StrategyRunTest : public testing::TestWithParam<StrategyCase> {};

// At the default seed the five philosophers first think alike, two ticks:
// what follows is the strategy's doing.
TEST_P(StrategyRunTest, EndsAsTheStrategyMust) {
  const StrategyCase& table = GetParam();
  // 0.01 seconds is the shortest tick accepted, so even the 32 ticks of the polite case take well
  // under a second of sleep.
  const ProgramRun run = RunLabProgram({"--tick", "0.01", table.strategy, "5"});
  EXPECT_EQ(run.exitStatus, table.exitStatus) << run.out;
  EXPECT_EQ(run.err, "");
  // The added newline makes the match end with its line, so that "eating count: 2" is not found in
  // a count of 20.
  EXPECT_NE(run.out.find(std::string(table.shows) + "\n"), std::string::npos)
      << run.out;
  // Replays the forks' events for this strategy and five seats; an empty string is the expected
  // result. Every case names one of the five strategies, so StrategyNamed has a value to
  // dereference.
  EXPECT_EQ(FirstForkFault(run.out, *StrategyNamed(table.strategy), 5), "");
  // The report must be the last thing written. Either all five ate twice, giving 10 * 10 / (5 *
  // 20) = 1, or the run stopped before anyone ate; uneven meals match neither ending.
  EXPECT_TRUE(run.out.ends_with("\nFairness index over meals: 1.000\n") ||
              run.out.ends_with(
                  "\nFairness index over meals: none, no philosopher ate\n"))
      << run.out;
}

// Naive: hungry at tick 2, all take their left forks, and a tick later each finds its right one
// held, hence tick 3. Any of the five threads may close the cycle, yet the lines must start from
// philosopher 0. Polite: all take and put back in step, so the first meal does not come and the
// limit of 2 * (2 * 5 + 6) = 32 ticks is reached. The statuses 3 and 4 are kDeadlockStatus and
// kLivelockStatus.
INSTANTIATE_TEST_SUITE_P(
    Strategies, StrategyRunTest,
    testing::Values(
        StrategyCase{"naive", 3,
                     "Deadlock at tick 3: a cycle of 5 philosophers, each "
                     "waiting for a fork the next one holds\n"
                     "Philosopher 0 holds fork 0 and waits for fork 1, held "
                     "by philosopher 1\n"
                     "Philosopher 1 holds fork 1 and waits for fork 2, held "
                     "by philosopher 2\n"
                     "Philosopher 2 holds fork 2 and waits for fork 3, held "
                     "by philosopher 3\n"
                     "Philosopher 3 holds fork 3 and waits for fork 4, held "
                     "by philosopher 4\n"
                     "Philosopher 4 holds fork 4 and waits for fork 0, held "
                     "by philosopher 0"},
        StrategyCase{"polite", 4,
                     "Livelock at tick 32: no philosopher has eaten for 32 "
                     "ticks while some are hungry"},
        StrategyCase{"ordered", 0, "Philosopher 4 eating count: 2"},
        StrategyCase{"waiter", 0, "Philosopher 4 eating count: 2"},
        StrategyCase{"hygienic", 0, "Philosopher 4 eating count: 2"}),
    [](const testing::TestParamInfo<StrategyCase>& info) {
      // Names each case after its strategy; GoogleTest needs these names unique and free of spaces
      // and dashes.
      return std::string(info.param.strategy);
    });

// The parameter is the number of the signal to send.
class StopSignalTest : public testing::TestWithParam<int> {};

// A run that would go on for ever, stopped well into it: it dies by the
// signal, and what it wrote ends at a line's end and keeps the rules.
TEST_P(StopSignalTest, KeepsEveryLineWhole) {
  ProgramStart start;
  start.interruption.signal = GetParam();
  // The signal waits for text in the output and not for a length of time, so a slow machine still
  // gets to tick 20 before it is stopped.
  start.interruption.moment = Moment::kWhenOutputHolds;
  start.interruption.text = "Tick 20 begins...\n";
  // With 0 meals the program cannot finish by itself before the signal comes.
  const ProgramRun run = RunLabProgram(
      {"--tick", "0.01", "--meals", "0", "hygienic", "20"}, start);
  EXPECT_TRUE(run.interrupted);
  EXPECT_EQ(run.signal, GetParam());
  EXPECT_EQ(run.err, "");
  // A line cut in the middle by the signal would fail here.
  EXPECT_TRUE(run.out.ends_with("\n"));
  EXPECT_NE(run.out.find("Tick 20 begins...\n"), std::string::npos);
  // The output stops at an arbitrary tick with forks still held, and every event up to there must
  // obey the hygienic rules.
  EXPECT_EQ(FirstForkFault(run.out, Strategy::kHygienic, 20), "");
}

// The three signals for which RunInvocation is documented not to return.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST(StreamsTest, AClosedStreamIsNamedAndFails) {
  const char* const names[] = {"input", "output", "error"};
  // Standard error is left out, since the refusal itself is read from it. The numbers 0 and 1
  // double as indexes into `names`.
  for (const int fd : {0, 1}) {
    ProgramStart start;
    start.closedStreams = {fd};
    // The arguments are valid, so the closed stream is the one thing left to refuse. The empty
    // output shows that the run did not begin.
    const ProgramRun run = RunLabProgram({"ordered", "2"}, start);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("dining-lab: standard ") + names[fd] +
                           " is closed\n");
    EXPECT_EQ(run.exitStatus, 1);
  }
}

TEST(StreamsTest, AWriteErrorIsReportedAndFails) {
  ProgramStart toFullDevice;
  // On Linux every write to this device fails for lack of space, which gives a write error without
  // filling a disk.
  toFullDevice.standardOutputPath = "/dev/full";
  // A long output and a single line. Without the error the naive run would end with 3 and the
  // version with 0; a failed write must turn both into 1.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--tick", "0.01", "naive", "5"},
        std::vector<std::string>{"--version"}}) {
    const ProgramRun run = RunLabProgram(arguments, toFullDevice);
    EXPECT_EQ(run.err, "dining-lab: write error: No space left on device\n");
    EXPECT_EQ(run.exitStatus, 1);
  }
}

}  // namespace
}  // namespace dining::lab
