// The stop signals' pipe: each signal its number on the pipe while it
// catches; the actions from before, and no write at all, once it has gone.

#include "common/stop_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <string>

#include "common/reason.h"

namespace dining {
namespace {

// Whether `fd` has a byte to read now.
bool Readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0;
}

int ReadByte(int fd) {
  unsigned char byte = 0;
  return read(fd, &byte, 1) == 1 ? byte : -1;
}

// The handler of a stop signal now.
void (*ActionOf(int signal))(int) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

std::atomic<int> firsts_called{0};
void CountFirst() { firsts_called.fetch_add(1); }

class StopSignalPipeTest : public testing::TestWithParam<int> {};

TEST_P(StopSignalPipeTest, EachSignalIsItsNumberOnThePipe) {
  const int signal = GetParam();
  firsts_called.store(0);
  StopSignalPipe stops(CountFirst);
  ASSERT_TRUE(stops.Catch());
  ASSERT_EQ(raise(signal), 0) << Reason(errno);
  // The handler runs before raise returns; a runtime that runs it late
  // runs it when the read below blocks.
  EXPECT_EQ(ReadByte(stops.ends[0]), signal);
  EXPECT_EQ(firsts_called.load(), 1);
  EXPECT_FALSE(Readable(stops.ends[0]));
}

TEST_P(StopSignalPipeTest, ReleasedItPutsTheDefaultActionBack) {
  const int signal = GetParam();
  StopSignalPipe stops;
  ASSERT_TRUE(stops.Catch());
  EXPECT_NE(ActionOf(signal), SIG_DFL);
  stops.Release();
  EXPECT_EQ(ActionOf(signal), SIG_DFL);
}

TEST_P(StopSignalPipeTest, AnIgnoredSignalStaysIgnored) {
  const int signal = GetParam();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  ASSERT_EQ(sigaction(signal, &ignore, &before), 0);
  {
    StopSignalPipe stops;
    ASSERT_TRUE(stops.Catch());
    EXPECT_EQ(ActionOf(signal), SIG_IGN);
    ASSERT_EQ(raise(signal), 0);
    EXPECT_FALSE(Readable(stops.ends[0]));
  }
  EXPECT_EQ(ActionOf(signal), SIG_IGN);
  sigaction(signal, &before, nullptr);
}

// In a child: catches the stop signals and lets them go, opens a pipe that
// gets the gone pipe's descriptor numbers, and raises `signal`. Survived, it
// says whether the signal wrote into that pipe.
void RaiseAfterTheOwnerHasGone(int signal) {
  std::array<int, 2> gone{};
  {
    StopSignalPipe stops;
    if (!stops.Catch()) {
      _exit(2);
    }
    gone = stops.ends;
  }
  std::array<int, 2> reused{};
  if (pipe2(reused.data(), O_NONBLOCK) != 0 || reused != gone) {
    _exit(3);
  }
  raise(signal);
  _exit(Readable(reused[0]) ? 4 : 5);
}

// Once the owner has gone, its descriptors' numbers are free and the next
// pipe gets them: a handler left in place would write into that pipe, and
// the process would go on. The signal must do what it did before: end the
// process.
TEST_P(StopSignalPipeTest, ASignalAfterItHasGoneEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RaiseAfterTheOwnerHasGone(GetParam()),
              testing::KilledBySignal(GetParam()), "");
}

std::string SignalCaseName(const testing::TestParamInfo<int>& info) {
  return sigabbrev_np(info.param);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalPipeTest,
                         testing::ValuesIn(kStopSignals), SignalCaseName);

TEST(StopSignalActionsTest, PutsTheActionsBeforeBack) {
  {
    const StopSignalActions actions([](int) {});
    for (const int signal : kStopSignals) {
      EXPECT_EQ(sigismember(&actions.caught, signal), 1);
      EXPECT_NE(ActionOf(signal), SIG_DFL);
    }
  }
  for (const int signal : kStopSignals) {
    EXPECT_EQ(ActionOf(signal), SIG_DFL);
  }
}

}  // namespace
}  // namespace dining
