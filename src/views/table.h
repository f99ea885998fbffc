// What dining-transcript prints of a run for a reader at a terminal: a
// legend, one row per tick as each tick's released line is read, and at the
// end a short summary of how fairly the meals fell. Each function returns
// whole lines, every one ended by a newline; the caller writes them.
//
// A run of more philosophers than fit one terminal row (kWidestRow) shows
// how many were in each state instead of one column per philosopher.

#ifndef DINING_VIEWS_TABLE_H_
#define DINING_VIEWS_TABLE_H_

#include <cstdint>
#include <string>

#include "judge/judge.h"
#include "views/timeline.h"

namespace dining {

// The most philosophers shown one column each.
inline constexpr std::int32_t kWidestRow = 60;

// The legend and the column heads, for a run of `count` philosophers.
std::string TableHead(std::int32_t count);

// One tick's row.
std::string TableRow(const TickRow& row);

// A last row, "end", of the meals eaten after the latest released line;
// empty when there were none, or no tick.
std::string TableEnd(const TranscriptJudge& judge);

// Each philosopher's meals by tick, the longest wait from hungry to eating,
// and the order in which the philosophers ended. Empty for a run of none.
std::string FairnessSummary(const TranscriptJudge& judge,
                            const Timeline& timeline,
                            std::int32_t philosophers);

}  // namespace dining

#endif  // DINING_VIEWS_TABLE_H_
