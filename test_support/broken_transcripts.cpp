/*
 * Builds the transcripts and expected verdicts that test the judge, many of them by editing one
 * sound run of two philosophers. Small helpers take a run by value, change it and return the
 * result, so edits nest and the constants stay as they are. Line numbers in the edits count from
 * 1, as those in the verdicts do. Join turns the edited lines into the text to be judged. Runs
 * with many philosophers are put together from per-philosopher blocks instead.
 */
#include "broken_transcripts.h"

#include <initializer_list>

namespace dining {
namespace {

// Works on a copy, so the caller's run is untouched. `lineNumber` must name a line that exists: 13
// changes lines[12].
Lines Replaced(Lines lines, int lineNumber, const std::string& by) {
  lines[lineNumber - 1] = by;
  return lines;
}

// Moves line `from` so that it stands just before line `before`.
Lines Moved(Lines lines, int from, int before) {
  const std::string line = lines[from - 1];
  lines.erase(lines.begin() + from - 1);
  lines.insert(lines.begin() + (before < from ? before - 1 : before - 2), line);
  return lines;
}

Lines Erased(Lines lines, int lineNumber) {
  lines.erase(lines.begin() + lineNumber - 1);
  return lines;
}

// The first added line gets the number `before`. One past the last line is allowed and appends:
// kOneStartedOfTwo has 13 lines, so inserting before 14 puts the report line at its end.
Lines Inserted(Lines lines, int before, const Lines& added) {
  lines.insert(lines.begin() + before - 1, added.begin(), added.end());
  return lines;
}

Lines Own(int id, std::initializer_list<const char*> forms) {
  Lines lines;
  for (const char* form : forms) {
    // A form that starts with 'A' is a whole line naming no philosopher, such as kWaiting, and
    // goes in as it is. Any other form is the tail of a line and must bring its own leading space:
    // " is hungry..." with id 10 gives "Philosopher 10 is hungry...".
    lines.push_back(form[0] == 'A'
                        ? std::string(form)
                        : "Philosopher " + std::to_string(id) + form);
  }
  return lines;
}

Lines Appended(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Carries no id, so the line itself does not tell who is waiting. Its first letter is what makes
// Own copy it without a philosopher's name.
constexpr const char kWaiting[] = "A thread was put into waiting...";

// Philosopher `id` thinking and then hungry, waiting for a permit.
Lines Hungry(int id) {
  return Own(id, {" is thinking...", " is hungry...", kWaiting});
}

// Philosopher `id` past its first meal and hungry again, waiting.
Lines HungryAgain(int id) {
  return Own(id, {" is putting forks down...", " is thinking...",
                  " is hungry...", kWaiting});
}

// A run of 13 whose philosophers 1, 10 and 11 (and 12 too, when
// `twelveWaits`) are hungry and have no permit left to take: the first and
// the first tick's went to 1 and 10.
Lines ThirteenWaiting(bool twelveWaits) {
  Lines lines = Appended(Appended(Hungry(1), Hungry(10)), Hungry(11));
  // Decides whether a next line beginning "Philosopher 1" is possible. Ids end at 12, and 1, 10
  // and 11 are waiting, so only a silent 12 could write it. When 12 waits too, the same fragment
  // is a fault and no longer a run cut short.
  if (twelveWaits) {
    lines = Appended(lines, Hungry(12));
  }
  lines.push_back("Philosopher 1 is eating...");
  // One state line per philosopher, ids rising from 0. These lines and the release after them fix
  // the count at 13, which rules out a later new id such as 100.
  for (int id = 0; id < 13; ++id) {
    const bool hungry = id == 10 || id == 11 || (twelveWaits && id == 12);
    // The states must fit the lines so far, or the judge would find its fault here: 2 for
    // philosopher 1, who is eating, 1 for the hungry ones, 0 for the others, who have written
    // nothing yet.
    lines.push_back("Philosopher " + std::to_string(id) + " state: " +
                    (id == 1  ? "2"
                     : hungry ? "1"
                              : "0"));
  }
  lines.push_back("A thread was released...");
  lines.push_back("Philosopher 10 is eating...");
  // Both eaters end up waiting again, so among the philosophers only one with no line yet could
  // write next.
  return Appended(Appended(lines, HungryAgain(1)), HungryAgain(10));
}

// Before any supervisor line, philosophers 1 and 10 to 19 hungry with no
// permit left to take (there may be two: a release may have come before the
// first line): 1 and 10 had them.
Lines TwoDigitOnesWaiting() {
  // The run comes to 43 lines: 33 of first hunger, then two meals, each with the four lines that
  // follow it.
  Lines lines = Hungry(1);
  for (int id = 10; id < 20; ++id) {
    lines = Appended(lines, Hungry(id));
  }
  lines.push_back("Philosopher 1 is eating...");
  lines = Appended(lines, HungryAgain(1));
  lines.push_back("Philosopher 10 is eating...");
  // Without state lines the number of philosophers stays open. Ids 10 to 19 are all waiting, yet
  // "Philosopher 1" may still begin the name of a new one such as 100, so the table expects a run
  // cut short and not a fault.
  return Appended(lines, HungryAgain(10));
}

}  // namespace

// The last line gets its newline too, so text added to the result starts a new line. No lines give
// an empty text.
std::string Join(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

Lines LinesOf(const std::string& text) {
  Lines lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    // Steps over the newline. After the final one `at` equals text.size() and the loop ends, which
    // is why the text has to end with a newline.
    at = end + 1;
  }
  return lines;
}

Lines FirstLines(const Lines& lines, std::size_t count) {
  return {lines.begin(), lines.begin() + std::ptrdiff_t(count)};
}

const Lines kTwoPhilosophers = {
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

// One philosopher's first meal on the first permit and its second in the
// first tick: possible only if that tick has no more state lines.
const Lines kSecondMealInTheFirstTick = {
    "Philosopher 0 state: 0",
    "Philosopher 0 is thinking...",
    "Philosopher 0 is hungry...",
    "A thread was put into waiting...",
    "Philosopher 0 is eating...",
    "Philosopher 0 is putting forks down...",
    "Philosopher 0 is thinking...",
    "Philosopher 0 is hungry...",
    "A thread was put into waiting...",
    "Philosopher 0 is eating...",
};

// Builds a new table at each call from the constants above. Those are filled during static
// initialization, so the call belongs after that, not in the initializer of another file's global.
std::vector<BrokenTranscript> BrokenTranscripts() {
  const Lines& two = kTwoPhilosophers;
  const std::string whole = Join(two);
  const std::string secondMeal = Join(kSecondMealInTheFirstTick);
  const std::string secondMealFault =
      "fault at line 11: 'Philosopher 1 state: 0': the meal at line 10, "
      "'Philosopher 0 is eating...', had no permit, as this line shows: 2 "
      "meals, 1 permit given";
  return {
      {"IdOfNoRun", "Philosopher 2147483647 is thinking...\n",
       "fault at line 1: 'Philosopher 2147483647 is thinking...': a line of "
       "philosopher 2147483647, but ids are below the count, which is at "
       "most 2147483647"},
      {"IdOfNoRunInATick",
       "Philosopher 0 state: 0\nPhilosopher 2147483647 state: 0\n",
       "fault at line 2: 'Philosopher 2147483647 state: 0': a line of "
       "philosopher 2147483647, but ids are below the count, which is at "
       "most 2147483647"},
      {"IdOfNoRunPastTheLargestNumber",
       "Philosopher 99999999999 is thinking...\n",
       "fault at line 1: 'Philosopher 99999999999 is thinking...': not a line "
       "the program writes: a line of philosopher 99999999999, but ids are "
       "below the count, which is at most 2147483647"},
      {"StateLineAfterASecondMealInTheFirstTick",
       secondMeal + "Philosopher 1 state: 0\n", secondMealFault},
      {"StateLineAndReleaseAfterASecondMealInTheFirstTick",
       secondMeal + "Philosopher 1 state: 0\nA thread was released...\n",
       secondMealFault},
      {"StateLineBrokenOffAfterASecondMealInTheFirstTick",
       secondMeal + "Philosopher 1 st",
       "fault at line 11: 'Philosopher 1 st': the last line breaks off, and "
       "no line a correct run could write next begins so"},
      {"SecondMealInTheFirstTickOfOne",
       secondMeal + "A thread was released...\n",
       "cut short after line 11: 1 philosopher, 1 tick, 2 meals so far; "
       "philosopher 0 has not ended: its last line was 'eating'"},
      {"StateLineWhereTheReleaseWasDue",
       "Philosopher 0 state: 0\nPhilosopher 0 is thinking...\n"
       "Philosopher 0 is hungry...\nA thread was put into waiting...\n"
       "Philosopher 0 is eating...\nPhilosopher 0 is putting forks down...\n"
       "Philosopher 0 is thinking...\nPhilosopher 0 is hungry...\n"
       "A thread was put into waiting...\nA thread was released...\n"
       "Philosopher 0 is eating...\nPhilosopher 0 state: 2\n"
       "Philosopher 0 state: 2\n",
       "fault at line 13: 'Philosopher 0 state: 2': the state of philosopher "
       "0 where the tick's released line was due"},
      {"ReleasedLineAlone", "A thread was released...\n",
       "cut short after line 1: at least 1 philosopher, 0 ticks, 0 meals so "
       "far; philosopher 0 has written none of its lines"},
      {"MixedLines",
       Join(Replaced(two, 5,
                     "Philosopher 0 is putting forks Philosopher 1 is "
                     "thinking...")),
       "fault at line 5: 'Philosopher 0 is putting forks Philosopher 1 is "
       "thinking...': not a line the program writes"},
      {"LastLineWithoutItsNewline", whole.substr(0, whole.size() - 1),
       "cut short after line 34: 2 philosophers, 3 ticks, 4 meals so far; the "
       "report has 1 of 2 lines; the next line breaks off after 'Philosopher "
       "1 eating count: 2'"},
      {"LastLineBrokenOff", Join(FirstLines(two, 20)) + "Philosopher 1 is ea",
       "cut short after line 20: 2 philosophers, 2 ticks, 2 meals so far; "
       "philosopher 1 has not ended: its last line was 'hungry'; the next "
       "line breaks off after 'Philosopher 1 is ea'"},
      {"LastLineBrokenOffWhereNoLineCouldBegin",
       Join(FirstLines(two, 20)) + "Philosopher 1 is th",
       "fault at line 21: 'Philosopher 1 is th': the last line breaks off, "
       "and no line a correct run could write next begins so"},
      // Every philosopher who wrote is waiting for a permit, so a last line
      // broken off in a philosopher's name is cut short only if a
      // philosopher with no line yet has an id that begins so.
      {"FirstLineBrokenOffWhereOnlyANewIdFits",
       Join(ThirteenWaiting(false)) + "Philosopher 1",
       "cut short after line 33: 13 philosophers, 1 tick, 2 meals so far; "
       "philosopher 0 has written none of its lines; the next line breaks off "
       "after 'Philosopher 1'"},
      {"FirstLineBrokenOffWhereNoNewIdFits",
       Join(ThirteenWaiting(true)) + "Philosopher 1",
       "fault at line 37: 'Philosopher 1': the last line breaks off, and no "
       "line a correct run could write next begins so"},
      {"FirstLineBrokenOffInARunWhoseThreadCouldNotStart",
       Join(Appended(
           Appended(
               Appended(Appended(Hungry(0), Hungry(1)), Hungry(10)),
               {"Philosopher 0 is eating...", "Philosopher 1 is eating...",
                "A thread was released...", "Philosopher 10 is eating..."}),
           Appended(Appended(HungryAgain(0), HungryAgain(1)),
                    HungryAgain(10)))) +
           "Philosopher ",
       "cut short after line 25: at least 11 philosophers, 0 ticks, 3 meals "
       "so far; philosopher 0 has not ended: its last line was 'hungry'; the "
       "next line breaks off after 'Philosopher '"},
      {"FirstLineBrokenOffPastEveryTwoDigitIdThatBeginsSo",
       Join(TwoDigitOnesWaiting()) + "Philosopher 1",
       "cut short after line 43: at least 20 philosophers, 0 ticks, 2 meals "
       "so far; the supervisor has written no line yet; the next line breaks "
       "off after 'Philosopher 1'"},
      {"LastLineWholeButOutOfOrder",
       Join(FirstLines(two, 20)) + "Philosopher 1 is thinking...",
       "fault at line 21: 'Philosopher 1 is thinking...': philosopher 1 wrote "
       "'thinking' out of its cycle's order: 'eating' was due"},
      {"MealBeforeItsOwnWaitingLine", Join(Moved(two, 21, 11)),
       "fault at line 11: 'Philosopher 1 is eating...': philosopher 1 eats "
       "without having asked for a permit: no waiting line since its hungry "
       "line (line 10) is left for it"},
      {"ReportBeyondTheCount", whole + "Philosopher 2 eating count: 2\n",
       "fault at line 36: 'Philosopher 2 eating count: 2': a report line for "
       "philosopher 2, but the first tick shows 2 philosophers"},
      {"PhilosopherBeyondTheFixedCount",
       Join(Inserted(two, 17, {"Philosopher 2 is thinking..."})),
       "fault at line 17: 'Philosopher 2 is thinking...': a line of "
       "philosopher 2, but the first tick shows 2 philosophers"},
      {"HighestId", "Philosopher 2147483646 is thinking...\n",
       "cut short after line 1: at least 2147483647 philosophers, 0 ticks, 0 "
       "meals so far; the supervisor has written no line yet"},
      {"HighestIdInATick",
       "Philosopher 2147483646 is thinking...\nPhilosopher 0 state: 0\n",
       "cut short after line 2: at least 2147483647 philosophers, 1 tick, 0 "
       "meals so far; philosopher 0 has written none of its lines"},
      {"LostLastLines", Join(FirstLines(two, 33)),
       "cut short after line 33: 2 philosophers, 3 ticks, 4 meals so far; no "
       "report yet"},
      {"OwnLinesOutOfOrder", Join(Moved(two, 5, 4)),
       "fault at line 4: 'Philosopher 0 is putting forks down...': "
       "philosopher 0 wrote 'putting forks down' out of its cycle's order: "
       "'eating' was due"},
      {"EatingWithoutWaiting", Join(Erased(two, 3)),
       "fault at line 3: 'Philosopher 0 is eating...': philosopher 0 eats "
       "without having asked for a permit: 1 eating line, 0 waiting lines"},
      {"WaitingBeforeHungry", Join(Moved(two, 3, 2)),
       "fault at line 2: 'A thread was put into waiting...': a waiting line, "
       "but no philosopher is hungry: 0 waiting lines already for 0 hungry "
       "lines"},
      {"PhilosopherBeyondTheCount",
       Join(Inserted(two, 9, {"Philosopher 2 is thinking..."})),
       "fault at line 15: 'Philosopher 0 is eating...': philosopher 0 eats a "
       "meal no permit allows: 2 meals, 1 permit given"},
      {"PhilosopherBeyondTheFirstTick",
       Join(Erased(Inserted(two, 9, {"Philosopher 2 is thinking..."}), 15)),
       "fault at line 15: 'A thread was released...': the first tick ends "
       "with 2 philosophers, but line 9 is a line of philosopher 2"},
      {"StateLinesOutOfOrder", Join(Moved(two, 13, 12)),
       "fault at line 12: 'Philosopher 1 state: 1': the state of philosopher "
       "1 where philosopher 0's was due"},
      {"ReleaseBeforeStateLines", Join(Moved(two, 22, 20)),
       "fault at line 20: 'A thread was released...': a released line before "
       "the tick's state lines were all written: philosopher 1's was due"},
      {"ImpossibleState", Join(Replaced(two, 13, "Philosopher 1 state: 2")),
       "fault at line 13: 'Philosopher 1 state: 2': philosopher 1 shown in "
       "state 2, which it could not hold then: its lines allow 1"},
      {"EndedPhilosopherNotThinking",
       Join(Replaced(two, 27, "Philosopher 0 state: 2")),
       "fault at line 27: 'Philosopher 0 state: 2': philosopher 0 shown in "
       "state 2, which it could not hold then: its lines allow 0"},
      {"MealBeforeItsPermit", Join(Moved(two, 30, 28)),
       "fault at line 28: 'Philosopher 1 is eating...': philosopher 1 eats a "
       "meal no permit allows: 4 meals, 3 permits given"},
      {"SecondMealBeforeTheFirstTick", Join(Moved(two, 14, 12)),
       "fault at line 13: 'Philosopher 0 state: 1': the meal at line 12, "
       "'Philosopher 0 is eating...', had no permit, as this line shows: 2 "
       "meals, 1 permit given"},
      {"TickAfterEveryoneAteTwice",
       Join(Inserted(two, 34,
                     {"Philosopher 0 state: 0", "Philosopher 1 state: 0",
                      "A thread was released...", "Philosopher 0 state: 0",
                      "Philosopher 1 state: 0", "A thread was released..."})),
       "fault at line 37: 'Philosopher 0 state: 0': a tick after every "
       "philosopher had eaten twice"},
      {"ReportBeforeSecondMeal",
       Join(Inserted(
           FirstLines(two, 33), 30,
           {"Philosopher 0 eating count: 2", "Philosopher 1 eating count: 2"})),
       "fault at line 30: 'Philosopher 0 eating count: 2': the report began "
       "before philosopher 1's second meal"},
      {"ReportOutOfOrder", Join(Moved(two, 35, 34)),
       "fault at line 34: 'Philosopher 1 eating count: 2': the report of "
       "philosopher 1 where philosopher 0's was due"},
      {"ReportLineAfterTheWholeReport",
       whole + "Philosopher 1 eating count: 2\n",
       "fault at line 36: 'Philosopher 1 eating count: 2': a report line after "
       "the report had ended with philosopher 1's"},
      {"StateLineAgainWhereTheFirstTickMayEnd",
       "Philosopher 0 state: 0\nPhilosopher 0 state: 0\n",
       "fault at line 2: 'Philosopher 0 state: 0': the state of philosopher 0 "
       "where philosopher 1's, or the tick's released line, was due"},
      {"ReportedCountNotTwo",
       Join(Replaced(two, 35, "Philosopher 1 eating count: 1")),
       "fault at line 35: 'Philosopher 1 eating count: 1': an eating count of "
       "1, where every philosopher eats 2 meals"},
      {"StateLineAfterAThreadFailedToStart",
       Join(Inserted(kOneStartedOfTwo, 10, {"Philosopher 0 state: 1"})),
       "fault at line 10: 'Philosopher 0 state: 1': a state line in a run "
       "whose supervisor released permits before any tick"},
      {"ReportWithoutATick",
       Join(Inserted(kOneStartedOfTwo, 14, {"Philosopher 0 eating count: 2"})),
       "fault at line 14: 'Philosopher 0 eating count: 2': a report line in a "
       "run without a tick"},
      {"CarriageReturns",
       Join(Replaced(two, 1, "Philosopher 0 is thinking...\r")),
       "fault at line 1: 'Philosopher 0 is thinking...\\x0d': not a line the "
       "program writes: it ends in a carriage return (CRLF line ends), and "
       "the program ends lines with a newline alone"},
  };
}

}  // namespace dining
