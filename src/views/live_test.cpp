// The live view's frames on screens of every size, its marks of who ate, its
// count of permits on real runs, and the pace of a replay.

#include "views/live.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "broken_transcripts.h"
#include "judge/judge.h"
#include "temporary_file.h"
#include "views/svg.h"
#include "views/timeline.h"

namespace dining {
namespace {

// The rows a frame draws, without its escapes.
std::vector<std::string> Shown(const std::string& frame) {
  std::string plain;
  for (std::size_t at = 0; at < frame.size(); ++at) {
    if (frame[at] == '\x1b') {
      at = frame.find_first_of("HJKm", at);  // the escapes a frame holds
      continue;
    }
    plain += frame[at];
  }
  std::vector<std::string> rows;
  for (std::size_t at = 0, end;
       (end = plain.find("\r\n", at)) != std::string::npos; at = end + 2) {
    rows.push_back(plain.substr(at, end - at));
  }
  return rows;
}

int Columns(const std::string& row) {
  return int(std::count_if(row.begin(), row.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string Testdata(const char* name) {
  return ReadFile(std::string(DINING_TESTDATA) + "/" + name);
}

// `count` philosophers that have each written their thinking line.
std::string AllThinking(int count) {
  std::string lines;
  for (int id = 0; id < count; ++id) {
    lines += "Philosopher " + std::to_string(id) + " is thinking...\n";
  }
  return lines;
}

// The longest verdict of the broken transcripts: a fault.
std::string LongestFault() {
  std::vector<BrokenTranscript> broken = BrokenTranscripts();
  return std::max_element(
             broken.begin(), broken.end(),
             [](const BrokenTranscript& a, const BrokenTranscript& b) {
               return a.verdict.size() < b.verdict.size();
             })
      ->transcript;
}

struct FitCase {
  const char* name;
  int rows;
  int columns;
};

class LiveFrameFitTest : public testing::TestWithParam<FitCase> {};

// Whatever the run and the layout, nothing wraps and nothing scrolls: every
// row fits the width, the rows leave the last one free, the header is on
// top and the verdict last.
TEST_P(LiveFrameFitTest, FitsTheScreenWithTheHeaderOnTop) {
  const std::vector<std::string> transcripts = {
      Testdata("four_philosophers.txt"),
      Testdata("thirty_philosophers_fourteen_could_not_start.txt"),
      AllThinking(30), AllThinking(1000), LongestFault()};
  for (const std::string& transcript : transcripts) {
    for (const LiveLayout layout :
         {LiveLayout::kCells, LiveLayout::kRoundTable}) {
      TranscriptJudge judge;
      const std::string verdict =
          VerdictLine(JudgeTranscript(transcript, judge));
      LiveBook book;
      book.ate = {0, 1, 2};
      book.firstTick = book.lastTick = 1;
      std::vector<NumberedLine> latest(kLatestLines, {9, verdict});
      latest.back().faulty = true;
      const LiveScreen screen{GetParam().rows, GetParam().columns, true,
                              layout};
      const std::vector<std::string> rows =
          Shown(LiveFrame(judge, book, screen, latest, verdict));
      const std::string context =
          verdict + (layout == LiveLayout::kCells ? ", cells" : ", round");
      ASSERT_FALSE(rows.empty()) << context;
      EXPECT_LE(int(rows.size()), std::max(GetParam().rows - 1, 1)) << context;
      for (const std::string& row : rows) {
        EXPECT_LE(Columns(row), GetParam().columns) << context << ": " << row;
      }
      EXPECT_TRUE(std::isdigit(rows.front()[0])) << context;
      if (GetParam().columns >= 20) {
        EXPECT_NE(rows.front().find(" philosopher"), std::string::npos)
            << context << ": " << rows.front();
      }
      if (GetParam().rows > 2) {
        EXPECT_EQ(rows.back(),
                  verdict.substr(0, std::size_t(GetParam().columns)))
            << context;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, LiveFrameFitTest,
    testing::Values(FitCase{"Standard", 24, 80}, FitCase{"Large", 48, 160},
                    FitCase{"Narrow", 24, 30}, FitCase{"Short", 8, 80},
                    FitCase{"Tiny", 3, 12}, FitCase{"OneRow", 1, 80},
                    FitCase{"OneColumn", 24, 1}),
    [](const testing::TestParamInfo<FitCase>& info) {
      return info.param.name;
    });

TEST(LiveFrameTest, SeatsThirtyAroundTheTableOnAStandardScreen) {
  TranscriptJudge judge;
  JudgeTranscript(AllThinking(30), judge);
  const LiveScreen screen{24, 80, false, LiveLayout::kRoundTable};
  const std::vector<std::string> rows =
      Shown(LiveFrame(judge, LiveBook{}, screen, {}, "the verdict"));
  std::string all;
  for (const std::string& row : rows) {
    all += row + "\n";
  }
  for (int id = 0; id < 30; ++id) {
    const std::string cell = (id < 10 ? " " : "") + std::to_string(id) + " T0";
    EXPECT_NE(all.find(cell), std::string::npos) << cell << "\n" << all;
  }
  // Philosopher 0 at the top, 15 at the bottom, the permits between.
  const auto rowOf = [&](const std::string& text) {
    return std::find_if(rows.begin(), rows.end(),
                        [&](const std::string& row) {
                          return row.find(text) != std::string::npos;
                        }) -
           rows.begin();
  };
  EXPECT_LT(rowOf(" 0 T0"), rowOf("permit left")) << all;
  EXPECT_LT(rowOf("permit left"), rowOf("15 T0")) << all;
  EXPECT_LT(rowOf("15 T0"), rowOf("the verdict")) << all;
  EXPECT_NE(all.find("1 permit left"), std::string::npos) << all;
  EXPECT_EQ(all.find(" 0 T0   1 T0   2 T0   3 T0"), std::string::npos) << all;
}

// Each tick's meals stay marked until a frame has shown them and the next
// tick has ended; ticks that end between two frames are shown together.
TEST(LiveFrameTest, MarksWhoAteUntilTheNextTick) {
  const LiveScreen screen{24, 80, false};
  TranscriptJudge judge;
  LiveBook book;
  std::vector<std::string> ateLines;
  std::int64_t rowsTaken = 0;
  for (const std::string& line : kTwoPhilosophers) {
    JudgeLine(judge, line);
    if (judge.RowsDone() != std::exchange(rowsTaken, judge.RowsDone())) {
      TakeTick(book, judge.LatestRow());
      const std::vector<std::string> rows =
          Shown(LiveFrame(judge, book, screen, {}, "so far"));
      ateLines.push_back(rows[2]);
      for (const std::int32_t id : judge.LatestRow().ate) {
        EXPECT_NE(rows[4].find(std::to_string(id) + " "), std::string::npos);
        EXPECT_NE(rows[4].find('*'), std::string::npos) << rows[4];
      }
      book.shown = true;  // drawn
    }
  }
  // Philosopher 1's second meal comes after the last released line.
  EXPECT_EQ(ateLines,
            (std::vector<std::string>{"ate this tick: 0 0", "ate this tick: 1",
                                      "ate this tick: none"}));

  TickRow fourth{4, {}, {1, 0}, 0};
  TickRow fifth{5, {}, {}, 0};
  TickRow sixth{6, {}, {1}, 0};
  TakeTick(book, fourth);
  TakeTick(book, fifth);  // before a frame showed the fourth
  EXPECT_EQ(Shown(LiveFrame(judge, book, screen, {}, ""))[2],
            "ate in ticks 4 to 5: 1 0");
  book.shown = true;
  TakeTick(book, sixth);
  EXPECT_EQ(Shown(LiveFrame(judge, book, screen, {}, ""))[2],
            "ate this tick: 1");
}

TEST(LiveFrameTest, MarksTheFaultyLine) {
  const std::vector<NumberedLine> latest = {
      {7, "Philosopher 0 is hungry..."},
      {8, "Philosopher 0 is hungry...", true}};
  const std::vector<std::string> rows = Shown(LiveFrame(
      TranscriptJudge{}, LiveBook{}, LiveScreen{24, 80, false}, latest, ""));
  const auto at = std::find(rows.begin(), rows.end(), "latest lines:");
  ASSERT_NE(at, rows.end());
  EXPECT_EQ(at[1], "       7  Philosopher 0 is hungry...");
  EXPECT_EQ(at[2], ">      8  Philosopher 0 is hungry...   <- the fault");
}

// Given never falls behind used, on any line of a real run; at each released
// line the permits left are the table's; and given ends where the judge's
// verdict ends.
TEST(LivePermitsTest, AreNeverNegativeOnRealRuns) {
  for (const char* name :
       {"four_philosophers.txt", "one_philosopher.txt",
        "thirteen_philosophers_late_start.txt",
        "thirty_philosophers_fourteen_could_not_start.txt",
        "three_philosophers.txt", "three_philosophers_late_start.txt",
        "three_philosophers_short_ticks.txt"}) {
    const std::string transcript = Testdata(name);
    TranscriptJudge judge;
    std::int64_t rowsSeen = 0;
    for (std::size_t at = 0, end;
         (end = transcript.find('\n', at)) != std::string::npos; at = end + 1) {
      JudgeLine(judge, std::string_view(transcript).substr(at, end - at));
      const Permits permits = judge.PermitsSoFar();
      ASSERT_GE(permits.left, 0) << name << " line " << judge.Lines();
      ASSERT_EQ(permits.given - permits.used, permits.left);
      if (judge.RowsDone() != std::exchange(rowsSeen, judge.RowsDone())) {
        ASSERT_EQ(permits.left, judge.LatestRow().permitsLeft)
            << name << " tick " << judge.LatestRow().tick;
      }
    }
    const Verdict verdict = JudgeEnd(judge);
    EXPECT_EQ(verdict.outcome, Outcome::kSound) << name;
    EXPECT_EQ(judge.PermitsSoFar().given, verdict.permitsGiven) << name;
  }
}

struct FirstLinesCase {
  std::string chunk;
  std::int64_t lines;
  std::string first;
};

TEST(FirstLinesTest, TakesThatManyLinesOrAll) {
  for (const FirstLinesCase& test :
       {FirstLinesCase{"a\nb\nc\n", 2, "a\nb\n"},
        FirstLinesCase{"a\nb\nc\n", 0, ""}, FirstLinesCase{"a\nb\nc\n", -1, ""},
        FirstLinesCase{"a\nb\nc", 3, "a\nb\nc"},
        FirstLinesCase{"a\nb\nc\n", 9, "a\nb\nc\n"}}) {
    EXPECT_EQ(FirstLines(test.chunk, test.lines), test.first) << test.chunk;
  }
}

struct PacedTickCase {
  const char* name;
  std::string text;
  bool whole;
  std::optional<std::size_t> size;
};

class NextPacedTickTest : public testing::TestWithParam<PacedTickCase> {};

TEST_P(NextPacedTickTest, EndsAtTheReleasedLine) {
  EXPECT_EQ(NextPacedTick(GetParam().text, GetParam().whole), GetParam().size);
}

const std::string kReleased = "A thread was released...\n";
const std::string kState = "Philosopher 0 state: 1\n";
std::string ManyLines(std::size_t count) {
  std::string lines;
  for (std::size_t i = 0; i < count; ++i) {
    lines += kState;
  }
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, NextPacedTickTest,
    testing::Values(
        PacedTickCase{"ThroughTheReleasedLine", kState + kReleased + kState,
                      false, kState.size() + kReleased.size()},
        PacedTickCase{"ReleasedLineFirst", kReleased + kReleased, false,
                      kReleased.size()},
        PacedTickCase{"WaitsForTheTicksEnd", kState + kState, false,
                      std::nullopt},
        PacedTickCase{"WaitsForTheReleasedLinesNewline",
                      kState + "A thread was released...", false, std::nullopt},
        PacedTickCase{"TheRestAtTheEnd", kState + "A thread was", true,
                      kState.size() + 12},
        PacedTickCase{"NothingAtTheEnd", "", true, 0},
        PacedTickCase{"NoReleasedLineWithMore",
                      "A thread was released... \n" + kState + kReleased, false,
                      26 + kState.size() + kReleased.size()},
        PacedTickCase{"AtMostSoManyLines", ManyLines(kMostPacedLines + 9),
                      false, kMostPacedLines* kState.size()}),
    [](const testing::TestParamInfo<PacedTickCase>& info) {
      return info.param.name;
    });

// Each tick's lines spread evenly over it, the last at its end, and the
// next tick's first a share of that tick later: however the ticks differ
// in length, no line comes early or late across the seam.
TEST(ReplayPaceTest, SpreadsEachTicksLinesThroughTheSeam) {
  using std::chrono::nanoseconds;
  ReplayPace pace{std::chrono::seconds(1)};
  std::vector<nanoseconds> due;
  for (const std::size_t lines : {3, 2, 1, 4}) {
    BeginPacedTick(pace, lines);
    for (std::size_t line = 0; line < lines; ++line) {
      due.push_back(NextPacedLine(pace));
    }
  }
  EXPECT_EQ(due, (std::vector<nanoseconds>{
                     nanoseconds(333'333'333), nanoseconds(666'666'666),
                     nanoseconds(1'000'000'000), nanoseconds(1'500'000'000),
                     nanoseconds(2'000'000'000), nanoseconds(3'000'000'000),
                     nanoseconds(3'250'000'000), nanoseconds(3'500'000'000),
                     nanoseconds(3'750'000'000), nanoseconds(4'000'000'000)}));
}

// A naive run of five that deadlocks: each philosopher picks up its left
// fork (lines 19 to 27), each waits for its right one (lines 34 to 38: 1, 4,
// 0, 3 and 2), and the report of the cycle begins at line 39.
std::vector<std::string> LabLines() {
  std::vector<std::string> lines;
  const std::string transcript = Testdata("lab_naive_five.txt");
  for (std::size_t at = 0, end;
       (end = transcript.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(transcript.substr(at, end - at));
  }
  return lines;
}

// The rows of the lab run's frame after its first `lines` lines.
std::vector<std::string> LabFrame(std::size_t lines, const LiveScreen& screen) {
  TranscriptJudge judge;
  const std::vector<std::string> all = LabLines();
  for (std::size_t at = 0; at < lines; ++at) {
    JudgeLine(judge, all[at]);
  }
  return Shown(LiveFrame(judge, LiveBook{}, screen, {}, "the verdict"));
}

// Where `text` first stands in `rows`: its row and the column of its middle.
std::pair<double, double> Where(const std::vector<std::string>& rows,
                                const std::string& text) {
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const std::size_t column = rows[row].find(text);
    if (column != std::string::npos) {
      return {double(row), double(column) + double(text.size()) / 2};
    }
  }
  ADD_FAILURE() << "no '" << text << "'";
  return {0, 0};
}

// How far apart two places of a frame stand, a row counting as two columns.
double Apart(std::pair<double, double> a, std::pair<double, double> b) {
  return std::hypot(2 * (a.first - b.first), a.second - b.second);
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string all;
  for (const std::string& row : rows) {
    all += row + "\n";
  }
  return all;
}

TEST(LiveLabFrameTest, DrawsEachForkBesideItsHolderAndTheCycleOnceItCloses) {
  const LiveScreen screen{24, 80, false, LiveLayout::kRoundTable};
  // Every philosopher holds its left fork, and nobody waits yet.
  std::vector<std::string> rows = LabFrame(33, screen);
  std::string all = Joined(rows);
  EXPECT_TRUE(rows[0].starts_with(
      "5 philosophers   tick 3   forks: 5 held, 0 free   line 33"))
      << all;
  for (int fork = 0; fork < 5; ++fork) {
    const auto at = Where(rows, "f" + std::to_string(fork));
    const auto holder = Where(rows, std::to_string(fork) + " H0");
    const auto other = Where(rows, std::to_string((fork + 4) % 5) + " H0");
    EXPECT_LT(Apart(at, holder), Apart(at, other)) << "fork " << fork << "\n"
                                                   << all;
  }
  EXPECT_NE(all.find("waits: none"), std::string::npos) << all;
  EXPECT_EQ(all.find("deadlock:"), std::string::npos) << all;
  EXPECT_EQ(rows[2], "meals so far: 0") << all;

  // Three wait, each an arrow in its cell.
  rows = LabFrame(36, screen);
  all = Joined(rows);
  EXPECT_NE(all.find("waits: 0 for f1 (held by 1), 1 for f2 (held by 2), 4 "
                     "for f0 (held by 0)"),
            std::string::npos)
      << all;
  for (const int id : {0, 1, 4}) {
    const std::string cell = std::to_string(id) + " H0 ";
    const std::size_t row = std::size_t(Where(rows, cell).first);
    const std::size_t column = rows[row].find(cell);
    EXPECT_NE(std::string("<>^v").find(rows[row][column + cell.size()]),
              std::string::npos)
        << id << "\n"
        << all;
  }

  // The cycle closed: every philosopher marked, the cycle spelt out, the
  // deadlock in the middle.
  rows = LabFrame(39, screen);
  all = Joined(rows);
  EXPECT_NE(all.find("deadlock: 0 -f1-> 1 -f2-> 2 -f3-> 3 -f4-> 4 -f0-> 0"),
            std::string::npos)
      << all;
  for (int id = 0; id < 5; ++id) {
    EXPECT_NE(all.find(std::to_string(id) + " H0!"), std::string::npos)
        << id << "\n"
        << all;
  }
  EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                         [](const std::string& row) {
                           return row.ends_with("  deadlock") ||
                                  row.find("  deadlock  ") != std::string::npos;
                         }),
            rows.end())
      << all;
}

// The cells of a lab run point each wait at the fork: '<' its left, '>' its
// right; a run of dining-philosophers' cells are as they were.
TEST(LiveLabFrameTest, PointsEachWaitInTheCells) {
  const std::vector<std::string> rows = LabFrame(39, LiveScreen{24, 80, false});
  const std::string all = Joined(rows);
  EXPECT_NE(all.find("0 H0!> 1 H0!> 2 H0!> 3 H0!> 4 H0!>"), std::string::npos)
      << all;
}

// A hygienic start whose philosopher 2147483645 takes fork 2147483646
// before any tick: until a tick fixes the count, the forks are as many as
// that number says. Every view is drawn at the size of the lines.
TEST(LiveLabFrameTest, GrowsWithTheLinesNotWithANumberInOne) {
  TranscriptJudge judge;
  Timeline timeline;
  const Verdict verdict = JudgeAndFollow(
      "Philosopher 0 picks up fork 0...\nPhilosopher 0 picks up fork 1...\n"
      "Philosopher 0 is thinking...\n"
      "Philosopher 2147483645 picks up fork 2147483646...\n"
      "Philosopher 2147483645 is thinking...\n",
      judge, timeline);
  ASSERT_TRUE(judge.IsLab());
  ASSERT_EQ(verdict.outcome, Outcome::kCutShort) << VerdictLine(verdict);
  for (const LiveLayout layout :
       {LiveLayout::kCells, LiveLayout::kRoundTable}) {
    const std::string frame =
        LiveFrame(judge, LiveBook{}, LiveScreen{24, 80, false, layout}, {},
                  VerdictLine(verdict));
    EXPECT_LT(frame.size(), 24U * 90U);
  }
  EXPECT_TRUE(timeline.forks.rows.empty());
  EXPECT_LT(DrawSvg(judge, timeline, verdict).size(), 20'000U);
}

// Past 352 philosophers the picture of a lab run stacks its states in bands,
// counted from the lab's own lines: once every other one of 400 has become
// hungry, half of the plot's 704 pixels are hungry and half thinking.
TEST(LabPictureTest, CountsEachStateInTheBandsOfManyPhilosophers) {
  std::string transcript;
  for (const char* line :
       {" is thinking...\n", " state: thinking, holds no fork\n"}) {
    for (int id = 0; id < 400; ++id) {
      transcript += "Philosopher " + std::to_string(id) + line;
    }
  }
  transcript += "Tick 1 begins...\n";
  for (int id = 0; id < 400; id += 2) {
    transcript += "Philosopher " + std::to_string(id) + " is hungry...\n";
  }
  TranscriptJudge judge;
  Timeline timeline;
  const Verdict verdict = JudgeAndFollow(transcript, judge, timeline);
  ASSERT_TRUE(judge.IsLab());
  ASSERT_EQ(verdict.outcome, Outcome::kCutShort) << VerdictLine(verdict);
  const std::string picture = DrawSvg(judge, timeline, verdict);
  for (const char* colour : {kHungryColour, kThinkingColour}) {
    EXPECT_NE(picture.find(std::string("height=\"352\" fill=\"") + colour),
              std::string::npos)
        << colour;
  }
}

}  // namespace
}  // namespace dining
