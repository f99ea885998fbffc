/*
 * Holds the three transcript checks to hand-written runs. Two sound transcripts are kept as lists
 * of lines. A faulty one is made by passing a list by value through Replaced, Moved, Erased or
 * Inserted, which leaves the constant untouched, and Join turns the result into program output.
 * Those helpers count lines from 1, so their arguments match the K in "line K: ..." messages.
 * Expected messages are compared whole, so a change to a check's wording or to the order of a
 * sound run must be carried into the cases here.
 */
#include "simulation/transcript.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace dining {
namespace {

using Lines = std::vector<std::string>;

// Ends each line with a newline, the last one too, since the checks refuse output whose last line
// lacks it. An empty list gives an empty string.
std::string Join(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

// A sound run of two philosophers: three ticks, philosopher 0 eating first.
const Lines kTwo = {
    "Philosopher 0 is thinking...",            // 1
    "Philosopher 0 is hungry...",              // 2
    "A thread was put into waiting...",        // 3
    "Philosopher 0 is eating...",              // 4
    "Philosopher 0 is putting forks down...",  // 5
    "Philosopher 0 is thinking...",            // 6
    "Philosopher 0 is hungry...",              // 7
    "A thread was put into waiting...",        // 8
    "Philosopher 1 is thinking...",            // 9
    "Philosopher 1 is hungry...",              // 10
    "A thread was put into waiting...",        // 11
    "Philosopher 0 state: 1",                  // 12
    "Philosopher 1 state: 1",                  // 13
    "Philosopher 0 is eating...",              // 14
    "A thread was released...",                // 15
    "Philosopher 0 is putting forks down...",  // 16
    "Philosopher 0 is thinking...",            // 17
    "Philosopher 0 ate twice...",              // 18
    "Philosopher 0 state: 0",                  // 19
    "Philosopher 1 state: 1",                  // 20
    "Philosopher 1 is eating...",              // 21
    "A thread was released...",                // 22
    "Philosopher 1 is putting forks down...",  // 23
    "Philosopher 1 is thinking...",            // 24
    "Philosopher 1 is hungry...",              // 25
    "A thread was put into waiting...",        // 26
    "Philosopher 0 state: 0",                  // 27
    "Philosopher 1 state: 1",                  // 28
    "A thread was released...",                // 29
    "Philosopher 1 is eating...",              // 30
    "Philosopher 1 is putting forks down...",  // 31
    "Philosopher 1 is thinking...",            // 32
    "Philosopher 1 ate twice...",              // 33
    "Philosopher 0 eating count: 2",           // 34
    "Philosopher 1 eating count: 2",           // 35
};

// A sound run of one philosopher that could not start the second one.
const Lines kOneStartedOfTwo = {
    "Philosopher 0 is thinking...",
    "Philosopher 0 is hungry...",
    "A thread was put into waiting...",
    "Philosopher 0 is eating...",
    "Philosopher 0 is putting forks down...",
    "Philosopher 0 is thinking...",
    "Philosopher 0 is hungry...",
    "A thread was put into waiting...",
    "A thread was released...",
    "Philosopher 0 is eating...",
    "Philosopher 0 is putting forks down...",
    "Philosopher 0 is thinking...",
    "Philosopher 0 ate twice...",
};

// The two-philosopher run has the fewest ticks allowed, 2 * 2 - 1 = 3, and so 12 * 2 + 3 * 3 + 2 =
// 35 lines. The abandoned run has the 12 lines of its one philosopher and 2 * 1 - 1 = 1 released
// line. With no philosophers, empty output is sound for both checks.
TEST(CheckTranscriptTest, AcceptsSoundRuns) {
  const Verdict two = CheckTranscript(Join(kTwo), 2);
  EXPECT_EQ(two.fault, "");
  EXPECT_EQ(two.ticks, 3);
  EXPECT_EQ(CheckTranscript("", 0).fault, "");
  EXPECT_EQ(CheckAbandonedTranscript(Join(kOneStartedOfTwo), 1).fault, "");
  EXPECT_EQ(CheckAbandonedTranscript("", 0).fault, "");
}

// `lineNumber` must lie between 1 and the number of lines, since the index is used unchecked.
Lines Replaced(Lines lines, int lineNumber, const std::string& by) {
  lines[lineNumber - 1] = by;
  return lines;
}

// Moves line `from` so that it stands just before line `before`.
Lines Moved(Lines lines, int from, int before) {
  // A copy, because the erase below destroys the original element.
  const std::string line = lines[from - 1];
  lines.erase(lines.begin() + from - 1);
  lines.insert(lines.begin() + (before < from ? before - 1 : before - 2), line);
  return lines;
}

Lines Erased(Lines lines, int lineNumber) {
  lines.erase(lines.begin() + lineNumber - 1);
  return lines;
}

// The first added line takes the number `before`, and the line that had it moves down by the
// number of lines added.
Lines Inserted(Lines lines, int before, const Lines& added) {
  lines.insert(lines.begin() + before - 1, added.begin(), added.end());
  return lines;
}

// A transcript with one fault, and what the check must say of it.
struct FaultCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and made of
  // letters, digits and underscores.
  const char* name;
  std::string transcript;
  std::int32_t count;
  // The whole expected message, with the line number as it is after the edit.
  const char* fault;
};

class CheckTranscriptFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(CheckTranscriptFaultTest, FindsTheFault) {
  const FaultCase& bad = GetParam();
  EXPECT_EQ(CheckTranscript(bad.transcript, bad.count).fault, bad.fault);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CheckTranscriptFaultTest,
    testing::Values(
        FaultCase{"MixedLines",
                  Join(Replaced(kTwo, 5,
                                "Philosopher 0 is putting forks "
                                "Philosopher 1 is thinking...")),
                  2,
                  "line 5: not a line the program writes: 'Philosopher 0 is "
                  "putting forks Philosopher 1 is thinking...'"},
        FaultCase{"NoFinalNewline", Join(kTwo).substr(0, Join(kTwo).size() - 1),
                  2, "line 35: the last line has no newline"},
        FaultCase{"LostLastLines", Join(Lines(kTwo.begin(), kTwo.end() - 2)), 2,
                  "at the end: a report of 0 lines"},
        FaultCase{"OwnLinesOutOfOrder", Join(Moved(kTwo, 5, 4)), 2,
                  "line 4: philosopher 0 wrote 'putting forks down' out of "
                  "its cycle's order"},
        FaultCase{"EatingWithoutWaiting", Join(Erased(kTwo, 3)), 2,
                  "line 3: an eating line without its waiting line"},
        FaultCase{"WaitingBeforeHungry", Join(Moved(kTwo, 3, 2)), 2,
                  "line 2: a waiting line without a hungry line"},
        FaultCase{"PhilosopherWithoutThread",
                  Join(Replaced(kTwo, 9, "Philosopher 2 is thinking...")), 2,
                  "line 9: a line of philosopher 2, who has no thread"},
        FaultCase{"StateLinesOutOfOrder", Join(Moved(kTwo, 13, 12)), 2,
                  "line 12: the state of philosopher 1 where philosopher 0's "
                  "was due"},
        FaultCase{"ReleaseBeforeStateLines", Join(Moved(kTwo, 15, 13)), 2,
                  "line 13: a released line before the tick's state lines"},
        FaultCase{"ImpossibleState",
                  Join(Replaced(kTwo, 13, "Philosopher 1 state: 2")), 2,
                  "line 13: philosopher 1 shown in state 2, which it could "
                  "not hold then"},
        FaultCase{"EndedPhilosopherNotThinking",
                  Join(Replaced(kTwo, 27, "Philosopher 0 state: 2")), 2,
                  "line 27: philosopher 0 shown in state 2, which it could "
                  "not hold then"},
        FaultCase{"MealBeforeItsPermit", Join(Moved(kTwo, 30, 28)), 2,
                  "line 28: meal 4 with only 3 permits given"},
        FaultCase{"TickAfterEveryoneAteTwice",
                  Join(Inserted(
                      kTwo, 34,
                      {"Philosopher 0 state: 0", "Philosopher 1 state: 0",
                       "A thread was released...", "Philosopher 0 state: 0",
                       "Philosopher 1 state: 0", "A thread was released..."})),
                  2, "line 37: a tick after every philosopher had eaten twice"},
        FaultCase{"ReportBeforeSecondMeal",
                  Join(Inserted(Lines(kTwo.begin(), kTwo.end() - 2), 30,
                                {"Philosopher 0 eating count: 2",
                                 "Philosopher 1 eating count: 2"})),
                  2, "line 30: the report before every second meal"},
        FaultCase{"ReportOutOfOrder", Join(Moved(kTwo, 35, 34)), 2,
                  "line 34: the report of philosopher 1 where philosopher 0's "
                  "was due"},
        FaultCase{"ReportedCountNotTwo",
                  Join(Replaced(kTwo, 35, "Philosopher 1 eating count: 1")), 2,
                  "line 35: an eating count of 1"},
        FaultCase{"LinesWithoutPhilosophers", "A thread was released...\n", 0,
                  "line 1: a released line before the tick's state lines"}),
    [](const testing::TestParamInfo<FaultCase>& info) {
      // Names each case in the test output, in place of a bare index.
      return info.param.name;
    });

// A run stopped by a signal delivers a prefix of its transcript: every prefix
// that ends at a line's end is sound, and only the whole run is complete.
TEST(CheckCutShortTranscriptTest, AcceptsEveryWholeLinePrefix) {
  const std::string whole = Join(kTwo);
  // `end` is 0 or one past a newline, so each prefix holds whole lines: the empty one first, then
  // 1 to 35 lines.
  for (std::size_t end = 0; end <= whole.size();
       end = whole.find('\n', end) + 1) {
    const Verdict verdict = CheckCutShortTranscript(whole.substr(0, end), 2);
    EXPECT_EQ(verdict.fault, "") << "cut after byte " << end;
    EXPECT_EQ(verdict.complete, end == whole.size())
        << "cut after byte " << end;
    // This is what ends the loop. Past the last newline, find returns npos, and npos + 1 wraps to
    // 0, which would start again from the empty prefix.
    if (end == whole.size()) {
      break;
    }
  }
  EXPECT_EQ(CheckCutShortTranscript(Join(kTwo).substr(0, 40), 2).fault,
            "line 2: the last line has no newline");
  // A line lost in the middle is no cut: the second tick then opens with philosopher 1's state,
  // which no completed run could show there.
  EXPECT_EQ(CheckCutShortTranscript(Join(Erased(kTwo, 19)), 2).fault,
            "line 19: the state of philosopher 1 where philosopher 0's was "
            "due");
}

TEST(CheckAbandonedTranscriptTest, FindsLinesOfACompletedRun) {
  EXPECT_EQ(
      CheckAbandonedTranscript(
          Join(Inserted(kOneStartedOfTwo, 9, {"Philosopher 0 state: 1"})), 1)
          .fault,
      "line 9: a state line where none may be");
  EXPECT_EQ(
      CheckAbandonedTranscript(
          Join(Inserted(kOneStartedOfTwo, 9, {"A thread was released..."})), 1)
          .fault,
      "line 10: more permits released than the started philosophers "
      "need");
  // The second meal now has no released line before it, yet the fault expected is the total at the
  // end, not the eating line.
  EXPECT_EQ(
      CheckAbandonedTranscript(Join(Erased(kOneStartedOfTwo, 9)), 1).fault,
      "at the end: 0 released lines");
}

}  // namespace
}  // namespace dining
