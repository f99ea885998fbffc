// The page of dining-transcript --html: one self-contained HTML file, with
// no network and no file of its own, that replays a judged run offline.
//
// It holds the picture (svg.h) inline, scaled to the window, and the
// transcript as data its script reads, showing only the lines in view. A
// cursor steps line by line and tick by tick (buttons; left and right
// arrows a line, [ and ] a tick, landing on the tick's released line where
// the table writes its row), plays at a chosen speed and jumps to a line or
// a tick; at the line it stands on it shows every philosopher's state, as
// the kind of its latest own line places it, its meals, the tick's row and
// the semaphore's permits given, used and left, counted as the judge counts
// them. It replays only the lines the judge accepted: at a fault it stops,
// showing the state just before the faulty line. Clicking a line of the
// transcript puts the cursor on it, and clicking the picture puts it on the
// line drawn nearest. The verdict heads the page; a legend names every
// letter and colour; the fairness summary comes as a small chart of each
// philosopher's waits; a round table is a second layout for up to 30
// philosophers.
//
// A dining-lab run is replayed from what the judge read of it, not from its
// lines: each philosopher's state and meals, who holds each fork and who
// waits for it, at each line. Its round table draws each fork between the
// two philosophers beside it and next to its holder, each wait as an arrow
// from the philosopher to its fork, and, once the judge shows a deadlock's
// cycle, its seats, forks and waits in the fault's colour; its picture has a
// row for each fork (svg.h), and the status line counts the forks held in
// place of the permits.
//
// Its size is bounded as the picture's is (bands past a few hundred
// philosophers, stretches of ticks past a few hundred ticks), and it holds
// the transcript only up to kPageTranscriptBytes, shading and saying the
// part it does not hold. A content security policy forbids it every
// request.
//
// Threads: a pure function of what it is given.

#ifndef DINING_VIEWS_HTML_H_
#define DINING_VIEWS_HTML_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "judge/judge.h"
#include "views/timeline.h"

namespace dining {

// The most of a transcript a page holds.
inline constexpr std::size_t kPageTranscriptBytes = std::size_t{1} << 23;

// The whole page. `transcript` is the start of the transcript as read, up
// to kPageTranscriptBytes; its whole lines are shown, and a last line
// without its newline only when it is the faulty one.
// REQUIRES: `timeline` followed the judge from its first line.
std::string DrawHtml(const TranscriptJudge& judge, const Timeline& timeline,
                     const Verdict& verdict, std::string_view transcript);

}  // namespace dining

#endif  // DINING_VIEWS_HTML_H_
