// Writes pages with dining-transcript --html and has real browsers (headless
// Chromium and Firefox) load them offline: no error on the console and no
// request at all; the keys step the cursor line by line and tick by tick; a
// click on a transcript line, and one on the picture, put the cursor on the
// line under the pointer; the round table seats each philosopher in its
// state; play, speed and jump work from the keyboard; the
// state shown at every line is the judge's, and at a fault the one just
// before it; the table's rows and the page's agree; at 800x600 and at
// 1400x1000 the heading, the verdict, the whole picture, the cursor and the
// fault mark are in view. Each interaction is a script the test adds to a
// copy of the page, which reports what it saw on the console, read back
// from the browser's log. A clock of the test's stands in for the page's
// timers, so that playing takes no real time.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "broken_transcripts.h"
#include "browse_page.h"
#include "headless_browser.h"
#include "judge/judge.h"
#include "run_program.h"
#include "temporary_file.h"
#include "views/html.h"
#include "views/svg.h"
#include "views/table.h"

namespace dining {
namespace {

// What dining-transcript makes of `transcript`: its page and its standard
// output (the table).
struct Written {
  std::string page;
  std::string table;
};

Written WrittenOf(const std::string& transcript) {
  const TemporaryFile input;
  WriteFile(input.path, transcript);
  const TemporaryFile page;
  ProgramStart tool;
  tool.program = kDiningTranscript;
  tool.standardInputPath = input.path;
  const ProgramRun run = RunProgram({"--html", page.path}, tool);
  return {ReadFile(page.path), run.out};
}

// A real run of `count` philosophers, with 10 ms ticks.
std::string RealRun(int count) {
  const TemporaryFile output;
  ProgramStart start;
  start.standardOutputPath = output.path;
  const ProgramRun run =
      RunProgram({"--tick", "0.01", std::to_string(count)}, start);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return ReadFile(output.path);
}

std::string PageOf(const std::string& transcript) {
  return WrittenOf(transcript).page;
}

// The test's clock and its report, run before the page's script: timers
// wait in `testTimers` until the test runs them with runTimer(); report()
// writes what the test saw on the console.
constexpr const char kPrelude[] = R"(
const testTimers = [];
window.setTimeout = (run, wait) => testTimers.push({run, wait});
window.clearTimeout = (id) => { if (testTimers[id - 1]) testTimers[id - 1].run = null; };
function runTimer() {
  const timer = testTimers.find((timer) => timer.run);
  if (!timer) return false;
  const run = timer.run;
  timer.run = null;
  run();
  return true;
}
function report(seen) {
  console.log("results:" + encodeURIComponent(seen.join("|")) + ":end");
}
const press = (key, shiftKey) => document.dispatchEvent(
    new KeyboardEvent("keydown", {key, shiftKey: !!shiftKey, bubbles: true}));
const whereNow = () => document.getElementById("where").textContent;
)";

// The page with the test's clock and `script` run once it has loaded, in a
// block of its own so that its names do not clash with the page's.
std::string WithScript(std::string page, const std::string& script) {
  page.insert(page.rfind("<script>"),
              std::string("<script>") + kPrelude + "</script>\n");
  page.insert(page.rfind("</body>"), "<script>{" + script + "}</script>\n");
  return page;
}

// A browser the page runs in.
struct Engine {
  const char* name;
  bool firefox;
};

void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }

Browsed Browse(const Engine& engine, const std::string& page,
               WindowSize size = {}, const std::string& screenshot = "") {
  return BrowsePage(engine.firefox ? DINING_FIREFOX : DINING_CHROMIUM,
                    engine.firefox, page, size, screenshot);
}

class PageTest : public testing::TestWithParam<Engine> {};

std::string EngineName(const testing::TestParamInfo<Engine>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Engines, PageTest,
                         testing::Values(Engine{"Chromium", false},
                                         Engine{"Firefox", true}),
                         EngineName);

// Records what #where says after each step.
constexpr const char kSteps[] = R"(
const seen = [];
for (let i = 0; i < 5; ++i) press("ArrowRight");
seen.push(whereNow());
press("]");
seen.push(whereNow());
press("]");
press("[");
seen.push(whereNow());
press("ArrowLeft");
seen.push(whereNow());
press("ArrowRight", true);
seen.push(whereNow());
press("Home");
document.querySelector('#transcript .line[data-line="12"]').click();
const x = Number(document.getElementById("cursor").getAttribute("x1"));
seen.push(whereNow() + (Math.abs(x - xOfLine(12)) < 0.01 ? " at its line" : " at " + x));
// Clicks a little either side of line 30's place, and on a meal's mark.
const svg = document.querySelector("#picture svg");
const click = (at) => {
  const point = svg.createSVGPoint();
  point.x = at;
  point.y = data.top + 5;
  const onScreen = point.matrixTransform(svg.getScreenCTM());
  svg.dispatchEvent(new MouseEvent("click",
      {clientX: onScreen.x, clientY: onScreen.y, bubbles: true}));
  seen.push(whereNow());
};
click(xOfLine(30) + 0.3 * (xOfLine(31) - xOfLine(30)));
click(xOfLine(31) - 0.3 * (xOfLine(31) - xOfLine(30)));
click(xOfLine(27));
seen.push(document.getElementById("cell1").textContent);
// The round table: each seat in its state, the permits left in the middle.
press("r");
seen.push([0, 1, 2].map((id) =>
    document.getElementById("seat" + id).getAttribute("class")).join(",") +
    " " + document.getElementById("roundLeft").textContent + " left, " +
    (document.getElementById("picture").hidden ? "no timeline" : "a timeline"));
report(seen);
)";

TEST_P(PageTest, StepsWithTheKeysAndFollowsClicksOffline) {
  const std::string page =
      PageOf(ReadFile(DINING_TESTDATA "/three_philosophers.txt"));
  ASSERT_NE(page.find("</html>"), std::string::npos);
  // Nothing the page names is fetched: the one address in it is the SVG
  // namespace.
  for (const char* scheme : {"https://", "src=", "href="}) {
    EXPECT_EQ(page.find(scheme), std::string::npos) << scheme;
  }
  const Browsed browsed = Browse(GetParam(), WithScript(page, kSteps));
  ASSERT_TRUE(browsed.ran) << browsed.log;
  EXPECT_EQ(browsed.console, std::vector<std::string>{});
  // Ticks release at lines 4, 26, 35, 44 and 52 of this transcript, where
  // the table writes their rows; a tick's permit counts from its released
  // line (line 25, its last state line, does not show it yet);
  // philosopher 1 eats at line 27.
  EXPECT_EQ(browsed.results,
            "line 5 of 59, tick 1; permits: 2 given, 0 used, 2 left|"
            "line 26 of 59, tick 2; permits: 3 given, 2 used, 1 left|"
            "line 26 of 59, tick 2; permits: 3 given, 2 used, 1 left|"
            "line 25 of 59, tick 2; permits: 2 given, 2 used, 0 left|"
            "line 26 of 59, tick 2; permits: 3 given, 2 used, 1 left|"
            "line 12 of 59, tick 1; permits: 2 given, 1 used, 1 left at its "
            "line|line 30 of 59, tick 2; permits: 3 given, 3 used, 0 left|"
            "line 31 of 59, tick 2; permits: 3 given, 3 used, 0 left|"
            "line 27 of 59, tick 2; permits: 3 given, 3 used, 0 left|"
            "1 E1|seat ended,seat eating,seat hungry 0 left, no timeline")
      << browsed.log;
}

// Plays a faulty run from the start at 10 lines a second, a tick at a time
// once switched, and checks that it stops at the fault; then jumps from the
// keyboard, to a tick and to a line.
constexpr const char kPlay[] = R"(
const seen = [];
press("Home");
press(" ");
seen.push(document.getElementById("play").textContent);
runTimer();
runTimer();
runTimer();
seen.push(whereNow() + " after " + testTimers[testTimers.length - 1].wait + " ms");
press("+");
runTimer();
seen.push(whereNow() + " after " + testTimers[testTimers.length - 1].wait + " ms");
document.getElementById("unit").value = "ticks";
runTimer();
seen.push(whereNow());
while (runTimer()) {}
seen.push(whereNow() + " " + document.getElementById("play").textContent);
press("g");
seen.push(document.activeElement.id);
document.activeElement.value = "t2";
document.getElementById("jumpForm").requestSubmit();
seen.push(whereNow());
document.activeElement.value = "17";
document.getElementById("jumpForm").requestSubmit();
seen.push(whereNow());
report(seen);
)";

TEST_P(PageTest, PlaysToTheFaultAndJumpsFromTheKeyboard) {
  std::string faulty;
  for (const BrokenTranscript& broken : BrokenTranscripts()) {
    if (broken.name == std::string("MealBeforeItsPermit")) {
      faulty = broken.transcript;
    }
  }
  const Browsed browsed = Browse(GetParam(), WithScript(PageOf(faulty), kPlay));
  ASSERT_TRUE(browsed.ran) << browsed.log;
  EXPECT_EQ(browsed.console, std::vector<std::string>{});
  EXPECT_EQ(browsed.results,
            "pause|"
            "line 3 of 28, tick 0; permits: 1 given, 0 used, 1 left after 100 "
            "ms|"
            "line 4 of 28, tick 0; permits: 1 given, 1 used, 0 left after 50 "
            "ms|"
            "line 15 of 28, tick 1; permits: 2 given, 2 used, 0 left|"
            "line 28 of 28, the fault, tick 3; permits: 3 given, 3 used, 0 "
            "left play|"
            "jump|"
            "line 22 of 28, tick 2; permits: 3 given, 3 used, 0 left|"
            "line 17 of 28, tick 1; permits: 2 given, 2 used, 0 left");
}

// Records the state cells, and the permits left, at every line the cursor
// may stand on.
constexpr const char kEveryLine[] = R"(
const seen = [];
for (let line = 0; line <= last; ++line) {
  moveTo(line);
  const cells = Array.from(document.querySelectorAll("#cells .cell"))
      .map((cell) => cell.textContent);
  seen.push(cells.join(",") + ";" + stateAt(Math.min(line, sound)).left);
}
report(seen);
)";

// What the judge makes of each prefix of `transcript`, up to the line
// before its fault, as its read side shows it: each philosopher's state
// cell as the page shows it, and the permits left. At the fault the page
// shows the line before it.
std::string JudgedLines(const std::string& transcript) {
  TranscriptJudge judge;
  std::vector<std::string> seen;
  std::string previous;
  const Verdict verdict = JudgeTranscript(transcript);
  const std::int32_t count = verdict.philosophers;
  const auto record = [&] {
    std::string cells;
    std::map<char, int> inState;
    for (std::int32_t id = 0; id < count; ++id) {
      const char letter = StateLetter(judge.StateOf(id));
      cells += (id > 0 ? "," : "") + std::to_string(id) + " " + letter +
               std::to_string(judge.MealsOf(id));
      ++inState[letter];
    }
    // Past 64 philosophers the page counts them in each state.
    if (count > 64) {
      cells = "T thinking: " + std::to_string(inState['T']) +
              ",H hungry: " + std::to_string(inState['H']) +
              ",E eating: " + std::to_string(inState['E']) +
              ",- ended: " + std::to_string(inState['-']) +
              ",. none: " + std::to_string(inState['.']);
    }
    previous = cells + ";" + std::to_string(judge.PermitsSoFar().left);
    seen.push_back(previous);
  };
  record();
  std::istringstream lines(transcript);
  std::int64_t number = 0;
  for (std::string line; std::getline(lines, line);) {
    if (++number == verdict.line && verdict.outcome == Outcome::kFault) {
      seen.push_back(previous);
      break;
    }
    JudgeLine(judge, line);
    record();
  }
  std::string joined;
  for (const std::string& each : seen) {
    joined += (joined.empty() ? "" : "|") + each;
  }
  return joined;
}

void ExpectTheJudgesStateAtEveryLine(const Engine& engine,
                                     const std::string& name,
                                     const std::string& transcript) {
  const Browsed browsed =
      Browse(engine, WithScript(PageOf(transcript), kEveryLine));
  ASSERT_TRUE(browsed.ran) << name << browsed.log;
  EXPECT_EQ(browsed.console, std::vector<std::string>{}) << name;
  EXPECT_EQ(browsed.results, JudgedLines(transcript)) << name;
}

// Saved sound runs (one of them gave up when a thread could not start) and
// faulty ones.
TEST_P(PageTest, ShowsTheJudgesStateAtEveryLineUpToTheFault) {
  for (const char* name :
       {"three_philosophers", "thirteen_philosophers_late_start",
        "thirty_philosophers_fourteen_could_not_start"}) {
    ExpectTheJudgesStateAtEveryLine(
        GetParam(), name,
        ReadFile(std::string(DINING_TESTDATA "/") + name + ".txt"));
  }
  for (const BrokenTranscript& broken : BrokenTranscripts()) {
    for (const char* name :
         {"OwnLinesOutOfOrder", "MealBeforeItsPermit",
          "ReleaseBeforeStateLines", "EndedPhilosopherNotThinking",
          "StateLineAfterAThreadFailedToStart",
          "LastLineBrokenOffWhereNoLineCouldBegin"}) {
      if (broken.name == std::string(name)) {
        ExpectTheJudgesStateAtEveryLine(GetParam(), name, broken.transcript);
      }
    }
  }
}

// Real runs, each a case of its own: past 64 philosophers the page counts
// those in each state.
class RealRunTest : public testing::TestWithParam<std::tuple<Engine, int>> {};

TEST_P(RealRunTest, ShowsTheJudgesStateAtEveryLine) {
  const auto& [engine, count] = GetParam();
  ExpectTheJudgesStateAtEveryLine(engine, "a run of " + std::to_string(count),
                                  RealRun(count));
}

INSTANTIATE_TEST_SUITE_P(
    Engines, RealRunTest,
    testing::Combine(testing::Values(Engine{"Chromium", false},
                                     Engine{"Firefox", true}),
                     testing::Values(1, 5, 65)),
    [](const testing::TestParamInfo<std::tuple<Engine, int>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             std::to_string(std::get<1>(info.param));
    });

// The table's rows as the page shows them, one for each tick.
constexpr const char kRows[] = R"(
const seen = [];
rowLines.forEach((line, index) => {
  moveTo(line);
  const row = Object.assign({}, rowAt(index));
  // Past the table's widest row, it counts the philosophers in each state.
  if (data.philosophers > widestRow) {
    row.states = ["T", "H", "E", "-"].map(
        (letter) => row.states.split(letter).length - 1).join(" ");
  }
  const shown = [document.getElementById("rowTick").textContent,
                 data.philosophers > widestRow
                     ? row.states
                     : document.getElementById("rowStates").textContent,
                 document.getElementById("rowLeft").textContent,
                 document.getElementById("rowAte").textContent];
  seen.push([row.tick, row.states, row.left, row.ate].join(" ").trim() +
            (shown.join(" ").trim() === [row.tick, row.states, row.left,
                                         row.ate].join(" ").trim()
                 ? "" : " shown as " + shown.join(" ")));
});
report(seen);
)";

// The table's rows, each as "tick states left ate", its states ungrouped, or
// counted ("T H E -") past its widest row.
std::string TableRows(const std::string& table) {
  std::string rows;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string tick;
    words >> tick;
    if (tick.empty() ||
        tick.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    std::string states;
    std::string word;
    while (words >> word &&
           word.find_first_not_of("THE-") == std::string::npos) {
      states += word;
    }
    if (states.empty()) {
      states = word;
      for (int other = 0; other < 3 && words >> word; ++other) {
        states += " " + word;
      }
      words >> word;
    }
    std::string row = tick;
    row += " " + states;
    row += " " + word;
    while (words >> word) {
      row += " " + word;
    }
    rows += (rows.empty() ? "" : "|") + row;
  }
  return rows;
}

// Saved runs and real ones, of counts 1 to 300.
TEST_P(PageTest, ShowsEachTicksRowAsTheTableDoes) {
  std::vector<std::pair<std::string, std::string>> transcripts;
  for (const char* name :
       {"three_philosophers", "four_philosophers",
        "thirteen_philosophers_late_start", "three_philosophers_short_ticks"}) {
    transcripts.emplace_back(
        name, ReadFile(std::string(DINING_TESTDATA "/") + name + ".txt"));
  }
  for (const int count : {1, 2, 7, 60, 300}) {
    transcripts.emplace_back("a real run of " + std::to_string(count),
                             RealRun(count));
  }
  for (const auto& [name, transcript] : transcripts) {
    const Written written = WrittenOf(transcript);
    const Browsed browsed = Browse(
        GetParam(),
        WithScript(written.page, "const widestRow = " +
                                     std::to_string(kWidestRow) + ";" + kRows));
    ASSERT_TRUE(browsed.ran) << name << browsed.log;
    ASSERT_FALSE(TableRows(written.table).empty()) << written.table;
    EXPECT_EQ(browsed.results, TableRows(written.table)) << name;
  }
}

// Where the heading, the verdict, the picture, the cursor and the fault
// mark stand in the window, at the start and after End; "in view" or what
// is out of it.
constexpr const char kFits[] = R"(
const seen = [];
const inView = (name, element) => {
  const box = element.getBoundingClientRect();
  const width = document.documentElement.clientWidth;
  if (box.left < 0 || box.right > width + 0.5 || box.top < 0 ||
      box.bottom > innerHeight + 0.5) {
    seen.push(name + " out of view: " + [box.left, box.top, box.right,
                                         box.bottom].join(",") +
              " in " + width + "x" + innerHeight);
  }
};
const look = () => {
  inView("heading", document.querySelector("h1"));
  inView("verdict", document.getElementById("verdict"));
  inView("picture", document.querySelector("#picture svg"));
  inView("cursor", document.getElementById("cursor"));
  inView("fault", document.querySelector("#picture line[stroke-dasharray]"));
  if (scrollY !== 0) seen.push("scrolled to " + scrollY);
};
window.addEventListener("load", () => {
  look();
  press("End");
  look();
  press("Home");
  look();
  seen.push(seen.length === 0 ? "in view" : innerHeight);
  report(seen);
});
)";

// `transcript` with its last meal moved before the release of the tick
// before its last, or, where that release is not yet the meal's own, before
// the latest earlier one that makes it a fault: a fault late in the run. On
// a busy machine a real run's philosophers can lag behind its short ticks,
// so that a permit is still to spare at the tick before the last.
std::string MealMovedBeforeItsPermit(const std::string& transcript) {
  const std::size_t meal = transcript.rfind(" is eating...\n");
  const std::size_t start = transcript.rfind('\n', meal) + 1;
  const std::string line = transcript.substr(start, meal + 14 - start);
  std::string without = transcript;
  without.erase(start, line.size());
  for (std::size_t release = without.rfind("A thread was released...\n",
                                           without.rfind("state: "));
       release != std::string::npos && release > 0;
       release = without.rfind("A thread was released...\n", release - 1)) {
    std::string moved = without;
    moved.insert(release, line);
    if (PageOf(moved).find("id=\"verdict\" class=\"fault\"") !=
        std::string::npos) {
      return moved;
    }
  }
  return without;
}

// A saved run of thirteen and a real one of a hundred, each with a fault
// late in the run.
TEST_P(PageTest, FitsTheHeadingThePictureAndItsMarksInTheWindow) {
  const std::string saved =
      ReadFile(DINING_TESTDATA "/thirteen_philosophers_late_start.txt");
  for (const std::string& transcript :
       {MealMovedBeforeItsPermit(saved),
        MealMovedBeforeItsPermit(RealRun(100))}) {
    const std::string page = PageOf(transcript);
    ASSERT_NE(page.find("id=\"verdict\" class=\"fault\""), std::string::npos);
    for (const WindowSize size :
         {WindowSize{800, 600}, WindowSize{1400, 1000}}) {
      const Browsed browsed = Browse(GetParam(), WithScript(page, kFits), size);
      ASSERT_TRUE(browsed.ran) << browsed.log;
      EXPECT_EQ(browsed.results, "in view") << size.width << "x" << size.height;
    }
  }
}

// Looks at the part of a long run that the page does not hold.
constexpr const char kNotHeld[] = R"(
const seen = [document.getElementById("held").textContent];
const shade = document.getElementById("notHeld");
seen.push(Math.abs(Number(shade.getAttribute("x")) - xOfLine(texts.length + 1))
          < 0.01 ? "shaded from the first line not held" : "shaded elsewhere");
press("End");
seen.push(whereNow().split(",")[0]);
const svg = document.querySelector("#picture svg");
const point = svg.createSVGPoint();
point.x = data.right - 1;
point.y = data.top + 5;
const onScreen = point.matrixTransform(svg.getScreenCTM());
press("Home");
svg.dispatchEvent(new MouseEvent("click",
    {clientX: onScreen.x, clientY: onScreen.y, bubbles: true}));
seen.push(whereNow().split(",")[0]);
seen.push(document.getElementById("legend").textContent.includes("a meal") ||
          Array.from(svg.querySelectorAll("text"))
              .some((text) => text.textContent === "a meal")
          ? "a meal in a legend" : "no meal in the legend");
seen.push(Array.from(svg.querySelectorAll("text"))
          .some((text) => text.textContent === "philosophers, by state")
          ? "a scale" : "no scale");
report(seen);
)";

// A real run of 450 philosophers: more lines than the page holds, and more
// philosophers than the picture draws a row each.
TEST_P(PageTest, ShadesAndSaysThePartItDoesNotHold) {
  const std::string transcript = RealRun(450);
  ASSERT_GT(transcript.size(), kPageTranscriptBytes);
  const std::string page = PageOf(transcript);
  const std::size_t lines =
      std::size_t(std::count(transcript.begin(), transcript.end(), '\n'));
  std::size_t held = 0;
  for (std::size_t at = 0;
       (at = transcript.find('\n', at)) < kPageTranscriptBytes; ++at) {
    ++held;
  }
  const Browsed browsed = Browse(GetParam(), WithScript(page, kNotHeld));
  ASSERT_TRUE(browsed.ran) << browsed.log;
  EXPECT_EQ(browsed.console, std::vector<std::string>{});
  EXPECT_EQ(browsed.results,
            "The page holds the first " + std::to_string(held) + " of " +
                std::to_string(lines) +
                " lines: the shaded part of the picture is not held.|"
                "shaded from the first line not held|"
                "line " +
                std::to_string(held) + " of " + std::to_string(held) +
                "|line " + std::to_string(held) + " of " +
                std::to_string(held) + "|no meal in the legend|a scale");
}

// Philosopher 0's cell, blown up to the whole window at a line where it
// eats, is drawn in the eating colour.
TEST_P(PageTest, DrawsAStateCellInItsStatesColour) {
  const std::string page =
      PageOf(ReadFile(DINING_TESTDATA "/three_philosophers.txt"));
  const TemporaryFile scratch;
  const std::string png = scratch.path + ".png";
  const Browsed browsed = Browse(GetParam(), WithScript(page, R"(
moveTo(8);
const cell = document.getElementById("cell0");
cell.style.cssText = "position: fixed; left: 0; top: 0; width: 100vw; " +
                     "height: 100vh; border: 0; padding: 0";
)"),
                                 {}, png);
  ASSERT_TRUE(browsed.ran) << browsed.log;
  const ProgramRun ppm = RunPatiently(DINING_PNGTOPNM, {png});
  std::remove(png.c_str());
  std::istringstream in(ppm.out);
  std::string magic;
  int width = 0;
  int height = 0;
  int maximum = 0;
  in >> magic >> width >> height >> maximum;
  in.get();
  ASSERT_EQ(magic, "P6");
  const std::string pixels = ppm.out.substr(std::size_t(in.tellg()));
  const std::size_t middle = 3 * (std::size_t(height / 2) * std::size_t(width) +
                                  std::size_t(width / 2));
  const unsigned rgb = unsigned(std::strtoul(kEatingColour + 1, nullptr, 16));
  EXPECT_NEAR(static_cast<unsigned char>(pixels[middle]), rgb >> 16U, 8);
  EXPECT_NEAR(static_cast<unsigned char>(pixels[middle + 1]),
              (rgb >> 8U) & 0xffU, 8);
  EXPECT_NEAR(static_cast<unsigned char>(pixels[middle + 2]), rgb & 0xffU, 8);
}

// A naive deadlock of five round the table, at lines the test jumps to:
// once every philosopher holds its left fork (line 33) each fork lies
// beside its holder and nobody waits; at line 36 three wait, each an arrow
// from its seat that ends at its fork; with all five waiting (line 38) no
// cycle shows until its report begins (line 39), and from there the seats,
// forks and waits of the cycle are drawn in the fault's colour. The
// timeline has a row for each fork and the deadlock's mark.
constexpr const char kLabRound[] = R"(
const seen = [];
press("r");
const centre = (id) => {
  const box = document.getElementById(id).getBBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
};
const apart = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1]);
const at = (line) => {
  document.getElementById("jump").value = String(line);
  document.getElementById("jumpForm").requestSubmit();
};
at(33);
seen.push(whereNow());
const beside = [];
for (let fork = 0; fork < 5; ++fork) {
  const near = apart(centre("fork" + fork), centre("seat" + fork)) <
               apart(centre("fork" + fork), centre("seat" + (fork + 4) % 5));
  beside.push(fork + " held by " +
              document.getElementById("fork" + fork).getAttribute("data-holder") +
              (near ? " beside it" : " apart"));
}
seen.push(beside.join(", "));
seen.push(document.querySelectorAll("#round .wait").length + " waits");
at(36);
seen.push(Array.from(document.querySelectorAll("#round .wait")).map((wait) => {
  const fork = wait.getAttribute("data-fork");
  const tip = [Number(wait.getAttribute("x2")), Number(wait.getAttribute("y2"))];
  const seat = wait.id.slice(4);
  const fromSeat = apart([Number(wait.getAttribute("x1")),
                          Number(wait.getAttribute("y1"))], centre("seat" + seat));
  return seat + " to fork " + fork +
      (apart(tip, centre("fork" + fork)) < 6 ? " at it" : " away") +
      (fromSeat < 20 ? " from its seat" : " from afar");
}).join(", "));
at(38);
seen.push(document.querySelectorAll("#round .wait").length + " waits, " +
          document.querySelectorAll("#round .cycle").length + " in a cycle");
at(39);
seen.push(whereNow());
seen.push(document.querySelectorAll("#round .seat.cycle").length + " seats, " +
          document.querySelectorAll("#round .fork.cycle").length + " forks, " +
          document.querySelectorAll("#round .wait.cycle").length +
          " waits in the cycle: " +
          document.getElementById("roundLeft").textContent);
press("r");
seen.push(Array.from(document.querySelectorAll("#picture text")).filter(
    (text) => /^fork \d$/.test(text.textContent)).length + " fork rows, " +
    document.querySelectorAll("#picture #deadlock").length + " deadlock mark");
report(seen);
)";

TEST_P(PageTest, DrawsTheForksTheWaitsAndTheCycleOfALabRun) {
  const Browsed browsed =
      Browse(GetParam(),
             WithScript(PageOf(ReadFile(DINING_TESTDATA "/lab_naive_five.txt")),
                        kLabRound));
  ASSERT_TRUE(browsed.ran) << browsed.log;
  EXPECT_EQ(browsed.console, std::vector<std::string>{});
  EXPECT_EQ(browsed.results,
            "line 33 of 51, tick 3; 5 of 5 forks held|"
            "0 held by 0 beside it, 1 held by 1 beside it, 2 held by 2 beside "
            "it, 3 held by 3 beside it, 4 held by 4 beside it|0 waits|"
            "4 to fork 0 at it from its seat, 0 to fork 1 at it from its "
            "seat, 1 to fork 2 at it from its seat|"
            "5 waits, 0 in a cycle|"
            "line 39 of 51, tick 3; 5 of 5 forks held; deadlock|"
            "5 seats, 5 forks, 5 waits in the cycle: deadlock|"
            "5 fork rows, 1 deadlock mark")
      << browsed.log;
}

// A lab run whose philosopher 2147483645 takes fork 2147483646 before any
// tick has fixed the count: the page keeps what its cells and seats show,
// and counts the rest from the judge's figures.
TEST_P(PageTest, ReplaysALabRunAtTheSizeOfItsLines) {
  const std::string transcript =
      "Philosopher 0 picks up fork 0...\nPhilosopher 0 picks up fork 1...\n"
      "Philosopher 0 is thinking...\n"
      "Philosopher 2147483645 picks up fork 2147483646...\n"
      "Philosopher 2147483645 is thinking...\n";
  const Browsed browsed = Browse(GetParam(), WithScript(PageOf(transcript), R"(
press("End");
report([whereNow(), document.getElementById("cells").textContent]);
)"));
  ASSERT_TRUE(browsed.ran) << browsed.log;
  EXPECT_EQ(browsed.console, std::vector<std::string>{});
  EXPECT_EQ(browsed.results,
            "line 5 of 5, tick 0; 3 of 2147483646 forks held|"
            "T thinking: 2H hungry: 0E eating: 0- ended: 0. none: 2147483644")
      << browsed.log;
}

// A saved run of each of the lab's strategies, stepped to its end round the
// table: no error, and the tick, the forks held and the deadlock the judge
// shows at the last line.
TEST_P(PageTest, ReplaysEachStrategysRunToItsLastLine) {
  for (const std::string strategy :
       {"naive", "ordered", "waiter", "polite", "hygienic"}) {
    const std::string transcript = ReadFile(std::string(DINING_TESTDATA) +
                                            "/lab_" + strategy + "_five.txt");
    TranscriptJudge judge;
    JudgeTranscript(transcript, judge);
    int held = 0;
    for (int fork = 0; fork < judge.Forks(); ++fork) {
      held += judge.HolderOf(fork) ? 1 : 0;
    }
    const std::string lines = std::to_string(judge.Lines());
    const Browsed browsed =
        Browse(GetParam(), WithScript(PageOf(transcript), R"(
press("r");
press("End");
report([whereNow(), document.querySelectorAll("#round .fork").length]);
)"));
    ASSERT_TRUE(browsed.ran) << strategy << "\n" << browsed.log;
    EXPECT_EQ(browsed.console, std::vector<std::string>{}) << strategy;
    std::string shown = "line ";
    shown += lines;
    shown += " of ";
    shown += lines;
    shown += ", tick ";
    shown += std::to_string(judge.Ticks());
    shown += "; ";
    shown += std::to_string(held);
    shown += " of 5 forks held";
    shown += judge.DeadlockCycle().empty() ? "" : "; deadlock";
    shown += "|5";
    EXPECT_EQ(browsed.results, shown) << strategy << "\n" << browsed.log;
  }
}

}  // namespace
}  // namespace dining
