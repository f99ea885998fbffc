// The grade of a run of two philosophers (three ticks, four beats) against
// the moments its beats were read: how reads that fall one way or another,
// a grader that fell behind, and programs that write two beats at once are
// graded. Each case is a run as the grader saw it, built by hand.

#include "check/cases.h"

#include <gtest/gtest.h>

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
  std::vector<Moment> beats;  // the three released lines, the report line
  Moment end;                 // when the run ended
  Mark mark;
  std::string said;    // found in the reason, or in the note of a pass
  double startUp = 0;  // set: the box's init said it started the program
                       // this late, and saw it end at `end`'s earliest
};

// A look on time: a read 0.05 s after the one before.
Moment At(double seconds) { return {seconds - 0.05, seconds}; }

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
        // time in all: the second beat came too soon.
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
        TimingCase{"WholeOutputTooLate",
                   {At(6.2), At(6.2), At(6.2), At(6.2)},
                   At(6.25),
                   Mark::kFail,
                   "3 ticks in 6.25 s, where a tick is a second: 3.00 s was "
                   "due (from 2.80 s to 4.50 s)"},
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

// A run of no philosophers ends at once, or seems not to when the grader
// falls behind or its box is slow to start: it fails only when it is slow
// again, made alone.
TEST(TimingTest, HoldsARunOfNoPhilosophersToItsEnd) {
  CheckCase zero = CheckCases({1}, 1)[3];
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
            "took 2.40 s, where a run of no philosophers ends at once");
}

// Timed by its box's init, a run of no philosophers is held to its own
// time, however slow its box was to start: the program's own slowness
// alone fails it, made again.
TEST(TimingTest, HoldsARunOfNoPhilosophersToItsOwnTime) {
  CheckCase zero = CheckCases({1}, 1)[3];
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
            "at once, but a busy machine may have slowed it");
  zero.madeAgain = true;
  EXPECT_EQ(GradeRun(zero, run, judge).reason,
            "took 2.00 s from its start, where a run of no philosophers ends "
            "at once");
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
  const std::vector<CheckCase> cases = CheckCases({2}, 1);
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
