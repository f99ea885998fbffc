// The judge against a second judge written independently of it (the
// reference: every interleaving of the program's steps), on every single
// edit of real transcripts: each adjacent swap, deletion, duplication and
// short move of a line, each state, count and id changed, a report line
// added, each line broken off as the last after each of its bytes, and the
// first tick's lines moved past its meals and its meals into it. Both must
// give the same outcome at the same line. Real runs too large for the
// reference, cut inside any line, must be cut short.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "broken_transcripts.h"
#include "campaign.h"
#include "judge/judge.h"
#include "reference_judge.h"

namespace dining {
namespace {

// The same line with its first number (an id), or its last (a state or a
// count), changed by `by`; empty when there is no such number.
std::string Renumbered(const std::string& line, bool first, int by) {
  std::vector<std::pair<std::size_t, std::size_t>> numbers;  // start, length
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t start = line.find_first_of("0123456789", at);
    if (start == std::string::npos) {
      break;
    }
    const std::size_t end =
        std::min(line.find_first_not_of("0123456789", start), line.size());
    numbers.emplace_back(start, end - start);
    at = end;
  }
  if (numbers.empty() || (!first && numbers.size() < 2)) {
    return "";
  }
  const auto [start, length] = first ? numbers.front() : numbers.back();
  const int changed = std::stoi(line.substr(start, length)) + by;
  if (changed < 0) {
    return "";
  }
  return line.substr(0, start) + std::to_string(changed) +
         line.substr(start + length);
}

// Edits inside the first tick, where a meal may fix the count before the
// tick's state lines do: each of its state lines moved down past each meal
// up to a few lines after its release, each such meal moved up to each place
// in the tick, and a state line for one philosopher more added at each place.
void AddFirstTickEdits(const Lines& lines, int count,
                       std::vector<Edit>& edits) {
  const auto isState = [](const std::string& line) {
    return line.find(" state: ") != std::string::npos;
  };
  const auto first = std::find_if(lines.begin(), lines.end(), isState);
  const auto release =
      std::find(first, lines.end(), std::string("A thread was released..."));
  if (release == lines.end()) {
    return;
  }
  const std::size_t start = std::size_t(first - lines.begin());
  const std::size_t released = std::size_t(release - lines.begin());
  const std::size_t reach = std::min(lines.size(), released + 8);
  const auto isMeal = [&](std::size_t at) {
    return lines[at].ends_with(" is eating...");
  };
  const auto moved = [&](std::size_t from, std::size_t before) {
    return Join(WithLineMoved(lines, from, before));
  };
  for (std::size_t state = start; state < released; ++state) {
    for (std::size_t meal = state + 1; meal < reach; ++meal) {
      if (isMeal(meal)) {
        edits.push_back({Numbered("move the first tick's", state) +
                             " past the meal at line " +
                             std::to_string(meal + 1),
                         moved(state, meal + 1)});
      }
    }
  }
  for (std::size_t meal = 0; meal < reach; ++meal) {
    for (std::size_t before = start; before <= released && isMeal(meal);
         ++before) {
      if (before != meal && before != meal + 1) {
        edits.push_back({Numbered("move the meal at", meal) +
                             " into the first tick, before line " +
                             std::to_string(before + 1),
                         moved(meal, before)});
      }
    }
  }
  for (std::size_t before = start + 1; before <= released + 1; ++before) {
    for (const char* value : {" state: 0", " state: 1"}) {
      edits.push_back({"add a state line for philosopher " +
                           std::to_string(count) + " before line " +
                           std::to_string(before + 1),
                       Join(WithLinesInserted(
                           lines, before,
                           {"Philosopher " + std::to_string(count) + value}))});
    }
  }
}

std::vector<Edit> Edits(const Lines& lines, int count) {
  std::vector<Edit> edits;
  const auto add = [&](std::string what, const Lines& edited) {
    edits.push_back({std::move(what), Join(edited)});
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    add(Numbered("delete", i), WithoutLine(lines, i));
    add(Numbered("duplicate", i), WithLinesInserted(lines, i, {lines[i]}));
    for (std::size_t to = i + 1; to < lines.size() && to <= i + 5; ++to) {
      if (lines[i] != lines[to]) {
        Lines edited = lines;
        std::rotate(edited.begin() + std::ptrdiff_t(i),
                    edited.begin() + std::ptrdiff_t(i) + 1,
                    edited.begin() + std::ptrdiff_t(to) + 1);
        add(Numbered("move down", i) + " to " + std::to_string(to + 1), edited);
        edited = lines;
        std::rotate(edited.begin() + std::ptrdiff_t(i),
                    edited.begin() + std::ptrdiff_t(to),
                    edited.begin() + std::ptrdiff_t(to) + 1);
        add(Numbered("move up", to) + " to " + std::to_string(i + 1), edited);
      }
    }
    for (const bool first : {true, false}) {
      for (const int by : {-2, -1, 1, 2}) {
        const std::string changed = Renumbered(lines[i], first, by);
        if (!changed.empty()) {
          add(Numbered(first ? "change the id on" : "change the value on", i) +
                  " by " + std::to_string(by),
              WithLineReplaced(lines, i, changed));
        }
      }
    }
    add(Numbered("cut after", i), FirstLines(lines, i));
  }
  AddFirstTickEdits(lines, count, edits);
  const std::vector<std::string> extras = {
      "Philosopher " + std::to_string(count) + " eating count: 2",
      "Philosopher 0 eating count: 2", "A thread was released...",
      "A thread was put into waiting..."};
  for (const std::string& extra : extras) {
    add("add '" + extra + "'", WithLinesInserted(lines, lines.size(), {extra}));
  }
  return edits;
}

struct RealTranscript {
  const char* name;
  std::string transcript;
  int count;
};

class JudgeCampaignTest : public testing::TestWithParam<RealTranscript> {};

// The reference's verdict where the judge's disagrees with it: the same
// outcome, and for a fault the same line, is agreement.
std::optional<std::string> Disagreement(const Verdict& judged,
                                        const ReferenceVerdict& reference) {
  if (judged.outcome == reference.outcome &&
      (judged.outcome != Outcome::kFault || judged.line == reference.line)) {
    return std::nullopt;
  }
  return OutcomeName(reference.outcome) + " at line " +
         std::to_string(reference.line);
}

TEST_P(JudgeCampaignTest, EveryEditIsJudgedAsTheReferenceJudgesIt) {
  const RealTranscript& real = GetParam();
  const Lines lines = LinesOf(real.transcript);
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(JudgeTranscript(real.transcript).outcome, Outcome::kSound);
  const int most = real.count + 2;
  int differences = CountDisagreements(
      Edits(lines, real.count),
      [most](const std::string& transcript, const Verdict& judged) {
        return Disagreement(judged, ReferenceJudge(transcript, most));
      });
  // Stopped inside a line, after each of its bytes: most of these cuts leave
  // the start of a line that several lines a run could write next begin so.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string before = Join(FirstLines(lines, i));
    const std::vector<ReferenceVerdict> references =
        ReferenceJudgeCuts(before, lines[i], most);
    for (std::size_t kept = 1; kept <= lines[i].size(); ++kept) {
      JudgeAgainstReference(
          Numbered("break off", i) + " after " + std::to_string(kept) +
              " bytes",
          before + lines[i].substr(0, kept),
          [&](const std::string& /*transcript*/, const Verdict& judged) {
            return Disagreement(judged, references[kept - 1]);
          },
          differences);
    }
  }
  EXPECT_EQ(differences, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, JudgeCampaignTest,
    testing::Values(
        RealTranscript{"One", ReadTestdata("one_philosopher.txt"), 1},
        RealTranscript{"Two", Join(kTwoPhilosophers), 2},
        RealTranscript{"OneStartedOfTwo", Join(kOneStartedOfTwo), 2},
        RealTranscript{"Three", ReadTestdata("three_philosophers.txt"), 3},
        // Ticks of a millisecond: the supervisor overtakes the threads'
        // start, and lines interleave more.
        RealTranscript{"ThreeWithShortTicks",
                       ReadTestdata("three_philosophers_short_ticks.txt"), 3},
        // Short ticks, and threads whose start was held up as on a busy
        // machine: philosopher 2 starts only after philosopher 0 has ended,
        // in the first tick, once its state lines are all written.
        RealTranscript{"ThreeStartingLate",
                       ReadTestdata("three_philosophers_late_start.txt"), 3}),
    [](const testing::TestParamInfo<RealTranscript>& info) {
      return info.param.name;
    });

// A larger campaign, for a label of its own: a run of four.
INSTANTIATE_TEST_SUITE_P(
    LargerRuns, JudgeCampaignTest,
    testing::Values(RealTranscript{"Four",
                                   ReadTestdata("four_philosophers.txt"), 4}),
    [](const testing::TestParamInfo<RealTranscript>& info) {
      return info.param.name;
    });

// Past the counts the reference can search: a real run, cut inside any of
// its lines, is a correct run stopped there, so every such cut is cut short.
// Both runs have philosophers whose first line comes while every one who
// wrote waits for a permit.
TEST(LargeRunCutTest, EveryCutInsideALineIsCutShort) {
  for (const char* name :
       {"thirteen_philosophers_late_start.txt",
        "thirty_philosophers_fourteen_could_not_start.txt"}) {
    const std::string transcript = ReadTestdata(name);
    ASSERT_EQ(JudgeTranscript(transcript).outcome, Outcome::kSound) << name;
    int faults = 0;
    for (std::size_t end = 1; end < transcript.size(); ++end) {
      if (transcript[end - 1] == '\n') {
        continue;
      }
      const Verdict verdict = JudgeTranscript(transcript.substr(0, end));
      if (verdict.outcome != Outcome::kCutShort && ++faults <= 5) {
        ADD_FAILURE() << name << " cut after byte " << end << ": "
                      << VerdictLine(verdict);
      }
    }
    EXPECT_EQ(faults, 0) << name;
  }
}

// The runner misses no disagreement: each is counted, the first 20 are
// reported, and only the first two show their transcript; agreement reports
// nothing.
TEST(CampaignRunnerTest, CountsEveryDisagreementAndReportsTheFirstTwenty) {
  const std::string transcript = "Philosopher 0 is thinking...\n";
  const std::vector<Edit> edits(21, Edit{"drop line 2", transcript});
  const std::string said = "drop line 2: the judge says '" +
                           VerdictLine(JudgeTranscript(transcript)) +
                           "', the reference says fault at line 1";
  const std::string shown = said + "\n" + transcript;
  for (const bool disagrees : {true, false}) {
    testing::TestPartResultArray reported;
    int differences = 0;
    {
      const testing::ScopedFakeTestPartResultReporter capture(
          testing::ScopedFakeTestPartResultReporter::
              INTERCEPT_ONLY_CURRENT_THREAD,
          &reported);
      differences = CountDisagreements(
          edits,
          [disagrees](const std::string& /*transcript*/,
                      const Verdict& /*judged*/) -> std::optional<std::string> {
            if (disagrees) {
              return "fault at line 1";
            }
            return std::nullopt;
          });
    }
    EXPECT_EQ(differences, disagrees ? 21 : 0);
    ASSERT_EQ(reported.size(), disagrees ? 20 : 0);
    for (int i = 0; i < reported.size(); ++i) {
      const std::string message = reported.GetTestPartResult(i).message();
      EXPECT_TRUE(message.ends_with(i < 2 ? shown : said))
          << i << ": " << message;
    }
  }
}

// The reference agrees with the judge's own table of broken transcripts,
// so that it is seen to catch each way of breaking the protocol.
TEST(ReferenceJudgeTest, JudgesEveryBrokenTranscriptAsTheJudgeDoes) {
  constexpr int kMostPhilosophers = 4;
  for (const BrokenTranscript& broken : BrokenTranscripts()) {
    const Verdict judged = JudgeTranscript(broken.transcript);
    if (judged.philosophers > kMostPhilosophers) {
      continue;  // beyond what the reference can search
    }
    const ReferenceVerdict reference =
        ReferenceJudge(broken.transcript, kMostPhilosophers);
    EXPECT_EQ(reference.outcome, judged.outcome) << broken.name;
    if (judged.outcome == Outcome::kFault) {
      EXPECT_EQ(reference.line, judged.line) << broken.name;
    }
  }
}

}  // namespace
}  // namespace dining
