/*
 * Drives whole lab runs inside the test process and checks them from two sides: the outcome RunLab
 * returns and the text it printed. Settings builds a run with zero-length ticks, RunCaptured
 * performs it and collects both sides, and the tests compare chosen lines with expected text.
 * FirstForkFault goes over the printed lines of a run separately, an empty string meaning no
 * fault. Runs move in step when OneTick replaces the drawn durations, which fixes the tick numbers
 * that the deadlock and livelock tests spell out. FairnessIndex and StrategyNamed are tested
 * directly, without a run.
 */
#include "lab/lab.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "captured_output.h"
#include "lab_fork_check.h"

namespace dining::lab {
namespace {

// Every thinking and every meal lasts one tick: the whole table moves in
// step, which is what makes naive deadlock and polite livelock for certain.
std::int32_t OneTick(std::int32_t /*id*/, Spell /*spell*/,
                     std::uint64_t& /*state*/) {
  // The state is left untouched, so with this draw the durations do not depend on the seed.
  return 1;
}

struct LabRun {
  LabOutcome outcome;
  std::string out;
};

// The capture call returns the text, so the outcome leaves the lambda through the reference to
// `run`.
LabRun RunCaptured(const LabSettings& settings) {
  LabRun run;
  run.out = CaptureStandardOutput([&] { run.outcome = RunLab(settings); });
  return run;
}

// With `inStep` false, `draw` keeps the default from LabSettings, and durations then depend on the
// seed.
LabSettings Settings(Strategy strategy, std::int32_t count, bool inStep,
                     std::int32_t meals = 2) {
  LabSettings settings;
  settings.strategy = strategy;
  settings.count = count;
  settings.meals = meals;
  settings.tick = std::chrono::nanoseconds(0);
  if (inStep) {
    settings.draw = OneTick;
  }
  return settings;
}

// Returns up to `n` lines without their newlines, starting at the first occurrence of `first`,
// even in mid-line. The result is shorter when the output ends early and empty when `first` is
// absent, so a missing report shows up as a failed comparison.
std::vector<std::string> LinesFrom(const std::string& out,
                                   const std::string& first, std::size_t n) {
  std::vector<std::string> found;
  const std::size_t at = out.find(first);
  if (at == std::string::npos) {
    return found;
  }
  std::istringstream lines(out.substr(at));
  for (std::string line; found.size() < n && std::getline(lines, line);) {
    found.push_back(line);
  }
  return found;
}

class NaiveDeadlockTest : public testing::TestWithParam<std::int32_t> {};

TEST_P(NaiveDeadlockTest, ReportsTheWholeCycleTheMomentItCloses) {
  const std::int32_t count = GetParam();
  const LabRun run = RunCaptured(Settings(Strategy::kNaive, count, true));
  ASSERT_EQ(run.outcome.ending, Ending::kDeadlock);
  EXPECT_EQ(FirstForkFault(run.out, Strategy::kNaive, count), "");
  // Everyone picks up its left fork at tick 1 and reaches right at tick 2;
  // the last of them closes the cycle, and nothing but the report follows.
  std::vector<std::string> expected = {
      "Deadlock at tick 2: a cycle of " + std::to_string(count) +
      " philosophers, each waiting for a fork the next one holds"};
  // The modulo closes the ring: with 5 philosophers, number 4 waits for fork (4 + 1) % 5 = 0,
  // which philosopher 0 holds.
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t next = (i + 1) % count;
    expected.emplace_back("Philosopher " + std::to_string(i) + " holds fork " +
                          std::to_string(i) + " and waits for fork " +
                          std::to_string(next) + ", held by philosopher " +
                          std::to_string(next));
  }
  for (std::int32_t i = 0; i < count; ++i) {
    expected.emplace_back("Philosopher " + std::to_string(i) +
                          " eating count: 0");
  }
  // All became hungry at tick 1, so the waits tie at 2 - 1 = 1 tick and the lowest number is the
  // one expected.
  expected.emplace_back(
      "Longest wait: philosopher 0, hungry at tick 1, still waiting at tick 2 "
      "(1 tick)");
  expected.emplace_back("Fairness index over meals: none, no philosopher ate");
  // One line more than expected is asked for, so that anything printed after the report makes the
  // vectors differ. For 5 philosophers that is 14 asked for against 1 + 5 + 5 + 2 = 13.
  EXPECT_EQ(LinesFrom(run.out, "Deadlock", expected.size() + 1), expected);
  const std::size_t cycle = run.out.find("Deadlock");
  // The newline at `cycle - 1` ends the preceding line, so the search starts one before it to find
  // where that line begins. If it is the first line of the output, rfind gives npos, and adding 1
  // wraps to 0.
  const std::size_t closing = run.out.rfind('\n', cycle - 2) + 1;
  EXPECT_NE(run.out.substr(closing, cycle - closing).find(" waits for fork "),
            std::string::npos)
      << "the line before the cycle is the wait that closed it";
}

INSTANTIATE_TEST_SUITE_P(Tables, NaiveDeadlockTest, testing::Values(2, 5, 64));

// A table that must finish with all meals eaten.
struct SoundCase {
  Strategy strategy;
  std::int32_t count;
  bool inStep;  // every duration one tick, else drawn
};

class SoundStrategyTest : public testing::TestWithParam<SoundCase> {};

TEST_P(SoundStrategyTest, EveryPhilosopherEatsEveryMeal) {
  const SoundCase& table = GetParam();
  constexpr std::int32_t kMeals = 5;
  // Both elements of the braced list must have the same type for the loop to deduce it, hence the
  // explicit std::uint64_t.
  for (const std::uint64_t seed : {kDefaultSeed, std::uint64_t{7}}) {
    LabSettings settings =
        Settings(table.strategy, table.count, table.inStep, kMeals);
    settings.seed = seed;
    const LabRun run = RunCaptured(settings);
    ASSERT_EQ(run.outcome.ending, Ending::kAllAte)
        << run.outcome.error << run.out;
    EXPECT_EQ(FirstForkFault(run.out, table.strategy, table.count), "");
    for (std::int32_t i = 0; i < table.count; ++i) {
      // The newline belongs to the search text: without it, a count of 5 would also match 50.
      EXPECT_NE(run.out.find("Philosopher " + std::to_string(i) +
                             " eating count: " + std::to_string(kMeals) + "\n"),
                std::string::npos);
    }
    // Equal meals give exactly 1: for 5 philosophers with 5 meals each, 25 * 25 / (5 * 125) = 1.
    EXPECT_NE(run.out.find("Fairness index over meals: 1.000\n"),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, SoundStrategyTest,
    testing::Values(SoundCase{Strategy::kOrdered, 2, true},
                    SoundCase{Strategy::kOrdered, 5, true},
                    SoundCase{Strategy::kOrdered, 5, false},
                    SoundCase{Strategy::kOrdered, 101, false},
                    SoundCase{Strategy::kWaiter, 2, true},
                    SoundCase{Strategy::kWaiter, 5, true},
                    SoundCase{Strategy::kWaiter, 5, false},
                    SoundCase{Strategy::kWaiter, 101, false},
                    SoundCase{Strategy::kHygienic, 2, true},
                    SoundCase{Strategy::kHygienic, 5, true},
                    SoundCase{Strategy::kHygienic, 5, false},
                    SoundCase{Strategy::kHygienic, 101, false}));

class LongRunTest : public testing::TestWithParam<Strategy> {};

// Many meals at drawn times: every philosopher eats every one of them.
TEST_P(LongRunTest, EveryPhilosopherEatsEveryMeal) {
  constexpr std::int32_t kCount = 7;
  constexpr std::int32_t kMeals = 200;
  const LabRun run = RunCaptured(Settings(GetParam(), kCount, false, kMeals));
  ASSERT_EQ(run.outcome.ending, Ending::kAllAte) << run.outcome.error;
  EXPECT_EQ(FirstForkFault(run.out, GetParam(), kCount), "");
  for (std::int32_t i = 0; i < kCount; ++i) {
    EXPECT_NE(run.out.find("Philosopher " + std::to_string(i) +
                           " eating count: " + std::to_string(kMeals) + "\n"),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Strategies, LongRunTest,
                         testing::Values(Strategy::kOrdered, Strategy::kWaiter,
                                         Strategy::kHygienic));

// Five hungry at once: the waiter lets four reach, and the fifth waits for
// a seat until one of them has eaten.
TEST(WaiterTest, KeepsOneSeatEmpty) {
  const LabRun run = RunCaptured(Settings(Strategy::kWaiter, 5, true, 1));
  ASSERT_EQ(run.outcome.ending, Ending::kAllAte) << run.outcome.error;
  // Cuts the output where tick 2 begins, so that only waits announced up to the end of tick 1 are
  // counted.
  const std::size_t tick2 = run.out.find("Tick 2 begins...\n");
  const std::string tick1 = run.out.substr(0, tick2);
  std::size_t waits = 0;
  for (std::size_t at = tick1.find(" waits for the waiter...\n");
       at != std::string::npos;
       at = tick1.find(" waits for the waiter...\n", at + 1)) {
    ++waits;
  }
  // Five are hungry and four are let through, which leaves 5 - 4 = 1 announcement.
  EXPECT_EQ(waits, 1U) << tick1;
  EXPECT_EQ(FirstForkFault(run.out, Strategy::kWaiter, 5), "");
}

TEST(PoliteTest, LivelocksWhenTheTableMovesInStep) {
  constexpr std::int32_t kCount = 5;
  const LabRun run = RunCaptured(Settings(Strategy::kPolite, kCount, true));
  ASSERT_EQ(run.outcome.ending, Ending::kLivelock);
  EXPECT_EQ(FirstForkFault(run.out, Strategy::kPolite, kCount), "");
  // Pick up left at tick 1, find right taken at 2, put left down at 3, pause
  // at 4, and again: no meal ever, until the stall is long enough.
  const std::int64_t stall = StallTicks(Strategy::kPolite, kCount);
  // The same number appears twice because the latest meal's tick starts at 0: with no meal eaten,
  // the ticks since then equal the current tick.
  std::vector<std::string> expected = {
      "Livelock at tick " + std::to_string(stall) +
      ": no philosopher has eaten for " + std::to_string(stall) +
      " ticks while some are hungry"};
  for (std::int32_t i = 0; i < kCount; ++i) {
    expected.emplace_back("Philosopher " + std::to_string(i) +
                          " is starving: hungry since tick 1");
  }
  // Only as many lines as expected are read, so the output may go on after the list of the
  // starving.
  EXPECT_EQ(LinesFrom(run.out, "Livelock", expected.size()), expected);
  EXPECT_NE(run.out.find("Philosopher 3 finds fork 4 taken...\n"),
            std::string::npos);
}

// Both endings hang on the exact durations each seed yields, so changing the default seed or the
// way times are drawn can turn either expectation around.
TEST(PoliteTest, EatsWhenTheTableDoesNotMoveInStep) {
  const LabRun run = RunCaptured(Settings(Strategy::kPolite, 5, false));
  // The drawn times of the default seed start the table in step too; seed
  // 7 does not.
  LabSettings settings = Settings(Strategy::kPolite, 5, false);
  settings.seed = 7;
  const LabRun apart = RunCaptured(settings);
  EXPECT_EQ(run.outcome.ending, Ending::kLivelock);
  EXPECT_EQ(apart.outcome.ending, Ending::kAllAte) << apart.out;
  EXPECT_EQ(FirstForkFault(apart.out, Strategy::kPolite, 5), "");
}

// Philosophers are numbered from 0, so the fourth start, the one made to fail, belongs to
// philosopher 3. The three before it get real threads through StartLabThread.
TEST(StartFailureTest, EndsThePhilosophersStartedAndSaysWhichFailed) {
  LabSettings settings = Settings(Strategy::kNaive, 5, true);
  int starts = 0;
  // The counter is captured by reference, so `starts` has to outlive the run.
  settings.startThread = [&starts](pthread_t& thread, void* (*body)(void*),
                                   void* argument) {
    return ++starts == 4 ? EAGAIN : StartLabThread(thread, body, argument);
  };
  const LabRun run = RunCaptured(settings);
  EXPECT_EQ(run.outcome.ending, Ending::kFailed);
  // The words after the colon are the C library's message for EAGAIN, so this comparison depends
  // on the platform's wording.
  EXPECT_EQ(run.outcome.error,
            "cannot start philosopher 3: Resource temporarily unavailable");
  EXPECT_EQ(run.out, "");
}

// `index` is empty where no index exists, that is, when nobody ate.
struct FairnessCase {
  std::vector<std::int32_t> meals;
  std::optional<double> index;
};

class FairnessIndexTest : public testing::TestWithParam<FairnessCase> {};

// The index is the squared sum over the count times the sum of squares: meals 1 and 3 give 4 * 4 /
// (2 * (1 + 9)) = 16 / 20.
TEST_P(FairnessIndexTest, IsJainsIndex) {
  const FairnessCase& table = GetParam();
  const auto index = FairnessIndex(
      table.meals.data(), static_cast<std::int32_t>(table.meals.size()));
  // Stops here unless both are present or both absent, so testing `index` alone is enough before
  // both are dereferenced.
  ASSERT_EQ(index.has_value(), table.index.has_value());
  if (index) {
    EXPECT_DOUBLE_EQ(*index, *table.index);
  }
}

// One eater among four gives 16 / (4 * 16) = 0.25, the lowest value for that size. All zeros would
// divide 0 by 0, hence no value.
INSTANTIATE_TEST_SUITE_P(Tables, FairnessIndexTest,
                         testing::Values(FairnessCase{{2, 2, 2, 2, 2}, 1.0},
                                         FairnessCase{{4, 0, 0, 0}, 0.25},
                                         FairnessCase{{1, 3}, 16.0 / 20.0},
                                         FairnessCase{{0, 0, 0},
                                                      std::nullopt}));

// An empty optional never equals a strategy, so an unrecognised name fails the first five checks.
// The match is case-sensitive, as "Naive" shows.
TEST(StrategyNamedTest, KnowsTheFiveAndNoOther) {
  EXPECT_EQ(StrategyNamed("naive"), Strategy::kNaive);
  EXPECT_EQ(StrategyNamed("ordered"), Strategy::kOrdered);
  EXPECT_EQ(StrategyNamed("waiter"), Strategy::kWaiter);
  EXPECT_EQ(StrategyNamed("polite"), Strategy::kPolite);
  EXPECT_EQ(StrategyNamed("hygienic"), Strategy::kHygienic);
  EXPECT_EQ(StrategyNamed("Naive"), std::nullopt);
  EXPECT_EQ(StrategyNamed(""), std::nullopt);
}

}  // namespace
}  // namespace dining::lab
