// The live view of dining-transcript --live: one screen of a terminal,
// redrawn as the lines of a run arrive. It shows the tick, the permits
// given and used, each philosopher as a coloured cell with its state and its
// meals (past what fits the screen, how many are in each state instead, as
// the table's wide rows do), the latest lines, and the verdict so far.
//
// A frame is plain text with ANSI escapes: it starts at the top-left corner
// and clears each line to its end and the rest of the screen after it, so
// that drawing frame after frame redraws one screen in place. Without colour
// (NO_COLOR) it holds no colour, only the cursor's moves.
//
// Threads: a pure function of what it is given.

#ifndef DINING_VIEWS_LIVE_H_
#define DINING_VIEWS_LIVE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "judge/judge.h"

namespace dining {

// The terminal a frame is drawn for.
struct LiveScreen {
  int rows = 24;       // of the terminal
  int columns = 80;    // of the terminal
  bool colour = true;  // false with NO_COLOR
};

// A line of the transcript, as the view lists the latest.
struct NumberedLine {
  std::int64_t number = 0;  // from 1
  std::string text;         // as plain text
};

// How many of the latest lines a frame lists.
inline constexpr std::size_t kLatestLines = 6;

// The frame for what `judge` has read, with `latest` the latest lines read
// (oldest first) and `verdict` the verdict so far, as one line.
std::string LiveFrame(const TranscriptJudge& judge, const LiveScreen& screen,
                      const std::vector<NumberedLine>& latest,
                      const std::string& verdict);

// The last complete lines of `chunk` (at most kLatestLines), numbered back
// from `lastNumber`, the number of its last complete line, added to
// `latest`, which keeps the newest kLatestLines. The chunk's first line is
// whole only when `beginsALine`.
void KeepLatest(std::string_view chunk, bool beginsALine,
                std::int64_t lastNumber, std::vector<NumberedLine>& latest);

}  // namespace dining

#endif  // DINING_VIEWS_LIVE_H_
