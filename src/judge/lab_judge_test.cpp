// The judge on runs of dining-lab: real runs of each strategy kept in
// test_support/testdata and hand edits of them, each with its exact verdict;
// and its read side of forks and waits, line by line.

#include <gtest/gtest.h>
#include <malloc.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "judge/judge.h"
#include "large_lab_runs.h"
#include "temporary_file.h"

namespace dining {
namespace {

// Joins a bare file name to the directory in DINING_TESTDATA and gives the whole transcript back
// as one string, newlines kept. Callers that go through it with a string_view keep that string in
// a named variable first, since a view on the returned temporary would outlive its bytes. The last
// test reads a run that is not a lab run through it too.
std::string ReadLabRun(const std::string& name) {
  return ReadFile(std::string(DINING_TESTDATA) + "/" + name);
}

// The judge after the first `lines` lines of `transcript`.
TranscriptJudge JudgedUpTo(std::string_view transcript, int lines) {
  // A fresh judge is fed the lines one by one and is never asked for a verdict, so what comes back
  // is its state in the middle of a run: its holders, waits and cycle as they stand after that
  // line. A caller that wants a later point calls again and has the run judged from its first
  // line.
  TranscriptJudge judge;
  for (int line = 0; line < lines; ++line) {
    // The transcript must have at least `lines` lines that end in a newline, because both the cut
    // and the step forward rest on finding one.
    const std::size_t end = transcript.find('\n');
    // The judge gets the line without its newline, and the view then drops both, so the next line
    // is again at the front. With "ab\ncd\n" the newline is at 2: "ab" is judged, 3 bytes go, and
    // "cd\n" is left.
    JudgeLine(judge, transcript.substr(0, end));
    transcript.remove_prefix(end + 1);
  }
  return judge;
}

// A real run of five philosophers and its verdict.
struct LabRun {
  // Must have the form lab_, the strategy, then another underscore: the suite takes the test's
  // name from between the two.
  const char* file;
  // The exact text VerdictLine must give, figures and punctuation included.
  const char* verdict;
};

class LabRunTest : public testing::TestWithParam<LabRun> {};

// Checks the verdict twice over: the outcome as the judge classes it, then the whole sentence made
// from it. The two can look at odds, which is why both are here: the sentence may open with
// "deadlock" or "livelock" where the outcome is sound.
TEST_P(LabRunTest, IsJudgedWithItsEnding) {
  const Verdict verdict = JudgeTranscript(ReadLabRun(GetParam().file));
  // A deadlock or a livelock is an ending, not a fault: the naive and polite runs keep each rule
  // of their strategy up to their report, so they are as sound as the runs in which everyone ate.
  EXPECT_EQ(verdict.outcome, Outcome::kSound);
  EXPECT_EQ(VerdictLine(verdict), GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(
    EachStrategy, LabRunTest,
    testing::ValuesIn(std::vector<LabRun>{
        {"lab_naive_five.txt",
         "deadlock at line 38: a lab run of 5 philosophers, 3 ticks, 0"
         " meals; strategy naive; a cycle of 5 philosophers:"
         " philosopher 0 holds fork 0 and waits for fork 1, held by"
         " philosopher 1, philosopher 1 holds fork 1 and waits for fork"
         " 2, held by philosopher 2, philosopher 2 holds fork 2 and"
         " waits for fork 3, held by philosopher 3, philosopher 3 holds"
         " fork 3 and waits for fork 4, held by philosopher 4,"
         " philosopher 4 holds fork 4 and waits for fork 0, held by"
         " philosopher 0; each ate 0 meals, the longest wait 1 tick"
         " (philosopher 0, hungry at tick 2), fairness index over meals"
         " none"},
        {"lab_ordered_five.txt",
         "sound: a lab run of 5 philosophers, 21 ticks, 10 meals;"
         " strategy ordered; each ate 2 meals, the longest wait 11"
         " ticks (philosopher 0, hungry at tick 2), fairness index over"
         " meals 1.000"},
        {"lab_waiter_five.txt",
         "sound: a lab run of 5 philosophers, 24 ticks, 10 meals;"
         " strategy waiter; each ate 2 meals, the longest wait 9 ticks"
         " (philosopher 2, hungry at tick 2), fairness index over meals"
         " 1.000"},
        {"lab_polite_five.txt",
         "livelock at line 358: a lab run of 5 philosophers, 32 ticks,"
         " 0 meals; strategy polite; no philosopher has eaten for 32"
         " ticks while philosophers 0, 1, 2, 3 and 4 are hungry; each"
         " ate 0 meals, the longest wait 30 ticks (philosopher 0,"
         " hungry at tick 2), fairness index over meals none"},
        {"lab_hygienic_five.txt",
         "sound: a lab run of 5 philosophers, 16 ticks, 10 meals;"
         " strategy hygienic; each ate 2 meals, the longest wait 5"
         " ticks (philosopher 1, hungry at tick 2), fairness index over"
         " meals 1.000"},
    }),
    [](const testing::TestParamInfo<LabRun>& info) {
      // For "lab_naive_five.txt" the search from index 4 finds the underscore at 9, and the 9 - 4
      // = 5 characters from 4 on are "naive". Test names within a suite must differ, so a second
      // run of the same strategy would need another way to name it.
      const std::string file = info.param.file;
      return file.substr(4, file.find('_', 4) - 4);
    });

// One edit of a real run, at a line (from 1).
struct LabEdit {
  // kInsert puts the text in front of the line, kReplace in its place, and kDelete takes the line
  // out. kCut and kBreakOff keep only the lines before it; kBreakOff then adds the text with no
  // newline, as a last line torn inside. kWhole has no file to edit and takes the text as it is.
  enum Action { kInsert, kReplace, kDelete, kCut, kBreakOff, kWhole };
  const char* name;
  const char* file;  // none for kWhole, whose text is the whole transcript
  // Counts in the file as it was before the edit. After a deletion the later lines move up by one
  // and after an insertion down by one, so the line a verdict names may differ from this one.
  // kWhole leaves it at 0 and it is not read.
  int line;
  Action action;
  const char* text;  // what is inserted or put in its place
  // The whole sentence expected, with the line number as it is in the edited transcript.
  const char* verdict;
};

// Splits the run into lines, makes the one edit on that list, and joins the lines again. Working
// on lines rather than on bytes lets an edit name its place by line number and leaves the newlines
// to the joining loop, so the texts of single-line edits carry none.
std::string Edited(const LabEdit& edit) {
  if (edit.action == LabEdit::kWhole) {
    // Has to come before the file is read, since a kWhole edit names no file. Such a text brings
    // its own newlines, and without a last one it would end in a torn line.
    return edit.text;
  }
  std::vector<std::string> lines;
  // Owns the bytes that `run` looks at while the lines are copied out, so the two cannot be folded
  // into one: a view made straight from the returned string would dangle.
  const std::string whole = ReadLabRun(edit.file);
  std::string_view run = whole;
  // Takes a line for each newline found, so an empty line is kept as an empty string, and bytes
  // after the last newline would be left out. The search starts at the front each time because the
  // loop removes what it has copied.
  for (std::size_t end = run.find('\n'); end != std::string_view::npos;
       end = run.find('\n')) {
    lines.emplace_back(run.substr(0, end));
    run.remove_prefix(end + 1);
  }
  const auto at = lines.begin() + (edit.line - 1);
  switch (edit.action) {
    // The text becomes line `edit.line` itself and the line that was there comes after it.
    case LabEdit::kInsert:
      lines.insert(at, edit.text);
      break;
    case LabEdit::kReplace:
      *at = edit.text;
      break;
    case LabEdit::kDelete:
      lines.erase(at);
      break;
    case LabEdit::kCut:
    case LabEdit::kBreakOff:
      lines.erase(at, lines.end());
      break;
    // Not reached, as kWhole has returned above; it is listed so that the switch names every
    // action and a compiler that checks enums can point out one added later.
    case LabEdit::kWhole:
      break;
  }
  // Every line gets its newline back, the last one too, so an edited transcript ends in a whole
  // line unless kBreakOff adds a torn one.
  std::string transcript;
  for (const std::string& line : lines) {
    transcript += line + "\n";
  }
  return edit.action == LabEdit::kBreakOff ? transcript + edit.text
                                           : transcript;
}

class LabEditTest : public testing::TestWithParam<LabEdit> {};

// Two philosophers think through the first tick.
#define TWO_THINK_THROUGH_TICK_ONE                 \
  "Philosopher 0 is thinking...\n"                 \
  "Philosopher 1 is thinking...\n"                 \
  "Philosopher 0 state: thinking, holds no fork\n" \
  "Philosopher 1 state: thinking, holds no fork\n" \
  "Tick 1 begins...\n"

// And then philosopher 0 begins a meal in the second.
#define ZERO_EATS_IN_TICK_TWO                      \
  TWO_THINK_THROUGH_TICK_ONE                       \
  "Philosopher 0 is hungry...\n"                   \
  "Philosopher 0 picks up fork 0...\n"             \
  "Philosopher 0 state: hungry, holds fork 0\n"    \
  "Philosopher 1 state: thinking, holds no fork\n" \
  "Tick 2 begins...\n"                             \
  "Philosopher 0 picks up fork 1...\n"             \
  "Philosopher 0 is eating...\n"

// One edit, one judgement from the first line on, and the verdict's sentence compared whole. Not
// every edit makes a fault: cuts, and torn lines that a due line could complete, are expected to
// be "cut short".
TEST_P(LabEditTest, NamesItsFirstWrongLine) {
  // Since the wording is compared to the letter, a change to any message of the judge has to be
  // made in this table as well.
  EXPECT_EQ(VerdictLine(JudgeTranscript(Edited(GetParam()))),
            GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(
    HandEdits, LabEditTest,
    testing::ValuesIn(std::vector<LabEdit>{
        {"ForkHeldTwice", "lab_naive_five.txt", 22, LabEdit::kInsert,
         "Philosopher 4 picks up fork 0...",
         "fault at line 22: 'Philosopher 4 picks up fork 0...':"
         " philosopher 4 picks up fork 0, which philosopher 0 holds"},
        {"ForkOfAnother", "lab_naive_five.txt", 21, LabEdit::kReplace,
         "Philosopher 0 picks up fork 2...",
         "fault at line 21: 'Philosopher 0 picks up fork 2...':"
         " philosopher 0's forks are 0 and 1, and fork 2 is not one of"
         " them"},
        {"MealWithOneFork", "lab_ordered_five.txt", 61, LabEdit::kDelete, "",
         "fault at line 61: 'Philosopher 3 is eating...': philosopher 3"
         " eats holding only fork 3: it eats with forks 3 and 4"},
        {"PutsDownAForkNotHeld", "lab_waiter_five.txt", 53, LabEdit::kReplace,
         "Philosopher 1 puts down fork 0...",
         "fault at line 53: 'Philosopher 1 puts down fork 0...':"
         " philosopher 1 puts down fork 0, which it does not hold"
         " (philosopher 0 does)"},
        {"CycleNotThere", "lab_naive_five.txt", 37, LabEdit::kDelete, "",
         "fault at line 38: 'Deadlock at tick 3: a cycle of 5"
         " philosophers, each waiting for a fork the next one holds': a"
         " deadlock report, but no cycle of waits has closed: 4"
         " philosophers wait for a fork another holds"},
        {"CycleNamedWrong", "lab_naive_five.txt", 40, LabEdit::kReplace,
         "Philosopher 0 holds fork 0 and waits for fork 2, held by"
         " philosopher 2",
         "fault at line 40: 'Philosopher 0 holds fork 0 and waits for"
         " fork 2, held by philosopher 2': the supervisor's next line"
         " is 'Philosopher 0 holds fork 0 and waits for fork 1, held by"
         " philosopher 1'"},
        {"CycleNotReported", "lab_naive_five.txt", 39, LabEdit::kDelete, "",
         "fault at line 39: 'Philosopher 0 holds fork 0 and waits for"
         " fork 1, held by philosopher 1': the wait at line 38 closed a"
         " cycle of 5 philosophers, each waiting for a fork the next"
         " one holds, so the deadlock report is due: 'Deadlock at tick"
         " 3: a cycle of 5 philosophers, each waiting for a fork the"
         " next one holds'"},
        {"StateLineWrong", "lab_naive_five.txt", 28, LabEdit::kReplace,
         "Philosopher 0 state: hungry, holds no fork",
         "fault at line 28: 'Philosopher 0 state: hungry, holds no"
         " fork': the lines before it show philosopher 0 as"
         " 'Philosopher 0 state: hungry, holds fork 0'"},
        {"OwnLinesOutOfOrder", "lab_ordered_five.txt", 36, LabEdit::kReplace,
         "Philosopher 4 is thinking...",
         "fault at line 36: 'Philosopher 4 is thinking...': philosopher"
         " 4 thinks out of its cycle's order: it is hungry"},
        {"OrderedTakesTheHigherFork", "lab_ordered_five.txt", 72,
         LabEdit::kReplace, "Philosopher 4 waits for fork 4...",
         "fault at line 72: 'Philosopher 4 waits for fork 4...':"
         " philosopher 4 takes fork 4 first, which ordered, the"
         " strategy the lines before it show, never does"},
        {"WaiterLetsEveryoneReach", "lab_waiter_five.txt", 27, LabEdit::kDelete,
         "",
         "fault at line 27: 'Philosopher 0 state: hungry, holds fork"
         " 0': a state line, but philosopher 2 is hungry and reaches"
         " for its forks (or asks) before it sleeps"},
        {"PoliteTriesAForkNotItsRight", "lab_polite_five.txt", 34,
         LabEdit::kReplace, "Philosopher 3 finds fork 3 taken...",
         "fault at line 34: 'Philosopher 3 finds fork 3 taken...':"
         " philosopher 3 tries its right fork, fork 4, not fork 3"},
        {"HygienicHandsToOneWhoDidNotAsk", "lab_hygienic_five.txt", 27,
         LabEdit::kReplace, "Philosopher 2 hands fork 3 to philosopher 1...",
         "fault at line 27: 'Philosopher 2 hands fork 3 to philosopher"
         " 1...': philosopher 2 hands fork 3 to philosopher 1, who has"
         " not asked for it (philosopher 3 has)"},
        {"HygienicHandsAForkNotHeld", "lab_hygienic_five.txt", 27,
         LabEdit::kReplace, "Philosopher 1 hands fork 3 to philosopher 3...",
         "fault at line 27: 'Philosopher 1 hands fork 3 to philosopher"
         " 3...': philosopher 1 hands on fork 3, which it does not hold"},
        {"TwoStrategies", "lab_waiter_five.txt", 28, LabEdit::kInsert,
         "Philosopher 2 asks for fork 2...",
         "fault at line 28: 'Philosopher 2 asks for fork 2...':"
         " philosopher 2 asks for a fork, which waiter, the strategy"
         " the lines before it show, never does"},
        {"LivelockTooSoon", "lab_polite_five.txt", 358, LabEdit::kReplace,
         "Livelock at tick 32: no philosopher has eaten for 31 ticks"
         " while some are hungry",
         "fault at line 358: 'Livelock at tick 32: no philosopher has"
         " eaten for 31 ticks while some are hungry': the livelock is"
         " at tick 32, 32 ticks after the run began, with no meal"},
        {"LivelockNotReported", "lab_polite_five.txt", 358, LabEdit::kReplace,
         "Philosopher 0 state: hungry, holds fork 0",
         "fault at line 358: 'Philosopher 0 state: hungry, holds fork"
         " 0': no philosopher has eaten for 32 ticks while philosophers"
         " 0, 1, 2, 3 and 4 are hungry, yet no livelock is reported,"
         " which polite, the strategy the lines before it show, never"
         " does"},
        {"LivelockWithoutTheStall", "lab_ordered_five.txt", 28,
         LabEdit::kInsert,
         "Livelock at tick 2: no philosopher has eaten for 2 ticks"
         " while some are hungry",
         "fault at line 28: 'Livelock at tick 2: no philosopher has"
         " eaten for 2 ticks while some are hungry': a livelock after 2"
         " ticks without a meal, short of the 16 (32 under polite) it"
         " takes, which ordered, the strategy the lines before it show,"
         " never does"},
        {"SleepsWithoutReaching", "lab_naive_five.txt", 19, LabEdit::kDelete,
         "",
         "fault at line 27: 'Philosopher 0 state: hungry, holds fork"
         " 0': a state line, but philosopher 4 is hungry and reaches"
         " for its forks (or asks) before it sleeps"},
        {"WaitsForAFreeFork", "lab_naive_five.txt", 34, LabEdit::kReplace,
         "Philosopher 1 waits for fork 1...",
         "fault at line 34: 'Philosopher 1 waits for fork 1...':"
         " philosopher 1 waits for fork 1, which it holds itself"},
        {"DoubtedCount", "lab_naive_five.txt", 2, LabEdit::kInsert,
         "Philosopher 9 is thinking...",
         "fault at line 7: 'Philosopher 0 state: thinking, holds no fork':"
         " a state line, but philosopher 5 has not written its first"
         " thinking line, which every philosopher writes before the first"
         " tick"},
        {"FirstTickEndsEarly", "lab_naive_five.txt", 10, LabEdit::kDelete, "",
         "fault at line 10: 'Tick 1 begins...': the first tick's state"
         " lines end at 4 philosophers, but philosopher 4 has written a"
         " line"},
        {"LabFaultAmongTheSharedLines", "lab_naive_five.txt", 2,
         LabEdit::kInsert, "Philosopher 0 is hungry...",
         "fault at line 2: 'Philosopher 0 is hungry...': before the first tick "
         "a philosopher only thinks (and, under hygienic, picks up the forks "
         "it "
         "starts with)"},
        {"HygienicStartsWithAnotherFork", "lab_hygienic_five.txt", 8,
         LabEdit::kReplace, "Philosopher 1 picks up fork 1...",
         "fault at line 8: 'Philosopher 1 picks up fork 1...':"
         " philosopher 1 starts with fork 1, but each fork starts with"
         " the lower-numbered of its two philosophers (fork 0 with"
         " philosopher 0), left fork first"},
        {"HygienicLastStartsWithAFork", "lab_hygienic_five.txt", 10,
         LabEdit::kInsert, "Philosopher 4 picks up fork 0...",
         "fault at line 10: 'Philosopher 4 picks up fork 0...':"
         " philosopher 4 starts with fork 0, but each fork starts with"
         " the lower-numbered of its two philosophers (fork 0 with"
         " philosopher 0), left fork first"},
        {"PoliteTakesBeforePuttingDown", "lab_polite_five.txt", 45,
         LabEdit::kInsert, "Philosopher 0 waits for fork 1...",
         "fault at line 45: 'Philosopher 0 waits for fork 1...':"
         " philosopher 0 found fork 1 taken, and puts its left fork down"
         " before it takes one again"},
        {"PoliteTakesItsRightFirst", "lab_polite_five.txt", 46,
         LabEdit::kReplace, "Philosopher 0 waits for fork 1...",
         "fault at line 46: 'Philosopher 0 waits for fork 1...':"
         " philosopher 0 takes fork 1 first, which polite, the strategy"
         " the lines before it show, never does"},
        {"StarvingListWrong", "lab_polite_five.txt", 361, LabEdit::kDelete, "",
         "fault at line 361: 'Philosopher 3 is starving: hungry since"
         " tick 2': the supervisor's next line is 'Philosopher 2 is"
         " starving: hungry since tick 2'"},
        {"LongestWaitWrong", "lab_polite_five.txt", 369, LabEdit::kReplace,
         "Longest wait: philosopher 1, hungry at tick 2, still waiting"
         " at tick 32 (30 ticks)",
         "fault at line 369: 'Longest wait: philosopher 1, hungry at"
         " tick 2, still waiting at tick 32 (30 ticks)': the"
         " supervisor's next line is 'Longest wait: philosopher 0,"
         " hungry at tick 2, still waiting at tick 32 (30 ticks)'"},
        {"WaiterLetsThroughBeforeALeave", "lab_waiter_five.txt", 36,
         LabEdit::kReplace, "Philosopher 2 picks up fork 2...",
         "fault at line 36: 'Philosopher 2 picks up fork 2...':"
         " philosopher 2 takes a fork while it waits for the waiter, who"
         " has not let it through"},
        {"WaiterHoldsBackWithRoom", "lab_waiter_five.txt", 19,
         LabEdit::kReplace, "Philosopher 0 waits for the waiter...",
         "fault at line 19: 'Philosopher 0 waits for the waiter...':"
         " philosopher 0 waits for the waiter, but only 0 philosophers"
         " reach for forks and nobody waits: the waiter lets 4 reach at"
         " once"},
        {"FairnessWrong", "lab_ordered_five.txt", 233, LabEdit::kReplace,
         "Fairness index over meals: 0.999",
         "fault at line 233: 'Fairness index over meals: 0.999': the"
         " supervisor's next line is 'Fairness index over meals: 1.000'"},
        {"EatingCountWrong", "lab_hygienic_five.txt", 186, LabEdit::kReplace,
         "Philosopher 0 eating count: 3",
         "fault at line 186: 'Philosopher 0 eating count: 3': the"
         " supervisor's next line is 'Philosopher 0 eating count: 2'"},
        {"LineAfterTheReport", "lab_hygienic_five.txt", 193, LabEdit::kInsert,
         "Philosopher 0 is thinking...",
         "fault at line 193: 'Philosopher 0 is thinking...': the run's"
         " report is complete, and nothing follows it"},
        {"CutShort", "lab_ordered_five.txt", 100, LabEdit::kCut, "",
         "cut short after line 99: a lab run of 5 philosophers, 10"
         " ticks, 3 meals so far; the run has not ended: no report yet"},
        {"BrokenOff", "lab_ordered_five.txt", 100, LabEdit::kBreakOff,
         "Philosopher 1 state: hu",
         "cut short after line 99: a lab run of 5 philosophers, 10"
         " ticks, 3 meals so far; the run has not ended: no report yet;"
         " the next line breaks off after 'Philosopher 1 state: hu'"},
        {"BrokenOffAtAnOpenId", "lab_ordered_five.txt", 100, LabEdit::kBreakOff,
         "Philosopher ",
         "cut short after line 99: a lab run of 5 philosophers, 10"
         " ticks, 3 meals so far; the run has not ended: no report yet;"
         " the next line breaks off after 'Philosopher '"},
        {"BrokenOffTickDue", "lab_ordered_five.txt", 104, LabEdit::kBreakOff,
         "Tick 11 beg",
         "cut short after line 103: a lab run of 5 philosophers, 10"
         " ticks, 3 meals so far; the run has not ended: no report yet;"
         " the next line breaks off after 'Tick 11 beg'"},
        {"BrokenOffLastMeal", "lab_hygienic_five.txt", 178, LabEdit::kBreakOff,
         "Philosopher 1 ate its",
         "cut short after line 177: a lab run of 5 philosophers, 15"
         " ticks, 10 meals so far; the run has not ended: no report yet;"
         " the next line breaks off after 'Philosopher 1 ate its'"},
        {"BrokenOffReportDue", "lab_hygienic_five.txt", 186, LabEdit::kBreakOff,
         "Philosopher 0 eating count: ",
         "cut short after line 185: a lab run of 5 philosophers, 16"
         " ticks, 10 meals so far; the run has not ended: no report yet;"
         " the next line breaks off after 'Philosopher 0 eating count: '"},
        {"BrokenOffReportFigureWrong", "lab_hygienic_five.txt", 186,
         LabEdit::kBreakOff, "Philosopher 0 eating count: 3",
         "fault at line 186: 'Philosopher 0 eating count: 3': the"
         " supervisor's next line is 'Philosopher 0 eating count: 2'"},
        {"BrokenOffStateLineOutOfTurn", "lab_ordered_five.txt", 100,
         LabEdit::kBreakOff, "Philosopher 0 state: hungry, ho",
         "fault at line 100: 'Philosopher 0 state: hungry, ho': the last line "
         "breaks off, and no line the run could write next begins so"},
        {"BrokenOffWrongFork", "lab_ordered_five.txt", 99, LabEdit::kBreakOff,
         "Philosopher 0 puts down fork 3",
         "fault at line 99: 'Philosopher 0 puts down fork 3': the last line "
         "breaks off, and no line the run could write next begins so"},
        {"BrokenOffForkStillHeld", "lab_ordered_five.txt", 99,
         LabEdit::kBreakOff, "Philosopher 3 picks up fo",
         "fault at line 99: 'Philosopher 3 picks up fo': the last line breaks "
         "off, and no line the run could write next begins so"},
        {"BrokenOffOtherStrategysLine", "lab_ordered_five.txt", 99,
         LabEdit::kBreakOff, "Philosopher 3 finds fork 3 tak",
         "fault at line 99: 'Philosopher 3 finds fork 3 tak': the last line "
         "breaks off, and no line the run could write next begins so"},
        {"BrokenOffTickBeforeItsStateLines", "lab_ordered_five.txt", 100,
         LabEdit::kBreakOff, "Tick 11 beg",
         "fault at line 100: 'Tick 11 beg': the last line breaks off, and no "
         "line the run could write next begins so"},
        {"BrokenOffEndedPhilosopher", "lab_hygienic_five.txt", 178,
         LabEdit::kBreakOff, "Philosopher 3 is thin",
         "fault at line 178: 'Philosopher 3 is thin': the last line breaks "
         "off, and no line the run could write next begins so"},
        {"BrokenOffReportOutOfPlace", "lab_hygienic_five.txt", 178,
         LabEdit::kBreakOff, "Philosopher 0 eating co",
         "fault at line 178: 'Philosopher 0 eating co': the last line breaks "
         "off, and no line the run could write next begins so"},
        {"BrokenOffIdOfTwoBillion", "lab_ordered_five.txt", 99,
         LabEdit::kBreakOff, "Philosopher 2000000000 pi",
         "fault at line 99: 'Philosopher 2000000000 pi': the last line breaks "
         "off, and no line the run could write next begins so"},
        {"EatsBeforeTheFirstTick", "lab_naive_five.txt", 1, LabEdit::kReplace,
         "Philosopher 0 is eating...",
         "fault at line 1: 'Philosopher 0 is eating...': philosopher 0"
         " wrote 'eating' out of its cycle's order: 'thinking' was due"},
        {"IdOfTwoBillion", "lab_naive_five.txt", 2, LabEdit::kInsert,
         "Philosopher 2000000000 picks up fork 2000000000...",
         "fault at line 2: 'Philosopher 2000000000 picks up fork"
         " 2000000000...': philosopher 2000000000 picks up a fork"
         " before the first tick, which none of naive, ordered, waiter"
         " or polite, the strategies the lines before it allow, does"},
        // Every philosopher sleeps while the supervisor writes a tick's
        // state lines and its tick line, so no line of theirs comes among
        // them.
        {"LineAmongTheStateLines", "", 0, LabEdit::kWhole,
         TWO_THINK_THROUGH_TICK_ONE
         "Philosopher 0 state: thinking, holds no fork\n"
         "Philosopher 0 is hungry...\n",
         "fault at line 7: 'Philosopher 0 is hungry...': a line of"
         " philosopher 0 among tick 2's state lines, which the supervisor"
         " writes with its tick line while every philosopher sleeps"},
        {"LineBeforeTheTickLine", "", 0, LabEdit::kWhole,
         TWO_THINK_THROUGH_TICK_ONE
         "Philosopher 0 state: thinking, holds no fork\n"
         "Philosopher 1 state: thinking, holds no fork\n"
         "Philosopher 0 is hungry...\n",
         "fault at line 8: 'Philosopher 0 is hungry...': a line of"
         " philosopher 0 among tick 2's state lines, which the supervisor"
         " writes with its tick line while every philosopher sleeps"},
        // A thought and a meal each last a tick at least.
        {"PutsDownInTheTickOfTheMeal", "", 0, LabEdit::kWhole,
         ZERO_EATS_IN_TICK_TWO "Philosopher 0 is putting forks down...\n",
         "fault at line 13: 'Philosopher 0 is putting forks down...':"
         " philosopher 0 puts its forks down in tick 2, the tick it began"
         " eating in, but a meal lasts a tick at least"},
        {"HungryInTheTickOfTheThought", "", 0, LabEdit::kWhole,
         ZERO_EATS_IN_TICK_TWO
         "Philosopher 0 state: eating, holds forks 0 and 1\n"
         "Philosopher 1 state: thinking, holds no fork\n"
         "Tick 3 begins...\n"
         "Philosopher 0 is putting forks down...\n"
         "Philosopher 0 puts down fork 0...\n"
         "Philosopher 0 puts down fork 1...\n"
         "Philosopher 0 is thinking...\n"
         "Philosopher 0 is hungry...\n",
         "fault at line 20: 'Philosopher 0 is hungry...': philosopher 0 is"
         " hungry in tick 3, the tick it began thinking in, but a thought"
         " lasts a tick at least"},
        {"PicksUpAForkItHolds", "", 0, LabEdit::kWhole,
         "Philosopher 0 picks up fork 0...\n"
         "Philosopher 0 picks up fork 1...\n"
         "Philosopher 0 picks up fork 1...\n",
         "fault at line 3: 'Philosopher 0 picks up fork 1...': philosopher 0"
         " picks up fork 1, which it holds already"},
        // Under hygienic only the last philosopher starts with no fork, and
        // philosopher 2 shows that 1 is not the last.
        {"HygienicStartsWithoutItsFork", "", 0, LabEdit::kWhole,
         "Philosopher 2 picks up fork 3...\n"
         "Philosopher 1 is thinking...\n",
         "fault at line 2: 'Philosopher 1 is thinking...': philosopher 1"
         " thinks without a fork to start with while philosopher 2, a"
         " higher one, has written a line, which hygienic, the strategy the"
         " lines before it show, never does"},
        // A hungry hygienic philosopher asks for every fork it lacks before
        // it sleeps: philosopher 2 never asks for fork 0.
        {"HygienicSleepsWithoutAsking", "", 0, LabEdit::kWhole,
         "Philosopher 0 picks up fork 0...\n"
         "Philosopher 0 picks up fork 1...\n"
         "Philosopher 0 is thinking...\n"
         "Philosopher 1 picks up fork 2...\n"
         "Philosopher 1 is thinking...\n"
         "Philosopher 2 is thinking...\n"
         "Philosopher 0 state: thinking, holds forks 0 and 1\n"
         "Philosopher 1 state: thinking, holds fork 2\n"
         "Philosopher 2 state: thinking, holds no fork\n"
         "Tick 1 begins...\n"
         "Philosopher 2 is hungry...\n"
         "Philosopher 2 asks for fork 2...\n"
         "Philosopher 1 hands fork 2 to philosopher 2...\n"
         "Philosopher 0 state: thinking, holds forks 0 and 1\n",
         "fault at line 14: 'Philosopher 0 state: thinking, holds forks 0 and"
         " 1': a state line, but philosopher 2 is hungry and asks for fork"
         " 0, which it lacks, before it sleeps"},
    }),
    [](const testing::TestParamInfo<LabEdit>& info) {
      // The name ends the full test name, as in
      // HandEdits/LabEditTest.NamesItsFirstWrongLine/ForkHeldTwice, which a filter can pick out.
      // It must be unique in the table and made of letters, digits and underscores.
      return std::string(info.param.name);
    });

// A torn last line that may be any philosopher's, in a run of 10,000: the
// one that may go on is found, or none is, with each tried on what its line
// touches rather than on a copy of every philosopher (which took minutes).
struct ManyPhilosophersTorn {
  // Ends the test's name, so it keeps to letters and digits and differs from the others.
  const char* name;
  // Owned strings here, unlike the literals of the tables above, because the transcript is built
  // when the suite is set up, by a function that takes the number of philosophers.
  std::string transcript;
  std::string verdict;
};

class ManyPhilosophersTornTest
    : public testing::TestWithParam<ManyPhilosophersTorn> {};

// Only the verdict is asserted. The cost of trying the philosophers shows in how long the test
// takes, so a run that becomes slow here is a sign that each try does more than touch its own
// line.
TEST_P(ManyPhilosophersTornTest, FindsWhetherAnyMayGoOn) {
  EXPECT_EQ(VerdictLine(JudgeTranscript(GetParam().transcript)),
            GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ManyPhilosophersTornTest,
    testing::Values(
        ManyPhilosophersTorn{
            "OneStillStarts", WhenOneStillStarts(10'000),
            "cut short after line 19999: a lab run of at least 10000"
            " philosophers, 0 ticks, 0 meals so far; the run has not ended:"
            " no report yet; the next line breaks off after 'Philosopher '"},
        ManyPhilosophersTorn{
            "NoneMayGoOn", WhenNoneMayGoOn(10'000),
            "fault at line 20001: 'Philosopher 1': the last line breaks off,"
            " and no line the run could write next begins so"}),
    [](const testing::TestParamInfo<ManyPhilosophersTorn>& info) {
      return std::string(info.param.name);
    });

// Lines that name numbers of two billion cost what any line costs: the
// judge keeps the philosophers and forks that lines name, never a table
// as large as a number. (Under a sanitizer's allocator the heap's figure
// is not kept, and the test holds trivially.)
TEST(LabMemoryTest, GrowsWithTheLinesNotWithTheNumbersTheyName) {
  // Five lines without a fault that settle the table at two philosophers, so that a number after
  // them meets a judge past its first tick.
  const std::string start =
      "Philosopher 0 is thinking...\nPhilosopher 1 is thinking...\n"
      "Philosopher 0 state: thinking, holds no fork\n"
      "Philosopher 1 state: thinking, holds no fork\nTick 1 begins...\n";
  // The huge number comes in a different role each time: a philosopher before the count is
  // settled, the philosophers and fork of a hand-over on the very first line, a fork waited for,
  // and a tick. The list is built once, before the loop, so its strings are already on the heap
  // when each round takes its first figure.
  for (const std::string& hostile : std::vector<std::string>{
           "Philosopher 2000000000 is thinking...\n" + start,
           "Philosopher 1999999999 hands fork 2000000000 to philosopher "
           "2000000000...\n",
           start + "Philosopher 1 waits for fork 2000000000...\n",
           start + "Tick 2000000000 begins...\n",
       }) {
    // The bytes in use before the judge exists, so that the growth measured below is what the
    // judge keeps.
    const std::size_t before = mallinfo2().uordblks;
    TranscriptJudge judge;
    // The judge is passed in so that it is still alive, with all it holds, when the heap is read
    // again; one living inside the call would have given its memory back by then.
    JudgeTranscript(hostile, judge);
    // Each text must also be refused, not merely be cheap to read.
    EXPECT_TRUE(judge.Fault().has_value()) << hostile;
    // The bound is 65,536 bytes, while a table of a single byte for each of two billion numbers
    // would take some 30,000 times that. It is added to the first figure instead of subtracting
    // the two, because unsigned subtraction would wrap if the heap had shrunk. What is measured is
    // memory still held at the end, not a peak on the way.
    EXPECT_LT(mallinfo2().uordblks, before + std::size_t{64} * 1024) << hostile;
  }
}

TEST(LabReadSideTest, FollowsHoldsAndWaitsUpToTheDeadlock) {
  const std::string run = ReadLabRun("lab_naive_five.txt");
  // Line 27: every philosopher holds its left fork, nobody waits yet.
  const TranscriptJudge before = JudgedUpTo(run, 27);
  // Stops the test here if it fails, since the questions about forks below mean something only for
  // a lab run.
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
    // The right fork is the next number round the table, so philosopher 4 waits for fork (4 + 1) %
    // 5 = 0, which closes the ring.
    EXPECT_EQ(closed.AwaitedFork(philosopher), (philosopher + 1) % 5);
  }
  EXPECT_TRUE(closed.DeadlockCycle().empty());
  const TranscriptJudge reported = JudgedUpTo(run, 39);
  // The cycle comes in the order of the waits, from philosopher 0: each one waits for a fork the
  // next one holds, and the last for one the first holds.
  EXPECT_EQ(reported.DeadlockCycle(), (std::vector<int>{0, 1, 2, 3, 4}));
  // Five forks end at 4, so 5 is the first number beyond them. An unknown fork gets the same empty
  // answer as a free one, however large its number, so the caller needs Forks() to tell the two
  // apart.
  EXPECT_EQ(reported.HolderOf(5), std::nullopt);
  EXPECT_EQ(reported.HolderOf(2000000000), std::nullopt);
}

// Two ways to have no holder: forks put down by the end of a run that ended well, and a transcript
// that has no forks at all.
TEST(LabReadSideTest, FreesAForkPutDownAndKnowsNoForkOfAPhilosophersRun) {
  const std::string run = ReadLabRun("lab_ordered_five.txt");
  TranscriptJudge judge;
  // The judge passed in can still be questioned after the verdict, here about the forks at the end
  // of the whole run.
  const Verdict verdict = JudgeTranscript(run, judge);
  // On failure the verdict's sentence is printed, which names the line the judge stopped at.
  EXPECT_EQ(verdict.outcome, Outcome::kSound) << VerdictLine(verdict);
  for (int fork = 0; fork < 5; ++fork) {
    // The naive run shows that a taken fork does have a holder; here all have eaten their 2 meals
    // and put down what they held, so each of the five must be free again.
    EXPECT_EQ(judge.HolderOf(fork), std::nullopt);
  }
  TranscriptJudge philosophers;
  // The verdict is left unused: this part asks only what the read side answers after such a run.
  JudgeTranscript(ReadLabRun("three_philosophers.txt"), philosophers);
  EXPECT_FALSE(philosophers.IsLab());
  // Outside a lab run these questions get an empty answer rather than an error, so a caller may
  // ask them without checking IsLab first.
  EXPECT_EQ(philosophers.HolderOf(0), std::nullopt);
  EXPECT_EQ(philosophers.AwaitedFork(0), std::nullopt);
}

}  // namespace
}  // namespace dining
