// Stops a run under an InterruptScope at chosen moments, in a child process,
// and judges what reached the child's output file.

#include "simulation/interrupt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>

#include "simulation/simulation.h"
#include "temporary_file.h"
#include "transcript_check.h"

namespace dining {
namespace {

constexpr std::int32_t kCount = 4;

enum class When { kThreadsStarting, kDuringTheSleep, kAfterTheReport };

// Sleeps for longer than any interrupted child lives.
void OutliveTheWatcher() { std::this_thread::sleep_for(std::chrono::hours(1)); }

// In the child: runs kCount philosophers under an InterruptScope, standard
// output into `path`, and sends `signal` to the process at `when`. The
// watcher ends the process; a child that outlives the run fails the test by
// exiting with 0.
void RunAndInterrupt(const std::string& path, int signal, When when) {
  std::fflush(stdout);
  dup2(open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC), STDOUT_FILENO);
  const InterruptScope interrupts;
  RunSettings settings = WithTick(std::chrono::microseconds(200));
  settings.startThread = [&](PhilosopherRecord& record) {
    if (when == When::kThreadsStarting && record.id == kCount / 2) {
      kill(getpid(), signal);
      OutliveTheWatcher();
    }
    return StartPhilosopherThread(record);
  };
  int ticks = 0;
  settings.sleepForTick = [&](std::chrono::nanoseconds tick) {
    if (when == When::kDuringTheSleep && ++ticks == 2) {
      kill(getpid(), signal);
      OutliveTheWatcher();
    }
    SleepForTick(tick);
  };
  PhilosopherInit(kCount, settings);
  if (when == When::kAfterTheReport) {
    kill(getpid(), signal);
    OutliveTheWatcher();
  }
  _exit(0);
}

class InterruptScopeTest
    : public testing::TestWithParam<std::tuple<int, When>> {};

TEST_P(InterruptScopeTest, DeliversTheLinesWrittenAndEndsByTheSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto [signal, when] = GetParam();
  // The same path in the child, which runs this test again from its start.
  std::string path =
      testing::TempDir() + "dining-interrupt-" +
      testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(path.begin(), path.end(), '/', '-');
  std::ofstream(path).close();

  EXPECT_EXIT(RunAndInterrupt(path, signal, when),
              testing::KilledBySignal(signal), "");

  const std::string output = ReadFile(path);
  std::remove(path.c_str());
  const TranscriptCheck verdict = CheckCutShortTranscript(output, kCount);
  EXPECT_EQ(verdict.fault, "") << output;
  if (when != When::kAfterTheReport) {
    // The supervisor is held at the moment of the signal.
    EXPECT_EQ(verdict.ticks, when == When::kDuringTheSleep ? 2 : 0) << output;
  }
  // The report was buffered, not yet flushed, when the signal came.
  EXPECT_EQ(verdict.complete, when == When::kAfterTheReport) << output;
}

std::string CaseName(
    const testing::TestParamInfo<InterruptScopeTest::ParamType>& info) {
  const char* const signals[] = {"Int", "Term", "Hup"};
  const char* const moments[] = {"ThreadsStarting", "DuringTheSleep",
                                 "AfterTheReport"};
  const int signal = std::get<0>(info.param);
  return std::string(signals[signal == SIGINT    ? 0
                             : signal == SIGTERM ? 1
                                                 : 2]) +
         moments[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptScopeTest,
    testing::Combine(testing::Values(SIGINT, SIGTERM, SIGHUP),
                     testing::Values(When::kThreadsStarting,
                                     When::kDuringTheSleep,
                                     When::kAfterTheReport)),
    CaseName);

// In the child: holds the stream lock for good, as a line stuck on an
// output that still reports room would (a hung network file system), and
// sends `signal` to the process.
void HoldTheStreamAndInterrupt(int signal) {
  dup2(open("/dev/null", O_WRONLY | O_CLOEXEC), STDOUT_FILENO);
  const InterruptScope interrupts;
  flockfile(stdout);
  kill(getpid(), signal);
  OutliveTheWatcher();
}

// A line that never ends cannot hold the end back: after its time for
// delivering, the watcher ends the process by the signal itself.
TEST(InterruptDeliveryTest, EndsEvenIfTheStreamLockIsNeverGivenBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(HoldTheStreamAndInterrupt(SIGTERM),
              testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace dining
