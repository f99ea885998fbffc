// The judge on runs of dining-lab: its read side of forks and waits, line by
// line, on real runs kept in test_support/testdata.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "judge/judge.h"
#include "temporary_file.h"

namespace dining {
namespace {

std::string ReadLabRun(const std::string& name) {
  return ReadFile(std::string(DINING_TESTDATA) + "/" + name);
}

// The judge after the first `lines` lines of `transcript`.
TranscriptJudge JudgedUpTo(std::string_view transcript, int lines) {
  TranscriptJudge judge;
  for (int line = 0; line < lines; ++line) {
    const std::size_t end = transcript.find('\n');
    JudgeLine(judge, transcript.substr(0, end));
    transcript.remove_prefix(end + 1);
  }
  return judge;
}

TEST(LabReadSideTest, FollowsHoldsAndWaitsUpToTheDeadlock) {
  const std::string run = ReadLabRun("lab_naive_five.txt");
  // Line 27: every philosopher holds its left fork, nobody waits yet.
  const TranscriptJudge before = JudgedUpTo(run, 27);
  ASSERT_TRUE(before.IsLab());
  EXPECT_EQ(before.Forks(), 5);
  for (int fork = 0; fork < 5; ++fork) {
    EXPECT_EQ(before.HolderOf(fork), fork);
    EXPECT_EQ(before.AwaitedFork(fork), std::nullopt);
  }
  EXPECT_TRUE(before.DeadlockCycle().empty());
  // Line 38: each waits for its right fork, and the report has begun.
  const TranscriptJudge closed = JudgedUpTo(run, 38);
  for (int philosopher = 0; philosopher < 5; ++philosopher) {
    EXPECT_EQ(closed.AwaitedFork(philosopher), (philosopher + 1) % 5);
  }
  EXPECT_TRUE(closed.DeadlockCycle().empty());
  const TranscriptJudge reported = JudgedUpTo(run, 39);
  EXPECT_EQ(reported.DeadlockCycle(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(reported.HolderOf(5), std::nullopt);
  EXPECT_EQ(reported.HolderOf(2000000000), std::nullopt);
}

TEST(LabReadSideTest, FreesAForkPutDownAndKnowsNoForkOfAPhilosophersRun) {
  const std::string run = ReadLabRun("lab_ordered_five.txt");
  TranscriptJudge judge;
  const Verdict verdict = JudgeTranscript(run, judge);
  EXPECT_EQ(verdict.outcome, Outcome::kSound) << VerdictLine(verdict);
  for (int fork = 0; fork < 5; ++fork) {
    EXPECT_EQ(judge.HolderOf(fork), std::nullopt);
  }
  TranscriptJudge philosophers;
  JudgeTranscript(ReadLabRun("three_philosophers.txt"), philosophers);
  EXPECT_FALSE(philosophers.IsLab());
  EXPECT_EQ(philosophers.HolderOf(0), std::nullopt);
  EXPECT_EQ(philosophers.AwaitedFork(0), std::nullopt);
}

}  // namespace
}  // namespace dining
