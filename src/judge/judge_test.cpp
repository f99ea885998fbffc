#include "judge/judge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "broken_transcripts.h"

namespace dining {
namespace {

TEST(JudgeTranscriptTest, FindsSoundRunsSound) {
  EXPECT_EQ(VerdictLine(JudgeTranscript(Join(kTwoPhilosophers))),
            "sound: 2 philosophers, 3 ticks, 4 meals, 0 permits left over");
  EXPECT_EQ(VerdictLine(JudgeTranscript("")),
            "sound: 0 philosophers, 0 ticks, 0 meals, 1 permit left over");
  EXPECT_EQ(VerdictLine(JudgeTranscript(Join(kOneStartedOfTwo))),
            "abandoned: 1 philosopher, 0 ticks, 2 meals, 0 permits left "
            "over; philosopher 1's thread could not start, so the supervisor "
            "released at once the 1 permit the started philosophers still "
            "needed");
}

// A last line that can only become a line naming a philosopher no run has
// is a fault, however it would go on; one that can still become another id
// is not.
TEST(JudgeTranscriptTest, FindsABrokenOffIdOfNoRunAFault) {
  EXPECT_EQ(VerdictLine(JudgeTranscript("Philosopher 2147483647")),
            "fault at line 1: 'Philosopher 2147483647': not a line the "
            "program writes: a line of philosopher 2147483647, but ids are "
            "below the count, which is at most 2147483647");
  EXPECT_FALSE(CouldBeginALine("Philosopher 2147483647"));
  EXPECT_FALSE(CouldBeginALine("Philosopher 9999999999 is"));
  EXPECT_TRUE(CouldBeginALine("Philosopher 214748364"));
  EXPECT_TRUE(CouldBeginALine("Philosopher 2147483646 is"));
}

// A line judged before its newline came, because no line begins so, is
// quoted with the bytes read so far, as a lower bound.
TEST(JudgeUnfinishedLineTest, QuotesTheBytesReadSoFar) {
  const struct {
    std::string_view start;
    std::size_t length;
    const char* verdict;
  } cases[] = {
      {"x", 1,
       "fault at line 1: 'x... (at least 1 byte)': not a line the program "
       "writes"},
      {"xy", 2,
       "fault at line 1: 'xy... (at least 2 bytes)': not a line the program "
       "writes"},
  };
  for (const auto& unfinished : cases) {
    TranscriptJudge judge;
    JudgeUnfinishedLine(judge, unfinished.start, unfinished.length);
    EXPECT_EQ(VerdictLine(JudgeEnd(judge)), unfinished.verdict);
  }
}

class BrokenTranscriptTest : public testing::TestWithParam<BrokenTranscript> {};

TEST_P(BrokenTranscriptTest, GetsItsVerdict) {
  EXPECT_EQ(VerdictLine(JudgeTranscript(GetParam().transcript)),
            GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenTranscriptTest, testing::ValuesIn(BrokenTranscripts()),
    [](const testing::TestParamInfo<BrokenTranscript>& info) {
      return info.param.name;
    });

// A run stopped by a signal delivers a prefix of its transcript: every prefix
// that ends at a line's end keeps the protocol, and only the whole run is
// sound.
TEST(JudgeTranscriptTest, FindsEveryWholeLinePrefixCutShort) {
  const std::string whole = Join(kTwoPhilosophers);
  for (std::size_t end = whole.find('\n') + 1; end < whole.size();
       end = whole.find('\n', end) + 1) {
    const Verdict verdict = JudgeTranscript(whole.substr(0, end));
    EXPECT_EQ(verdict.outcome, Outcome::kCutShort)
        << "cut after byte " << end << ": " << VerdictLine(verdict);
    EXPECT_LE(verdict.philosophers, 2) << VerdictLine(verdict);
  }
  // Cut inside the first tick, after both its state lines (line 13): the
  // count is not fixed yet, but both philosophers show.
  const Verdict inFirstTick = JudgeTranscript(
      Join(Lines(kTwoPhilosophers.begin(), kTwoPhilosophers.begin() + 13)));
  EXPECT_EQ(inFirstTick.philosophers, 2);
  EXPECT_FALSE(inFirstTick.countFixed);
}

// Until the first tick ends, a line may name any philosopher; the meals the
// permits allow depend on whether a release came before its line.
TEST(JudgeTranscriptTest, SettlesWhatTheFirstTickLeavesOpen) {
  // Two meals, the second before any supervisor line.
  Lines twoMealsBeforeARelease(kOneStartedOfTwo.begin(),
                               kOneStartedOfTwo.begin() + 8);
  twoMealsBeforeARelease.push_back("Philosopher 0 is eating...");
  Lines drained = twoMealsBeforeARelease;
  drained.push_back("A thread was released...");
  EXPECT_EQ(JudgeTranscript(Join(drained)).outcome, Outcome::kCutShort);
  Lines ticked = twoMealsBeforeARelease;
  ticked.push_back("Philosopher 0 state: 2");
  EXPECT_EQ(VerdictLine(JudgeTranscript(Join(ticked))),
            "fault at line 10: 'Philosopher 0 state: 2': the meal at line 9, "
            "'Philosopher 0 is eating...', had no permit, as this line shows: "
            "2 meals, 1 permit given");
  const Lines farPhilosopher = {"Philosopher 7 is thinking...",
                                "Philosopher 0 state: 0",
                                "A thread was released..."};
  EXPECT_EQ(VerdictLine(JudgeTranscript(Join(farPhilosopher))),
            "fault at line 3: 'A thread was released...': the first tick "
            "ends with 1 philosopher, but line 1 is a line of philosopher 7");
}

// The permits as the lines show them, at every line of a sound run: the
// first, one per released line, and the one a meal used before the released
// line that shows it; never fewer than the meals.
TEST(JudgeLineTest, CountsThePermitsTheLinesShow) {
  bool mealBeforeItsRelease = false;
  for (const Lines* run : {&kTwoPhilosophers, &kOneStartedOfTwo}) {
    TranscriptJudge judge;
    std::int64_t meals = 0;
    for (const std::string& line : *run) {
      JudgeLine(judge, line);
      meals += line.ends_with(" is eating...") ? 1 : 0;
      const Permits permits = judge.PermitsSoFar();
      EXPECT_EQ(permits.used, meals);
      EXPECT_EQ(permits.left, permits.given - permits.used);
      EXPECT_GE(permits.left, 0) << "line " << judge.Lines();
      EXPECT_GE(permits.given - (1 + judge.Released()), 0);
      EXPECT_LE(permits.given - (1 + judge.Released()), 1);
      mealBeforeItsRelease |= permits.given == judge.Released() + 2;
    }
    EXPECT_EQ(judge.PermitsSoFar().given, JudgeEnd(judge).permitsGiven);
  }
  EXPECT_TRUE(mealBeforeItsRelease);
}

// The row of each tick, as the tool prints it when the released line is read.
TEST(JudgeLineTest, CompletesARowAtEachReleasedLine) {
  TranscriptJudge judge;
  std::vector<TickRow> rows;
  for (const std::string& line : kTwoPhilosophers) {
    JudgeLine(judge, line);
    if (judge.RowsDone() != std::int64_t(rows.size())) {
      rows.push_back(judge.LatestRow());
    }
  }
  ASSERT_EQ(rows.size(), 3U);
  using S = PhilosopherState;
  using States = std::vector<PhilosopherState>;
  EXPECT_EQ(rows[0].states, (States{S::kHungry, S::kHungry}));
  EXPECT_EQ(rows[0].ate, (std::vector<std::int32_t>{0, 0}));
  EXPECT_EQ(rows[0].permitsLeft, 0);
  EXPECT_EQ(rows[1].states, (States{S::kEnded, S::kHungry}));
  EXPECT_EQ(rows[1].ate, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(rows[1].permitsLeft, 0);
  EXPECT_EQ(rows[2].states, (States{S::kEnded, S::kHungry}));
  EXPECT_EQ(rows[2].ate, (std::vector<std::int32_t>{}));
  EXPECT_EQ(rows[2].permitsLeft, 1);
}

}  // namespace
}  // namespace dining
