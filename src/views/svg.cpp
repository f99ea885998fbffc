/*
 * Turns a judged transcript and its timeline into one SVG text, built by joining strings from top
 * to bottom. LayOut first fixes the geometry: a table of line numbers and the time at which each
 * band starts. XOfLine reads that table for whatever is placed by its line, so rows, marks and
 * outlines agree on where a line stands. DrawSvg then picks rows for each philosopher or, above
 * kMostRows, stacked bands of counts, and adds fork rows and a deadlock mark for a lab run. SVG
 * paints in document order, so the order of appending decides what lies on top.
 */
#include "views/svg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>

#include "common/plain_text.h"
#include "views/forks.h"

namespace dining {
namespace {

// Lengths here are in the picture's own units. The left margin holds the row labels, which end 8
// short of it, so a longer label needs a wider margin.
constexpr double kLeftMargin = 130;
constexpr double kRightMargin = 24;
// Title, legend and supervisor heights add up to 110, the top of the plot. The legend's baseline
// stands at 68, and the release marks reach from 92 to 102.
constexpr double kTitleHeight = 52;
constexpr double kLegendHeight = 30;
constexpr double kSupervisorHeight = 28;
// The axis is drawn 4 below the plot and its caption's baseline another 38 below that, so 42 of
// these 48 are used before the letters' descent.
constexpr double kAxisHeight = 48;
constexpr double kPlotWidth = 960;
// Shared out among the rows once there are more than kLabelledRows, and the height of the stacked
// bands. Rows at full height are not held to it: 64 of them take 1408.
constexpr double kTallestPlot = 704;
constexpr double kFullRowHeight = 22;
constexpr std::int32_t kLabelledRows = 64;  // every row labelled up to this
// Over a plot 960 wide this makes a column 2 wide, the finest step in time the bands show.
constexpr int kColumns = 480;               // of the bands, across the plot
constexpr double kStartUpBand = 0.5;        // ticks' width of the start-up
constexpr double kReportBand = 0.5;         // ticks' width of the report
constexpr double kForkHeading = 34;         // above a lab run's fork rows

// Each state's colour, by PhilosopherState; also the order, top to bottom,
// in which the bands stack them.
constexpr std::array<const char*, kPhilosopherStates> kStateColours = {
    kThinkingColour, kHungryColour, kEatingColour, kEndedColour,
    kNotStartedColour};

const char* ColourOf(PhilosopherState state) {
  return kStateColours[std::size_t(state)];
}

// Keeps the file short by dropping needless decimals: 12.50 becomes "12.5" and 3.00 becomes "3".
// The point printed by "%.2f" stops the first loop before it reaches the whole part's zeros, so
// 100.00 becomes "100" and not "1".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string shown = text;
  while (shown.back() == '0') {
    shown.pop_back();
  }
  if (shown.back() == '.') {
    shown.pop_back();
  }
  return shown;
}

// The fill goes into the attribute as it is, without escaping, so pass a plain colour.
std::string Rect(double x, double y, double width, double height,
                 const char* fill) {
  return "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" +
         Number(width) + "\" height=\"" + Number(height) + "\" fill=\"" + fill +
         "\"/>\n";
}

// Only `text` is escaped. `extra` is pasted in right after the y attribute, so it must begin with
// a space and be well-formed attributes.
std::string Text(double x, double y, const std::string& text,
                 const char* extra = "") {
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\"" + extra + ">" +
         XmlEscaped(text) + "</text>\n";
}

// Every `step` labels, where step is 1, 2 or 5 times a power of ten, so that
// labels stand at least `spacing` pixels apart.
std::int64_t LabelStep(double pixelsEach, double spacing) {
  // Tries 1, 2, 5, 10, 20, 50 and so on, and returns the first that is wide enough. With 0.5
  // pixels each and a spacing of 40, 50 gives 25 and 100 gives 50, so the step is 100.
  // `pixelsEach` must be above zero, or no step would ever do.
  for (std::int64_t power = 1;; power *= 10) {
    for (const std::int64_t step : {power, 2 * power, 5 * power}) {
      if (double(step) * pixelsEach >= spacing) {
        return step;
      }
    }
  }
}

// A legend's entry: a swatch and its words.
struct Entry {
  const char* colour;
  const char* label;
};

// The entries side by side from `x` along `y`, which moves past them.
std::string Entries(std::span<const Entry> entries, double y, double& x) {
  std::string legend;
  for (const Entry& entry : entries) {
    legend += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y - 11) +
              "\" width=\"14\" height=\"14\" fill=\"" + entry.colour +
              "\" stroke=\"#555555\" stroke-width=\"0.5\"/>\n";
    legend += Text(x + 19, y + 1, entry.label);
    // The width of the words is an estimate, 7.2 for each byte of the label. The 32 covers the
    // swatch and its gap, 19 together, and 13 before the next entry: "eating" moves x by 75.2.
    x += 32 + 7.2 * double(std::string_view(entry.label).size());
  }
  return legend;
}

// The legend; the picture in bands draws no meals, and has no entry for them.
// A lab run has no permits, and its hungry philosophers reach for forks.
std::string Legend(double y, bool meals, bool lab) {
  const std::array<Entry, 5> entries = {{
      {kThinkingColour, "thinking"},
      {kHungryColour,
       lab ? "hungry, reaching for its forks" : "hungry, waiting for a permit"},
      {kEatingColour, "eating"},
      {kEndedColour, "ended"},
      {kNotStartedColour, "no line yet"},
  }};
  // Entries moves x past what it drew, so the optional entries below follow on without knowing the
  // labels' lengths, which differ between the two kinds of run.
  double x = kLeftMargin;
  std::string legend = Entries(entries, y, x);
  if (meals) {
    legend += Rect(x, y - 12, 3, 16, "#000000");
    legend += Text(x + 8, y + 1, "a meal");
    x += 66;
  }
  if (lab) {
    return legend;
  }
  // The path draws a triangle pointing down, the same shape Releases puts above the plot, slightly
  // wider.
  legend += "<path d=\"M" + Number(x) + " " + Number(y - 10) +
            " h12 l-6 10 z\"" + " fill=\"#000000\"/>\n";
  legend += Text(x + 17, y + 1, "a permit released");
  return legend;
}

}  // namespace

SvgGeometry LayOut(const TranscriptJudge& judge, const Timeline& timeline,
                   const Verdict& verdict) {
  SvgGeometry geometry;
  // One past the last line, so that the last line too has a stretch of its own to be drawn in.
  const std::int64_t end = judge.Lines() + 1;
  const bool ticked = timeline.tickLines.seen > 0;
  // The beats set the pace of the time axis: the supervisor's ticks or, in a run without any, the
  // permits released. TimeAxis makes the same choice for its caption, so change both together.
  const SampledLines& beats =
      ticked ? timeline.tickLines : timeline.releaseLines;
  geometry.beats = beats.seen;
  geometry.beatsPerBand = beats.stride;
  geometry.bounds.push_back(1);
  geometry.bandStarts.push_back(0);
  // Each kept beat opens a band as wide as the stride. With 10 beats seen, a stride of 4 and 3
  // kept, the bands start at 0.5, 4.5 and 8.5, and time comes to 10.5, which leaves the last band
  // 2 wide.
  for (std::size_t kept = 0; kept < beats.kept.size(); ++kept) {
    geometry.bounds.push_back(beats.kept[kept]);
    geometry.bandStarts.push_back(kStartUpBand +
                                  double(kept) * double(beats.stride));
  }
  // Every beat is one unit wide, the last band holding those after the
  // last one kept.
  double time = kStartUpBand + double(beats.seen);
  if (ticked && timeline.reportLine > 0) {
    geometry.bounds.push_back(timeline.reportLine);
    geometry.bandStarts.push_back(time);
    time += kReportBand;
  }
  // The closing bound is kept above the one before it, since XOfLine divides by their difference.
  // For a transcript with no lines, end is 1 and the bound becomes 2.
  geometry.bounds.push_back(std::max(end, geometry.bounds.back() + 1));
  geometry.bandStarts.push_back(time);
  // Scales the whole run to kPlotWidth however long it is. Time is at least kStartUpBand, so the
  // division holds even when no beat was seen.
  geometry.unit = kPlotWidth / time;
  geometry.left = kLeftMargin;
  geometry.top = kTitleHeight + kLegendHeight + kSupervisorHeight;
  // At least one row, so that a verdict with no philosophers still gets a plot with some height
  // and no division by zero.
  const std::int32_t rows = std::max(verdict.philosophers, 1);
  geometry.rowHeight =
      rows <= kLabelledRows ? kFullRowHeight : kTallestPlot / double(rows);
  geometry.width = kLeftMargin + geometry.unit * time + kRightMargin;
  geometry.height =
      geometry.top + geometry.rowHeight * double(rows) + kAxisHeight;
  const std::size_t forks = timeline.forks.rows.size();
  // Fork rows need one history row for each philosopher and few enough philosophers for single
  // rows. Otherwise forkRows is not set here, and DrawSvg and PlotBottom take its being above zero
  // as the sign that there are fork rows.
  if (forks > 0 && forks == std::size_t(verdict.philosophers) &&
      verdict.philosophers <= kMostRows) {
    geometry.forkRows = std::int32_t(forks);
    geometry.forkTop =
        geometry.top + geometry.rowHeight * double(rows) + kForkHeading;
    geometry.height += kForkHeading + geometry.rowHeight * double(forks);
  }
  return geometry;
}

// With fork rows the plot ends below them, so the axis and the vertical marks span both blocks of
// rows.
double PlotBottom(const SvgGeometry& geometry, const Verdict& verdict) {
  if (geometry.forkRows > 0) {
    return geometry.forkTop + geometry.rowHeight * double(geometry.forkRows);
  }
  return geometry.top +
         geometry.rowHeight * double(std::max(verdict.philosophers, 1));
}

double XOfLine(const SvgGeometry& geometry, std::int64_t line) {
  const auto& bounds = geometry.bounds;
  // Leaving out the last bound puts the line `end` into the last band, at its right edge, instead
  // of past the table. Where two bounds are equal, the search takes the later one, so an empty
  // band is not divided by.
  const std::size_t band =
      std::size_t(std::upper_bound(bounds.begin(), bounds.end() - 1, line) -
                  bounds.begin() - 1);
  const double bandWidth =
      geometry.bandStarts[band + 1] - geometry.bandStarts[band];
  const double within =
      double(line - bounds[band]) / double(bounds[band + 1] - bounds[band]);
  return geometry.left +
         geometry.unit * (geometry.bandStarts[band] + bandWidth * within);
}

// The middle of the row, for centring a label; the rows' rectangles work out their top themselves.
double YOfRow(const SvgGeometry& geometry, std::int32_t id) {
  return geometry.top + geometry.rowHeight * (double(id) + 0.5);
}

// The top of the row, unlike YOfRow, which gives the middle.
double YOfForkRow(const SvgGeometry& geometry, std::int32_t fork) {
  return geometry.forkTop + geometry.rowHeight * double(fork);
}

namespace {

// Each of the philosopher's lines ends one stretch and starts the next: the colour drawn up to a
// line is the state before it, and kStateAfter gives the state that follows.
std::string PhilosopherRow(const SvgGeometry& geometry,
                           std::span<const std::int64_t> own, std::int32_t id,
                           std::int64_t end) {
  const double top = geometry.top + geometry.rowHeight * double(id);
  // Leaves a gap of 2 between rows, except where rows are so thin that the gap would take half of
  // them or more.
  const double height =
      geometry.rowHeight > 4 ? geometry.rowHeight - 2 : geometry.rowHeight;
  const double last = XOfLine(geometry, end);
  // A lab philosopher's own lines are more than a cycle: none is drawn
  // past the cycle's.
  const int written = int(std::min<std::size_t>(own.size(), kCycleLines));
  std::string row;
  double from = geometry.left;
  const char* colour = kNotStartedColour;
  for (int i = 0; i < written; ++i) {
    const double to = XOfLine(geometry, own[std::size_t(i)]);
    row += Rect(from, top, to - from, height, colour);
    from = to;
    colour = ColourOf(kStateAfter[std::size_t(i)]);
  }
  // The state after the last line lasts to the end of the run. A philosopher that wrote nothing
  // gets its whole row here, in the not-started colour.
  row += Rect(from, top, last - from, height, colour);
  // A second pass, since a mark is centred on its line: drawn in the loop above, its right half
  // would be painted over by the next stretch. A philosopher that stopped before an eating line
  // gets no mark for it.
  for (const int eating : kEatingLines) {
    if (eating < written) {
      const double x = XOfLine(geometry, own[std::size_t(eating)]);
      row += Rect(x - 1, top, 2, height, "#000000");
    }
  }
  return row;
}

// A philosopher moving from one state's band to another at one of its
// lines.
struct Move {
  std::int64_t line = 0;
  PhilosopherState from = PhilosopherState::kNoLine;
  PhilosopherState to = PhilosopherState::kNoLine;
};

// Every move of every philosopher that wrote a line, in line order: as many
// as their lines, however large the count.
std::vector<Move> Moves(const TranscriptJudge& judge) {
  std::vector<Move> moves;
  for (const std::int32_t id : judge.Writers()) {
    const std::span<const std::int64_t> own = judge.OwnLines(id);
    PhilosopherState from = PhilosopherState::kNoLine;
    // The limit keeps i inside kStateAfter, which covers one cycle.
    for (std::size_t i = 0; i < std::min<std::size_t>(own.size(), kCycleLines);
         ++i) {
      moves.push_back({own[i], from, kStateAfter[i]});
      from = kStateAfter[i];
    }
  }
  // The moves were gathered philosopher by philosopher, but StateBands walks them once from left
  // to right and stops at the first that lies beyond x, so they must be in line order.
  std::sort(moves.begin(), moves.end(),
            [](const Move& a, const Move& b) { return a.line < b.line; });
  return moves;
}

// The philosophers in each state over time, stacked: one column of bands per
// stretch of time in which the counts stay the same, at most kColumns.
// `upTo(x, counts)` brings the counts up to the moment drawn at x.
template <typename UpTo>
std::string StateBands(const SvgGeometry& geometry, std::int32_t philosophers,
                       std::int64_t end, UpTo upTo) {
  std::array<std::int64_t, kPhilosopherStates> counts{};
  // Everyone starts without a line. Moves between states keep the sum at `philosophers`, so the
  // stack fills kTallestPlot exactly.
  counts[std::size_t(PhilosopherState::kNoLine)] = philosophers;
  const double last = XOfLine(geometry, end);
  const double step = (last - geometry.left) / kColumns;
  const double perPhilosopher = kTallestPlot / double(philosophers);
  std::string bands;
  double from = geometry.left;
  // The counts of the stretch not yet drawn. They lag behind `counts`, so that a stretch is drawn
  // with what held during it and not with what ended it.
  std::array<std::int64_t, kPhilosopherStates> drawn = counts;
  const auto draw = [&](double to) {
    double y = geometry.top;
    for (std::size_t band = 0; band < drawn.size(); ++band) {
      const double height = double(drawn[band]) * perPhilosopher;
      if (drawn[band] > 0) {
        bands += Rect(from, y, to - from, height, kStateColours[band]);
      }
      y += height;
    }
    from = to;
  };
  // Samples the counts at each column's right edge and draws only when they have changed, so quiet
  // stretches merge into one rectangle. A change therefore shows up to one column after its true
  // place.
  for (int column = 1; column <= kColumns; ++column) {
    const double x = geometry.left + step * column;
    upTo(x, counts);
    if (counts != drawn || column == kColumns) {
      // The last stretch ends at `last` itself, not at the sum of 480 steps, which rounding may
      // leave slightly off.
      draw(column == kColumns ? last : x);
      drawn = counts;
    }
  }
  return bands;
}

// The bands of a run of dining-philosophers, from its philosophers' moves.
std::string StateBands(const SvgGeometry& geometry,
                       const TranscriptJudge& judge, std::int32_t philosophers,
                       std::int64_t end) {
  const std::vector<Move> moves = Moves(judge);
  // Carried from call to call, so each move is applied once. This relies on StateBands asking for
  // rising values of x.
  std::size_t next = 0;
  return StateBands(
      geometry, philosophers, end,
      [&](double x, std::array<std::int64_t, kPhilosopherStates>& counts) {
        for (; next < moves.size() && XOfLine(geometry, moves[next].line) <= x;
             ++next) {
          --counts[std::size_t(moves[next].from)];
          ++counts[std::size_t(moves[next].to)];
        }
      });
}

// The bands of a lab run, from the counts its timeline kept.
std::string LabStateBands(const SvgGeometry& geometry,
                          const ForkHistory& history, std::int32_t philosophers,
                          std::int64_t end) {
  std::size_t next = 0;
  return StateBands(
      geometry, philosophers, end,
      [&](double x, std::array<std::int64_t, kPhilosopherStates>& counts) {
        for (; next < history.counts.size() &&
               XOfLine(geometry, history.counts[next].line) <= x;
             ++next) {
          // The history holds whole counts and not differences, so the latest entry up to x
          // replaces what was there.
          counts = history.counts[next].counts;
        }
        // Those without a line are worked out as the rest, whatever the history holds for that
        // state. Before the first entry `seen` is 0, and everyone is counted there.
        std::int64_t seen = 0;
        for (std::size_t state = 0; state < counts.size(); ++state) {
          if (state != std::size_t(PhilosopherState::kNoLine)) {
            seen += counts[state];
          }
        }
        counts[std::size_t(PhilosopherState::kNoLine)] = philosophers - seen;
      });
}

// The bands' scale: how many philosophers a height stands for, counted
// down from the top.
std::string BandScale(const SvgGeometry& geometry, std::int32_t philosophers) {
  // The same scale as in StateBands; the two must match for the marks to measure the bands. For
  // 1000 philosophers it is 0.704 each, so the step is 100 and the marks stand 70.4 apart.
  const double perPhilosopher = kTallestPlot / double(philosophers);
  const std::int64_t step = LabelStep(perPhilosopher, 40);
  std::string scale =
      Rect(kLeftMargin - 4, geometry.top, 1, kTallestPlot, "#333333");
  for (std::int64_t count = 0; count <= philosophers; count += step) {
    const double y = geometry.top + perPhilosopher * double(count);
    scale += Rect(kLeftMargin - 8, y, 5, 1, "#333333") +
             Text(kLeftMargin - 11, y + 4, std::to_string(count),
                  " text-anchor=\"end\"");
  }
  // The rotation turns about the text's own anchor, so its 24 and `middle` must be the same as the
  // position given to Text.
  const double middle = geometry.top + kTallestPlot / 2;
  return scale + Text(24, middle, "philosophers, by state",
                      (" text-anchor=\"middle\" transform=\"rotate(-90 24 " +
                       Number(middle) + ")\"")
                          .c_str());
}

std::string RowLabels(const SvgGeometry& geometry, std::int32_t count) {
  std::string labels;
  // Past kLabelledRows a label is the bare number, and rows are skipped to keep labels 14 apart:
  // 100 rows are 7.04 high, so every second one is labelled.
  const std::int64_t step =
      count <= kLabelledRows ? 1 : LabelStep(geometry.rowHeight, 14);
  for (std::int32_t id = 0; id < count; id += std::int32_t(step)) {
    labels += Text(kLeftMargin - 8, YOfRow(geometry, id) + 4,
                   count <= kLabelledRows ? "philosopher " + std::to_string(id)
                                          : std::to_string(id),
                   " text-anchor=\"end\"");
  }
  return labels;
}

std::string TimeAxis(const SvgGeometry& geometry, const Timeline& timeline,
                     double bottom) {
  const bool ticked = timeline.tickLines.seen > 0;
  std::string axis =
      Rect(geometry.left, bottom, geometry.width - geometry.left - kRightMargin,
           1, "#333333");
  const std::int64_t step = LabelStep(geometry.unit, 40);
  // Labels beat 1 and then the multiples of the step: 1, 5, 10, 15 for a step of 5. Adding the
  // step to 1 would give 6, 11, 16 instead.
  for (std::int64_t beat = 1; beat <= geometry.beats;
       beat = beat == 1 && step > 1 ? step : beat + step) {
    // Beat n starts n - 1 units after the start-up, the place LayOut gives it, so a tick stands
    // where the band of a kept beat begins.
    const double x =
        geometry.left + geometry.unit * (kStartUpBand + double(beat - 1));
    axis += Rect(x, bottom, 1, 5, "#333333");
    axis += Text(x + geometry.unit / 2, bottom + 18, std::to_string(beat),
                 " text-anchor=\"middle\"");
  }
  std::string caption =
      ticked ? "ticks of the supervisor, lines in their order within each "
               "tick; before tick 1 the threads start"
             : "permits released at once after a thread could not start, "
               "lines in their order between them";
  if (geometry.beatsPerBand > 1) {
    caption += "; past " + std::to_string(kMostSampledLines) +
               (ticked ? " ticks" : " permits") + ", in stretches of " +
               std::to_string(geometry.beatsPerBand) +
               ", one release mark "
               "each";
  }
  return axis + Text(geometry.left, bottom + 38, caption);
}

std::string Releases(const SvgGeometry& geometry, const Timeline& timeline) {
  const double y = geometry.top - 8;
  std::string marks =
      Text(kLeftMargin - 8, y - 2, "permits released", " text-anchor=\"end\"");
  // Goes through the kept lines only, so a long run shows a sample of its releases. The triangle's
  // tip is at x, 8 above the plot.
  for (const std::int64_t line : timeline.releaseLines.kept) {
    const double x = XOfLine(geometry, line);
    marks += "<path d=\"M" + Number(x - 5) + " " + Number(y - 10) +
             " h10 l-5 10 z\" fill=\"#000000\"/>\n";
  }
  return marks;
}

// An outline of a rectangle, drawn over what is there.
std::string Outline(double x, double y, double width, double height,
                    const char* colour) {
  return "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" +
         Number(width) + "\" height=\"" + Number(height) +
         "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\"/>\n";
}

// A lab philosopher's row, from the states its lines left it in, each meal
// marked.
std::string LabPhilosopherRow(const SvgGeometry& geometry,
                              const std::vector<StateChange>& states,
                              std::int32_t id, std::int64_t end) {
  const double top = geometry.top + geometry.rowHeight * double(id);
  const double height =
      geometry.rowHeight > 4 ? geometry.rowHeight - 2 : geometry.rowHeight;
  std::string row;
  double from = geometry.left;
  const char* colour = kNotStartedColour;
  // The same walk as in PhilosopherRow, but each change carries its own state, as a lab
  // philosopher may go through many cycles.
  for (const StateChange& change : states) {
    const double to = XOfLine(geometry, change.line);
    row += Rect(from, top, to - from, height, colour);
    from = to;
    colour = ColourOf(change.state);
  }
  row += Rect(from, top, XOfLine(geometry, end) - from, height, colour);
  // Meals are drawn after the stretches so that none of them covers half of a mark.
  for (const StateChange& change : states) {
    if (change.meal) {
      const double x = XOfLine(geometry, change.line);
      row += Rect(x - 1, top, 2, height, "#000000");
    }
  }
  return row;
}

// One span of a fork's row: its holder's colour, the holder's number where
// it fits, and the waiting strip along its foot.
std::string ForkSpan(const SvgGeometry& geometry, std::int32_t fork,
                     const ForkChange& what, double from, double to) {
  const double top = YOfForkRow(geometry, fork);
  const double height =
      geometry.rowHeight > 4 ? geometry.rowHeight - 2 : geometry.rowHeight;
  const double width = to - from;
  // Nothing to draw when a change falls where the stretch began, as for one at the plot's left
  // edge.
  if (width <= 0) {
    return "";
  }
  // A philosopher's left fork has its own number and its right fork the next one: fork 3 held by
  // philosopher 3 is a left fork, held by philosopher 2 a right one.
  const char* colour = what.holder == kNobody ? kFreeForkColour
                       : what.holder == fork  ? kLeftForkColour
                                              : kRightForkColour;
  std::string span = Rect(from, top, width, height, colour);
  // Painted over the lower third, so the holder's colour stays visible above it. In a row 22 high
  // the fork is 20 high and the strip starts 13.33 down.
  if (what.waiter != kNobody) {
    span += Rect(from, top + height * 2 / 3, width, height / 3, kHungryColour);
  }
  return span;
}

// The holder's number in the middle of a stretch it held the fork, where it
// fits.
std::string HolderLabel(const SvgGeometry& geometry, std::int32_t fork,
                        std::int32_t holder, double from, double to) {
  const double width = to - from;
  // Allows 7 for each digit and 8 to spare, so a two-digit number needs a stretch of 22. Rows
  // under 14 high have no room for the digits.
  if (holder == kNobody || geometry.rowHeight < 14 ||
      width < 8 + 7 * double(std::to_string(holder).size())) {
    return "";
  }
  const double height = geometry.rowHeight - 2;
  return Text(from + width / 2, YOfForkRow(geometry, fork) + height / 2 + 2,
              std::to_string(holder),
              " text-anchor=\"middle\" font-size=\"10\" fill=\"#ffffff\"");
}

// The forks' heading, with its legend, and a row per fork: who holds it
// over the run and who waits for it.
std::string ForkRows(const SvgGeometry& geometry, const ForkHistory& history,
                     std::int64_t end) {
  const double y = geometry.forkTop - 12;
  std::string rows = Text(kLeftMargin - 8, y + 1, "forks",
                          " text-anchor=\"end\" font-weight=\"bold\"");
  constexpr std::array<Entry, 4> kEntries = {{
      {kLeftForkColour, "held as its holder's left fork"},
      {kRightForkColour, "held as its holder's right fork"},
      {kFreeForkColour, "free"},
      {kHungryColour, "(strip) waited for"},
  }};
  double x = kLeftMargin;
  rows += Entries(kEntries, y, x);
  const double last = XOfLine(geometry, end);
  const double right = geometry.width - kRightMargin;
  // The frame comes before the spans, so they cover its inner edge and it does not cut into them.
  rows += Outline(geometry.left, geometry.forkTop, right - geometry.left,
                  geometry.rowHeight * double(geometry.forkRows), "#cccccc");
  rows += "<g shape-rendering=\"crispEdges\">\n";
  // Kept apart and added after the spans: one holding may be drawn as several spans, and a later
  // one would cover a number centred over them. It also leaves the text outside the group with
  // crisp edges.
  std::string labels;
  for (std::int32_t fork = 0; fork < geometry.forkRows; ++fork) {
    ForkChange what;
    double from = geometry.left;
    double held = from;  // where the current holder took it
    for (const ForkChange& change : history.rows[std::size_t(fork)]) {
      const double to = XOfLine(geometry, change.line);
      rows += ForkSpan(geometry, fork, what, from, to);
      // A change of waiter alone starts a new span but not a new holding, so the number appears
      // once, centred over the whole time the fork was held.
      if (change.holder != what.holder) {
        labels += HolderLabel(geometry, fork, what.holder, held, to);
        held = to;
      }
      what = change;
      from = to;
    }
    // The last change lasts to the end of the run; a fork with no change has its whole row drawn
    // here.
    rows += ForkSpan(geometry, fork, what, from, last);
    labels += HolderLabel(geometry, fork, what.holder, held, last);
  }
  rows += "</g>\n" + labels;
  const std::int64_t step = geometry.forkRows <= kLabelledRows
                                ? 1
                                : LabelStep(geometry.rowHeight, 14);
  for (std::int32_t fork = 0; fork < geometry.forkRows;
       fork += std::int32_t(step)) {
    rows +=
        Text(kLeftMargin - 8,
             YOfForkRow(geometry, fork) + geometry.rowHeight / 2 + 4,
             geometry.forkRows <= kLabelledRows ? "fork " + std::to_string(fork)
                                                : std::to_string(fork),
             " text-anchor=\"end\"");
  }
  return rows;
}

// The fork that philosopher `id` waited for at line `line`, from the rows
// of its two forks; kNobody when none.
std::int32_t AwaitedAt(const ForkHistory& history, std::int32_t id,
                       std::int64_t line) {
  const auto forks = std::int32_t(history.rows.size());
  // The last philosopher's right fork wraps round to fork 0: with 5 forks, philosopher 4 is looked
  // up at forks 4 and 0.
  for (const std::int32_t fork : {id, (id + 1) % forks}) {
    const std::vector<ForkChange>& row = history.rows[std::size_t(fork)];
    // Finds the first change after the line, so the one before it is in force there, a change at
    // the line itself included. The rows must be in line order for this search.
    const auto after =
        std::upper_bound(row.begin(), row.end(), line,
                         [](std::int64_t at, const ForkChange& change) {
                           return at < change.line;
                         });
    // When the search stops at the first change, the fork had none up to that line, and there is
    // no earlier entry to read.
    if (after != row.begin() && std::prev(after)->waiter == id) {
      return fork;
    }
  }
  return kNobody;
}

// A deadlock's line, marked, and from there on the rows of its cycle's
// philosophers and of the forks they wait for outlined.
std::string CycleMark(const SvgGeometry& geometry, const ForkHistory& history,
                      const Verdict& verdict, double bottom, std::int64_t end) {
  // The verdict names the wait that closed the cycle; the judge shows the
  // cycle from its report's first line on.
  const std::int64_t line =
      verdict.labEnding == LabEnding::kDeadlock && verdict.endingLine > 0
          ? verdict.endingLine
          : history.cycleLine;
  const double x = XOfLine(geometry, line);
  // At least 2 wide, so that the outline still shows when the cycle closes at the very end.
  const double width = std::max(XOfLine(geometry, end) - x, 2.0);
  const bool labelOnTheLeft = x > geometry.width / 2;
  std::string mark =
      "<g id=\"deadlock\">\n<line x1=\"" + Number(x) + "\" y1=\"" +
      Number(geometry.top - 20) + "\" x2=\"" + Number(x) + "\" y2=\"" +
      Number(bottom) + "\" stroke=\"" + kFaultColour +
      "\" stroke-width=\"3\" stroke-dasharray=\"2 2\"/>\n" +
      Text(labelOnTheLeft ? x - 5 : x + 5, geometry.top - 22,
           "deadlock at line " + std::to_string(line),
           (std::string(" fill=\"") + kFaultColour + "\" font-weight=\"bold\"" +
            (labelOnTheLeft ? " text-anchor=\"end\"" : ""))
               .c_str());
  for (const std::int32_t id : history.cycle) {
    // An id without a row has nowhere to be outlined, and AwaitedAt would index the history with
    // it.
    if (id < 0 || std::size_t(id) >= history.rows.size()) {
      continue;
    }
    mark += Outline(x, geometry.top + geometry.rowHeight * double(id), width,
                    geometry.rowHeight, kFaultColour);
    const std::int32_t fork = AwaitedAt(history, id, line);
    if (fork != kNobody) {
      mark += Outline(x, YOfForkRow(geometry, fork), width, geometry.rowHeight,
                      kFaultColour);
    }
  }
  return mark + "</g>\n";
}

std::string Title(const Verdict& verdict, bool lab) {
  return (lab ? "dining-lab: " : "dining-philosophers: ") + Counted(verdict);
}

std::string FaultMark(const SvgGeometry& geometry, const Verdict& verdict,
                      double bottom) {
  // Uses the same x as the rows, so the mark stands exactly where the faulty line would change a
  // state. Its longer dashes tell it from a deadlock's.
  const double x = XOfLine(geometry, verdict.line);
  // The label stands on whichever side of the mark has room for it.
  const bool labelOnTheLeft = x > geometry.width / 2;
  const std::string labelStyle = std::string(" fill=\"") + kFaultColour +
                                 "\" font-weight=\"bold\"" +
                                 (labelOnTheLeft ? " text-anchor=\"end\"" : "");
  return "<line x1=\"" + Number(x) + "\" y1=\"" + Number(geometry.top - 20) +
         "\" x2=\"" + Number(x) + "\" y2=\"" + Number(bottom) + "\" stroke=\"" +
         kFaultColour + "\" stroke-width=\"3\" stroke-dasharray=\"6 3\"/>\n" +
         Text(labelOnTheLeft ? x - 5 : x + 5, geometry.top - 22,
              "fault at line " + std::to_string(verdict.line),
              labelStyle.c_str());
}

}  // namespace

std::string DrawSvg(const TranscriptJudge& judge, const Timeline& timeline,
                    const Verdict& verdict, XmlDeclaration declaration) {
  const SvgGeometry geometry = LayOut(judge, timeline, verdict);
  const std::int64_t end = judge.Lines() + 1;
  const bool lab = judge.IsLab();
  // A lab run that LayOut gave no fork rows falls back to the plain rows or to bands, without
  // forks or a deadlock mark.
  const bool labRows = lab && geometry.forkRows > 0;
  const double bottom = PlotBottom(geometry, verdict);
  std::string svg =
      std::string(declaration == XmlDeclaration::kWith
                      ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      : "") +
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      Number(geometry.width) + "\" height=\"" + Number(geometry.height) +
      "\" viewBox=\"0 0 " + Number(geometry.width) + " " +
      Number(geometry.height) +
      "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n"
      "<title>" +
      XmlEscaped(Title(verdict, lab)) + "</title>\n" +
      Rect(0, 0, geometry.width, geometry.height, "#ffffff") +
      Text(12, 22, Title(verdict, lab),
           " font-size=\"16\" font-weight=\"bold\"") +
      Text(12, 42, VerdictLine(verdict)) +
      Legend(kTitleHeight + 16, verdict.philosophers <= kMostRows, lab) +
      (lab ? std::string() : Releases(geometry, timeline)) +
      "<g shape-rendering=\"crispEdges\">\n";
  // Both branches close the group with crisp edges opened above before they write any text. The
  // bands span kTallestPlot while PlotBottom goes by rows, so the two agree as long as kMostRows
  // is at least kLabelledRows.
  if (verdict.philosophers > kMostRows) {
    svg += (lab ? LabStateBands(geometry, timeline.forks, verdict.philosophers,
                                end)
                : StateBands(geometry, judge, verdict.philosophers, end)) +
           "</g>\n" + BandScale(geometry, verdict.philosophers);
  } else {
    // With no philosophers the loop draws nothing, and the one row LayOut reserved stays empty.
    for (std::int32_t id = 0; id < verdict.philosophers; ++id) {
      svg += labRows ? LabPhilosopherRow(geometry,
                                         timeline.forks.states[std::size_t(id)],
                                         id, end)
                     : PhilosopherRow(geometry, judge.OwnLines(id), id, end);
    }
    svg += "</g>\n" + RowLabels(geometry, verdict.philosophers);
  }
  if (labRows) {
    svg += ForkRows(geometry, timeline.forks, end);
    if (timeline.forks.cycleLine > 0) {
      svg += CycleMark(geometry, timeline.forks, verdict, bottom, end);
    }
  }
  svg += TimeAxis(geometry, timeline, bottom + 4);
  // Added last, so that the mark lies over the rows, the outlines and the axis.
  if (verdict.outcome == Outcome::kFault) {
    svg += FaultMark(geometry, verdict, bottom);
  }
  return svg + "</svg>\n";
}

// JudgeAndFollow must run first: it fills the judge and the timeline that DrawSvg reads along with
// the verdict.
std::string DrawTranscriptSvg(std::string_view transcript) {
  TranscriptJudge judge;
  Timeline timeline;
  const Verdict verdict = JudgeAndFollow(transcript, judge, timeline);
  return DrawSvg(judge, timeline, verdict);
}

}  // namespace dining
