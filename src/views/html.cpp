#include "views/html.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/plain_text.h"
#include "views/svg.h"

namespace dining {
namespace {

// Past this many philosophers the state panel and the chart show counts.
constexpr std::int32_t kMostCells = 64;

constexpr const char kStyle[] = R"(
body { font-family: "DejaVu Sans", Verdana, sans-serif; font-size: 14px;
       margin: 16px; color: #222222; background: #ffffff; }
h1 { font-size: 18px; margin: 0 0 4px 0; }
#verdict { margin: 0 0 12px 0; font-weight: bold; }
#verdict.fault { color: #d55e00; }
#controls button { font-size: 14px; margin-right: 4px; }
#where { margin-left: 12px; }
#main { display: flex; gap: 16px; align-items: flex-start; margin-top: 8px; }
#picture { overflow-x: auto; max-width: 70%; }
#side { flex: 1; min-width: 280px; }
#cells { display: flex; flex-wrap: wrap; gap: 4px; margin-bottom: 8px; }
.cell { padding: 4px 6px; border: 1px solid #555555; min-width: 36px;
        text-align: center; font-family: monospace; }
.thinking { background: #56b4e9; } .hungry { background: #e69f00; }
.eating { background: #009e73; color: #ffffff; } .ended { background: #bbbbbb; }
.none { background: #f4f4f4; }
#transcript { font-family: monospace; max-height: 420px; overflow-y: auto;
              border: 1px solid #cccccc; padding: 4px 4px 4px 56px;
              margin: 8px 0; }
#transcript li { cursor: pointer; white-space: pre; }
#transcript li.current { background: #fff2a8; }
#transcript li.fault { color: #d55e00; font-weight: bold; }
.why { color: #d55e00; font-family: sans-serif; white-space: normal; }
)";

// Replays the lines up to the cursor: each philosopher's state as its own
// lines place it, its meals, the permits given (the first, and one per
// released line) and used (one per eating line).
constexpr const char kScript[] = R"(
"use strict";
const data = JSON.parse(document.getElementById("data").textContent);
const items = Array.from(document.querySelectorAll("#transcript li"));
const texts = items.map((item) => item.dataset.text);
const after = data.stateAfter;
const letters = {none: ".", thinking: "T", hungry: "H", eating: "E",
                 ended: "-"};
const own = /^Philosopher (\d+) (is thinking|is hungry|is eating|is putting forks down|ate twice)\.\.\.$/;
const tickStarts = [];
texts.forEach((text, at) => {
  if (text.startsWith("Philosopher 0 state: ")) tickStarts.push(at + 1);
});
let cursor = 0;

function stateAt(line) {
  const written = new Map();
  const meals = new Map();
  let released = 0, used = 0, ticks = 0;
  for (let at = 0; at < line; ++at) {
    const text = texts[at];
    const match = own.exec(text);
    if (match) {
      const id = Number(match[1]);
      written.set(id, (written.get(id) || 0) + 1);
      if (match[2] === "is eating") {
        meals.set(id, (meals.get(id) || 0) + 1);
        ++used;
      }
    } else if (text === "A thread was released...") {
      ++released;
    } else if (text.startsWith("Philosopher 0 state: ")) {
      ++ticks;
    }
  }
  return {written, meals, given: 1 + released, used, ticks};
}

function xOfLine(line) {
  const bounds = data.bounds, starts = data.starts;
  let band = 0;
  while (band + 2 < bounds.length && bounds[band + 1] <= line) ++band;
  const width = starts[band + 1] - starts[band];
  const within = (line - bounds[band]) / (bounds[band + 1] - bounds[band]);
  return data.left + data.unit * (starts[band] + width * within);
}

function lineOfX(x) {
  const bounds = data.bounds, starts = data.starts;
  const time = (x - data.left) / data.unit;
  let band = 0;
  while (band + 2 < starts.length && starts[band + 1] <= time) ++band;
  const width = starts[band + 1] - starts[band];
  const within = width > 0 ? (time - starts[band]) / width : 0;
  const line = bounds[band] + within * (bounds[band + 1] - bounds[band]);
  return Math.max(0, Math.min(texts.length, Math.floor(line)));
}

function showCells(state) {
  const cells = document.getElementById("cells");
  cells.textContent = "";
  const doing = (id) => {
    const count = state.written.get(id) || 0;
    return count === 0 ? "none" : after[count - 1];
  };
  if (data.philosophers <= data.mostCells) {
    for (let id = 0; id < data.philosophers; ++id) {
      const cell = document.createElement("span");
      const what = doing(id);
      cell.className = "cell " + what;
      cell.id = "cell" + id;
      cell.title = "philosopher " + id + ": " + what;
      cell.textContent = id + " " + letters[what] + (state.meals.get(id) || 0);
      cells.appendChild(cell);
    }
    return;
  }
  const counts = {none: 0, thinking: 0, hungry: 0, eating: 0, ended: 0};
  let seen = 0;
  state.written.forEach((count) => { counts[after[count - 1]]++; ++seen; });
  counts.none = data.philosophers - seen;
  for (const what of Object.keys(counts)) {
    const cell = document.createElement("span");
    cell.className = "cell " + what;
    cell.textContent = what + ": " + counts[what];
    cells.appendChild(cell);
  }
}

function moveTo(line) {
  cursor = Math.max(0, Math.min(texts.length, line));
  const state = stateAt(cursor);
  document.getElementById("where").textContent =
      "line " + cursor + " of " + texts.length + ", tick " + state.ticks +
      "; permits: " + state.given + " given, " + state.used + " used, " +
      (state.given - state.used) + " left";
  showCells(state);
  items.forEach((item) => item.classList.remove("current"));
  if (cursor > 0) {
    items[cursor - 1].classList.add("current");
    items[cursor - 1].scrollIntoView({block: "nearest"});
  }
  const mark = document.getElementById("cursor");
  const x = cursor > 0 ? xOfLine(cursor) : data.left;
  mark.setAttribute("x1", x);
  mark.setAttribute("x2", x);
}

function nextTick() {
  const start = tickStarts.find((line) => line > cursor);
  moveTo(start === undefined ? texts.length : start);
}

function previousTick() {
  const before = tickStarts.filter((line) => line < cursor);
  moveTo(before.length ? before[before.length - 1] : 0);
}

const svg = document.querySelector("#picture svg");
const mark = document.createElementNS("http://www.w3.org/2000/svg", "line");
mark.id = "cursor";
mark.setAttribute("y1", data.top - 4);
mark.setAttribute("y2", data.bottom);
mark.setAttribute("stroke", "#cc0000");
mark.setAttribute("stroke-width", "2");
svg.appendChild(mark);
svg.addEventListener("click", (event) => {
  const point = svg.createSVGPoint();
  point.x = event.clientX;
  point.y = event.clientY;
  moveTo(lineOfX(point.matrixTransform(svg.getScreenCTM().inverse()).x));
});
items.forEach((item, at) => item.addEventListener("click", () => moveTo(at + 1)));
document.getElementById("first").onclick = () => moveTo(0);
document.getElementById("previousTick").onclick = previousTick;
document.getElementById("previous").onclick = () => moveTo(cursor - 1);
document.getElementById("next").onclick = () => moveTo(cursor + 1);
document.getElementById("nextTick").onclick = nextTick;
document.getElementById("last").onclick = () => moveTo(texts.length);
document.addEventListener("keydown", (event) => {
  const keys = {ArrowRight: () => moveTo(cursor + 1),
                ArrowLeft: () => moveTo(cursor - 1),
                ArrowDown: nextTick, ArrowUp: previousTick,
                Home: () => moveTo(0), End: () => moveTo(texts.length)};
  if (keys[event.key]) {
    keys[event.key]();
    event.preventDefault();
  }
});
moveTo(data.fault > 0 ? data.fault : 0);
)";

std::string Escaped(std::string_view text) {
  return XmlEscaped(PlainText(text));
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

// kStateAfter, as the names the script and the style take.
std::string StatesAfter() {
  std::string list;
  for (const PhilosopherState state : kStateAfter) {
    list +=
        (list.empty() ? "\"" : ",\"") + std::string(StateName(state)) + "\"";
  }
  return "[" + list + "]";
}

// The transcript's whole lines, each an item, the faulty one marked; and
// the last line without its newline when it is the faulty one, if the
// transcript is there whole.
std::string TranscriptItems(std::string_view transcript, const Verdict& verdict,
                            std::int64_t& shown) {
  std::string items;
  shown = 0;
  const auto add = [&](std::string_view line) {
    const std::string text = Escaped(line);
    ++shown;
    const bool faulty =
        verdict.outcome == Outcome::kFault && verdict.line == shown;
    items += "<li data-text=\"";
    items += text;
    items += faulty ? "\" class=\"fault\">" : "\">";
    items += text;
    if (faulty) {
      items += "<div class=\"why\">" + XmlEscaped(verdict.what) + "</div>";
    }
    items += "</li>\n";
  };
  std::size_t at = 0;
  for (std::size_t end;
       (end = transcript.find('\n', at)) != std::string_view::npos;
       at = end + 1) {
    add(transcript.substr(at, end - at));
  }
  if (at < transcript.size() && transcript.size() < kPageTranscriptBytes &&
      verdict.outcome == Outcome::kFault && verdict.line == shown + 1) {
    add(transcript.substr(at));
  }
  return items;
}

// Each philosopher's waits from hungry to eating, in ticks, as bars: the
// first meal's and the second's.
std::string FairnessChart(const TranscriptJudge& judge,
                          const Timeline& timeline, std::int32_t philosophers) {
  if (philosophers == 0 || philosophers > kMostCells) {
    return "";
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
               (meal == 0 ? kHungryColour : kEatingColour) + "\"><title>" +
               "philosopher " + std::to_string(id) + ", meal " +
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
  return "<h2>Waits from hungry to eating, in ticks (first meal, second "
         "meal)</h2>\n" +
         chart;
}

}  // namespace

std::string DrawHtml(const TranscriptJudge& judge, const Timeline& timeline,
                     const Verdict& verdict, std::string_view transcript) {
  const SvgGeometry geometry = LayOut(judge, timeline, verdict);
  const std::string picture =
      DrawSvg(judge, timeline, verdict, XmlDeclaration::kWithout);
  std::int64_t shown = 0;
  const std::string items = TranscriptItems(
      transcript.substr(0, kPageTranscriptBytes), verdict, shown);
  const std::string title = "dining-philosophers: " + Counted(verdict);
  const double bottom =
      geometry.top +
      geometry.rowHeight * double(std::max(verdict.philosophers, 1));
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
      "'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n"
      "<title>" +
      XmlEscaped(title) + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<h1>" + XmlEscaped(title) + "</h1>\n" +
      "<p id=\"verdict\" class=\"" +
      (verdict.outcome == Outcome::kFault ? "fault" : "sound") + "\">" +
      XmlEscaped(VerdictLine(verdict)) + "</p>\n" +
      "<div id=\"controls\"><button id=\"first\" title=\"Home\">first</button>"
      "<button id=\"previousTick\" title=\"up arrow\">tick back</button>"
      "<button id=\"previous\" title=\"left arrow\">line back</button>"
      "<button id=\"next\" title=\"right arrow\">line on</button>"
      "<button id=\"nextTick\" title=\"down arrow\">tick on</button>"
      "<button id=\"last\" title=\"End\">last</button>"
      "<span id=\"where\"></span></div>\n"
      "<div id=\"main\">\n<div id=\"picture\">" +
      picture + "</div>\n<div id=\"side\">\n<div id=\"cells\"></div>\n" +
      "<ol id=\"transcript\">\n" + items + "</ol>\n";
  if (shown < judge.Lines()) {
    page += "<p>The page holds the first " + std::to_string(shown) + " of " +
            std::to_string(judge.Lines()) + " lines.</p>\n";
  }
  page +=
      "</div>\n</div>\n" + FairnessChart(judge, timeline, verdict.philosophers);
  char numbers[200];
  std::snprintf(numbers, sizeof numbers,
                "\"left\":%.9g,\"unit\":%.9g,\"top\":%.9g,\"bottom\":%.9g,"
                "\"philosophers\":%d,\"mostCells\":%d,\"fault\":%lld",
                geometry.left, geometry.unit, geometry.top, bottom,
                int(verdict.philosophers), int(kMostCells),
                static_cast<long long>(verdict.outcome == Outcome::kFault
                                           ? std::min(verdict.line, shown)
                                           : 0));
  const std::string json = "{\"bounds\":" + Numbers(geometry.bounds) +
                           ",\"starts\":" + Numbers(geometry.bandStarts) +
                           ",\"stateAfter\":" + StatesAfter() + "," + numbers +
                           "}";
  page += "<script type=\"application/json\" id=\"data\">" + json +
          "</script>\n<script>" + kScript + "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace dining
