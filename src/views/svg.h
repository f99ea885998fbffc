// Draws a judged transcript as a standalone SVG timeline: one row per
// philosopher (past a few hundred, one band per state instead, as tall as
// the philosophers in it, so that the picture's size does not grow with the
// count), time across, each span coloured by what the philosopher was
// doing as its own lines place it between the supervisor's ticks, each meal
// marked, each release marked on a supervisor axis, a legend, axis labels and
// a title with the count, the ticks and the verdict. A faulty transcript is
// drawn up to its fault, which is marked.
//
// A dining-lab run (of up to kMostForkRows philosophers) has a row per fork
// under the philosophers' rows: who holds it over the ticks, coloured by
// whether its holder holds it as its left fork or as its right, the holder's
// number written in the span where it fits, and a strip along the row's foot
// while a philosopher waits for it. When a deadlock closes, its line is
// marked and the rows of its cycle's philosophers and forks are outlined
// from there on. Past kMostForkRows philosophers a lab run, like any other,
// has its states in bands, counted from what its timeline kept, and no fork
// rows.
//
// Time is measured in ticks, and in lines within a tick: a line between the
// first state lines of ticks k and k + 1 stands at its place between them,
// so a tick is as wide as every other however many lines it holds. The
// start-up before the first tick and the report after the last take a
// narrower band of their own. A run whose thread start failed has no ticks;
// its releases mark the time instead. Past a few hundred ticks the timeline
// keeps only every few ticks' first line (SampledLines), and a band of
// time stands for that many ticks, its lines placed in their order within
// it: the picture's size grows with the philosophers who wrote, never with
// the ticks.
//
// The palette is Okabe and Ito's, told apart with any colour vision.

#ifndef DINING_VIEWS_SVG_H_
#define DINING_VIEWS_SVG_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "judge/judge.h"
#include "views/timeline.h"

namespace dining {

// The colours of the states, as "#rrggbb".
inline constexpr const char* kThinkingColour = "#56b4e9";    // sky blue
inline constexpr const char* kHungryColour = "#e69f00";      // orange
inline constexpr const char* kEatingColour = "#009e73";      // bluish green
inline constexpr const char* kEndedColour = "#bbbbbb";       // grey
inline constexpr const char* kNotStartedColour = "#f4f4f4";  // near white
inline constexpr const char* kFaultColour = "#d55e00";       // vermillion
// A dining-lab run's forks: held as the holder's left fork (philosopher i
// holds fork i), as its right fork (philosopher i - 1 holds fork i), free.
inline constexpr const char* kLeftForkColour = "#0072b2";   // blue
inline constexpr const char* kRightForkColour = "#cc79a7";  // reddish purple
inline constexpr const char* kFreeForkColour = "#ffffff";   // white

// The most philosophers drawn a row each; past it the picture shows how many
// were in each state over time, one band per state, and costs the same
// however large the count, with no meal marks.
inline constexpr std::int32_t kMostRows = 352;  // rows of 2 pixels

// Where things are drawn, in the picture's pixels.
struct SvgGeometry {
  double left = 0;  // x of time 0
  double top = 0;   // y of philosopher 0's row
  double unit = 0;  // pixels per tick
  double rowHeight = 0;
  double width = 0;  // of the whole picture
  double height = 0;
  std::int64_t beats = 0;            // ticks, or releases in a run without one
  std::int64_t beatsPerBand = 1;     // past a few hundred beats, more than 1
  std::vector<std::int64_t> bounds;  // lines where the bands of time begin
  std::vector<double> bandStarts;    // the time each band begins, in ticks
  std::int32_t forkRows = 0;         // a lab run's: one per fork, under the
                                     // philosophers' rows
  double forkTop = 0;                // y of fork 0's row
};

// The y under the last row, the philosophers' or the forks'.
double PlotBottom(const SvgGeometry& geometry, const Verdict& verdict);

// The geometry of the picture of `judge`'s transcript.
// REQUIRES: `timeline` followed the judge from its first line.
SvgGeometry LayOut(const TranscriptJudge& judge, const Timeline& timeline,
                   const Verdict& verdict);

// The x of the moment line `line` was written.
double XOfLine(const SvgGeometry& geometry, std::int64_t line);

// The y of the middle of philosopher `id`'s row.
double YOfRow(const SvgGeometry& geometry, std::int32_t id);

// The y of the top of a lab run's fork `fork`'s row.
double YOfForkRow(const SvgGeometry& geometry, std::int32_t fork);

// Whether a picture begins with its XML declaration: a file of its own
// does, a picture inside a page does not.
enum class XmlDeclaration { kWith, kWithout };

// The whole picture.
// REQUIRES: `timeline` followed the judge from its first line.
std::string DrawSvg(const TranscriptJudge& judge, const Timeline& timeline,
                    const Verdict& verdict,
                    XmlDeclaration declaration = XmlDeclaration::kWith);

// The picture of `transcript`, judged whole.
std::string DrawTranscriptSvg(std::string_view transcript);

}  // namespace dining

#endif  // DINING_VIEWS_SVG_H_
