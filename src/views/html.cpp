#include "views/html.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "common/plain_text.h"
#include "views/forks.h"
#include "views/page_script.h"
#include "views/svg.h"

namespace dining {
namespace {

// Past this many philosophers the state panel and the chart show counts.
constexpr std::int32_t kMostCells = 64;
// The most philosophers the round table seats.
constexpr std::int32_t kMostRound = 30;
// The colours of the waits chart's bars, apart from the states' colours.
constexpr const char* kFirstWaitColour = "#0072b2";   // blue
constexpr const char* kSecondWaitColour = "#cc79a7";  // reddish purple

// `text` as a JSON string that an HTML script element can hold.
std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        json += "\\\"";
        break;
      case '\\':
        json += "\\\\";
        break;
      case '<':
        json += "\\u003c";
        break;
      case '>':
        json += "\\u003e";
        break;
      case '&':
        json += "\\u0026";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x",
                        static_cast<unsigned>(static_cast<unsigned char>(c)));
          json += escape;
        } else {
          json += c;
        }
    }
  }
  return json + "\"";
}

std::string Numbers(const std::vector<std::int64_t>& values) {
  std::string list;
  for (const std::int64_t value : values) {
    list += (list.empty() ? "" : ",") + std::to_string(value);
  }
  return "[" + list + "]";
}

std::string Numbers(const std::vector<double>& values) {
  std::string list;
  for (const double value : values) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    list += (list.empty() ? "" : ",") + std::string(text);
  }
  return "[" + list + "]";
}

// The lines the page holds: the transcript's whole lines, up to the fault
// when there is one, and the last line without its newline when it is the
// faulty one, if the transcript is there whole.
struct HeldLines {
  std::vector<std::string_view> lines;
  bool more = false;  // the transcript goes on past them
};

HeldLines Held(std::string_view transcript, const Verdict& verdict) {
  HeldLines held;
  const bool faulty = verdict.outcome == Outcome::kFault;
  std::size_t at = 0;
  for (std::size_t end;
       (!faulty || std::int64_t(held.lines.size()) < verdict.line) &&
       (end = transcript.find('\n', at)) != std::string_view::npos;
       at = end + 1) {
    held.lines.push_back(transcript.substr(at, end - at));
  }
  if (faulty && at < transcript.size() &&
      transcript.size() < kPageTranscriptBytes &&
      verdict.line == std::int64_t(held.lines.size()) + 1 &&
      transcript.find('\n', at) == std::string_view::npos) {
    held.lines.push_back(transcript.substr(at));
    at = transcript.size();
  }
  held.more = at < transcript.size();
  return held;
}

// The line numbers at which each permit after the first is given, as the
// judge's one count of permits gives them (TranscriptJudge::PermitsSoFar),
// over the lines the judge accepted: so permits left is never negative on
// them.
std::vector<std::int64_t> PermitsGivenAt(
    const std::vector<std::string_view>& lines, const Verdict& verdict) {
  const std::int64_t accepted = verdict.outcome == Outcome::kFault
                                    ? verdict.line - 1
                                    : std::int64_t(lines.size());
  TranscriptJudge judge;
  std::vector<std::int64_t> given;
  std::int64_t had = judge.PermitsSoFar().given;
  for (std::int64_t line = 1; line <= accepted; ++line) {
    JudgeLine(judge, lines[std::size_t(line - 1)]);
    for (const std::int64_t now = judge.PermitsSoFar().given; had < now;
         ++had) {
      given.push_back(line);
    }
  }
  return given;
}

// What the judge knows that the page replays: the permits given at each
// line (PermitsGivenAt), the state each kind of a philosopher's own line
// leaves it in, and the faulty line, if any (0 otherwise).
std::string JudgedFacts(const std::vector<std::string_view>& lines,
                        const Verdict& verdict) {
  // The kinds of a philosopher's own lines, each with its place in the
  // cycle, whose state after it is the judge's (kStateAfter).
  struct Kind {
    const char* kind;
    std::size_t inCycle;
  };
  constexpr std::array<Kind, 5> kKinds = {{
      {"is thinking", 0},
      {"is hungry", 1},
      {"is eating", 2},
      {"is putting forks down", 3},
      {"ate twice", kCycleLines - 1},
  }};
  std::string states;
  for (const Kind& kind : kKinds) {
    states += std::string(states.empty() ? "" : ",") + "\"" + kind.kind +
              "\":\"" + std::string(StateName(kStateAfter[kind.inCycle])) +
              "\"";
  }
  const std::int64_t fault =
      verdict.outcome == Outcome::kFault ? verdict.line : 0;
  return "\"givenAt\":" + Numbers(PermitsGivenAt(lines, verdict)) +
         ",\"stateAfter\":{" + states + "},\"fault\":" + std::to_string(fault);
}

// A lab run's replay, as the judge reads it over the lines it accepted: the
// lines at which each tick begins ("tickAt"), each change of a
// philosopher's state and meals ("states": line, id, state, meals), each
// change of a fork's holder or waiter ("forks": line, fork, holder, waiter;
// -1 for none), the forks held after each change ("held": line, count), how
// many are thinking, hungry, eating and ended after each change
// ("stateCounts": line and the four), and the deadlock's cycle and the forks it
// waits for, once one closes ("cycle", "cycleForks"; "cycleLine", where its
// report begins and the judge shows it, and "closedAt", the wait that closed
// it). The page replays these, and no line of its own. They grow with the
// lines, and the forks a line touches are only its writer's two.
std::string LabFacts(const std::vector<std::string_view>& lines,
                     const Verdict& verdict) {
  const std::int64_t accepted = verdict.outcome == Outcome::kFault
                                    ? verdict.line - 1
                                    : std::int64_t(lines.size());
  TranscriptJudge judge;
  std::vector<std::int64_t> tickAt;
  std::vector<std::int64_t> states;
  std::vector<std::int64_t> forkChanges;
  std::vector<std::int64_t> cycle;
  std::vector<std::int64_t> cycleForks;
  std::int64_t cycleLine = 0;
  std::unordered_map<std::int32_t, std::pair<PhilosopherState, int>> shown;
  std::unordered_map<std::int32_t, ForkChange> forks;
  std::int64_t ticks = 0;
  bool begun = false;  // the lines were known to be a lab run's
  std::int64_t held = 0;
  std::vector<std::int64_t> heldAt;
  // How many are thinking, hungry, eating and ended, after each change.
  std::array<std::int64_t, 4> counts{};
  std::vector<std::int64_t> stateCounts;
  const auto count = [&](PhilosopherState from, PhilosopherState to,
                         std::int64_t line) {
    if (std::size_t(from) < counts.size()) {
      --counts[std::size_t(from)];
    }
    if (std::size_t(to) < counts.size()) {
      ++counts[std::size_t(to)];
    }
    if (!stateCounts.empty() && stateCounts[stateCounts.size() - 5] == line) {
      stateCounts.resize(stateCounts.size() - 5);
    }
    stateCounts.push_back(line);
    stateCounts.insert(stateCounts.end(), counts.begin(), counts.end());
  };
  for (std::int64_t line = 1; line <= accepted; ++line) {
    JudgeLine(judge, lines[std::size_t(line - 1)]);
    if (judge.Ticks() != ticks) {
      ticks = judge.Ticks();
      tickAt.push_back(line);
    }
    if (cycleLine == 0 && judge.IsLab() && !judge.DeadlockCycle().empty()) {
      cycleLine = line;
      for (const int id : judge.DeadlockCycle()) {
        cycle.push_back(id);
        cycleForks.push_back(judge.AwaitedFork(id).value_or(-1));
      }
    }
    if (judge.IsLab() && !begun) {
      begun = true;
      for (const auto& [id, change] : StatesBeforeLab(judge)) {
        if (change.line < line) {
          const auto had = shown.find(id);
          count(had == shown.end() ? PhilosopherState::kNoLine
                                   : had->second.first,
                change.state, change.line);
          shown[id] = {change.state, 0};
          states.insert(states.end(),
                        {change.line, id, std::int64_t(change.state) + 1, 0});
        }
      }
    }
    const std::optional<std::int32_t> writer = judge.LatestWriter();
    if (!writer || !judge.IsLab()) {
      continue;
    }
    const std::pair<PhilosopherState, int> now{judge.StateOf(*writer),
                                               judge.MealsOf(*writer)};
    const auto before = shown.find(*writer);
    if (before == shown.end() || before->second != now) {
      count(before == shown.end() ? PhilosopherState::kNoLine
                                  : before->second.first,
            now.first, line);
      shown[*writer] = now;
      states.insert(states.end(), {line, *writer,
                                   now.first == PhilosopherState::kNoLine
                                       ? 0
                                       : std::int64_t(now.first) + 1,
                                   now.second});
    }
    for (const std::int32_t fork : ForksOfWriter(judge, *writer)) {
      const ForkChange change = ForkNow(judge, fork, line);
      const auto had = forks.find(fork);
      if (had == forks.end()
              ? change.holder != kNobody || change.waiter != kNobody
              : had->second.holder != change.holder ||
                    had->second.waiter != change.waiter) {
        const std::int32_t heldBefore =
            had == forks.end() ? kNobody : had->second.holder;
        if ((heldBefore == kNobody) != (change.holder == kNobody)) {
          held += change.holder == kNobody ? -1 : 1;
          heldAt.insert(heldAt.end(), {line, held});
        }
        forks[fork] = change;
        forkChanges.insert(forkChanges.end(),
                           {line, fork, change.holder, change.waiter});
      }
    }
  }
  return ",\"lab\":true,\"tickAt\":" + Numbers(tickAt) +
         ",\"states\":" + Numbers(states) +
         ",\"forks\":" + Numbers(forkChanges) + ",\"held\":" + Numbers(heldAt) +
         ",\"stateCounts\":" + Numbers(stateCounts) +
         ",\"cycle\":" + Numbers(cycle) +
         ",\"cycleForks\":" + Numbers(cycleForks) +
         ",\"cycleLine\":" + std::to_string(cycleLine) + ",\"closedAt\":" +
         std::to_string(verdict.labEnding == LabEnding::kDeadlock
                            ? verdict.endingLine
                            : cycleLine);
}

std::string LinesJson(const std::vector<std::string_view>& lines) {
  std::string json = "[";
  for (const std::string_view line : lines) {
    json += (json.size() > 1 ? ",\n" : "\n") + JsonString(PlainText(line));
  }
  return json + "]";
}

// Each philosopher's waits from hungry to eating, in ticks, as bars: the
// first meal's and the second's; past kMostCells philosophers, a word why
// there is none.
std::string FairnessChart(const TranscriptJudge& judge,
                          const Timeline& timeline, std::int32_t philosophers) {
  if (philosophers == 0 || judge.IsLab()) {
    return "";  // a lab run's waits are in its report's longest wait
  }
  if (philosophers > kMostCells) {
    return "<div id=\"waits\"><h2>Waits from hungry to eating</h2>\n<p "
           "id=\"noWaits\">The chart of each philosopher's waits is drawn for "
           "up to " +
           std::to_string(kMostCells) + " philosophers; this run has " +
           std::to_string(philosophers) +
           ". The table's summary names the longest wait.</p></div>\n";
  }
  std::int64_t longest = 1;
  for (std::int32_t id = 0; id < philosophers; ++id) {
    const MealTimes times = MealTimesOf(timeline, id);
    for (int meal = 0; meal < judge.MealsOf(id); ++meal) {
      longest = std::max(longest, times.waits[std::size_t(meal)]);
    }
  }
  constexpr double kHeight = 120;
  constexpr double kBar = 8;
  const double width = 40 + double(philosophers) * 3 * kBar;
  std::string chart = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(int(width)) + "\" height=\"" +
                      std::to_string(int(kHeight + 40)) +
                      "\" font-size=\"11\" id=\"fairness\">\n";
  for (std::int32_t id = 0; id < philosophers; ++id) {
    const MealTimes times = MealTimesOf(timeline, id);
    const double x = 40 + double(id) * 3 * kBar;
    for (int meal = 0; meal < judge.MealsOf(id); ++meal) {
      const double height =
          kHeight * double(times.waits[std::size_t(meal)]) / double(longest);
      chart += "<rect x=\"" + std::to_string(x + meal * kBar) + "\" y=\"" +
               std::to_string(kHeight - height + 10) + "\" width=\"" +
               std::to_string(kBar - 1) + "\" height=\"" +
               std::to_string(height) + "\" fill=\"" +
               (meal == 0 ? kFirstWaitColour : kSecondWaitColour) +
               "\"><title>" + "philosopher " + std::to_string(id) + ", meal " +
               std::to_string(meal + 1) + ": " +
               Plural(times.waits[std::size_t(meal)], "tick", "ticks") +
               "</title></rect>\n";
    }
    chart += "<text x=\"" + std::to_string(x) + "\" y=\"" +
             std::to_string(kHeight + 24) + "\">" + std::to_string(id) +
             "</text>\n";
  }
  chart += "<text x=\"0\" y=\"18\">" + std::to_string(longest) +
           "</text><text x=\"0\" y=\"" + std::to_string(kHeight + 10) +
           "\">0</text>\n</svg>\n";
  return "<div id=\"waits\"><h2>Waits from hungry to eating, in ticks: <span "
         "class=\"swatch first\"></span>first meal, <span class=\"swatch "
         "second\"></span>second meal</h2>\n" +
         chart + "</div>\n";
}

// The picture, scaled to the page: its own title, verdict and legend are
// left out of view (the page has them once), and its size is the page's.
std::string ScaledPicture(const TranscriptJudge& judge,
                          const Timeline& timeline, const Verdict& verdict,
                          const SvgGeometry& geometry) {
  const std::string picture =
      DrawSvg(judge, timeline, verdict, XmlDeclaration::kWithout);
  const double top = geometry.top - 36;
  char opening[400];
  std::snprintf(opening, sizeof opening,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 %.9g "
                "%.9g %.9g\" preserveAspectRatio=\"xMinYMin meet\" "
                "font-family=\"DejaVu Sans, Verdana, sans-serif\" "
                "font-size=\"12\" role=\"img\" aria-label=\"the run as a "
                "timeline\">",
                top, geometry.width, geometry.height - top);
  return opening + picture.substr(picture.find('>') + 1);
}

// The legend's last entries, the marks of the replay.
constexpr const char kLegendMarks[] =
    "<li><span class=\"mark\" style=\"color: #cc0000\">&#x2502;</span>the "
    "cursor</li>\n"
    "<li><span class=\"mark\" style=\"color: #d55e00\">&#x2506;</span>the "
    "fault</li>\n"
    "<li><span class=\"swatch\" style=\"background: #8a8a8a\"></span>"
    "shaded: lines the page does not hold</li>\n</ul>\n";

// A lab run's legend: its forks instead of the permits.
std::string LabLegend(const Verdict& verdict) {
  std::string legend =
      "<ul id=\"legend\" aria-label=\"legend\">\n"
      "<li><span class=\"swatch thinking\">T</span>thinking</li>\n"
      "<li><span class=\"swatch hungry\">H</span>hungry, reaching for its "
      "forks</li>\n"
      "<li><span class=\"swatch eating\">E</span>eating (and putting its forks "
      "down)</li>\n"
      "<li><span class=\"swatch ended\">-</span>ended: it ate its meals</li>\n"
      "<li><span class=\"swatch none\">.</span>no line of its own yet</li>\n";
  if (verdict.philosophers <= kMostRows) {
    legend +=
        "<li><span class=\"mark\">&#x2503;</span>a meal (black bar)</li>\n"
        "<li><span class=\"swatch\" style=\"background: #0072b2\"></span>a "
        "fork held as its holder's left fork</li>\n"
        "<li><span class=\"swatch\" style=\"background: #cc79a7\"></span>a "
        "fork held as its holder's right fork</li>\n"
        "<li><span class=\"swatch\" style=\"background: #e69f00\"></span>a "
        "fork waited for (the strip at its row's foot)</li>\n";
  }
  return legend +
         "<li><span class=\"mark\">&#x2192;</span>round the table: a wait, "
         "from the philosopher to its fork</li>\n"
         "<li><span class=\"mark\" style=\"color: #d55e00\">&#x25CB;</span>a "
         "deadlock's cycle</li>\n" +
         std::string(kLegendMarks);
}

std::string Legend(const Verdict& verdict) {
  std::string legend =
      "<ul id=\"legend\" aria-label=\"legend\">\n"
      "<li><span class=\"swatch thinking\">T</span>thinking</li>\n"
      "<li><span class=\"swatch hungry\">H</span>hungry, waiting for a "
      "permit</li>\n"
      "<li><span class=\"swatch eating\">E</span>eating (and putting its forks "
      "down)</li>\n"
      "<li><span class=\"swatch ended\">-</span>ended: it ate twice</li>\n"
      "<li><span class=\"swatch none\">.</span>no line of its own yet</li>\n";
  if (verdict.philosophers <= kMostRows) {
    legend +=
        "<li><span class=\"mark\">&#x2503;</span>a meal (black bar)</li>\n";
  }
  return legend +
         "<li><span class=\"mark\">&#x25BC;</span>a permit "
         "released</li>\n" +
         std::string(kLegendMarks);
}

constexpr const char kControls[] =
    "<div id=\"controls\" role=\"toolbar\" aria-label=\"replay\">"
    "<button id=\"first\" title=\"Home\">first</button>"
    "<button id=\"previousTick\" title=\"[ or shift+left\">tick back</button>"
    "<button id=\"previous\" title=\"left arrow\">line back</button>"
    "<button id=\"play\" title=\"space\">play</button>"
    "<button id=\"next\" title=\"right arrow\">line on</button>"
    "<button id=\"nextTick\" title=\"] or shift+right\">tick on</button>"
    "<button id=\"last\" title=\"End\">last</button>"
    "<label>speed <input id=\"speed\" type=\"number\" value=\"10\" "
    "min=\"0.5\" max=\"1000\" step=\"any\"></label>"
    "<select id=\"unit\" aria-label=\"speed in\"><option value=\"lines\">lines "
    "per second</option><option value=\"ticks\">ticks per second</option>"
    "</select>"
    "<button id=\"slower\" title=\"-\">slower</button>"
    "<button id=\"faster\" title=\"+\">faster</button>"
    "<form id=\"jumpForm\"><label>jump to <input id=\"jump\" size=\"10\" "
    "placeholder=\"120 or t7\" title=\"g: a line number, or t and a tick\">"
    "</label><button>go</button></form>"
    "<button id=\"layout\" title=\"r\">round table</button></div>\n";

}  // namespace

std::string DrawHtml(const TranscriptJudge& judge, const Timeline& timeline,
                     const Verdict& verdict, std::string_view transcript) {
  const SvgGeometry geometry = LayOut(judge, timeline, verdict);
  const HeldLines kept =
      Held(transcript.substr(0, kPageTranscriptBytes), verdict);
  const std::vector<std::string_view>& lines = kept.lines;
  const auto held = std::int64_t(lines.size());
  const std::string title =
      (judge.IsLab() ? "dining-lab: " : "dining-philosophers: ") +
      Counted(verdict);
  const bool faulty = verdict.outcome == Outcome::kFault;
  const double bottom = PlotBottom(geometry, verdict);
  const bool lab = judge.IsLab();
  std::string page =
      kOfflinePageHead + XmlEscaped(title) + "</title>\n<style>" + kPageStyle +
      "</style>\n</head>\n<body>\n<h1>" + XmlEscaped(title) + "</h1>\n" +
      "<p id=\"verdict\" class=\"" + (faulty ? "fault" : "sound") + "\">" +
      XmlEscaped(VerdictLine(verdict)) + "</p>\n" + kControls +
      "<p id=\"where\" role=\"status\" aria-live=\"polite\"></p>\n";
  if (faulty) {
    page +=
        "<p id=\"why\" class=\"why\" hidden>The replay stops at the "
        "fault, line " +
        std::to_string(verdict.line) +
        ": the states shown are those just before it.</p>\n";
  } else {
    page += "<p id=\"why\" hidden></p>\n";
  }
  page += "<div id=\"picture\">" +
          ScaledPicture(judge, timeline, verdict, geometry) +
          "</div>\n<div id=\"round\" hidden><svg viewBox=\"-150 -150 300 "
          "300\" role=\"img\" aria-label=\"the round table\" "
          "font-family=\"DejaVu Sans, Verdana, sans-serif\"></svg></div>\n"
          "<div id=\"below\">\n<div id=\"side\">\n<div id=\"cells\"></div>\n"
          "<table id=\"row\" hidden><caption>The table's latest row at the "
          "cursor</caption><tr><th>tick</th><th>states</th><th>left</th>"
          "<th>ate</th></tr><tr><td id=\"rowTick\"></td><td "
          "id=\"rowStates\"></td><td id=\"rowLeft\"></td><td "
          "id=\"rowAte\"></td></tr></table>\n" +
          (lab ? LabLegend(verdict) : Legend(verdict)) +
          "</div>\n<div id=\"transcriptPane\">\n<div id=\"transcript\" "
          "tabindex=\"0\" aria-label=\"the transcript\"></div>\n";
  if (faulty && kept.more) {
    page +=
        "<p id=\"held\">The judge stops at the fault: the lines after it "
        "are not shown.</p>\n";
  }
  if (!faulty && held < judge.Lines()) {
    page += "<p id=\"held\">The page holds the first " + std::to_string(held) +
            " of " + std::to_string(judge.Lines()) +
            " lines: the shaded part of the picture is not held.</p>\n";
  }
  page +=
      "</div>\n</div>\n" + FairnessChart(judge, timeline, verdict.philosophers);
  char numbers[300];
  std::snprintf(numbers, sizeof numbers,
                "\"left\":%.9g,\"unit\":%.9g,\"top\":%.9g,\"bottom\":%.9g,"
                "\"right\":%.9g,\"philosophers\":%d,\"mostCells\":%d,"
                "\"mostRound\":%d,\"lines\":%lld,\"abandoned\":%s,",
                geometry.left, geometry.unit, geometry.top, bottom,
                XOfLine(geometry, judge.Lines() + 1), int(verdict.philosophers),
                int(kMostCells), int(kMostRound),
                static_cast<long long>(judge.Lines()),
                verdict.abandoned ? "true" : "false");
  const std::string json =
      "{\"bounds\":" + Numbers(geometry.bounds) +
      ",\"starts\":" + Numbers(geometry.bandStarts) + "," + numbers +
      JudgedFacts(lines, verdict) + (lab ? LabFacts(lines, verdict) : "") +
      ",\"why\":" + JsonString(faulty ? verdict.what : "") + "}";
  page += "<script type=\"application/json\" id=\"data\">" + json +
          "</script>\n<script type=\"application/json\" id=\"lines\">" +
          LinesJson(lines) + "</script>\n<script>" + kPageScript +
          "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace dining
