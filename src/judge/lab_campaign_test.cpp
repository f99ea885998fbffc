// The judge's lab rules against a second judge written apart from them (the
// reference, test_support/lab_fork_check.h, which replays the forks of every
// strategy and count), on every single edit of real dining-lab transcripts:
// each line dropped, duplicated or swapped with one of the next few, each
// number changed, a pick-up moved before the put-down that frees its fork,
// a meal moved before its second fork, a deadlock or a livelock reported
// where there is none, each cut after a line, and each cut followed by a
// line broken off inside (the next, or the one after it). Both must give
// the same outcome at the same line.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "broken_transcripts.h"
#include "campaign.h"
#include "judge/judge.h"
#include "lab_fork_check.h"

namespace dining::lab {
namespace {

// The line with its `which`th number (counting from 0; a number with a
// point as one) changed by `by`, in its last digit after the point, if it
// has one; empty when there is no such number or it would be negative.
std::string Renumbered(const std::string& line, std::size_t which, int by) {
  std::size_t seen = 0;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t start = line.find_first_of("0123456789", at);
    if (start == std::string::npos) {
      return "";
    }
    std::size_t end = line.find_first_not_of("0123456789", start);
    end = end == std::string::npos ? line.size() : end;
    std::size_t point = std::string::npos;
    if (end + 1 < line.size() && line[end] == '.' &&
        std::isdigit(static_cast<unsigned char>(line[end + 1])) != 0) {
      point = end;
      end =
          std::min(line.find_first_not_of("0123456789", end + 1), line.size());
    }
    if (seen++ == which) {
      std::string digits = line.substr(start, end - start);
      if (point != std::string::npos) {
        digits.erase(point - start, 1);
      }
      const long long changed = std::stoll(digits) + by;
      if (changed < 0) {
        return "";
      }
      std::string written = std::to_string(changed);
      if (point != std::string::npos) {
        const std::size_t decimals = end - point - 1;
        written.insert(0, decimals + 1 - std::min(decimals, written.size()),
                       '0');
        written.insert(written.size() - decimals, ".");
      }
      return line.substr(0, start) + written + line.substr(end);
    }
    at = end;
  }
  return "";
}

// The number after `prefix` in `line`, or -1.
long long NumberAfter(const std::string& line, const std::string& prefix) {
  const std::size_t at = line.find(prefix);
  if (at == std::string::npos) {
    return -1;
  }
  return std::stoll(line.substr(at + prefix.size()));
}

// The latest line before `end` that `matches`, or `end` when none does.
template <typename Matches>
std::size_t LatestBefore(const Lines& lines, std::size_t end, Matches matches) {
  for (std::size_t at = end; at-- > 0;) {
    if (matches(lines[at])) {
      return at;
    }
  }
  return end;
}

// A report of a cycle round the whole table at `tick`, as naive writes one.
Lines MadeUpCycle(std::int64_t tick, int count) {
  Lines report = {"Deadlock at tick " + std::to_string(tick) + ": a cycle of " +
                  std::to_string(count) +
                  " philosophers, each waiting for a fork the next one holds"};
  for (int i = 0; i < count; ++i) {
    const std::string next = std::to_string((i + 1) % count);
    std::string line = "Philosopher " + std::to_string(i);
    line += " holds fork " + std::to_string(i);
    line += " and waits for fork " + next;
    line += ", held by philosopher " + next;
    report.push_back(line);
  }
  return report;
}

// The edits that must be faults at the line they touch: a fork picked up
// while its holder still has it, a meal with one fork, and a deadlock or a
// livelock reported where the lines show none.
void AddPlantedFaults(const Lines& lines, int count, std::vector<Edit>& edits) {
  std::int64_t tick = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with("Tick ")) {
      tick = NumberAfter(line, "Tick ");
    }
    const long long fork = NumberAfter(line, " picks up fork ");
    if (fork >= 0) {
      // The put-down or hand-over that freed it for this pick-up.
      const std::string freed = " fork " + std::to_string(fork);
      const std::size_t at = LatestBefore(lines, i, [&](const std::string& l) {
        return (l.find(" puts down" + freed + "...") != std::string::npos) ||
               (l.find(" hands" + freed + " ") != std::string::npos);
      });
      if (at != i) {
        edits.push_back({Numbered("move the pick-up at", i) +
                             " before the put-down at line " +
                             std::to_string(at + 1),
                         Join(WithLineMoved(lines, i, at)),
                         static_cast<std::int64_t>(at + 1)});
      }
    }
    if (line.ends_with(" is eating...")) {
      const std::string who = line.substr(0, line.find(" is eating..."));
      const std::string to = " to philosopher " + who.substr(12) + "...";
      const std::size_t at = LatestBefore(lines, i, [&](const std::string& l) {
        return (l.starts_with(who + " picks up fork ")) || l.ends_with(to);
      });
      if (at != i) {
        edits.push_back({Numbered("move the meal at", i) +
                             " before its fork at line " +
                             std::to_string(at + 1),
                         Join(WithLineMoved(lines, i, at)),
                         static_cast<std::int64_t>(at + 1)});
      }
    }
    const bool closes =
        i + 1 < lines.size() && lines[i + 1].starts_with("Deadlock at tick ");
    if (line.find(" waits for fork ") != std::string::npos && !closes) {
      edits.push_back(
          {Numbered("report a cycle after the wait at", i),
           Join(WithLinesInserted(lines, i + 1, MadeUpCycle(tick, count))),
           static_cast<std::int64_t>(i + 2)});
    }
    if (line.starts_with("Philosopher 0 state: ")) {
      const std::string livelock = "Livelock at tick " + std::to_string(tick) +
                                   ": no philosopher has eaten for " +
                                   std::to_string(tick) +
                                   " ticks while some are hungry";
      edits.push_back({Numbered("report a livelock before", i),
                       Join(WithLinesInserted(lines, i, {livelock})),
                       static_cast<std::int64_t>(i + 1)});
    }
  }
}

std::vector<Edit> Edits(const Lines& lines, int count) {
  std::vector<Edit> edits;
  const auto add = [&](std::string what, const Lines& edited) {
    edits.push_back({std::move(what), Join(edited), 0});
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    add(Numbered("drop", i), WithoutLine(lines, i));
    add(Numbered("duplicate", i), WithLinesInserted(lines, i, {lines[i]}));
    for (std::size_t other = i + 1; other < lines.size() && other <= i + 3;
         ++other) {
      if (lines[i] != lines[other]) {
        Lines edited = lines;
        std::swap(edited[i], edited[other]);
        add(Numbered("swap", i) + " with line " + std::to_string(other + 1),
            edited);
      }
    }
    for (std::size_t which = 0;; ++which) {
      if (Renumbered(lines[i], which, 1).empty()) {
        break;
      }
      for (const int by : {-2, -1, 1, 2}) {
        const std::string changed = Renumbered(lines[i], which, by);
        if (!changed.empty()) {
          add(Numbered("change number " + std::to_string(which + 1) + " on",
                       i) +
                  " by " + std::to_string(by),
              WithLineReplaced(lines, i, changed));
        }
      }
    }
    if (i > 0) {
      add("keep only the lines before line " + std::to_string(i + 1),
          FirstLines(lines, i));
    }
  }
  AddPlantedFaults(lines, count, edits);
  return edits;
}

const char* OutcomeName(ReferenceOutcome outcome) {
  switch (outcome) {
    case ReferenceOutcome::kSound:
      return "sound";
    case ReferenceOutcome::kDeadlock:
      return "deadlock";
    case ReferenceOutcome::kLivelock:
      return "livelock";
    case ReferenceOutcome::kCutShort:
      return "cut short";
    case ReferenceOutcome::kFault:
      return "fault";
  }
  return "";
}

// A real run of build/default/dining-lab --tick 0.01, as its file was made.
struct RealLabRun {
  const char* name;
  const char* file;  // in testdata: dining-lab --tick 0.01 and the options
                     // its name says (endless: --meals 0; one meal:
                     // --meals 1; a seed: --seed S)
  Strategy strategy;
  int count;
  ReferenceOutcome outcome;  // as the program's exit status said
};

const RealLabRun kRealLabRuns[] = {
    {"NaiveTwo", "lab_naive_two.txt", Strategy::kNaive, 2,
     ReferenceOutcome::kDeadlock},
    {"NaiveFive", "lab_naive_five.txt", Strategy::kNaive, 5,
     ReferenceOutcome::kDeadlock},
    {"NaiveThreeAfterMeals", "lab_naive_three_seed_4_endless.txt",
     Strategy::kNaive, 3, ReferenceOutcome::kDeadlock},
    {"OrderedThree", "lab_ordered_three.txt", Strategy::kOrdered, 3,
     ReferenceOutcome::kSound},
    {"OrderedFive", "lab_ordered_five_one_meal.txt", Strategy::kOrdered, 5,
     ReferenceOutcome::kSound},
    {"WaiterThree", "lab_waiter_three.txt", Strategy::kWaiter, 3,
     ReferenceOutcome::kSound},
    {"WaiterFive", "lab_waiter_five_one_meal.txt", Strategy::kWaiter, 5,
     ReferenceOutcome::kSound},
    {"PoliteTwo", "lab_polite_two.txt", Strategy::kPolite, 2,
     ReferenceOutcome::kLivelock},
    {"PoliteTwoAfterMeals", "lab_polite_two_seed_2_endless.txt",
     Strategy::kPolite, 2, ReferenceOutcome::kLivelock},
    {"PoliteThree", "lab_polite_three_seed_7_one_meal.txt", Strategy::kPolite,
     3, ReferenceOutcome::kSound},
    {"HygienicThree", "lab_hygienic_three.txt", Strategy::kHygienic, 3,
     ReferenceOutcome::kSound},
    {"HygienicFive", "lab_hygienic_five_one_meal.txt", Strategy::kHygienic, 5,
     ReferenceOutcome::kSound},
};

std::string RunName(const testing::TestParamInfo<RealLabRun>& info) {
  return info.param.name;
}

class ReferenceLabJudgeTest : public testing::TestWithParam<RealLabRun> {};

// The reference takes each real run for what the program said it was, for
// its own strategy and count as for any, and every cut of it for a run not
// yet over.
TEST_P(ReferenceLabJudgeTest, JudgesTheRealRunAsTheProgramEndedIt) {
  const RealLabRun& real = GetParam();
  const std::string transcript = ReadTestdata(real.file);
  for (const ReferenceLabVerdict verdict :
       {ReferenceLabJudge(transcript),
        ReferenceLabJudge(transcript, real.strategy, real.count)}) {
    EXPECT_EQ(OutcomeName(verdict.outcome), OutcomeName(real.outcome))
        << "line " << verdict.line;
  }
  const Lines lines = LinesOf(transcript);
  for (std::size_t kept = 0; kept < lines.size(); ++kept) {
    const ReferenceLabVerdict verdict =
        ReferenceLabJudge(Join(FirstLines(lines, kept)));
    ASSERT_EQ(OutcomeName(verdict.outcome),
              OutcomeName(ReferenceOutcome::kCutShort))
        << "cut after line " << kept << ", at line " << verdict.line;
  }
}

// Each planted fault is found at the line it was planted at.
TEST_P(ReferenceLabJudgeTest, FindsEachPlantedFaultWhereItWasPlanted) {
  const RealLabRun& real = GetParam();
  std::vector<Edit> planted;
  AddPlantedFaults(LinesOf(ReadTestdata(real.file)), real.count, planted);
  ASSERT_FALSE(planted.empty());
  for (const Edit& edit : planted) {
    const ReferenceLabVerdict verdict = ReferenceLabJudge(edit.transcript);
    EXPECT_EQ(OutcomeName(verdict.outcome),
              OutcomeName(ReferenceOutcome::kFault))
        << edit.what;
    EXPECT_EQ(verdict.line, edit.faultAt) << edit.what;
  }
}

// Any strategy and count can hold no fewer lines than the run's own: on
// every edit, the reference over them all finds its fault no earlier.
TEST_P(ReferenceLabJudgeTest, TriesTheRunsOwnStrategyAndCountAmongOthers) {
  const RealLabRun& real = GetParam();
  for (const Edit& edit : Edits(LinesOf(ReadTestdata(real.file)), real.count)) {
    const ReferenceLabVerdict own =
        ReferenceLabJudge(edit.transcript, real.strategy, real.count);
    const ReferenceLabVerdict any = ReferenceLabJudge(edit.transcript);
    if (own.outcome != ReferenceOutcome::kFault) {
      ASSERT_EQ(OutcomeName(any.outcome), OutcomeName(own.outcome))
          << edit.what;
    } else if (any.outcome == ReferenceOutcome::kFault) {
      ASSERT_GE(any.line, own.line) << edit.what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ReferenceLabJudgeTest,
                         testing::ValuesIn(kRealLabRuns), RunName);

// A verdict as the campaign compares it: the outcome, and the line that
// matters to it (the fault, the wait that closed a deadlock's cycle, the
// livelock's first line), or 0.
std::string Compared(const std::string& outcome, std::int64_t line) {
  return line == 0 ? outcome : outcome + " at line " + std::to_string(line);
}

std::string ComparedReference(const ReferenceLabVerdict& verdict) {
  switch (verdict.outcome) {
    case ReferenceOutcome::kFault:
    case ReferenceOutcome::kLivelock:
      return Compared(OutcomeName(verdict.outcome), verdict.line);
    case ReferenceOutcome::kDeadlock:
      return Compared(OutcomeName(verdict.outcome), verdict.closingWait);
    case ReferenceOutcome::kSound:
    case ReferenceOutcome::kCutShort:
      break;
  }
  return OutcomeName(verdict.outcome);
}

std::string ComparedJudge(const Verdict& verdict) {
  switch (verdict.outcome) {
    case Outcome::kFault:
      return Compared(OutcomeName(verdict.outcome), verdict.line);
    case Outcome::kCutShort:
      return OutcomeName(verdict.outcome);
    case Outcome::kSound:
      break;
  }
  if (!verdict.lab) {
    return "sound, not a lab run";
  }
  switch (verdict.labEnding) {
    case LabEnding::kDeadlock:
      return Compared("deadlock", verdict.endingLine);
    case LabEnding::kLivelock:
      return Compared("livelock", verdict.endingLine);
    case LabEnding::kAllAte:
      return "sound";
    case LabEnding::kNone:
      break;
  }
  return "sound, with no ending";
}

// The reference's verdict, as compared, where the judge's is another.
std::optional<std::string> Disagreement(const Verdict& judged,
                                        const ReferenceLabVerdict& reference) {
  std::string compared = ComparedReference(reference);
  if (ComparedJudge(judged) == compared) {
    return std::nullopt;
  }
  return compared;
}

class LabCampaignTest : public testing::TestWithParam<RealLabRun> {};

// The judge gives every edit the verdict the reference gives it.
TEST_P(LabCampaignTest, EveryEditIsJudgedAsTheReferenceJudgesIt) {
  const RealLabRun& real = GetParam();
  const Lines lines = LinesOf(ReadTestdata(real.file));
  const int differences = CountDisagreements(
      Edits(lines, real.count),
      [](const std::string& transcript, const Verdict& judged) {
        return Disagreement(judged, ReferenceLabJudge(transcript));
      });
  EXPECT_EQ(differences, 0);
}

// A few places to break a line off inside it: a third of the way, two
// thirds, and its last byte short.
std::vector<std::size_t> CutPoints(const std::string& line) {
  std::vector<std::size_t> cuts;
  for (const std::size_t cut :
       {line.size() / 3, 2 * line.size() / 3, line.size() - 1}) {
    if (cut > 0 && (cuts.empty() || cuts.back() != cut)) {
      cuts.push_back(cut);
    }
  }
  return cuts;
}

// Every cut of a real run followed by its next line, or the one after it,
// broken off inside: the reference tries the run's own lines and each with
// a number changed by one as the whole line the torn one begins, and the
// judge must find it cut short or at fault as the reference does.
TEST_P(LabCampaignTest, EveryTornLastLineIsJudgedAsTheReferenceJudgesIt) {
  const RealLabRun& real = GetParam();
  const Lines lines = LinesOf(ReadTestdata(real.file));
  std::vector<std::string> candidates;
  for (const std::string& line : lines) {
    candidates.push_back(line);
    for (std::size_t which = 0; !Renumbered(line, which, 1).empty(); ++which) {
      for (const int by : {-1, 1}) {
        if (const std::string changed = Renumbered(line, which, by);
            !changed.empty()) {
          candidates.push_back(changed);
        }
      }
    }
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()),
                   candidates.end());
  int differences = 0;
  for (std::size_t kept = 0; kept < lines.size(); ++kept) {
    const std::string before = Join(FirstLines(lines, kept));
    if (!JudgeTranscript(before).lab) {
      // Its lines so far are dining-philosophers' too, and so may the torn
      // one be: the reference knows only lab runs.
      continue;
    }
    for (std::size_t torn = kept; torn < lines.size() && torn <= kept + 1;
         ++torn) {
      for (const std::size_t cut : CutPoints(lines[torn])) {
        const std::string text = lines[torn].substr(0, cut);
        JudgeAgainstReference(
            "after line " + std::to_string(kept) + ", '" + text + "'",
            before + text,
            [&](const std::string& /*transcript*/, const Verdict& judged) {
              return Disagreement(
                  judged, ReferenceTornLineJudge(before, text, candidates));
            },
            differences, /*showTranscript=*/false);
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, LabCampaignTest, testing::ValuesIn(kRealLabRuns),
                         RunName);

// Each strategy's own rule, broken once in a real run of it: the reference
// finds it at that line, whatever strategy and count it tries.
struct BrokenRule {
  const char* name;
  const char* file;
  std::int64_t line;     // the line replaced, from 1
  const char* replaced;  // what it was
  const char* by;        // what it becomes
};

class ReferenceStrategyRuleTest : public testing::TestWithParam<BrokenRule> {};

TEST_P(ReferenceStrategyRuleTest, FindsTheBrokenRuleAtItsLine) {
  const BrokenRule& broken = GetParam();
  Lines lines = LinesOf(ReadTestdata(broken.file));
  ASSERT_EQ(lines[broken.line - 1], broken.replaced);
  lines[broken.line - 1] = broken.by;
  const ReferenceLabVerdict verdict = ReferenceLabJudge(Join(lines));
  EXPECT_EQ(OutcomeName(verdict.outcome),
            OutcomeName(ReferenceOutcome::kFault));
  EXPECT_EQ(verdict.line, broken.line);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReferenceStrategyRuleTest,
    testing::Values(
        // Philosopher 2 of three took its lower fork, 0, first at its first
        // meal, which only ordered does; at its second it takes fork 2.
        BrokenRule{"OrderedHigherFirst", "lab_ordered_three.txt", 108,
                   "Philosopher 2 picks up fork 0...",
                   "Philosopher 2 picks up fork 2..."},
        // Philosopher 2 eats and philosopher 1 holds a fork: two of three
        // reach, and a third may not.
        BrokenRule{"WaiterThirdReaches", "lab_waiter_three.txt", 46,
                   "Philosopher 0 waits for the waiter...",
                   "Philosopher 0 waits for fork 0..."},
        // Fork 0 lies free when philosopher 2 reaches for it.
        BrokenRule{"PoliteFindsAFreeForkTaken",
                   "lab_polite_three_seed_7_one_meal.txt", 70,
                   "Philosopher 2 picks up fork 0...",
                   "Philosopher 2 finds fork 0 taken..."},
        // Philosopher 2 has not asked for fork 0 yet.
        BrokenRule{"HygienicHandsUnasked", "lab_hygienic_three.txt", 17,
                   "Philosopher 0 hands fork 1 to philosopher 1...",
                   "Philosopher 0 hands fork 0 to philosopher 2..."},
        // Philosopher 0 handed fork 1 on at line 17.
        BrokenRule{"HygienicHandsAForkItLacks", "lab_hygienic_three.txt", 24,
                   "Philosopher 0 hands fork 0 to philosopher 2...",
                   "Philosopher 0 hands fork 1 to philosopher 1..."},
        // The eating count of philosopher 1 of a deadlock of five.
        BrokenRule{"DeadlockFigures", "lab_naive_five.txt", 46,
                   "Philosopher 1 eating count: 0",
                   "Philosopher 1 eating count: 1"}),
    [](const testing::TestParamInfo<BrokenRule>& info) {
      return info.param.name;
    });

// Small transcripts that break a rule of the supervisor's ticks or of the
// forks at their last line, each found there.
struct SmallTranscript {
  const char* name;
  Lines lines;  // the last one is at fault
};

class ReferenceSmallTranscriptTest
    : public testing::TestWithParam<SmallTranscript> {};

TEST_P(ReferenceSmallTranscriptTest, FindsTheFaultAtTheLastLine) {
  const SmallTranscript& small = GetParam();
  const ReferenceLabVerdict verdict = ReferenceLabJudge(Join(small.lines));
  EXPECT_EQ(OutcomeName(verdict.outcome),
            OutcomeName(ReferenceOutcome::kFault));
  EXPECT_EQ(verdict.line, static_cast<std::int64_t>(small.lines.size()));
}

const Lines kTwoThinkThroughTickOne = {
    "Philosopher 0 is thinking...",
    "Philosopher 1 is thinking...",
    "Philosopher 0 state: thinking, holds no fork",
    "Philosopher 1 state: thinking, holds no fork",
    "Tick 1 begins...",
};

Lines Then(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

const Lines kHygienicThreeStart = {
    "Philosopher 0 picks up fork 0...",
    "Philosopher 0 picks up fork 1...",
    "Philosopher 0 is thinking...",
    "Philosopher 1 picks up fork 2...",
    "Philosopher 1 is thinking...",
    "Philosopher 2 is thinking...",
    "Philosopher 0 state: thinking, holds forks 0 and 1",
    "Philosopher 1 state: thinking, holds fork 2",
    "Philosopher 2 state: thinking, holds no fork",
    "Tick 1 begins...",
};

INSTANTIATE_TEST_SUITE_P(
    Lines, ReferenceSmallTranscriptTest,
    testing::Values(
        // Every philosopher sleeps while the supervisor writes a tick's
        // state lines, so none of their lines comes among them.
        SmallTranscript{"LineAmongTheStateLines",
                        Then(kTwoThinkThroughTickOne,
                             {"Philosopher 0 state: thinking, holds no fork",
                              "Philosopher 0 is hungry..."})},
        SmallTranscript{"LineBeforeTheTickLine",
                        Then(kTwoThinkThroughTickOne,
                             {"Philosopher 0 state: thinking, holds no fork",
                              "Philosopher 1 state: thinking, holds no fork",
                              "Philosopher 0 is hungry..."})},
        // A thought lasts a tick at least, and so does a meal.
        SmallTranscript{
            "PutsDownInTheTickOfTheMeal",
            Then(kTwoThinkThroughTickOne,
                 {"Philosopher 0 is hungry...",
                  "Philosopher 0 picks up fork 0...",
                  "Philosopher 0 state: hungry, holds fork 0",
                  "Philosopher 1 state: thinking, holds no fork",
                  "Tick 2 begins...", "Philosopher 0 picks up fork 1...",
                  "Philosopher 0 is eating...",
                  "Philosopher 0 is putting forks down..."})},
        // A fork its holder picks up again.
        SmallTranscript{"PicksUpAForkItHolds",
                        {"Philosopher 0 picks up fork 0...",
                         "Philosopher 0 picks up fork 1...",
                         "Philosopher 0 picks up fork 1..."}},
        // Under hygienic only the last philosopher starts with no fork,
        // and philosopher 2 shows that 1 is not the last.
        SmallTranscript{"HygienicStartsWithoutItsFork",
                        {"Philosopher 2 picks up fork 3...",
                         "Philosopher 1 is thinking..."}},
        // A hungry hygienic philosopher asks for each fork it lacks
        // before it sleeps: philosopher 2 has not asked for fork 0.
        SmallTranscript{"HygienicSleepsWithoutAsking",
                        Then(kHygienicThreeStart,
                             {"Philosopher 2 is hungry...",
                              "Philosopher 2 asks for fork 2...",
                              "Philosopher 1 hands fork 2 to philosopher 2...",
                              "Philosopher 0 state: thinking, holds forks 0 "
                              "and 1"})}),
    [](const testing::TestParamInfo<SmallTranscript>& info) {
      return info.param.name;
    });

}  // namespace
}  // namespace dining::lab
