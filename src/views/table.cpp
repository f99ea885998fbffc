/*
 * Builds the text of a run's tick table and closing summary as strings, holding no state of its
 * own. The head, the tick rows and the "end" row each choose between a column per philosopher and
 * four counts by comparing the number of philosophers with kWidestRow, so their columns line up
 * only while all three make the same choice. The column widths are shared in the same way: tick 5,
 * two blanks, the states, two blanks, permits 4. The summary instead reads meal times from the
 * timeline, which must have followed the same judge that is passed with it.
 */
#include "views/table.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace dining {
namespace {

// States are shown in groups of this many, a blank between groups.
constexpr std::size_t kGroup = 5;

// The most ids a list shows before it says how many more there are.
constexpr std::size_t kListedIds = 10;

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) {
    text.append(width - text.size(), ' ');
  }
  return text;
}

// Text already wider than `width` comes back whole, so a large number pushes the rest of its row
// to the right rather than losing digits.
std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text
                             : text;
}

// Twelve ids show as the first ten and then " and 2 others"; an empty list gives an empty string.
std::string IdList(const std::vector<std::int32_t>& ids) {
  std::string list;
  for (std::size_t i = 0; i < ids.size() && i < kListedIds; ++i) {
    list += (i == 0 ? "" : " ") + std::to_string(ids[i]);
  }
  if (ids.size() > kListedIds) {
    list += " and " + std::to_string(ids.size() - kListedIds) + " others";
  }
  return list;
}

// Must equal the length StateColumns gives for as many states: 12 states take 12 letters and (12 -
// 1) / 5 = 2 blanks, 14 in all. Zero is set apart because `count - 1` would wrap round in an
// unsigned type.
std::size_t StateColumnsWidth(std::size_t count) {
  return count + (count == 0 ? 0 : (count - 1) / kGroup);
}

std::string StateColumns(const std::vector<PhilosopherState>& states) {
  std::string columns;
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (i > 0 && i % kGroup == 0) {
      columns += ' ';
    }
    columns += StateLetter(states[i]);
  }
  return columns;
}

// Four fields of 8 characters, matching the heads "thinking  hungry  eating   ended" in TableHead.
// An empty vector still gives four zeros at full width, which TableEnd uses to measure the
// columns.
std::string StateCounts(const std::vector<PhilosopherState>& states) {
  std::string shown;
  for (const PhilosopherState state :
       {PhilosopherState::kThinking, PhilosopherState::kHungry,
        PhilosopherState::kEating, PhilosopherState::kEnded}) {
    const auto count = std::count(states.begin(), states.end(), state);
    shown += RightAligned(std::to_string(count), 8);
  }
  return shown;
}

// The heads over the state columns: the id of the first of each group.
std::string GroupHeads(std::size_t count) {
  std::string heads;
  for (std::size_t first = 0; first < count; first += kGroup) {
    // Each earlier group adds one blank, so id 10 starts at column 10 + 10 / 5 = 12, above its own
    // letter.
    heads = Padded(heads, first + first / kGroup) + std::to_string(first);
  }
  return Padded(heads, StateColumnsWidth(count));
}

std::string MealLines(const TranscriptJudge& judge, const Timeline& timeline,
                      std::int32_t count) {
  std::string lines =
      "Meals, by the row of the table each shows in: the tick whose released "
      "line\ncame next (end: after the last):\n";
  for (std::int32_t id = 0; id < count; ++id) {
    const int meals = judge.MealsOf(id);
    const MealTimes times = MealTimesOf(timeline, id);
    std::string ticks;
    for (int meal = 0; meal < meals; ++meal) {
      const std::int64_t row = times.rows[std::size_t(meal)];
      // A row number past the last released tick has no row in the table, so it shows as "end",
      // the label of TableEnd's row.
      ticks +=
          (meal == 0 ? "" : ", ") +
          (row > judge.Released() ? std::string("end") : std::to_string(row));
    }
    lines += "  philosopher " + std::to_string(id) + ": " +
             (meals == 0 ? std::string("no meal yet") : ticks) + "\n";
  }
  return lines;
}

std::string LongestWait(const TranscriptJudge& judge, const Timeline& timeline,
                        std::int32_t count) {
  // Starts below zero so that a wait of 0 ticks still counts, and a value still negative after the
  // loop means no meal was found. The strict comparison below leaves a tie with the meal met
  // first.
  std::int64_t longest = -1;
  std::int32_t whose = 0;
  int which = 0;
  for (const std::int32_t id : judge.Writers()) {
    if (id >= count) {
      // Leaves the whole scan, not just this id, so it relies on the writers coming in ascending
      // order.
      break;
    }
    const int meals = judge.MealsOf(id);
    const MealTimes times = MealTimesOf(timeline, id);
    for (int meal = 0; meal < meals; ++meal) {
      if (times.waits[std::size_t(meal)] > longest) {
        longest = times.waits[std::size_t(meal)];
        whose = id;
        which = meal;
      }
    }
  }
  if (longest < 0) {
    return "";
  }
  return "Longest wait from hungry to eating: " +
         Plural(longest, "tick", "ticks") + ", philosopher " +
         std::to_string(whose) + " before its " +
         (which == 0 ? "first" : "second") + " meal.\n";
}

}  // namespace

std::string TableHead(std::int32_t count) {
  const std::string head =
      "Each row is one tick of the supervisor: the state it printed for each "
      "philosopher\n"
      "(T thinking, H hungry and waiting, E eating, - ended), the permits "
      "left once the\n"
      "tick had released its own, and who ate since the tick before.";
  if (count > kWidestRow) {
    return head + " With more\nthan " + std::to_string(kWidestRow) +
           " philosophers a row counts how many were in each state.\n\n"
           " tick  thinking  hungry  eating   ended  left  ate\n";
  }
  return head +
         " The numbers\nover the states are philosophers' ids, the first of "
         "each group of five.\n\n tick  " +
         GroupHeads(std::size_t(count)) + "  left  ate\n";
}

std::string TableRow(const TickRow& row) {
  const bool wide = row.states.size() > std::size_t(kWidestRow);
  const std::string states =
      wide ? StateCounts(row.states) : StateColumns(row.states);
  return RightAligned(std::to_string(row.tick), 5) + "  " + states + "  " +
         RightAligned(std::to_string(row.permitsLeft), 4) +
         (row.ate.empty() ? "" : "  " + IdList(row.ate)) + "\n";
}

std::string TableEnd(const TranscriptJudge& judge) {
  if (!judge.CountFixed() || judge.Ticks() == 0 ||
      judge.AteSinceRelease().empty()) {
    return "";
  }
  const auto count = std::size_t(judge.Philosophers());
  // The states are left blank at the width of the rows above, which keeps the permits under "left"
  // and the ids under "ate".
  const std::size_t statesWidth = count > std::size_t(kWidestRow)
                                      ? StateCounts({}).size()
                                      : StateColumnsWidth(count);
  return RightAligned("end", 5) + "  " + std::string(statesWidth, ' ') + "  " +
         RightAligned(std::to_string(judge.PermitsSoFar().left), 4) + "  " +
         IdList(judge.AteSinceRelease()) + "\n";
}

std::string FairnessSummary(const TranscriptJudge& judge,
                            const Timeline& timeline,
                            std::int32_t philosophers) {
  if (philosophers == 0 || judge.IsLab()) {
    return "";  // a lab run's verdict gives its meals, wait and fairness
  }
  std::string summary = "\n";
  // The meal list takes a line per philosopher, so it is kept to runs narrow enough for a column
  // each; the longest wait and the order of ending are given for larger runs too.
  if (philosophers <= kWidestRow) {
    summary += MealLines(judge, timeline, philosophers);
  }
  summary += LongestWait(judge, timeline, philosophers);
  if (!timeline.finished.empty()) {
    summary += "Ended in this order: " + IdList(timeline.finished) + ".\n";
  }
  return summary;
}

}  // namespace dining
