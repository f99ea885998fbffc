#include <gtest/gtest.h>

#include <string>

#include "captured_output.h"
#include "simulation/simulation.h"

namespace dining {
namespace {

int PermitsLeft() {
  int value = -1;
  sem_getvalue(&semaphore, &value);
  return value;
}

// One step of the cycle, taken on a record that has eaten once and is eating.
struct StepCase {
  const char* name;
  void (*step)(PhilosopherRecord*);
  const char* lines;         // what the step writes
  std::int32_t state;        // the state it leaves
  std::int32_t eatingCount;  // the meals it leaves
  int permitsLeft;           // of the one permit there was
};

class PhilosopherStepTest : public testing::TestWithParam<StepCase> {};

TEST_P(PhilosopherStepTest, WritesItsLineAndLeavesItsState) {
  const StepCase& step = GetParam();
  const SemaphoreScope permits(1);
  PhilosopherRecord record;
  record.id = 4;
  record.eatingCount = 1;
  record.state = Eating;

  const std::string output = CaptureStandardOutput([&] { step.step(&record); });

  EXPECT_EQ(output, step.lines);
  EXPECT_EQ(record.state, step.state);
  EXPECT_EQ(record.eatingCount, step.eatingCount);
  EXPECT_EQ(PermitsLeft(), step.permitsLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Cycle, PhilosopherStepTest,
    testing::Values(
        StepCase{"Think", Think, "Philosopher 4 is thinking...\n", Thinking, 1,
                 1},
        StepCase{"TakeForks", TakeForks,
                 "Philosopher 4 is hungry...\n"
                 "A thread was put into waiting...\n",
                 Hungry, 1, 0},
        StepCase{"Eat", Eat, "Philosopher 4 is eating...\n", Eating, 2, 1},
        // Putting the forks down neither changes the state nor gives the
        // permit back.
        StepCase{"PutForks", PutForks,
                 "Philosopher 4 is putting forks down...\n", Eating, 1, 1}),
    [](const testing::TestParamInfo<StepCase>& info) {
      return info.param.name;
    });

TEST(PhilosopherWaitTest, WritesItsLineEvenWhenAPermitIsThere) {
  const SemaphoreScope permits(2);
  EXPECT_EQ(CaptureStandardOutput(PhilosopherWait),
            "A thread was put into waiting...\n");
  EXPECT_EQ(PermitsLeft(), 1);
}

TEST(AllowPhilosopherTest, KeepsThePermitWhenNobodyWaits) {
  const SemaphoreScope permits(0);
  EXPECT_EQ(CaptureStandardOutput(AllowPhilosopher),
            "A thread was released...\n");
  EXPECT_EQ(PermitsLeft(), 1);
}

// With permits released before it became hungry, a philosopher never blocks:
// it eats twice, thinks once more and ends, leaving any further permit.
TEST(PhilosopherTest, EatsExactlyTwiceAndEndsThinking) {
  const SemaphoreScope permits(3);
  PhilosopherRecord record;
  record.id = 7;

  const std::string output =
      CaptureStandardOutput([&] { Philosopher(&record); });

  EXPECT_EQ(output,
            "Philosopher 7 is thinking...\n"
            "Philosopher 7 is hungry...\n"
            "A thread was put into waiting...\n"
            "Philosopher 7 is eating...\n"
            "Philosopher 7 is putting forks down...\n"
            "Philosopher 7 is thinking...\n"
            "Philosopher 7 is hungry...\n"
            "A thread was put into waiting...\n"
            "Philosopher 7 is eating...\n"
            "Philosopher 7 is putting forks down...\n"
            "Philosopher 7 is thinking...\n"
            "Philosopher 7 ate twice...\n");
  EXPECT_EQ(record.eatingCount, 2);
  EXPECT_EQ(record.state, Thinking);
  EXPECT_EQ(PermitsLeft(), 1);
}

}  // namespace
}  // namespace dining
