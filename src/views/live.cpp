#include "views/live.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "common/plain_text.h"
#include "views/forks.h"

namespace dining {
namespace {

// Each state's colours, by PhilosopherState: SGR parameters, background and
// text.
constexpr std::array<const char*, kPhilosopherStates> kColours = {
    "44;97", "43;30", "42;30", "100;97", "49;39"};

// A cell whose philosopher ate in the ticks the frame shows.
constexpr const char* kAteColour = "102;30";
// The faulty line among the latest, and a deadlock's cycle.
constexpr const char* kFaultColour = "41;97";
// A fork someone holds, around the table.
constexpr const char* kHeldForkColour = "45;97";

// The most philosophers a round table seats; past them, cells.
constexpr std::int32_t kMostAroundTheTable = 64;

constexpr std::string_view kReleasedLine = "A thread was released...";

// `text` cut to `columns` characters of UTF-8, not counting its escapes
// (plain text holds no controls, so each character takes a column); a
// colour cut off is ended.
std::string Fit(std::string text, int columns) {
  int characters = 0;
  bool escapes = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\x1b') {
      escapes = true;
      while (
          at + 1 < text.size() &&
          (text[at + 1] < '@' || text[at + 1] > '~' || text[at + 1] == '[')) {
        ++at;
      }
      ++at;  // its final byte
      continue;
    }
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
      continue;  // within a character
    }
    if (characters++ == columns) {
      text.resize(at);
      if (escapes) {
        text += "\x1b[0m";
      }
      break;
    }
  }
  return text;
}

std::string Coloured(const std::string& text, const char* colour,
                     bool withColour) {
  if (!withColour || colour == nullptr) {
    return text;
  }
  return std::string("\x1b[") + colour + "m" + text + "\x1b[0m";
}

// One philosopher as its cell shows it: "12 E2*".
struct Cell {
  std::string text;
  const char* colour = nullptr;  // none for no line yet
};

struct Drawing {
  const TranscriptJudge& judge;
  const LiveScreen& screen;
  std::int32_t philosophers = 0;
  std::vector<bool> ate;  // by id, for those in the frame's ticks
  std::size_t idWidth = 1;
  std::size_t mealsWidth = 1;  // the most meals' digits
  ForkScene forks;             // a lab run's; none for dining-philosophers

  // A lab run's forks are drawn once the count is known.
  bool Lab() const {
    return !forks.holder.empty() &&
           forks.holder.size() == std::size_t(philosophers);
  }

  // In a lab run, after the ate mark (or '!' in a deadlock's cycle, which
  // takes the cycle's colour), `arrow`: where the fork it waits for lies.
  Cell CellOf(std::int32_t id, char arrow = ' ') const {
    const PhilosopherState state = judge.StateOf(id);
    const bool marked = std::size_t(id) < ate.size() && ate[std::size_t(id)];
    const bool deadlocked = Lab() && InCycle(forks, id);
    std::string number = std::to_string(id);
    number.insert(0, idWidth - number.size(), ' ');
    std::string meals = std::to_string(judge.MealsOf(id));
    meals.insert(0, mealsWidth - std::min(meals.size(), mealsWidth), ' ');
    Cell cell{number + " " + StateLetter(state) + meals +
              (deadlocked ? "!"
               : marked   ? "*"
                          : " ")};
    if (Lab()) {
      cell.text += arrow;
    }
    if (deadlocked) {
      cell.colour = kFaultColour;
    } else if (marked) {
      cell.colour = kAteColour;
    } else if (state != PhilosopherState::kNoLine) {
      cell.colour = kColours[std::size_t(state)];
    }
    return cell;
  }

  std::size_t CellWidth() const {
    return idWidth + 3 + mealsWidth + (Lab() ? 1 : 0);
  }

  // A fork round the table: "f3".
  int ForkWidth() const { return int(idWidth) + 1; }

  Cell ForkCell(std::int32_t fork) const {
    std::string number = std::to_string(fork);
    number.insert(0, idWidth - number.size(), ' ');
    const std::int32_t holder = forks.holder[std::size_t(fork)];
    const bool deadlocked =
        holder != kNobody && InCycle(forks, holder) &&
        std::any_of(forks.cycle.begin(), forks.cycle.end(),
                    [&](std::int32_t id) {
                      return forks.awaited[std::size_t(id)] == fork;
                    });
    return {"f" + number, deadlocked          ? kFaultColour
                          : holder != kNobody ? kHeldForkColour
                                              : nullptr};
  }

  std::int64_t CellsPerRow() const {
    return std::int64_t(std::max<std::size_t>(
        1, std::size_t(screen.columns) / (CellWidth() + 1)));
  }

  // The rows the cells want, or the bands when there are more than 5.
  int CellRows() const {
    const std::int64_t perRow = CellsPerRow();
    return int(std::clamp<std::int64_t>(
        (std::int64_t{philosophers} + perRow - 1) / perRow, 1, 5));
  }

  // Row after row of cells, or the bands when they do not fit in `rows`.
  std::vector<std::string> Cells(int rows) const {
    const std::int64_t perRow = CellsPerRow();
    if (std::int64_t{philosophers} > perRow * rows) {
      return Bands(rows);
    }
    std::vector<std::string> lines;
    std::string row;
    for (std::int32_t id = 0; id < philosophers; ++id) {
      const Cell cell = CellOf(id, CellArrow(id));
      row += Coloured(cell.text, cell.colour, screen.colour) + " ";
      if ((id + 1) % perRow == 0 || id + 1 == philosophers) {
        lines.push_back(row);
        row.clear();
      }
    }
    return lines;
  }

  // In a row of cells, '<' when philosopher `id` waits for its left fork,
  // '>' for its right.
  char CellArrow(std::int32_t id) const {
    if (!Lab() || forks.awaited[std::size_t(id)] == kNobody) {
      return ' ';
    }
    return forks.awaited[std::size_t(id)] == id ? '<' : '>';
  }

  // How many are in each state, past what a cell each fits: one bar each,
  // as many as `rows` hold.
  std::vector<std::string> Bands(int rows) const {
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
    const int barWidth = std::max(screen.columns - kLabel, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0;
         at < kPhilosopherStates && int(lines.size()) < rows; ++at) {
      const auto state = PhilosopherState(at);  // no line yet last
      std::string label(StateName(state));
      label += ": " + std::to_string(counts[at]);
      label.resize(kLabel, ' ');
      const auto length = std::size_t(double(barWidth) * double(counts[at]) /
                                      double(std::max(philosophers, 1)));
      const std::string bar(length, screen.colour ? ' ' : '#');
      lines.push_back(
          Fit(label, screen.columns) +
          Coloured(bar,
                   state == PhilosopherState::kNoLine ? nullptr : kColours[at],
                   screen.colour));
    }
    return lines;
  }

  // One thing that stands round the table: a philosopher's cell or a fork,
  // at `share` / `shares` of the way round, clockwise from the top.
  struct Place {
    double share = 0;
    double shares = 1;
    int width = 0;
    std::int32_t group = 0;  // places of one group never show together
  };

  // What stands round the table: each philosopher at id / N of the way
  // round; in a lab run each fork too, between the two beside it, at every
  // place it can show: half way when free, or nearer the one who holds it.
  std::vector<Place> Places() const {
    std::vector<Place> places;
    places.reserve(std::size_t(philosophers) * (Lab() ? 4 : 1));
    for (std::int32_t id = 0; id < philosophers; ++id) {
      places.push_back(
          {double(id), double(philosophers), int(CellWidth()), id});
    }
    if (Lab()) {
      for (std::int32_t fork = 0; fork < philosophers; ++fork) {
        for (const int near : {-3, -2, -1}) {
          places.push_back(ForkPlace(fork, near));
        }
      }
    }
    return places;
  }

  // Fork `fork`, `near` quarters of a seat's share from philosopher
  // `fork`'s seat: -3 beside philosopher fork - 1, -1 beside philosopher
  // fork.
  Place ForkPlace(std::int32_t fork, int near) const {
    const double quarters = 4.0 * philosophers;
    const double share = 4.0 * fork + near;
    return {share < 0 ? share + quarters : share, quarters, ForkWidth(),
            philosophers + fork};
  }

  // Where fork `fork` shows now: beside its holder, or half way when free.
  Place ForkPlaceNow(std::int32_t fork) const {
    const std::int32_t holder = forks.holder[std::size_t(fork)];
    return ForkPlace(fork, holder == kNobody ? -2 : holder == fork ? -1 : -3);
  }

  // Where each of `places` goes around a table of `rows` rows, or none when
  // two would touch: its row and its first column. They stand along an
  // ellipse, measured in steps of a cell across or a row down, whichever is
  // more, so that neighbours stand apart all round.
  std::optional<std::vector<std::pair<int, int>>> AroundTheTable(
      const std::vector<Place>& places, int rows) const {
    const int width = int(CellWidth());
    if (philosophers == 0 || rows < 3 || screen.columns < 3 * width) {
      return std::nullopt;
    }
    const std::vector<double> along = Along(rows);
    const std::vector<std::pair<double, double>> ellipse = Ellipse(rows);
    struct Taken {
      int from;
      int to;
      std::int32_t group;
    };
    auto taken = std::vector<std::vector<Taken>>(std::size_t(rows));
    std::vector<std::pair<int, int>> found;
    for (const Place& place : places) {
      const auto [row, column] = PlaceOf(along, ellipse, place, rows);
      for (const Taken& other : taken[std::size_t(row)]) {
        if (other.group != place.group && column <= other.to + 1 &&
            other.from <= column + place.width) {
          return std::nullopt;  // no blank between them
        }
      }
      taken[std::size_t(row)].push_back(
          {column, column + place.width - 1, place.group});
      found.emplace_back(row, column);
    }
    return found;
  }

  // How far along the ellipse each of its points stands, in steps.
  std::vector<double> Along(int rows) const {
    const std::vector<std::pair<double, double>> ellipse = Ellipse(rows);
    std::vector<double> along(ellipse.size() + 1, 0.0);
    for (std::size_t k = 0; k < ellipse.size(); ++k) {
      along[k + 1] =
          along[k] + Step(ellipse[k], ellipse[(k + 1) % ellipse.size()]);
    }
    return along;
  }

  // The row and first column of `place` on a table of `rows` rows.
  std::pair<int, int> PlaceOf(
      const std::vector<double>& along,
      const std::vector<std::pair<double, double>>& ellipse, const Place& place,
      int rows) const {
    const double wanted = along.back() * place.share / place.shares;
    const auto k = std::size_t(
        std::max<std::ptrdiff_t>(
            std::upper_bound(along.begin(), along.end() - 1, wanted) -
                along.begin(),
            1) -
        1);
    const auto [x, y] = ellipse[k];
    const int row = std::clamp(int(std::lround(y)), 0, rows - 1);
    const int column = std::clamp(int(std::lround(x - place.width / 2.0)), 0,
                                  screen.columns - place.width);
    return {row, column};
  }

  // Points along the table's edge, clockwise from the top: the centres of
  // cells, in columns and rows.
  std::vector<std::pair<double, double>> Ellipse(int rows) const {
    constexpr int kPoints = 2048;
    const double across = double(screen.columns - int(CellWidth())) / 2;
    const double down = double(rows - 1) / 2;
    std::vector<std::pair<double, double>> points;
    for (int k = 0; k < kPoints; ++k) {
      const double angle =
          2 * std::numbers::pi * k / kPoints - std::numbers::pi / 2;
      points.emplace_back(double(screen.columns) / 2 + across * std::cos(angle),
                          down + down * std::sin(angle));
    }
    return points;
  }

  // How far apart two points stand, in cells across or rows down.
  double Step(std::pair<double, double> a, std::pair<double, double> b) const {
    return std::max(std::abs(a.first - b.first) / double(CellWidth() + 1),
                    std::abs(a.second - b.second));
  }

  // The fewest rows, at most `most`, around which the philosophers fit,
  // if any do.
  std::optional<int> RoundTableRows(int most) const {
    if (philosophers > kMostAroundTheTable) {
      return std::nullopt;
    }
    const std::vector<Place> places = Places();
    for (int rows = 5; rows <= most; rows += 2) {
      if (AroundTheTable(places, rows)) {
        return rows;
      }
    }
    return std::nullopt;
  }

  // Where, across and down, the middle of `place` stands from that of
  // `from` as the screen shows them: '<', '>', '^' or 'v'. A row is about
  // twice as tall as a column is wide.
  static char Towards(std::pair<int, int> from, int fromWidth,
                      std::pair<int, int> place, int width) {
    const double across =
        (place.second + width / 2.0) - (from.second + fromWidth / 2.0);
    const double down = 2.0 * (place.first - from.first);
    if (std::abs(across) >= std::abs(down)) {
      return across < 0 ? '<' : '>';
    }
    return down < 0 ? '^' : 'v';
  }

  // The philosophers around the table, the permits left in the middle; in a
  // lab run each fork beside its holder, each wait an arrow in the waiting
  // philosopher's cell towards its fork, and the forks held in the middle.
  // As cells when they do not fit around it.
  std::vector<std::string> RoundTable(int rows) const {
    const std::vector<Place> all = Places();
    const auto places = AroundTheTable(all, rows);
    if (!places) {
      return Cells(rows);
    }
    struct Piece {
      int column;
      Cell cell;
    };
    auto pieces = std::vector<std::vector<Piece>>(std::size_t(rows));
    std::vector<std::pair<int, int>> forkAt;
    if (Lab()) {
      const std::vector<double> along = Along(rows);
      const std::vector<std::pair<double, double>> ellipse = Ellipse(rows);
      for (std::int32_t fork = 0; fork < philosophers; ++fork) {
        forkAt.push_back(PlaceOf(along, ellipse, ForkPlaceNow(fork), rows));
        pieces[std::size_t(forkAt.back().first)].push_back(
            {forkAt.back().second, ForkCell(fork)});
      }
    }
    for (std::int32_t id = 0; id < philosophers; ++id) {
      const auto [row, column] = (*places)[std::size_t(id)];
      char arrow = ' ';
      if (Lab() && forks.awaited[std::size_t(id)] != kNobody) {
        arrow = Towards({row, column}, int(CellWidth()),
                        forkAt[std::size_t(forks.awaited[std::size_t(id)])],
                        ForkWidth());
      }
      pieces[std::size_t(row)].push_back({column, CellOf(id, arrow)});
    }
    std::string middle;
    if (Lab()) {
      const auto held =
          std::count_if(forks.holder.begin(), forks.holder.end(),
                        [](std::int32_t holder) { return holder != kNobody; });
      middle = forks.cycle.empty()
                   ? std::to_string(held) + " of " +
                         Plural(philosophers, "fork", "forks") + " held"
                   : std::string("deadlock");
    } else {
      const Permits permits = judge.PermitsSoFar();
      middle = Plural(permits.left, "permit", "permits") + " left";
    }
    middle = Fit(middle, std::max(screen.columns - 4 * int(CellWidth()), 0));
    pieces[std::size_t(rows / 2)].push_back(
        {(screen.columns - int(middle.size())) / 2,
         Cell{middle, Lab() && !forks.cycle.empty() ? kFaultColour : nullptr}});
    std::vector<std::string> lines;
    for (std::vector<Piece>& row : pieces) {
      std::sort(row.begin(), row.end(), [](const Piece& a, const Piece& b) {
        return a.column < b.column;
      });
      std::string line;
      int at = 0;
      for (const Piece& piece : row) {
        if (piece.column < at) {
          continue;  // the middle's words where a cell stands
        }
        line += std::string(std::size_t(piece.column - at), ' ') +
                Coloured(piece.cell.text, piece.cell.colour, screen.colour);
        at = piece.column + int(piece.cell.text.size());
      }
      lines.push_back(line);
    }
    return lines;
  }
};

std::string AteLine(const LiveBook& book) {
  std::string line = book.firstTick == book.lastTick
                         ? std::string("ate this tick:")
                         : "ate in ticks " + std::to_string(book.firstTick) +
                               " to " + std::to_string(book.lastTick) + ":";
  if (book.ate.empty()) {
    return line + (book.lastTick == 0 ? " none yet" : " none");
  }
  for (const std::int32_t id : book.ate) {
    line += " " + std::to_string(id);
  }
  return line;
}

// A lab run's meals so far, in place of who ate in the latest tick (its
// ticks have no rows).
std::string MealsLine(const TranscriptJudge& judge, std::int32_t philosophers) {
  std::int64_t meals = 0;
  for (std::int32_t id = 0; id < philosophers; ++id) {
    meals += judge.MealsOf(id);
  }
  return "meals so far: " + std::to_string(meals);
}

std::string LatestLine(const NumberedLine& line, const LiveScreen& screen) {
  std::string number = std::to_string(line.number);
  number.insert(0, number.size() < 8 ? 8 - number.size() : 0, ' ');
  if (!line.faulty) {
    return Fit(number + "  " + line.text, screen.columns);
  }
  number[0] = '>';
  return Coloured(
      Fit(number + "  " + line.text + "   <- the fault", screen.columns),
      kFaultColour, screen.colour);
}

}  // namespace

void TakeTick(LiveBook& book, const TickRow& row) {
  if (book.shown) {
    book.ate.clear();
    book.firstTick = row.tick;
  }
  book.ate.insert(book.ate.end(), row.ate.begin(), row.ate.end());
  book.lastTick = row.tick;
  book.shown = false;
}

std::string LiveFrame(const TranscriptJudge& judge, const LiveBook& book,
                      const LiveScreen& screen,
                      const std::vector<NumberedLine>& latest,
                      const std::string& verdict) {
  Drawing drawing{judge, screen, 0, {}, 1, 1, ForkSceneOf(judge)};
  drawing.philosophers = judge.Philosophers();
  drawing.idWidth =
      std::to_string(std::max(drawing.philosophers - 1, 0)).size();
  for (const std::int32_t id : book.ate) {
    if (id >= 0 && id < drawing.philosophers) {
      drawing.ate.resize(std::max(drawing.ate.size(), std::size_t(id) + 1));
      drawing.ate[std::size_t(id)] = true;
    }
  }
  const bool lab = drawing.Lab();
  if (lab) {
    int most = 0;
    for (std::int32_t id = 0; id < drawing.philosophers; ++id) {
      most = std::max(most, judge.MealsOf(id));
    }
    drawing.mealsWidth = std::to_string(most).size();
  }
  std::string header =
      Plural(drawing.philosophers, "philosopher", "philosophers") +
      (judge.CountFixed() ? "" : " so far") + "   tick " +
      std::to_string(judge.Ticks());
  if (lab) {
    const auto held =
        std::count_if(drawing.forks.holder.begin(), drawing.forks.holder.end(),
                      [](std::int32_t holder) { return holder != kNobody; });
    header += "   forks: " + std::to_string(held) + " held, " +
              std::to_string(drawing.philosophers - held) + " free";
  } else if (!judge.IsLab()) {  // a lab run has no permits
    const Permits permits = judge.PermitsSoFar();
    header += "   permits: " + std::to_string(permits.given) + " given, " +
              std::to_string(permits.used) + " used, " +
              std::to_string(permits.left) + " left";
  }
  header += "   line " + std::to_string(judge.Lines());
  std::string legend;
  for (std::size_t at = 0; at < kPhilosopherStates; ++at) {
    const auto state = PhilosopherState(at);  // no line yet last
    legend += std::string(1, StateLetter(state)) + " " +
              std::string(StateName(state)) + "  ";
  }
  legend += lab ? "(then meals, * ate, ! deadlocked, <>^v waits for a fork; "
                  "fN fork N beside its holder)"
                : "(then meals, * ate)";
  // A lab run's waits, and its cycle once a deadlock closes it.
  std::vector<std::string> forkLines;
  if (lab) {
    forkLines.push_back(
        WaitsLine(drawing.forks, std::size_t(std::max(screen.columns, 0))));
    if (!drawing.forks.cycle.empty()) {
      forkLines.push_back(
          Coloured(CycleLine(drawing.forks), kFaultColour, screen.colour));
    }
  }

  // The rows: the header, the legend, who ate, a blank, the philosophers, a
  // blank, the latest lines under their heading, a blank and the verdict;
  // on a short screen the blanks go first, then the legend, then the latest
  // lines, until the philosophers have the rows they want.
  const int budget = std::max(screen.rows - 1, 1);
  const std::optional<int> roundRows = screen.layout == LiveLayout::kRoundTable
                                           ? drawing.RoundTableRows(budget - 3)
                                           : std::nullopt;
  const bool round = roundRows.has_value();
  const int wanted = round ? *roundRows : drawing.CellRows();
  int blanks = 3;
  int legendRows = 1;
  int latestRows = int(latest.size());
  const auto others = [&] {
    return 3 + blanks + legendRows + int(forkLines.size()) +
           (latestRows > 0 ? latestRows + 1 : 0);
  };
  while (budget - others() < wanted) {
    if (blanks > 0) {
      --blanks;
    } else if (legendRows > 0) {
      --legendRows;
    } else if (latestRows > 0) {
      --latestRows;
    } else {
      break;
    }
  }
  const int area = std::max(budget - others(), 0);

  std::vector<std::string> lines;
  const auto add = [&](std::string line) { lines.push_back(std::move(line)); };
  add(Fit(header, screen.columns));
  if (legendRows > 0) {
    add(Fit(legend, screen.columns));
  }
  add(Fit(lab ? MealsLine(judge, drawing.philosophers) : AteLine(book),
          screen.columns));
  if (blanks > 2) {
    add("");
  }
  if (area > 0) {
    for (std::string& line :
         round ? drawing.RoundTable(area) : drawing.Cells(area)) {
      add(std::move(line));
    }
  }
  for (std::string& line : forkLines) {
    add(std::move(line));
  }
  if (blanks > 1) {
    add("");
  }
  if (latestRows > 0) {
    add("latest lines:");
    for (std::size_t i = latest.size() - std::size_t(latestRows);
         i < latest.size(); ++i) {
      add(LatestLine(latest[i], screen));
    }
  }
  if (blanks > 0) {
    add("");
  }
  add(Fit(verdict, screen.columns));
  if (int(lines.size()) > budget) {  // a screen of a row or two
    lines.erase(lines.begin() + std::max(budget - 1, 1), lines.end() - 1);
    lines.resize(std::size_t(budget));
  }

  std::string frame = "\x1b[H";
  for (const std::string& line : lines) {
    frame += "\x1b[K" + Fit(line, screen.columns) + "\r\n";
  }
  return frame + "\x1b[J";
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

std::string_view FirstLines(std::string_view chunk, std::int64_t lines) {
  std::size_t end = 0;
  for (std::int64_t line = 0; line < lines; ++line) {
    const std::size_t newline = chunk.find('\n', end);
    if (newline == std::string_view::npos) {
      return chunk;
    }
    end = newline + 1;
  }
  return chunk.substr(0, end);
}

std::optional<std::size_t> NextPacedTick(std::string_view text, bool whole) {
  std::size_t start = 0;
  for (std::size_t line = 0; line < kMostPacedLines; ++line) {
    const std::size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) {
      return whole ? std::optional(text.size()) : std::nullopt;
    }
    if (text.substr(start, newline - start) == kReleasedLine) {
      return newline + 1;
    }
    start = newline + 1;
  }
  return start;
}

void BeginPacedTick(ReplayPace& pace, std::size_t lines) {
  if (pace.lines > 0) {
    pace.begun += pace.tick;
  }
  pace.lines = lines;
  pace.shown = 0;
}

std::chrono::nanoseconds NextPacedLine(ReplayPace& pace) {
  ++pace.shown;
  return pace.begun +
         pace.tick * std::int64_t(pace.shown) / std::int64_t(pace.lines);
}

}  // namespace dining
