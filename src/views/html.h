// The page of dining-transcript --html: one self-contained HTML file, with
// no network and no file of its own, that replays a judged run offline.
//
// It holds the picture (svg.h) inline, the transcript beside it, and a
// cursor that steps line by line and tick by tick (buttons, and the arrow
// keys: left and right a line, up and down a tick) and shows, at the line it
// stands on, every philosopher's state as its own lines place it, its meals,
// and the semaphore's permits given, used and left. Clicking a line of the
// transcript puts the cursor on it in the picture, and clicking the picture
// puts it on the line drawn there. The verdict heads the page; a faulty line
// is marked in the transcript with what is wrong with it; the fairness
// summary comes as a small chart of each philosopher's waits.
//
// Its size is bounded as the picture's is (bands past a few hundred
// philosophers, stretches of ticks past a few hundred ticks), and it holds
// the transcript only up to kPageTranscriptBytes, saying so when there is
// more. A content security policy forbids it every request.
//
// Threads: a pure function of what it is given.

#ifndef DINING_VIEWS_HTML_H_
#define DINING_VIEWS_HTML_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "judge/judge.h"

namespace dining {

// The most of a transcript a page holds.
inline constexpr std::size_t kPageTranscriptBytes = std::size_t{1} << 23;

// The whole page. `transcript` is the start of the transcript as read, up
// to kPageTranscriptBytes; its whole lines are shown, and a last line
// without its newline only when it is the faulty one.
// REQUIRES: the judge kept its ticks (keepTicks) from its first line.
std::string DrawHtml(const TranscriptJudge& judge, const Verdict& verdict,
                     std::string_view transcript);

}  // namespace dining

#endif  // DINING_VIEWS_HTML_H_
