#include "views/live.h"

#include <algorithm>
#include <array>

#include "common/plain_text.h"

namespace dining {
namespace {

// Each state's colours, by PhilosopherState: SGR parameters, background and
// text.
constexpr std::array<const char*, kPhilosopherStates> kColours = {
    "44;97", "43;30", "42;30", "100;97", "49;39"};

// The states in the order the legend lists them: no line yet first.
constexpr std::array<PhilosopherState, kPhilosopherStates> kLegendOrder = {
    PhilosopherState::kNoLine, PhilosopherState::kThinking,
    PhilosopherState::kHungry, PhilosopherState::kEating,
    PhilosopherState::kEnded};

// The lines a frame keeps for everything but the cells.
constexpr int kFixedRows = 8 + int(kLatestLines);

std::string Fit(std::string text, int columns) {
  if (text.size() > std::size_t(columns)) {
    text.resize(std::size_t(std::max(columns, 0)));
  }
  return text;
}

struct Frame {
  const LiveScreen& screen;
  std::string text = "\x1b[H";

  void Line(const std::string& line) { text += line + "\x1b[K\n"; }

  std::string Coloured(const std::string& cell, PhilosopherState state) const {
    if (!screen.colour || state == PhilosopherState::kNoLine) {
      return cell;
    }
    return std::string("\x1b[") + kColours[std::size_t(state)] + "m" + cell +
           "\x1b[0m";
  }

  void Cells(const TranscriptJudge& judge, std::int32_t philosophers,
             int rows) {
    const std::size_t idWidth =
        std::to_string(std::max(philosophers - 1, 0)).size();
    const std::size_t cellWidth = idWidth + 5;  // "12 E2 " and a blank
    const auto perRow = std::int64_t(
        std::max<std::size_t>(1, std::size_t(screen.columns) / cellWidth));
    if (std::int64_t{philosophers} > perRow * rows) {
      Bands(judge, philosophers);
      return;
    }
    std::string row;
    for (std::int32_t id = 0; id < philosophers; ++id) {
      const PhilosopherState state = judge.StateOf(id);
      std::string number = std::to_string(id);
      number.insert(0, idWidth - number.size(), ' ');
      const std::string cell = number + " " + StateLetter(state) +
                               std::to_string(judge.MealsOf(id)) + " ";
      row += Coloured(cell, state) + " ";
      if ((id + 1) % perRow == 0 || id + 1 == philosophers) {
        Line(row);
        row.clear();
      }
    }
  }

  // How many are in each state, past what a cell each fits: one bar each.
  void Bands(const TranscriptJudge& judge, std::int32_t philosophers) {
    std::array<std::int64_t, kPhilosopherStates> counts{};
    std::int64_t seen = 0;
    for (const std::int32_t id : judge.Writers()) {
      if (id < philosophers) {
        ++counts[std::size_t(judge.StateOf(id))];
        ++seen;
      }
    }
    counts[std::size_t(PhilosopherState::kNoLine)] = philosophers - seen;
    constexpr int kLabel = 22;
    const int barWidth = std::max(screen.columns - kLabel, 1);
    for (std::size_t at = 0; at < kPhilosopherStates; ++at) {
      const auto state = PhilosopherState(at);  // no line yet last
      std::string label(StateName(state));
      label += ": " + std::to_string(counts[at]);
      label.resize(kLabel, ' ');
      const auto length = std::size_t(double(barWidth) * double(counts[at]) /
                                      double(std::max(philosophers, 1)));
      const std::string bar(length, screen.colour ? ' ' : '#');
      Line(label + Coloured(bar, state));
    }
  }
};

}  // namespace

std::string LiveFrame(const TranscriptJudge& judge, const LiveScreen& screen,
                      const std::vector<NumberedLine>& latest,
                      const std::string& verdict) {
  Frame frame{screen};
  const std::int32_t philosophers = judge.Philosophers();
  const Permits permits = judge.PermitsSoFar();
  frame.Line(Fit(Plural(philosophers, "philosopher", "philosophers") +
                     (judge.CountFixed() ? "" : " so far") + "   tick " +
                     std::to_string(judge.Ticks()) +
                     "   permits: " + std::to_string(permits.given) +
                     " given, " + std::to_string(permits.used) +
                     " used   line " + std::to_string(judge.Lines()),
                 screen.columns));
  std::string legend;
  for (const PhilosopherState state : kLegendOrder) {
    legend += std::string(1, StateLetter(state)) + " " +
              std::string(StateName(state)) + "  ";
  }
  frame.Line(Fit(legend + "(then its meals)", screen.columns));
  frame.Line("");
  frame.Cells(judge, philosophers, std::max(screen.rows - kFixedRows, 1));
  frame.Line("");
  frame.Line("latest lines:");
  for (const NumberedLine& line : latest) {
    std::string number = std::to_string(line.number);
    number.insert(0, number.size() < 8 ? 8 - number.size() : 0, ' ');
    frame.Line(Fit(number + "  " + line.text, screen.columns));
  }
  frame.Line("");
  frame.Line(verdict);
  return frame.text + "\x1b[J";
}

void KeepLatest(std::string_view chunk, bool beginsALine,
                std::int64_t lastNumber, std::vector<NumberedLine>& latest) {
  std::vector<NumberedLine> found;
  std::size_t end = chunk.rfind('\n');
  while (end != std::string_view::npos && found.size() < kLatestLines) {
    const std::size_t start =
        end == 0 ? std::string_view::npos : chunk.rfind('\n', end - 1);
    if (start == std::string_view::npos && !beginsALine) {
      break;  // the rest of a line begun in the chunk before
    }
    const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
    found.push_back({lastNumber--, PlainText(chunk.substr(from, end - from))});
    end = start;
  }
  std::reverse(found.begin(), found.end());
  latest.insert(latest.end(), found.begin(), found.end());
  if (latest.size() > kLatestLines) {
    latest.erase(latest.begin(), latest.end() - std::ptrdiff_t(kLatestLines));
  }
}

}  // namespace dining
