// The live view of dining-transcript --live: one screen of a terminal,
// redrawn as the lines of a run arrive. It shows the tick, the permits
// given, used and left, who ate in the latest tick, each philosopher as a
// coloured cell with its state and its meals (past what fits the screen, how
// many are in each state instead, as the table's wide rows do; or, as a
// second layout, around a round table with the permits in the middle), the
// latest lines, the faulty one marked, and the verdict so far.
//
// A dining-lab run, once its first tick has fixed the count, shows its forks
// (forks.h) in place of the permits: the forks held in the header, and the
// meals so far in place of who ate in the latest tick; round the
// table each fork "fN" between the two philosophers beside it, next to its
// holder, and each wait an arrow ('<', '>', '^' or 'v') in the waiting
// philosopher's cell towards its fork (in cells, '<' for its left fork and
// '>' for its right); a line of the waits; and once the judge shows a
// deadlock's cycle, its philosophers and forks in the fault's colour, each
// philosopher marked '!', the cycle spelt out on a line of its own.
//
// A frame is plain text with ANSI escapes: it starts at the top-left corner,
// clears each line before drawing it and the rest of the screen after it, so
// that drawing frame after frame redraws one screen in place. Every line is
// cut to the screen's width, and the frame holds at most one line less than
// the screen's rows, each ended by a carriage return and a newline, so that
// nothing wraps and nothing scrolls: the header stays on the top row. Without
// colour (NO_COLOR) it holds no colour, only the cursor's moves.
//
// A replay (--pace) spreads each tick's lines evenly over the tick:
// NextPacedTick finds where a tick's lines end, ReplayPace when each is
// shown.
//
// Threads: pure functions of what they are given, and a LiveBook belongs to
// the thread that reads the run.

#ifndef DINING_VIEWS_LIVE_H_
#define DINING_VIEWS_LIVE_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "judge/judge.h"

namespace dining {

// How the philosophers are drawn.
enum class LiveLayout {
  kCells,      // a cell each, row after row
  kRoundTable  // around a table, the permits in the middle; as cells when
               // they do not fit around it
};

// The terminal a frame is drawn for.
struct LiveScreen {
  int rows = 24;       // of the terminal
  int columns = 80;    // of the terminal
  bool colour = true;  // false with NO_COLOR
  LiveLayout layout = LiveLayout::kCells;
};

// A line of the transcript, as the view lists the latest.
struct NumberedLine {
  std::int64_t number = 0;  // from 1
  std::string text;         // as plain text
  bool faulty = false;      // the first line no correct run holds
};

// How many of the latest lines a frame lists, when it has the rows.
inline constexpr std::size_t kLatestLines = 6;

// What the view keeps beside the judge: who ate in the latest ticks, so that
// each meal stays marked until a frame has shown it and the next tick has
// ended. Ticks that end between two frames are shown together.
struct LiveBook {
  std::vector<std::int32_t> ate;  // who ate in ticks firstTick to lastTick
  std::int64_t firstTick = 0;     // 0 before the first tick's end
  std::int64_t lastTick = 0;
  bool shown = true;  // a frame has shown `ate` since lastTick ended
};

// Takes a tick's row, complete once its released line has been read.
void TakeTick(LiveBook& book, const TickRow& row);

// The frame for what `judge` has read, with `book` who ate, `latest` the
// latest lines read (oldest first) and `verdict` the verdict so far, as one
// line.
std::string LiveFrame(const TranscriptJudge& judge, const LiveBook& book,
                      const LiveScreen& screen,
                      const std::vector<NumberedLine>& latest,
                      const std::string& verdict);

// The last complete lines of `chunk` (at most kLatestLines), numbered back
// from `lastNumber`, the number of its last complete line, added to
// `latest`, which keeps the newest kLatestLines. The chunk's first line is
// whole only when `beginsALine`.
void KeepLatest(std::string_view chunk, bool beginsALine,
                std::int64_t lastNumber, std::vector<NumberedLine>& latest);

// The start of `chunk` through its `lines`-th newline; all of it when it
// holds fewer, none of it for none.
std::string_view FirstLines(std::string_view chunk, std::int64_t lines);

// The most lines a replay spreads over one tick; a longer stretch without a
// released line is spread in pieces of this many.
inline constexpr std::size_t kMostPacedLines = 4096;

// The bytes of `text` that the replay's next tick takes: through the newline
// of the first released line, or of the kMostPacedLines-th line; or, when
// `whole` (no more input comes), all of it. None while more input is needed
// to tell.
std::optional<std::size_t> NextPacedTick(std::string_view text, bool whole);

// When a replay shows its lines: each tick's lines spread evenly over
// `tick`, the last at the tick's end, the ticks one after another.
struct ReplayPace {
  std::chrono::nanoseconds tick{0};   // each tick's share of the replay
  std::chrono::nanoseconds begun{0};  // when the current tick began, from
                                      // the replay's start
  std::size_t lines = 0;              // the current tick's, 0 before the first
  std::size_t shown = 0;              // of them, so far
};

// Begins the next tick, of `lines` lines, when the current one ends.
// REQUIRES: lines > 0.
void BeginPacedTick(ReplayPace& pace, std::size_t lines);

// When the current tick's next line is due, from the replay's start; counts
// it as shown. REQUIRES: a tick begun, and not all its lines shown.
std::chrono::nanoseconds NextPacedLine(ReplayPace& pace);

}  // namespace dining

#endif  // DINING_VIEWS_LIVE_H_
