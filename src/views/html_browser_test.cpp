// Writes pages with dining-transcript --html and has a real browser
// (headless Chromium) load them offline: no error on the console and no
// request at all; the arrow keys step the cursor line by line and tick by
// tick; a click on a transcript line, and one on the picture, put the cursor
// there; a faulty transcript's page marks its faulty line; a state cell has
// its state's colour on the screen. Each interaction is a script the test
// adds to a copy of the page, which writes what it saw into the page, read
// back from the DOM the browser dumps.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "broken_transcripts.h"
#include "headless_browser.h"
#include "run_program.h"
#include "temporary_file.h"
#include "views/svg.h"

namespace dining {
namespace {

ProgramRun RunCommand(const char* program,
                      const std::vector<std::string>& arguments) {
  ProgramStart start;
  start.program = program;
  return RunProgram(arguments, start);
}

// The page dining-transcript writes of `transcript`.
std::string PageOf(const std::string& transcript) {
  const TemporaryFile input;
  WriteFile(input.path, transcript);
  const TemporaryFile page;
  ProgramStart tool;
  tool.program = kDiningTranscript;
  tool.standardInputPath = input.path;
  RunProgram({"--html", page.path}, tool);
  return ReadFile(page.path);
}

// The page with `script` run once it has loaded, in a block of its own so
// that its names do not clash with the page's.
std::string WithScript(std::string page, const std::string& script) {
  page.insert(page.rfind("</body>"), "<script>{" + script + "}</script>\n");
  return page;
}

// What the browser made of a page: the DOM it dumps, what it logged.
struct Browsed {
  std::string dom;
  std::string log;
  bool ran = false;
};

Browsed Browse(const std::string& page, const std::string& screenshot = "") {
  const TemporaryFile scratch;
  const std::string html = scratch.path + ".html";
  const std::string profile = scratch.path + ".profile";
  WriteFile(html, page);
  std::vector<std::string> browser = HeadlessBrowserArguments(profile);
  browser.insert(browser.end(), {"--enable-logging=stderr", "--v=0",
                                 "--window-size=1400,900"});
  browser.push_back(screenshot.empty() ? "--dump-dom"
                                       : "--screenshot=" + screenshot);
  browser.push_back("file://" + html);
  const ProgramRun run = RunCommand(DINING_CHROMIUM, browser);
  std::remove(html.c_str());
  RunCommand("/bin/rm", {"-rf", profile});
  return {run.out, run.err, run.exitStatus == 0};
}

// The console's messages in a browser's log.
std::vector<std::string> ConsoleMessages(const std::string& log) {
  std::vector<std::string> messages;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(":CONSOLE") != std::string::npos ||
        line.find("Refused to") != std::string::npos) {
      messages.push_back(line);
    }
  }
  return messages;
}

// The text of the element `id` in a dumped DOM, or empty.
std::string TextOf(const std::string& dom, const std::string& id) {
  const std::size_t open = dom.find("id=\"" + id + "\"");
  if (open == std::string::npos) {
    return "";
  }
  const std::size_t start = dom.find('>', open) + 1;
  return dom.substr(start, dom.find('<', start) - start);
}

// Records, into the page, what #where says after each step of `steps`.
constexpr const char kSteps[] = R"(
const seen = [];
const press = (key) => document.dispatchEvent(
    new KeyboardEvent("keydown", {key: key, bubbles: true}));
const where = () => document.getElementById("where").textContent;
for (let i = 0; i < 5; ++i) press("ArrowRight");
seen.push(where());
press("ArrowDown");
seen.push(where());
press("ArrowDown");
press("ArrowUp");
seen.push(where());
press("ArrowLeft");
seen.push(where());
document.querySelectorAll("#transcript li")[11].click();
const x = Number(document.getElementById("cursor").getAttribute("x1"));
seen.push(where() + (Math.abs(x - xOfLine(12)) < 0.01 ? " at its line" : " at " + x));
const svg = document.querySelector("#picture svg");
const point = svg.createSVGPoint();
point.x = (xOfLine(30) + xOfLine(31)) / 2;
point.y = data.top + 5;
const onScreen = point.matrixTransform(svg.getScreenCTM());
svg.dispatchEvent(new MouseEvent("click",
    {clientX: onScreen.x, clientY: onScreen.y, bubbles: true}));
seen.push(where());
const results = document.createElement("pre");
results.id = "results";
results.textContent = seen.join("|");
document.body.appendChild(results);
)";

TEST(HtmlBrowserTest, StepsWithTheKeysAndFollowsClicksOffline) {
  const std::string page =
      PageOf(ReadFile(DINING_TESTDATA "/three_philosophers.txt"));
  ASSERT_NE(page.find("</html>"), std::string::npos);
  // Nothing the page names is fetched: the one address in it is the SVG
  // namespace.
  for (const char* scheme : {"https://", "src=", "href="}) {
    EXPECT_EQ(page.find(scheme), std::string::npos) << scheme;
  }
  const Browsed browsed = Browse(WithScript(page, kSteps));
  ASSERT_TRUE(browsed.ran) << browsed.log;
  EXPECT_EQ(ConsoleMessages(browsed.log), std::vector<std::string>{});
  // Ticks begin at lines 1, 23, 32, 41 and 49 of this transcript.
  EXPECT_EQ(TextOf(browsed.dom, "results"),
            "line 5 of 59, tick 1; permits: 2 given, 0 used, 2 left|"
            "line 23 of 59, tick 2; permits: 2 given, 2 used, 0 left|"
            "line 23 of 59, tick 2; permits: 2 given, 2 used, 0 left|"
            "line 22 of 59, tick 1; permits: 2 given, 2 used, 0 left|"
            "line 12 of 59, tick 1; permits: 2 given, 1 used, 1 left at its "
            "line|line 30 of 59, tick 2; permits: 3 given, 3 used, 0 left")
      << browsed.log;
}

// A faulty transcript of the judge's table, and where its page must open.
struct FaultyPage {
  const char* transcript;  // the name of the broken transcript
  const char* where;       // how #where begins at the start
  const char* why;         // what the marked line says is wrong
};

class FaultyPageTest : public testing::TestWithParam<FaultyPage> {};

TEST_P(FaultyPageTest, MarksTheFaultyLineAndStartsThere) {
  std::string faulty;
  for (const BrokenTranscript& broken : BrokenTranscripts()) {
    if (broken.name == std::string(GetParam().transcript)) {
      faulty = broken.transcript;
    }
  }
  ASSERT_FALSE(faulty.empty());
  const std::string page = PageOf(faulty);
  EXPECT_EQ(page.find("The page holds the first"), std::string::npos);
  const Browsed browsed = Browse(page);
  ASSERT_TRUE(browsed.ran) << browsed.log;
  EXPECT_EQ(ConsoleMessages(browsed.log), std::vector<std::string>{});
  const std::size_t fault = browsed.dom.find("class=\"fault\"");
  ASSERT_NE(fault, std::string::npos) << browsed.dom;
  EXPECT_NE(browsed.dom.find(GetParam().why, fault), std::string::npos);
  EXPECT_EQ(TextOf(browsed.dom, "where").rfind(GetParam().where, 0), 0U)
      << TextOf(browsed.dom, "where");
  EXPECT_NE(browsed.dom.find("id=\"verdict\" class=\"fault\""),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyPageTest,
    testing::Values(FaultyPage{"MealBeforeItsPermit", "line 28 of 35",
                               "philosopher 1 eats a meal no permit allows"},
                    // The faulty line is the last, and has no newline.
                    FaultyPage{"LastLineBrokenOffWhereNoLineCouldBegin",
                               "line 21 of 21", "the last line breaks off"}),
    [](const testing::TestParamInfo<FaultyPage>& info) {
      return std::string(info.param.transcript);
    });

// Philosopher 0's cell, blown up to the whole window at a line where it
// eats, is drawn in the eating colour.
TEST(HtmlBrowserTest, DrawsAStateCellInItsStatesColour) {
  const std::string page =
      PageOf(ReadFile(DINING_TESTDATA "/three_philosophers.txt"));
  const TemporaryFile scratch;
  const std::string png = scratch.path + ".png";
  const Browsed browsed = Browse(WithScript(page, R"(
moveTo(8);
const cell = document.getElementById("cell0");
cell.style.cssText = "position: fixed; left: 0; top: 0; width: 100vw; " +
                     "height: 100vh; border: 0; padding: 0";
)"),
                                 png);
  ASSERT_TRUE(browsed.ran) << browsed.log;
  const ProgramRun ppm = RunCommand(DINING_PNGTOPNM, {png});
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

}  // namespace
}  // namespace dining
