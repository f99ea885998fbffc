// What the box's init reports, read back as the grader reads it: every
// report the init can write is read whole, and anything else is no report,
// so that a report cut short or garbled never passes for one. And the
// grader's clock is the one the init stamps its moments on.

#include "check/sandbox.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/process.h"

namespace dining {
namespace {

TEST(BoxReportTest, ReadsBackWhatTheInitWrites) {
  const BoxReport written{9, 0, 2, 5000000000, 5020000000};
  const std::optional<BoxReport> read = ParseBoxReport(BoxReportText(written));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->waitStatus, 9);
  EXPECT_EQ(read->execError, 0);
  EXPECT_EQ(read->leftRunning, 2);
  EXPECT_EQ(read->startedAt, 5000000000);
  EXPECT_EQ(read->endedAt, 5020000000);
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  const std::optional<BoxReport> last = ParseBoxReport(
      "0 2 0 " + std::to_string(most) + " " + std::to_string(most) + "\n");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->execError, 2);
  EXPECT_EQ(last->endedAt, most);
}

class NoBoxReportTest : public testing::TestWithParam<const char*> {};

TEST_P(NoBoxReportTest, IsNotTakenForOne) {
  EXPECT_FALSE(ParseBoxReport(GetParam()).has_value()) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NoBoxReportTest,
    testing::Values("",
                    // Cut short, as by a box ended while it wrote.
                    "0 0 0 5000000000 50", "0 0 0 5000000000", "0 0 0\n",
                    // What an init before the moments were reported wrote.
                    "0 0 0 5000000000\n",
                    // One number too many, or more after the newline.
                    "0 0 0 1 2 3\n", "0 0 0 1 2\n0 0 0 1 2\n",
                    // Anything but decimal digits in a number.
                    "0 0 0 +1 2\n", "0 0 0 -1 2\n", "0 0 -1 1 2\n",
                    "0 0 0  1 2\n", "0 0 0 1 2 \n", " 0 0 0 1 2\n",
                    "0 0 0 0x1 2\n", "0 0 0 1 2\r\n", "0 0 0 1\t2\n",
                    // A number beyond its field.
                    "2147483648 0 0 1 2\n", "0 2147483648 0 1 2\n",
                    "0 0 0 9223372036854775808 9223372036854775808\n",
                    // An end before the start.
                    "0 0 0 2 1\n"));

// The init stamps its moments with clock_gettime(CLOCK_MONOTONIC); the
// grader's ChildClock, read between two such stamps, lies between them.
TEST(BoxReportTest, TheGradersClockIsTheInits) {
  timespec before{};
  timespec after{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  const ChildClock::time_point now = ChildClock::now();
  clock_gettime(CLOCK_MONOTONIC, &after);
  const auto nanoseconds = [](const timespec& stamp) {
    return std::int64_t(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
  };
  EXPECT_LE(nanoseconds(before), MonotonicNanoseconds(now));
  EXPECT_LE(MonotonicNanoseconds(now), nanoseconds(after));
}

}  // namespace
}  // namespace dining
