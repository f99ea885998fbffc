// The picture's size in ticks: a run of many ticks is drawn in bands of
// several ticks each, so that the picture and what the judge keeps for it
// stay the same size however long the run.

#include "views/svg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "judge/judge.h"
#include "views/timeline.h"

namespace dining {
namespace {

struct SampleCase {
  std::int64_t lines;   // of the kind, numbered from 1
  std::int64_t stride;  // expected
};

class SampledLinesTest : public testing::TestWithParam<SampleCase> {};

TEST_P(SampledLinesTest, KeepsEveryStridethLineAndNoMoreThanTheMost) {
  SampledLines sample;
  for (std::int64_t line = 1; line <= GetParam().lines; ++line) {
    Sample(sample, line);
  }
  EXPECT_EQ(sample.seen, GetParam().lines);
  EXPECT_EQ(sample.stride, GetParam().stride);
  ASSERT_LE(sample.kept.size(), kMostSampledLines);
  for (std::size_t at = 0; at < sample.kept.size(); ++at) {
    EXPECT_EQ(sample.kept[at], 1 + std::int64_t(at) * sample.stride);
  }
  EXPECT_EQ(std::int64_t(sample.kept.size()),
            (GetParam().lines + sample.stride - 1) / sample.stride);
}

INSTANTIATE_TEST_SUITE_P(Counts, SampledLinesTest,
                         testing::Values(SampleCase{0, 1}, SampleCase{1, 1},
                                         SampleCase{400, 1}, SampleCase{401, 2},
                                         SampleCase{800, 2}, SampleCase{801, 4},
                                         SampleCase{100'000, 256}));

// One philosopher who waits hungry through `ticks` ticks for its second
// meal, then ends, and the report.
std::string LongWait(int ticks) {
  std::string run =
      "Philosopher 0 is thinking...\nPhilosopher 0 is hungry...\n"
      "A thread was put into waiting...\nPhilosopher 0 is eating...\n"
      "Philosopher 0 is putting forks down...\nPhilosopher 0 is thinking...\n"
      "Philosopher 0 is hungry...\nA thread was put into waiting...\n";
  for (int tick = 0; tick < ticks; ++tick) {
    run += "Philosopher 0 state: 1\nA thread was released...\n";
  }
  return run +
         "Philosopher 0 is eating...\nPhilosopher 0 is putting forks down...\n"
         "Philosopher 0 is thinking...\nPhilosopher 0 ate twice...\n"
         "Philosopher 0 state: 0\nA thread was released...\n"
         "Philosopher 0 eating count: 2\n";
}

std::string Picture(const std::string& transcript) {
  TranscriptJudge judge;
  Timeline timeline;
  const Verdict verdict = JudgeAndFollow(transcript, judge, timeline);
  EXPECT_EQ(verdict.outcome, Outcome::kSound) << VerdictLine(verdict);
  EXPECT_LE(timeline.tickLines.kept.size(), kMostSampledLines);
  EXPECT_LE(timeline.releaseLines.kept.size(), kMostSampledLines);
  return DrawSvg(judge, timeline, verdict);
}

std::size_t Marks(const std::string& svg) {
  std::size_t marks = 0;
  for (std::size_t at = 0; (at = svg.find("<path d=", at)) != std::string::npos;
       ++at) {
    ++marks;
  }
  return marks - 1;  // the legend's own mark
}

TEST(PictureSizeTest, StaysTheSameHoweverManyTicks) {
  const std::string few = Picture(LongWait(10));
  const std::string some = Picture(LongWait(1'000));
  const std::string many = Picture(LongWait(100'000));
  EXPECT_EQ(Marks(few), 11U);
  EXPECT_LE(Marks(some), kMostSampledLines);
  EXPECT_LE(Marks(many), kMostSampledLines);
  EXPECT_LT(many.size(), 2 * some.size());
  EXPECT_NE(some.find("in stretches of 4, one release mark each"),
            std::string::npos);
  EXPECT_NE(many.find("in stretches of 256"), std::string::npos);
  EXPECT_EQ(few.find("in stretches"), std::string::npos);
}

// Each tick is one unit wide however the ticks are kept: the release of a
// late tick stands where its tick is.
TEST(PictureSizeTest, PlacesATickWhereItsNumberSays) {
  TranscriptJudge judge;
  Timeline timeline;
  const Verdict verdict = JudgeAndFollow(LongWait(1'000), judge, timeline);
  const SvgGeometry geometry = LayOut(judge, timeline, verdict);
  // Tick 1 + 4k begins at band k; the line it begins at is there.
  const std::int64_t tick = 1 + 4 * 100;
  const std::int64_t firstStateLine = 8 + 2 * (tick - 1) + 1;
  EXPECT_NEAR(XOfLine(geometry, firstStateLine),
              geometry.left + geometry.unit * (0.5 + double(tick - 1)), 1e-6);
}

}  // namespace
}  // namespace dining
