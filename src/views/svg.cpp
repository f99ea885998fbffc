#include "views/svg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>

#include "common/plain_text.h"

namespace dining {
namespace {

constexpr double kLeftMargin = 130;
constexpr double kRightMargin = 24;
constexpr double kTitleHeight = 52;
constexpr double kLegendHeight = 30;
constexpr double kSupervisorHeight = 28;
constexpr double kAxisHeight = 48;
constexpr double kPlotWidth = 960;
constexpr double kTallestPlot = 704;
constexpr double kFullRowHeight = 22;
constexpr std::int32_t kLabelledRows = 64;  // every row labelled up to this
constexpr int kColumns = 480;               // of the bands, across the plot
constexpr double kStartUpBand = 0.5;        // ticks' width of the start-up
constexpr double kReportBand = 0.5;         // ticks' width of the report

// Each state's colour, by PhilosopherState; also the order, top to bottom,
// in which the bands stack them.
constexpr std::array<const char*, kPhilosopherStates> kStateColours = {
    kThinkingColour, kHungryColour, kEatingColour, kEndedColour,
    kNotStartedColour};

const char* ColourOf(PhilosopherState state) {
  return kStateColours[std::size_t(state)];
}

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

std::string Rect(double x, double y, double width, double height,
                 const char* fill) {
  return "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" +
         Number(width) + "\" height=\"" + Number(height) + "\" fill=\"" + fill +
         "\"/>\n";
}

std::string Text(double x, double y, const std::string& text,
                 const char* extra = "") {
  return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\"" + extra + ">" +
         XmlEscaped(text) + "</text>\n";
}

// Every `step` labels, where step is 1, 2 or 5 times a power of ten, so that
// labels stand at least `spacing` pixels apart.
std::int64_t LabelStep(double pixelsEach, double spacing) {
  for (std::int64_t power = 1;; power *= 10) {
    for (const std::int64_t step : {power, 2 * power, 5 * power}) {
      if (double(step) * pixelsEach >= spacing) {
        return step;
      }
    }
  }
}

// The legend; the picture in bands draws no meals, and has no entry for them.
std::string Legend(double y, bool meals) {
  struct Entry {
    const char* colour;
    const char* label;
  };
  constexpr std::array<Entry, 5> kEntries = {{
      {kThinkingColour, "thinking"},
      {kHungryColour, "hungry, waiting for a permit"},
      {kEatingColour, "eating"},
      {kEndedColour, "ended"},
      {kNotStartedColour, "no line yet"},
  }};
  std::string legend;
  double x = kLeftMargin;
  for (const Entry& entry : kEntries) {
    legend += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y - 11) +
              "\" width=\"14\" height=\"14\" fill=\"" + entry.colour +
              "\" stroke=\"#555555\" stroke-width=\"0.5\"/>\n";
    legend += Text(x + 19, y + 1, entry.label);
    x += 32 + 7.2 * double(std::string_view(entry.label).size());
  }
  if (meals) {
    legend += Rect(x, y - 12, 3, 16, "#000000");
    legend += Text(x + 8, y + 1, "a meal");
    x += 66;
  }
  legend += "<path d=\"M" + Number(x) + " " + Number(y - 10) +
            " h12 l-6 10 z\"" + " fill=\"#000000\"/>\n";
  legend += Text(x + 17, y + 1, "a permit released");
  return legend;
}

}  // namespace

SvgGeometry LayOut(const TranscriptJudge& judge, const Timeline& timeline,
                   const Verdict& verdict) {
  SvgGeometry geometry;
  const std::int64_t end = judge.Lines() + 1;
  const bool ticked = timeline.tickLines.seen > 0;
  const SampledLines& beats =
      ticked ? timeline.tickLines : timeline.releaseLines;
  geometry.beats = beats.seen;
  geometry.beatsPerBand = beats.stride;
  geometry.bounds.push_back(1);
  geometry.bandStarts.push_back(0);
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
  geometry.bounds.push_back(std::max(end, geometry.bounds.back() + 1));
  geometry.bandStarts.push_back(time);
  geometry.unit = kPlotWidth / time;
  geometry.left = kLeftMargin;
  geometry.top = kTitleHeight + kLegendHeight + kSupervisorHeight;
  const std::int32_t rows = std::max(verdict.philosophers, 1);
  geometry.rowHeight =
      rows <= kLabelledRows ? kFullRowHeight : kTallestPlot / double(rows);
  geometry.width = kLeftMargin + geometry.unit * time + kRightMargin;
  geometry.height =
      geometry.top + geometry.rowHeight * double(rows) + kAxisHeight;
  return geometry;
}

double XOfLine(const SvgGeometry& geometry, std::int64_t line) {
  const auto& bounds = geometry.bounds;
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

double YOfRow(const SvgGeometry& geometry, std::int32_t id) {
  return geometry.top + geometry.rowHeight * (double(id) + 0.5);
}

namespace {

std::string PhilosopherRow(const SvgGeometry& geometry,
                           std::span<const std::int64_t> own, std::int32_t id,
                           std::int64_t end) {
  const double top = geometry.top + geometry.rowHeight * double(id);
  const double height =
      geometry.rowHeight > 4 ? geometry.rowHeight - 2 : geometry.rowHeight;
  const double last = XOfLine(geometry, end);
  const int written = int(own.size());
  std::string row;
  double from = geometry.left;
  const char* colour = kNotStartedColour;
  for (int i = 0; i < written; ++i) {
    const double to = XOfLine(geometry, own[std::size_t(i)]);
    row += Rect(from, top, to - from, height, colour);
    from = to;
    colour = ColourOf(kStateAfter[std::size_t(i)]);
  }
  row += Rect(from, top, last - from, height, colour);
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
    for (std::size_t i = 0; i < own.size(); ++i) {
      moves.push_back({own[i], from, kStateAfter[i]});
      from = kStateAfter[i];
    }
  }
  std::sort(moves.begin(), moves.end(),
            [](const Move& a, const Move& b) { return a.line < b.line; });
  return moves;
}

// The philosophers in each state over time, stacked: one column of bands per
// stretch of time in which the counts stay the same, at most kColumns.
std::string StateBands(const SvgGeometry& geometry,
                       const TranscriptJudge& judge, std::int32_t philosophers,
                       std::int64_t end) {
  const std::vector<Move> moves = Moves(judge);
  std::array<std::int64_t, kPhilosopherStates> counts{};
  counts[std::size_t(PhilosopherState::kNoLine)] = philosophers;
  const double last = XOfLine(geometry, end);
  const double step = (last - geometry.left) / kColumns;
  const double perPhilosopher = kTallestPlot / double(philosophers);
  std::string bands;
  std::size_t next = 0;
  double from = geometry.left;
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
  for (int column = 1; column <= kColumns; ++column) {
    const double x = geometry.left + step * column;
    for (; next < moves.size() && XOfLine(geometry, moves[next].line) <= x;
         ++next) {
      --counts[std::size_t(moves[next].from)];
      ++counts[std::size_t(moves[next].to)];
    }
    if (counts != drawn || column == kColumns) {
      draw(column == kColumns ? last : x);
      drawn = counts;
    }
  }
  return bands;
}

// The bands' scale: how many philosophers a height stands for, counted
// down from the top.
std::string BandScale(const SvgGeometry& geometry, std::int32_t philosophers) {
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
  const double middle = geometry.top + kTallestPlot / 2;
  return scale + Text(24, middle, "philosophers, by state",
                      (" text-anchor=\"middle\" transform=\"rotate(-90 24 " +
                       Number(middle) + ")\"")
                          .c_str());
}

std::string RowLabels(const SvgGeometry& geometry, std::int32_t count) {
  std::string labels;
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
  for (std::int64_t beat = 1; beat <= geometry.beats;
       beat = beat == 1 && step > 1 ? step : beat + step) {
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
  for (const std::int64_t line : timeline.releaseLines.kept) {
    const double x = XOfLine(geometry, line);
    marks += "<path d=\"M" + Number(x - 5) + " " + Number(y - 10) +
             " h10 l-5 10 z\" fill=\"#000000\"/>\n";
  }
  return marks;
}

std::string Title(const Verdict& verdict) {
  return "dining-philosophers: " + Counted(verdict);
}

std::string FaultMark(const SvgGeometry& geometry, const Verdict& verdict,
                      double bottom) {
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
  const double bottom =
      geometry.top +
      geometry.rowHeight * double(std::max(verdict.philosophers, 1));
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
      XmlEscaped(Title(verdict)) + "</title>\n" +
      Rect(0, 0, geometry.width, geometry.height, "#ffffff") +
      Text(12, 22, Title(verdict), " font-size=\"16\" font-weight=\"bold\"") +
      Text(12, 42, VerdictLine(verdict)) +
      Legend(kTitleHeight + 16, verdict.philosophers <= kMostRows) +
      Releases(geometry, timeline) + "<g shape-rendering=\"crispEdges\">\n";
  if (verdict.philosophers > kMostRows) {
    svg += StateBands(geometry, judge, verdict.philosophers, end) + "</g>\n" +
           BandScale(geometry, verdict.philosophers);
  } else {
    for (std::int32_t id = 0; id < verdict.philosophers; ++id) {
      svg += PhilosopherRow(geometry, judge.OwnLines(id), id, end);
    }
    svg += "</g>\n" + RowLabels(geometry, verdict.philosophers);
  }
  svg += TimeAxis(geometry, timeline, bottom + 4);
  if (verdict.outcome == Outcome::kFault) {
    svg += FaultMark(geometry, verdict, bottom);
  }
  return svg + "</svg>\n";
}

std::string DrawTranscriptSvg(std::string_view transcript) {
  TranscriptJudge judge;
  Timeline timeline;
  const Verdict verdict = JudgeAndFollow(transcript, judge, timeline);
  return DrawSvg(judge, timeline, verdict);
}

}  // namespace dining
