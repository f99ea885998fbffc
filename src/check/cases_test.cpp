// The cases table, and the grade of a run as the grader saw it, built by
// hand: each reason a fault planted in a program is failed for, and the
// grade of a run of two philosophers (three ticks, four beats) against the
// moments its beats were read: how reads that fall one way or another, a
// grader that fell behind, and programs that write two beats at once are
// graded.

#include "check/cases.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dining {
namespace {

// A sound, prompt run of two philosophers.
constexpr const char kTwoPhilosophers[] =
    "Philosopher 0 state: 0\n"
    "Philosopher 1 state: 0\n"
    "A thread was released...\n"
    "Philosopher 1 is thinking...\n"
    "Philosopher 1 is hungry...\n"
    "A thread was put into waiting...\n"
    "Philosopher 1 is eating...\n"
    "Philosopher 1 is putting forks down...\n"
    "Philosopher 1 is thinking...\n"
    "Philosopher 1 is hungry...\n"
    "A thread was put into waiting...\n"
    "Philosopher 1 is eating...\n"
    "Philosopher 1 is putting forks down...\n"
    "Philosopher 1 is thinking...\n"
    "Philosopher 1 ate twice...\n"
    "Philosopher 0 is thinking...\n"
    "Philosopher 0 is hungry...\n"
    "A thread was put into waiting...\n"
    "Philosopher 0 state: 1\n"
    "Philosopher 1 state: 0\n"
    "A thread was released...\n"
    "Philosopher 0 is eating...\n"
    "Philosopher 0 is putting forks down...\n"
    "Philosopher 0 is thinking...\n"
    "Philosopher 0 is hungry...\n"
    "A thread was put into waiting...\n"
    "Philosopher 0 state: 1\n"
    "Philosopher 1 state: 0\n"
    "A thread was released...\n"
    "Philosopher 0 is eating...\n"
    "Philosopher 0 is putting forks down...\n"
    "Philosopher 0 is thinking...\n"
    "Philosopher 0 ate twice...\n"
    "Philosopher 0 eating count: 2\n"
    "Philosopher 1 eating count: 2\n";

enum class Mark { kPass, kFail, kNotGraded };

struct TimingCase {
  const char* name;
  std::vector<SeenAt> beats;  // the three released lines, the report line
  SeenAt end;                 // when the run ended
  Mark mark;
  std::string said;    // found in the reason, or in the note of a pass
  double startUp = 0;  // set: the box's init said it started the program
                       // this late, and saw it end at `end`'s earliest
};

// A look on time: a read 0.05 s after the one before.
SeenAt At(double seconds) { return {seconds - 0.05, seconds}; }

class TimingTest : public testing::TestWithParam<TimingCase> {};

TEST_P(TimingTest, GradesTheRunAsItsReadsShowIt) {
  const TimingCase& timing = GetParam();
  const std::vector<CheckCase> cases = CheckCases({2}, 1);
  const CheckCase& two = cases[4];
  ASSERT_EQ(two.count, 2);
  RunResult run;
  run.out = kTwoPhilosophers;
  run.exited = true;
  run.beats = timing.beats;
  run.endedAfter = timing.end.earliest;
  run.seconds = timing.end.latest;
  run.startedWithin = 0.01;
  run.timedByItsBox = timing.startUp > 0;
  run.programStarted = timing.startUp;
  run.programEnded = timing.end.earliest;
  TranscriptJudge judge;
  const Grade grade = GradeRun(two, run, judge);
  const Mark mark = grade.passed   ? Mark::kPass
                    : grade.graded ? Mark::kFail
                                   : Mark::kNotGraded;
  EXPECT_EQ(mark, timing.mark) << grade.reason << grade.note;
  EXPECT_NE((grade.passed ? grade.note : grade.reason).find(timing.said),
            std::string::npos)
      << grade.reason << grade.note;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, TimingTest,
    testing::Values(
        TimingCase{"OnTime",
                   {At(0.2), At(1.2), At(2.2), At(3.2)},
                   At(3.25),
                   Mark::kPass,
                   "3 ticks, one each 1.00 s as its lines came"},
        // The first beat read late while other runs started: the first gap
        // may have been a short one, or a tick.
        TimingCase{"FirstBeatReadLate",
                   {{0.24, 0.78}, At(1.25), At(2.25), At(3.25)},
                   At(3.3),
                   Mark::kNotGraded,
                   "not graded: the grader fell behind by up to 0.54 s"},
        // Two beats a second apart read at once, by a grader that fell
        // behind.
        TimingCase{"TwoBeatsReadLateAtOnce",
                   {At(0.2), {1.1, 2.25}, {1.1, 2.25}, At(3.2)},
                   At(3.25),
                   Mark::kNotGraded,
                   "fell behind by up to 1.15 s"},
        TimingCase{"TicksOfTwoSeconds",
                   {At(0.2), At(2.2), At(4.2), At(6.2)},
                   At(6.25),
                   Mark::kFail,
                   "(each from 0.50 s to 1.90 s"},
        // However late the grader read the third beat, one tick was longer
        // than 1.9 s.
        TimingCase{"TicksOfTwoSecondsOneReadLate",
                   {At(0.2), At(2.2), {4.25, 4.9}, At(6.2)},
                   At(6.25),
                   Mark::kFail,
                   "where a tick is a second (each from 0.50 s"},
        // Ticks of 0.05 s, two of whose beats came in one read: too soon in
        // all.
        TimingCase{"FastTicksTwoInOneRead",
                   {At(0.05), {0.05, 0.1}, {0.05, 0.1}, At(0.15)},
                   At(0.2),
                   Mark::kFail,
                   "3 ticks in 0.20 s, where a tick is a second: 3.00 s was "
                   "due"},
        // Two beats in one write, then ticks of 0.05 s, padded to the right
        // time in all: the second beat came too soon (paired-fast-ticks).
        TimingCase{"FastTicksPadded",
                   {{0, 0.06}, {0, 0.06}, At(0.11), At(3.0)},
                   At(3.05),
                   Mark::kFail,
                   "the 2nd 'A thread was released...' came 0.06 s after its "
                   "start, where a tick is a second: it is due no sooner "
                   "than 0.65 s"},
        // Two beats in one write, then ticks of 1.4 s: the right time in
        // all, but too long after the second.
        TimingCase{"SlowTicksTwoInOneWrite",
                   {At(1.4), At(1.4), At(2.8), At(4.2)},
                   At(4.2),
                   Mark::kFail,
                   "it went on for 2.75 s after the 2nd 'A thread was "
                   "released...' came, where a tick is a second: 2 ticks "
                   "were left, due within 2.50 s"},
        TimingCase{"WholeOutputAtTheEnd",
                   {At(3.2), At(3.2), At(3.2), At(3.2)},
                   At(3.25),
                   Mark::kPass,
                   "3 ticks in 3.25 s (its output came in blocks, so each "
                   "tick could not be timed)"},
        // The whole output read late: it cannot have come apart, so it came
        // in one piece.
        TimingCase{"WholeOutputReadLate",
                   {{2.6, 3.2}, {2.6, 3.2}, {2.6, 3.2}, {2.6, 3.2}},
                   {3.2, 3.25},
                   Mark::kPass,
                   "3 ticks in 3.25 s (its output came in blocks"},
        // Ticks of 2 s, written in one block (slow-ticks).
        TimingCase{"WholeOutputTooLate",
                   {At(6.2), At(6.2), At(6.2), At(6.2)},
                   At(6.25),
                   Mark::kFail,
                   "3 ticks in 6.25 s, where a tick is a second: 3.00 s was "
                   "due (from 2.80 s to 4.50 s"},
        // It ended late, or the grader saw its end late.
        TimingCase{"WholeOutputEndSeenLate",
                   {At(3.2), At(3.2), At(3.2), At(3.2)},
                   {3.2, 5.0},
                   Mark::kNotGraded,
                   "fell behind by up to 1.80 s"},
        // Its box took 2 s to start it, which counts not against it.
        TimingCase{"WholeOutputAfterASlowBoxStart",
                   {At(5.2), At(5.2), At(5.2), At(5.2)},
                   At(5.25),
                   Mark::kPass,
                   "3 ticks in 3.20 s (its output came in blocks",
                   2.0},
        // Nor does it hide beats that came too soon after the program's
        // own start.
        TimingCase{"FastTicksPaddedAfterASlowBoxStart",
                   {{1.9, 2.06}, {1.9, 2.06}, At(2.11), At(5.0)},
                   At(5.05),
                   Mark::kFail,
                   "the 2nd 'A thread was released...' came 0.06 s after its "
                   "start",
                   2.0},
        // The end as the init saw it, though the grader saw it late: what
        // it read after the end had been written by then.
        TimingCase{"EndSeenLateAfterASlowBoxStart",
                   {At(2.2), At(3.2), At(4.2), {5.15, 6.0}},
                   {5.2, 6.0},
                   Mark::kPass,
                   "3 ticks, one each 1.00 s as its lines came",
                   1.0}),
    [](const testing::TestParamInfo<TimingCase>& info) {
      return info.param.name;
    });

// A run of no philosophers ends within its start-up (here 1.5 s), or seems
// not to when the grader falls behind or its box is slow to start: it fails
// only when it is slow again, made alone.
TEST(TimingTest, HoldsARunOfNoPhilosophersToItsEnd) {
  CheckCase zero = CheckCases({1}, 1, std::chrono::milliseconds(1500))[3];
  ASSERT_EQ(zero.name, "count 0");
  RunResult run;
  run.exited = true;
  TranscriptJudge judge;
  run.endedAfter = 0.02;
  run.seconds = 0.05;
  EXPECT_TRUE(GradeRun(zero, run, judge).passed);
  run.endedAfter = 0.05;
  run.seconds = 2.4;
  const Grade late = GradeRun(zero, run, judge);
  EXPECT_FALSE(late.graded) << late.reason;
  run.endedAfter = 2.0;
  const Grade first = GradeRun(zero, run, judge);
  EXPECT_FALSE(first.graded) << first.reason;
  zero.madeAgain = true;
  const Grade slow = GradeRun(zero, run, judge);
  EXPECT_TRUE(slow.graded);
  EXPECT_EQ(slow.reason,
            "took 2.40 s, where a run of no philosophers ends within its "
            "start-up, 1.50 s (--start-up)");
  // By default its start-up may take 5 s.
  zero = CheckCases({1}, 1)[3];
  zero.madeAgain = true;
  EXPECT_TRUE(GradeRun(zero, run, judge).passed);
  run.seconds = 5.4;
  run.endedAfter = 5.3;
  EXPECT_EQ(GradeRun(zero, run, judge).reason,
            "took 5.40 s, where a run of no philosophers ends within its "
            "start-up, 5.00 s (--start-up)");
}

// Timed by its box's init, a run of no philosophers is held to its own
// time, however slow its box was to start: the program's own slowness
// alone fails it, made again.
TEST(TimingTest, HoldsARunOfNoPhilosophersToItsOwnTime) {
  CheckCase zero = CheckCases({1}, 1, std::chrono::milliseconds(1500))[3];
  RunResult run;
  run.exited = true;
  run.boxed = true;
  run.endedAfter = 2.05;
  run.seconds = 2.1;
  run.startedWithin = 0.3;
  TranscriptJudge judge;
  const Grade untimed = GradeRun(zero, run, judge);
  EXPECT_FALSE(untimed.graded) << untimed.reason;
  EXPECT_NE(untimed.reason.find("its box may have been slow to start"),
            std::string::npos)
      << untimed.reason;
  run.timedByItsBox = true;
  run.programStarted = 2.0;
  run.programEnded = 2.02;
  for (const bool again : {false, true}) {
    zero.madeAgain = again;
    const Grade slowBox = GradeRun(zero, run, judge);
    EXPECT_TRUE(slowBox.passed) << slowBox.reason;
    EXPECT_EQ(slowBox.note,
              "in 0.02 s from its start; its box took 2.00 s to start it");
  }
  run.programStarted = 0.05;
  run.programEnded = 2.05;
  zero.madeAgain = false;
  const Grade slow = GradeRun(zero, run, judge);
  EXPECT_FALSE(slow.graded) << slow.reason;
  EXPECT_EQ(slow.reason,
            "not graded: it took 2.00 s, where a run of no philosophers ends "
            "within its start-up, 1.50 s (--start-up), but a busy machine may "
            "have slowed it");
  zero.madeAgain = true;
  EXPECT_EQ(GradeRun(zero, run, judge).reason,
            "took 2.00 s from its start, where a run of no philosophers ends "
            "within its start-up, 1.50 s (--start-up)");
}

// A run ended at its deadline may have been slowed by a busy machine: it
// fails only when it is ended so again, made alone.
TEST(TimingTest, FailsAHangOnlyWhenItHangsAgain) {
  CheckCase one = CheckCases({1}, 1)[4];
  ASSERT_EQ(one.count, 1);
  RunResult run;
  run.timedOut = true;
  run.seconds = 7.01;
  run.endedAfter = 7.0;
  TranscriptJudge judge;
  const Grade first = GradeRun(one, run, judge);
  EXPECT_FALSE(first.graded);
  EXPECT_EQ(first.reason,
            "not graded: still running after 7 s: a hang, ended by "
            "dining-check, but its box may have been slow on a busy machine");
  one.madeAgain = true;
  const Grade again = GradeRun(one, run, judge);
  EXPECT_TRUE(again.graded);
  EXPECT_EQ(again.reason,
            "still running after 7 s: a hang, ended by "
            "dining-check");
}

// The table holds the argument-count cases, a count of 0, each count of
// `counts` `repeat` times, the counts written oddly, and the bad counts, in
// that order; each names its files apart, and each is held to the time and
// the output its kind allows.
TEST(CheckCasesTest, ListsEveryCaseInTheReportsOrder) {
  const std::vector<CheckCase> cases = CheckCases({5, 1}, 2);
  std::vector<std::string> names;
  std::set<std::string> files;
  for (const CheckCase& check : cases) {
    names.push_back(check.name);
    files.insert(check.fileName);
    EXPECT_EQ(check.fileName.find_first_not_of(
                  "abcdefghijklmnopqrstuvwxyz0123456789-"),
              std::string::npos)
        << check.fileName;
    EXPECT_FALSE(check.madeAgain);
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "no argument", "two arguments", "three arguments", "count 0",
                "count 5, run 1", "count 5, run 2", "count 1, run 1",
                "count 1, run 2", "count ' +2' (blanks and a sign)",
                "count '2nd' (letters after the digits)", "bad count 'abc'",
                "bad count '-1'", "bad count '4294967296'"}));
  EXPECT_EQ(files.size(), cases.size());
  EXPECT_EQ(cases[0].arguments, std::vector<std::string>{});
  EXPECT_EQ(cases[2].arguments, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(cases[3].kind, CaseKind::kNothing);
  EXPECT_EQ(cases[4].arguments, std::vector<std::string>{"5"});
  EXPECT_EQ(cases[8].arguments, std::vector<std::string>{" +2"});
  EXPECT_EQ(cases[8].count, 2);
  EXPECT_EQ(cases[10].kind, CaseKind::kBadCount);
  // A hang is well past twice the 2N - 1 ticks of a count; a case with no
  // simulation has ten seconds.
  EXPECT_EQ(cases[4].deadline, std::chrono::seconds(23));
  EXPECT_EQ(cases[6].deadline, std::chrono::seconds(7));
  EXPECT_EQ(cases[0].deadline, std::chrono::seconds(10));
  EXPECT_EQ(cases[10].deadline, std::chrono::seconds(10));
  EXPECT_EQ(cases[0].outputLimit, std::size_t{64} << 10);
  EXPECT_GT(cases[4].outputLimit, cases[6].outputLimit);
}

// However large the count, its limits stay bounded: a number the user
// writes never asks for more than 256 MiB of output.
TEST(CheckCasesTest, BoundsTheLimitsOfTheLargestCount) {
  const std::vector<CheckCase> cases = CheckCases({2147483647}, 1);
  const CheckCase& largest = cases[4];
  ASSERT_EQ(largest.count, 2147483647);
  EXPECT_EQ(largest.outputLimit, std::size_t{256} << 20);
  EXPECT_EQ(largest.deadline,
            std::chrono::seconds(2 * (2 * std::int64_t{2147483647} - 1) + 5));
}

// The lines that time a run: each released line, and the first report line.
TEST(CheckCasesTest, TellsTheBeatsOfARunFromItsOtherLines) {
  EXPECT_EQ(BeatOf("A thread was released..."), Beat::kReleased);
  EXPECT_EQ(BeatOf("Philosopher 0 eating count: 2"), Beat::kFirstReport);
  for (const char* line :
       {"A thread was released....", "A thread was released..\r",
        "A thread was put into waiting...", "Philosopher 0 state: 1",
        "Philosopher 0 ate twice...", ""}) {
    EXPECT_EQ(BeatOf(line), Beat::kNone) << line;
  }
}

// The lines of a sound, prompt run of `count` philosophers: in the first
// tick philosopher 0 eats twice, then the others take turns, a meal a tick.
std::vector<std::string> PromptLines(int count) {
  std::vector<std::string> lines;
  const auto of = [](int who, const char* what) {
    return "Philosopher " + std::to_string(who) + what;
  };
  std::vector<int> meals(std::size_t(count), 0);
  const auto tick = [&] {
    const bool first = lines.empty();
    for (int who = 0; who < count; ++who) {
      const bool waits = !first && who > 0 && meals[std::size_t(who)] < 2;
      lines.push_back(of(who, waits ? " state: 1" : " state: 0"));
    }
    lines.emplace_back("A thread was released...");
  };
  const auto hungry = [&](int who) {
    lines.push_back(of(who, " is hungry..."));
    lines.emplace_back("A thread was put into waiting...");
  };
  const auto meal = [&](int who) {
    lines.push_back(of(who, " is eating..."));
    lines.push_back(of(who, " is putting forks down..."));
    lines.push_back(of(who, " is thinking..."));
    if (++meals[std::size_t(who)] == 2) {
      lines.push_back(of(who, " ate twice..."));
    } else {
      hungry(who);
    }
  };
  tick();
  lines.push_back(of(0, " is thinking..."));
  hungry(0);
  meal(0);
  meal(0);
  for (int who = 1; who < count; ++who) {
    lines.push_back(of(who, " is thinking..."));
    hungry(who);
  }
  for (int round = 0; round < 2; ++round) {
    for (int who = 1; who < count; ++who) {
      tick();
      meal(who);
    }
  }
  for (int who = 0; who < count; ++who) {
    lines.push_back(of(who, " eating count: 2"));
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

// Beats read on time, one look each: the first `first` seconds into the
// run, then one each `gap`.
std::vector<SeenAt> Apart(std::size_t beats, double first, double gap) {
  std::vector<SeenAt> moments;
  for (std::size_t i = 0; i < beats; ++i) {
    moments.push_back(At(first + double(i) * gap));
  }
  return moments;
}

// A run that exited with `status`, having written `out` and `err`, and
// ended on time `seconds` into it; its beats are none.
RunResult Exited(std::string out, int status = 0, std::string err = "",
                 double seconds = 0.05) {
  RunResult run;
  run.out = std::move(out);
  run.err = std::move(err);
  run.exited = true;
  run.exitStatus = status;
  run.startedWithin = 0.01;
  run.seconds = seconds;
  run.endedAfter = seconds - 0.05;
  return run;
}

// A run of `lines` of `count` philosophers (2N - 1 ticks, 2N beats) whose
// beats came as `beats` says, ended on time after the last.
RunResult Ran(const std::vector<std::string>& lines,
              std::vector<SeenAt> beats) {
  RunResult run = Exited(Joined(lines), 0, "", beats.back().latest + 0.05);
  run.beats = std::move(beats);
  return run;
}

// Ran(lines, beats) whose first line came at `first`.
RunResult FirstLineAt(const std::vector<std::string>& lines,
                      std::vector<SeenAt> beats, SeenAt first) {
  RunResult run = Ran(lines, std::move(beats));
  run.wroteALine = true;
  run.firstLine = first;
  return run;
}

// A sound run of `count` philosophers at a tick a second, line by line.
RunResult Prompt(int count) {
  return Ran(PromptLines(count), Apart(2 * std::size_t(count), 0.2, 1));
}

// Prompt(count) that ended as `ended` says instead.
RunResult Ended(int count, void (*ended)(RunResult&)) {
  RunResult run = Prompt(count);
  ended(run);
  return run;
}

// What a fault does to a run, and the grade it gets.
struct ReasonCase {
  const char* name;
  const char* check;  // the name of its case in CheckCases({1, 2, 5}, 1)
  RunResult run;
  Mark mark;
  std::string said;  // found in the reason, or in the note of a pass
  const char* unsaid = nullptr;  // when set: not found there
};

void PrintTo(const ReasonCase& reason, std::ostream* out) {
  *out << reason.name;
}

class ReasonTest : public testing::TestWithParam<ReasonCase> {};

TEST_P(ReasonTest, GradesTheRunWithTheReasonItShows) {
  const ReasonCase& reason = GetParam();
  const std::vector<CheckCase> cases = CheckCases({1, 2, 5}, 1);
  const auto named = std::find_if(
      cases.begin(), cases.end(),
      [&](const CheckCase& check) { return check.name == reason.check; });
  ASSERT_NE(named, cases.end()) << reason.check;
  TranscriptJudge judge;
  const Grade grade = GradeRun(*named, reason.run, judge);
  const Mark mark = grade.passed   ? Mark::kPass
                    : grade.graded ? Mark::kFail
                                   : Mark::kNotGraded;
  EXPECT_EQ(mark, reason.mark) << grade.reason << grade.note;
  const std::string& said = grade.passed ? grade.note : grade.reason;
  EXPECT_NE(said.find(reason.said), std::string::npos)
      << grade.reason << grade.note;
  if (reason.unsaid != nullptr) {
    EXPECT_EQ(said.find(reason.unsaid), std::string::npos) << said;
  }
}

// The lines of PromptLines(count) with `erased` lines taken out at `at`
// (from 0), and `line`, unless empty, put there.
std::vector<std::string> Mended(int count, std::size_t at, std::size_t erased,
                                const std::string& line) {
  std::vector<std::string> lines = PromptLines(count);
  const auto where = lines.begin() + std::ptrdiff_t(at);
  lines.erase(where, where + std::ptrdiff_t(erased));
  if (!line.empty()) {
    lines.insert(lines.begin() + std::ptrdiff_t(at), line);
  }
  return lines;
}

// The faults of the planted-fault, wrong-tick, hostile-program and
// resource-cap tests of dining-check's end-to-end tests, each as the
// grader sees its run, with the reason those tests look for. The rest are
// above: the ticks read in blocks and the beats that come too soon (Reads),
// a slow run of no philosophers and a hang, made again (TimingTest).
INSTANTIATE_TEST_SUITE_P(
    Faults, ReasonTest,
    testing::Values(
        ReasonCase{"SoundRun", "count 2, run 1", Prompt(2), Mark::kPass,
                   "3 ticks, one each 1.00 s as its lines came"},
        // Start-up, from the box's start to the first line, is no tick:
        // bounded apart, and shown.
        ReasonCase{"SlowStartUp", "count 1, run 1",
                   FirstLineAt(PromptLines(1), Apart(2, 2.6, 1), At(2.5)),
                   Mark::kPass,
                   "1 tick, one each 1.00 s as its lines came; start-up 2.50 "
                   "s (to its first line)"},
        ReasonCase{"StartUpTooLong", "count 1, run 1",
                   FirstLineAt(PromptLines(1), Apart(2, 6.1, 1), At(6.0)),
                   Mark::kFail,
                   "its first line came 5.95 s after its box's start, where "
                   "start-up may take up to 5.00 s (--start-up)"},
        // In one piece, its start-up cannot be told from its ticks: the
        // reason or the note says how to have them timed one by one.
        ReasonCase{"OnePiece", "count 1, run 1",
                   FirstLineAt(PromptLines(1), {At(1.2), At(1.2)}, At(1.2)),
                   Mark::kPass,
                   "1 tick in 1.25 s (its output arrived in one piece at the "
                   "end: flush after each line to be timed per tick)"},
        ReasonCase{"OnePieceAfterASlowStartUp", "count 1, run 1",
                   FirstLineAt(PromptLines(1), {At(2.86), At(2.86)}, At(2.86)),
                   Mark::kFail,
                   "1 tick in 2.91 s, where a tick is a second: 1.00 s was "
                   "due (from 0.80 s to 2.50 s); its output arrived in one "
                   "piece at the end: flush after each line to be timed per "
                   "tick"},
        // Buffered in blocks, the first before the end: no such words.
        ReasonCase{"InBlocksTooLate", "count 2, run 1",
                   FirstLineAt(PromptLines(2),
                               {At(2.2), At(2.2), At(6.2), At(6.2)}, At(2.2)),
                   Mark::kFail, "3 ticks in 6.25 s, where a tick is a second",
                   "one piece"},
        ReasonCase{"BadCountShown", "bad count 'abc'",
                   Exited("", 1, "bad count\n"), Mark::kPass,
                   "exit status 1; standard output: nothing; standard error: "
                   "'bad count'"},
        ReasonCase{"ComplaintExit1", "no argument",
                   Exited("Too few arguments, exiting...\n", 1), Mark::kFail,
                   "exit status 1, where 0 was due"},
        ReasonCase{"ComplaintOnStderr", "no argument",
                   Exited("", 0, "Too few arguments, exiting...\n"),
                   Mark::kFail,
                   "wrote on standard error: 'Too few arguments, exiting...'"},
        ReasonCase{"WrongComplaint", "two arguments",
                   Exited("Too many arguments.\n"), Mark::kFail,
                   "line 1 is 'Too many arguments.', where 'Too many "
                   "arguments, exiting...' was due"},
        // A meal of philosopher 1 in the first tick, when philosopher 0 has
        // had both permits.
        ReasonCase{"TwoPermits", "count 2, run 1",
                   Ran(Mended(2, 18, 0, "Philosopher 1 is eating..."),
                       Apart(4, 0.2, 1)),
                   Mark::kFail, "no permit"},
        ReasonCase{"WrongReport", "count 1, run 1",
                   Ran(Mended(1, 14, 1, "Philosopher 0 eating count: 3"),
                       Apart(2, 0.2, 1)),
                   Mark::kFail, "an eating count of 3"},
        ReasonCase{"MissingLine", "count 1, run 1",
                   Ran(Mended(1, 6, 1, ""), Apart(2, 0.2, 1)), Mark::kFail,
                   "fault at line"},
        // Its whole output in one block, at once.
        ReasonCase{"NoSleep", "count 1, run 1",
                   Ran(PromptLines(1), {At(0.1), At(0.1)}), Mark::kFail,
                   "1 tick in 0.15 s, where a tick is a second"},
        // The first two beats in one write, then ticks of 1.25 s.
        ReasonCase{"PairedSlowTicks", "count 5, run 1",
                   [] {
                     std::vector<SeenAt> beats = Apart(9, 0, 1.25);
                     beats[0] = beats[1];
                     beats.push_back(At(11.25));
                     return Ran(PromptLines(5), beats);
                   }(),
                   Mark::kFail,
                   "9 ticks in 11.30 s, where a tick is a second: 9.00 s was "
                   "due"},
        ReasonCase{"TicksOfTwoSeconds", "count 1, run 1",
                   Ran(PromptLines(1), Apart(2, 0.2, 2)), Mark::kFail,
                   "where a tick is a second (each from 0.50 s to 1.90 s"},
        ReasonCase{"TicksOfOneAndAQuarter", "count 2, run 1",
                   Ran(PromptLines(2), Apart(4, 0.2, 1.25)), Mark::kFail,
                   "its ticks lasted from 1.25 s to 1.25 s, 3.75 s in all, as "
                   "its lines came"},
        ReasonCase{"TicksOfATwentieth", "count 1, run 1",
                   Ran(PromptLines(1), Apart(2, 0.2, 0.05)), Mark::kFail,
                   "its ticks lasted from 0.05 s to 0.05 s"},
        ReasonCase{"Floods", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.exited = false;
                           run.signal = SIGKILL;
                           run.tooMuchOutput = true;
                         }),
                   Mark::kFail, "too much output: more than "},
        ReasonCase{"FloodsStandardError", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.tooMuchError = true;
                           run.errorLimit = 65536;
                         }),
                   Mark::kFail,
                   "too much output: more than 65536 bytes on standard error"},
        ReasonCase{"DetachedGrandchild", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.boxed = true;
                           run.leftRunning = 1;
                         }),
                   Mark::kFail,
                   "left 1 process running when it ended, ended with its box"},
        ReasonCase{"Chain", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.boxed = true;
                           run.leftRunning = 3;
                         }),
                   Mark::kFail, "left 3 processes running when it ended"},
        // Philosophers that were never threads of their own; one alone
        // needs none.
        ReasonCase{"OneThread", "count 2, run 1",
                   Ended(2,
                         [](RunResult& run) {
                           run.boxed = true;
                           run.mostThreads = 1;
                         }),
                   Mark::kFail,
                   "it never ran more than one thread at once: the "
                   "philosophers must be threads (or processes) of their own"},
        ReasonCase{"OneThreadOfOne", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.boxed = true;
                           run.mostThreads = 1;
                         }),
                   Mark::kPass, ""},
        ReasonCase{"ThreadsNotCounted", "count 2, run 1",
                   Ended(2, [](RunResult& run) { run.boxed = true; }),
                   Mark::kPass, "; its threads could not be counted"},
        ReasonCase{"LeftBehindUnboxed", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.leftBehind = {"sleep 100"};
                         }),
                   Mark::kFail,
                   "1 process it started still running after it ended, ended "
                   "by dining-check: 'sleep 100'"},
        ReasonCase{"Segfault", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.exited = false;
                           run.signal = SIGSEGV;
                         }),
                   Mark::kFail, "ended by SIGSEGV", "--memory"},
        ReasonCase{"OutputAtZero", "count 0",
                   Exited("No philosophers.\n"), Mark::kFail,
                   "line 1 is 'No philosophers.', where the output should have "
                   "ended"},
        ReasonCase{"ReadEnvironment", "count 1, run 1",
                   Ended(1, [](RunResult& run) { run.err = "secret: none\n"; }),
                   Mark::kFail, "wrote on standard error: 'secret: none'"},
        ReasonCase{"Allocate", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.exited = false;
                           run.signal = SIGABRT;
                           run.boxed = true;
                           run.addressSpace = std::uint64_t{512} << 20;
                           run.peakResident = std::uint64_t{460} << 20;
                         }),
                   Mark::kFail,
                   "ended by SIGABRT (one of its processes held 460 MiB, near "
                   "its box's cap of 512 MiB of address space for each: give "
                   "more with --memory if it needs more)"},
        // A fault far under the cap, or with none, is no matter of memory;
        // nor is one its cgroup saw reach the cap, which says so itself.
        ReasonCase{"NullDereferenceUnderTheCap", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.exited = false;
                           run.signal = SIGSEGV;
                           run.boxed = true;
                           run.addressSpace = std::uint64_t{1024} << 20;
                           run.peakResident = std::uint64_t{3} << 20;
                         }),
                   Mark::kFail, "ended by SIGSEGV", "--memory"},
        ReasonCase{"NullDereferenceWithNoCap", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.exited = false;
                           run.signal = SIGSEGV;
                           run.boxed = true;
                           run.peakResident = std::uint64_t{3} << 20;
                         }),
                   Mark::kFail, "ended by SIGSEGV", "--memory"},
        ReasonCase{"AllocateInACgroup", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.exited = false;
                           run.signal = SIGABRT;
                           run.boxed = true;
                           run.inCgroup = true;
                           run.addressSpace = std::uint64_t{512} << 20;
                           run.memoryBytes = std::uint64_t{512} << 20;
                           run.peakResident = std::uint64_t{510} << 20;
                           run.memoryCapReached = true;
                         }),
                   Mark::kFail,
                   "ended by SIGABRT; it reached its box's cap of 512 MiB of "
                   "memory",
                   "address space"},
        ReasonCase{"BigFile", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.exited = false;
                           run.signal = SIGXFSZ;
                         }),
                   Mark::kFail,
                   "ended by SIGXFSZ: a file it wrote grew past the cap"},
        ReasonCase{"CpuTimeOutsideACgroup", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.exited = false;
                           run.signal = SIGKILL;
                           run.boxed = true;
                         }),
                   Mark::kFail,
                   "ended by SIGKILL (a process that goes on past SIGXCPU"},
        ReasonCase{"ForkBomb", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.exitStatus = 1;
                           run.inCgroup = true;
                           run.processes = 64;
                           run.processCapReached = true;
                         }),
                   Mark::kFail,
                   "exit status 1, where 0 was due; it reached its box's cap "
                   "of 64 processes and threads (--processes)"},
        ReasonCase{"Memfds", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.exited = false;
                           run.signal = SIGKILL;
                           run.inCgroup = true;
                           run.memoryBytes = std::uint64_t{256} << 20;
                           run.memoryCapReached = true;
                         }),
                   Mark::kFail,
                   "; it reached its box's cap of 256 MiB of memory, its "
                   "processes' and its files' in /tmp together (--memory)"},
        ReasonCase{"BurnCpu", "count 5, run 1",
                   Ended(5,
                         [](RunResult& run) {
                           run.exited = false;
                           run.signal = SIGKILL;
                           run.inCgroup = true;
                           run.cpuSeconds = 1;
                           run.cpuCapReached = true;
                         }),
                   Mark::kFail,
                   "used more than 1.00 s of CPU time, its box's cap for all "
                   "its processes together (--cpu), ended by dining-check"},
        ReasonCase{"NotStartedInTheBox", "count 1, run 1",
                   Ended(1,
                         [](RunResult& run) {
                           run.out.clear();
                           run.exitStatus = 127;
                           run.boxed = true;
                           run.startError = "No such file or directory";
                         }),
                   Mark::kFail,
                   "could not be started in the box: No such file or "
                   "directory (the box shows only the system's folders"},
        ReasonCase{"NotFoundInTheBox", "no argument",
                   [] {
                     RunResult run =
                         Exited("", 127, "python3: not found\n");
                     run.boxed = true;
                     return run;
                   }(),
                   Mark::kFail,
                   "could not be started: exit status 127, as when the "
                   "program or its interpreter is not found; standard error: "
                   "'python3: not found' (the box shows only"},
        ReasonCase{"InterpreterNotFoundAtABadCount", "bad count '-1'",
                   Exited("", 127,
                          "/usr/bin/env: 'python9': No such file or "
                          "directory\n"),
                   Mark::kFail,
                   "could not be started: exit status 127, as when the "
                   "program or its interpreter is not found; standard error: "
                   "'/usr/bin/env: 'python9': No such file or directory'"},
        ReasonCase{"NotRunnableAtABadCount", "bad count 'abc'",
                   Exited("", 126, "sh: ./run: Permission denied\n"),
                   Mark::kFail,
                   "could not be started: exit status 126, as when the "
                   "program or its interpreter cannot be run"},
        ReasonCase{"NotStartedInTheBoxAtABadCount", "bad count '4294967296'",
                   [] {
                     RunResult run = Exited("", 127);
                     run.boxed = true;
                     run.startError = "No such file or directory";
                     return run;
                   }(),
                   Mark::kFail,
                   "could not be started in the box: No such file or "
                   "directory"},
        ReasonCase{"BadCountExit127WithOutput", "bad count 'abc'",
                   Exited("Invalid count\n", 127), Mark::kPass,
                   "exit status 127; standard output: 'Invalid count'"},
        ReasonCase{"NoBoxForTheGrader", "count 1, run 1",
                   [] {
                     RunResult run = Exited("", 1, "bwrap: no\n");
                     run.notGraded = "bwrap could not make its box: 'bwrap: "
                                     "no'";
                     return run;
                   }(),
                   Mark::kNotGraded,
                   "not graded: the grader was short of what it needed, not "
                   "the program: bwrap could not make its box: 'bwrap: no'; "
                   "grade it again"}),
    [](const testing::TestParamInfo<ReasonCase>& info) {
      return info.param.name;
    });

// A box kept from the CPU (its init's wake-ups came late) may have made a
// correct program break its timing or its deadline: such a run is not
// graded, made again or not, and says by how much its box fell behind;
// unless the box was kept busy by its own processes, or fell behind no
// more than a look on time does.
struct StarvedCase {
  const char* name;
  double fellBehind;  // the latest wake-up of the box's init, in seconds
  double cpuUsed;     // the CPU time of the box's processes
  Mark mark;
  std::string said;  // found in the reason
};

class StarvedBoxTest : public testing::TestWithParam<StarvedCase> {};

TEST_P(StarvedBoxTest, FailsNoRunItsBoxCouldNotTime) {
  const StarvedCase& starved = GetParam();
  const std::vector<CheckCase> cases =
      CheckCases({2}, 1, std::chrono::milliseconds(1500));
  // Each a run that breaks a rule of time: ticks of two seconds, a run of
  // no philosophers that took 2 s, a hang, each made again.
  std::vector<std::pair<CheckCase, RunResult>> runs;
  RunResult slowTicks;
  slowTicks.out = kTwoPhilosophers;
  slowTicks.beats = {At(0.2), At(2.2), At(4.2), At(6.2)};
  slowTicks.endedAfter = 6.2;
  slowTicks.seconds = 6.25;
  runs.emplace_back(cases[4], std::move(slowTicks));
  RunResult slowEnd;
  slowEnd.endedAfter = 2.0;
  slowEnd.seconds = 2.05;
  runs.emplace_back(cases[3], std::move(slowEnd));
  RunResult hang;
  hang.timedOut = true;
  hang.endedAfter = 11.0;
  hang.seconds = 11.01;
  runs.emplace_back(cases[4], std::move(hang));
  for (auto& [check, run] : runs) {
    check.madeAgain = true;
    run.exited = !run.timedOut;
    run.boxed = true;
    run.boxFellBehind = starved.fellBehind;
    run.cpuUsed = starved.cpuUsed;
    TranscriptJudge judge;
    const Grade grade = GradeRun(check, run, judge);
    const Mark mark = grade.passed   ? Mark::kPass
                      : grade.graded ? Mark::kFail
                                     : Mark::kNotGraded;
    EXPECT_EQ(mark, starved.mark) << check.name << ": " << grade.reason;
    EXPECT_NE(grade.reason.find(starved.said), std::string::npos)
        << check.name << ": " << grade.reason;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, StarvedBoxTest,
    testing::Values(
        StarvedCase{"KeptFromTheCpu", 1.25, 0.01, Mark::kNotGraded,
                    ", but its box was kept from the CPU: its own wake-ups "
                    "came up to 1.25 s late, so its timing could not be "
                    "checked (a busy machine: grade it again when the "
                    "machine is quieter)"},
        StarvedCase{"OnTime", 0.1, 0.01, Mark::kFail, ""},
        // Half a CPU and more, over the run or a second at least, is the
        // box's own doing.
        StarvedCase{"BusyItself", 1.25, 6.0, Mark::kFail, ""}),
    [](const testing::TestParamInfo<StarvedCase>& info) {
      return info.param.name;
    });

}  // namespace
}  // namespace dining
