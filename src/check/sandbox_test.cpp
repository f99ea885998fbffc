// What the box's init reports, read back as the grader reads it: every
// report the init can write is read whole, and anything else is no report,
// so that a report cut short or garbled never passes for one. The grader's
// clock is the one the init stamps its moments on. And the bwrap command
// line of a box, built from settings made up here: what it shows, how, and
// what the init is given.

#include "check/sandbox.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/process.h"

namespace dining {
namespace {

TEST(BoxReportTest, ReadsBackWhatTheInitWrites) {
  const BoxReport written{9,          0,          2,
                          5000000000, 5020000000, 30000000,
                          4000,       5,          std::int64_t{96} << 20};
  // With the start line before it, as the init writes it, or without.
  for (const std::string& text :
       {BoxReportText(written),
        BoxStartText(written.startedAt) + BoxReportText(written)}) {
    const std::optional<BoxReport> read = ParseBoxReport(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(read->waitStatus, 9);
    EXPECT_EQ(read->execError, 0);
    EXPECT_EQ(read->leftRunning, 2);
    EXPECT_EQ(read->startedAt, 5000000000);
    EXPECT_EQ(read->endedAt, 5020000000);
    EXPECT_EQ(read->lateWakeUp, 30000000);
    EXPECT_EQ(read->cpuUsed, 4000);
    EXPECT_EQ(read->mostThreads, 5);
    EXPECT_EQ(read->peakResident, std::int64_t{96} << 20);
  }
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  const std::optional<BoxReport> last =
      ParseBoxReport("0 2 0 " + std::to_string(most) + " " +
                     std::to_string(most) + " 0 0 0 0\n");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->execError, 2);
  EXPECT_EQ(last->endedAt, most);
}

// The start line is read as soon as it has come whole, and only then.
TEST(BoxReportTest, ReadsTheStartAsSoonAsItHasCome) {
  EXPECT_EQ(ParseBoxStart(BoxStartText(5000000000)), 5000000000);
  EXPECT_EQ(ParseBoxStart(BoxStartText(7) + "0 0 0 7 8 0 0 0 0\n"), 7);
  for (const char* text :
       {"", "started 50", "started \n", "started +5\n", "started 5 \n",
        "0 0 0 7 8 0 0\n", "started 9223372036854775808\n"}) {
    EXPECT_FALSE(ParseBoxStart(text).has_value()) << text;
  }
}

class NoBoxReportTest : public testing::TestWithParam<const char*> {};

TEST_P(NoBoxReportTest, IsNotTakenForOne) {
  EXPECT_FALSE(ParseBoxReport(GetParam()).has_value()) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NoBoxReportTest,
    testing::Values(
        "",
        // Cut short, as by a box ended while it wrote.
        "0 0 0 5000000000 50", "0 0 0 5000000000", "0 0 0\n", "started 1\n",
        "started 1\n0 0 0 1 2 0 0 1",
        // What inits before the moments, before the wake-ups,
        // before the threads and before the memory held were
        // reported wrote.
        "0 0 0 5000000000\n", "0 0 0 1 2\n", "0 0 0 1 2 0 0\n",
        "0 0 0 1 2 0 0 1\n",
        // One number too many, or more after the newline.
        "0 0 0 1 2 0 0 1 0 3\n", "0 0 0 1 2 0 0 1 0\n0 0 0 1 2 0 0 1 0\n",
        "started 1\nstarted 1\n0 0 0 1 2 0 0 1 0\n",
        // Anything but decimal digits in a number.
        "0 0 0 +1 2 0 0 1 0\n", "0 0 0 -1 2 0 0 1 0\n", "0 0 -1 1 2 0 0 1 0\n",
        "0 0 0 1 2 0 0 -1 0\n", "0 0 0 1 2 0 0 1 -1\n", "0 0 0  1 2 0 0 1 0\n",
        "0 0 0 1 2 0 0 1 0 \n", " 0 0 0 1 2 0 0 1 0\n", "0 0 0 0x1 2 0 0 1 0\n",
        "0 0 0 1 2 0 0 1 0\r\n", "0 0 0 1\t2 0 0 1 0\n",
        // A number beyond its field.
        "2147483648 0 0 1 2 0 0 1 0\n", "0 2147483648 0 1 2 0 0 1 0\n",
        "0 0 0 9223372036854775808 9223372036854775808 0 0 1 0\n",
        // An end before the start.
        "0 0 0 2 1 0 0 1 0\n"));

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

// The init's clock, as a test makes it: it jumps ahead by kStarved once,
// within its third wait (each wait reads it before and after), as the
// clock of a box kept from every CPU for that long would.
constexpr std::int64_t kStarved = 1500000000;
int readings = 0;
std::int64_t StarvedOnce() {
  ++readings;
  return MonotonicNowNanoseconds() + (readings >= 6 ? kStarved : 0);
}

// A count of live threads, as a test makes it: one, then three, then two.
int counted = 0;
long ThreeThreads() {
  ++counted;
  return counted == 1 ? 1 : counted == 2 ? 3 : 2;
}

// The init's wait times its own wake-ups: a box kept from the CPU (here its
// clock jumps) shows in how late the latest came. Either way it collects
// the program, and only once it has ended. It keeps the most threads it
// counted at once, when it counts them.
TEST(WaitForProgramTest, TimesItsWakeUpsAndCollectsTheProgram) {
  sigset_t childEnded;
  sigemptyset(&childEnded);
  sigaddset(&childEnded, SIGCHLD);
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &childEnded, &before), 0);
  for (const bool starved : {false, true}) {
    readings = 0;
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      usleep(300000);
      _exit(7);
    }
    const ProgramWait wait =
        WaitForProgram(program, starved ? StarvedOnce : MonotonicNowNanoseconds,
                       starved ? nullptr : ThreeThreads);
    EXPECT_TRUE(WIFEXITED(wait.waitStatus) && WEXITSTATUS(wait.waitStatus) == 7)
        << wait.waitStatus;
    EXPECT_EQ(waitpid(program, nullptr, WNOHANG), -1);
    if (starved) {
      EXPECT_GE(wait.lateWakeUp, kStarved);
      EXPECT_EQ(wait.mostThreads, 0);
    } else {
      EXPECT_GE(wait.lateWakeUp, 0);
      EXPECT_EQ(wait.mostThreads, 3);
    }
  }
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
}

}  // namespace
}  // namespace dining
