// Many short-tick runs with counts and tick lengths spread wide, every
// transcript judged whole. Each shard is its own test, so CTest runs them in
// parallel.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "captured_output.h"
#include "simulation/simulation.h"
#include "transcript_check.h"

namespace dining {
namespace {

// The sanitizers slow every run down many times over.
#if defined(DINING_SANITIZED)
constexpr int kRunsPerShard = 50;
#else
constexpr int kRunsPerShard = 75;
#endif

class StressTest : public testing::TestWithParam<int> {};

TEST_P(StressTest, EveryRunKeepsTheProtocol) {
  std::mt19937 random(static_cast<std::mt19937::result_type>(GetParam()));
  std::uniform_int_distribution<std::int32_t> counts(1, 64);
  std::bernoulli_distribution noSleep(0.25);
  std::uniform_int_distribution<int> tickMicroseconds(1, 1000);
  for (int run = 0; run < kRunsPerShard; ++run) {
    const std::int32_t count = counts(random);
    const auto tick = std::chrono::microseconds(
        noSleep(random) ? 0 : tickMicroseconds(random));
    RunOutcome outcome;
    const std::string output = CaptureStandardOutput(
        [&] { outcome = PhilosopherInit(count, WithTick(tick)); });

    ASSERT_TRUE(outcome.completed) << outcome.error;
    ASSERT_EQ(CheckTranscript(output, count).fault, "")
        << "run " << run << ": " << count << " philosophers, tick "
        << tick.count() << " us";
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, StressTest, testing::Range(1, 5));

}  // namespace
}  // namespace dining
