// Draws a committed transcript with dining-transcript --svg, checks that the
// picture is well-formed XML, has a real browser (headless Chromium) render
// it, and samples the rendered pixels of chosen cells: each must have the
// colour of the state that philosopher was in then, and, in a dining-lab
// run, each fork's row the colour of who held it. A run of each of the lab's
// strategies is drawn well-formed, with its forks.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "headless_browser.h"
#include "judge/judge.h"
#include "run_program.h"
#include "temporary_file.h"
#include "views/svg.h"

namespace dining {
namespace {

// A rendered picture, one RGB triple per pixel.
struct Image {
  int width = 0;
  int height = 0;
  std::string pixels;  // rows top to bottom, 3 bytes a pixel

  std::array<int, 3> At(double x, double y) const {
    const std::size_t at =
        3 * (std::size_t(std::lround(y)) * std::size_t(width) +
             std::size_t(std::lround(x)));
    return {static_cast<unsigned char>(pixels[at]),
            static_cast<unsigned char>(pixels[at + 1]),
            static_cast<unsigned char>(pixels[at + 2])};
  }
};

// Reads a binary PPM (P6, maximum value 255).
Image ReadPpm(const std::string& ppm) {
  std::istringstream in(ppm);
  std::string magic;
  int maximum = 0;
  Image image;
  in >> magic >> image.width >> image.height >> maximum;
  in.get();
  if (magic != "P6" || maximum != 255) {
    return {};
  }
  image.pixels = ppm.substr(std::size_t(in.tellg()));
  return image;
}

std::array<int, 3> Colour(const char* hex) {
  const auto rgb =
      static_cast<unsigned int>(std::strtoul(hex + 1, nullptr, 16));
  return {int(rgb >> 16U), int((rgb >> 8U) & 0xffU), int(rgb & 0xffU)};
}

// Runs a command by its full path; its standard output, or "" when it fails.
ProgramRun RunCommand(const char* program,
                      const std::vector<std::string>& arguments) {
  ProgramStart start;
  start.program = program;
  return RunProgram(arguments, start);
}

// A philosopher's row (or, with `fork`, a fork's), sampled in the middle of
// the slot of line `line`, in its upper part (a fork's foot shows its
// waits).
struct Cell {
  std::int32_t philosopher;
  std::int64_t line;
  const char* colour;
  bool fork = false;
};

// What Chromium draws of the picture of the transcript at `path`, with the
// geometry it was drawn with; and the tool's exit status.
struct Drawn {
  Image image;
  SvgGeometry geometry;
  int exitStatus = -1;
};

Drawn DrawnByABrowser(const char* path) {
  const std::string transcript = ReadFile(path);
  const TemporaryFile svg;
  ProgramStart tool;
  tool.program = kDiningTranscript;
  tool.standardInputPath = path;
  Drawn drawn;
  drawn.exitStatus = RunProgram({"--svg", svg.path}, tool).exitStatus;

  const ProgramRun lint = RunCommand(DINING_XMLLINT, {"--noout", svg.path});
  EXPECT_EQ(lint.err, "");
  EXPECT_EQ(lint.exitStatus, 0);

  // The same layout the tool drew with.
  TranscriptJudge judge;
  Timeline timeline;
  std::istringstream lines(transcript);
  for (std::string line; std::getline(lines, line);) {
    JudgeLine(judge, line);
    Follow(timeline, judge);
  }
  const Verdict verdict = JudgeEnd(judge);
  const SvgGeometry geometry = LayOut(judge, timeline, verdict);

  const std::string page = svg.path + ".svg";
  EXPECT_EQ(link(svg.path.c_str(), page.c_str()), 0);
  const TemporaryFile scratch;
  const std::string png = scratch.path + ".png";
  const std::string profile = scratch.path + ".profile";
  std::vector<std::string> browser = HeadlessBrowserArguments(profile);
  browser.insert(
      browser.end(),
      {"--window-size=" + std::to_string(std::lround(geometry.width)) + "," +
           std::to_string(std::lround(geometry.height)),
       "--screenshot=" + png, "file://" + page});
  const ProgramRun shot = RunCommand(DINING_CHROMIUM, browser);
  std::remove(page.c_str());
  RunCommand("/bin/rm", {"-rf", profile});
  EXPECT_EQ(shot.exitStatus, 0) << shot.err;
  const ProgramRun ppm = RunCommand(DINING_PNGTOPNM, {png});
  std::remove(png.c_str());
  drawn.image = ReadPpm(ppm.out);
  drawn.geometry = geometry;
  EXPECT_EQ(drawn.image.width, std::lround(geometry.width))
      << ppm.err
      << shot.err.substr(shot.err.size() > 2000 ? shot.err.size() - 2000 : 0);
  EXPECT_EQ(drawn.image.height, std::lround(geometry.height));
  return drawn;
}

// Each cell of `cells` in its colour.
void ExpectColours(const Drawn& drawn, const std::vector<Cell>& cells) {
  const SvgGeometry& geometry = drawn.geometry;
  for (const Cell& cell : cells) {
    const double x =
        (XOfLine(geometry, cell.line) + XOfLine(geometry, cell.line + 1)) / 2;
    const double y = cell.fork ? YOfForkRow(geometry, cell.philosopher) +
                                     geometry.rowHeight / 4
                               : YOfRow(geometry, cell.philosopher);
    const std::array<int, 3> seen = drawn.image.At(x, y);
    const std::array<int, 3> wanted = Colour(cell.colour);
    for (std::size_t channel = 0; channel < 3; ++channel) {
      EXPECT_NEAR(seen[channel], wanted[channel], 8)
          << (cell.fork ? "fork " : "philosopher ") << cell.philosopher
          << " at line " << cell.line << ", channel " << channel;
    }
  }
}

TEST(SvgBrowserTest, ABrowserDrawsEachCellInItsStatesColour) {
  const Drawn drawn = DrawnByABrowser(DINING_SVG_TRANSCRIPT);
  ASSERT_EQ(drawn.exitStatus, 0);
  ASSERT_EQ(drawn.image.width, std::lround(drawn.geometry.width));
  ASSERT_EQ(drawn.image.height, std::lround(drawn.geometry.height));
  ExpectColours(drawn, {
                           {0, 40, kHungryColour},
                           {0, 77, kEndedColour},
                           {1, 20, kNotStartedColour},
                           {1, 30, kHungryColour},
                           {2, 16, kThinkingColour},
                           {2, 60, kEndedColour},
                           {3, 33, kEatingColour},
                           {3, 50, kHungryColour},
                       });
}

// A naive deadlock of five: each philosopher picks up its left fork in
// lines 19 to 27 and waits for its right one in lines 34 to 38. Each fork's
// row is free, then held as its holder's left fork, and its foot shows the
// wait; the philosophers' rows are hungry from their hungry lines on.
TEST(SvgBrowserTest, ABrowserDrawsWhoHoldsEachForkOverTheTicks) {
  const Drawn drawn = DrawnByABrowser(DINING_LAB_TRANSCRIPT);
  ASSERT_EQ(drawn.image.width, std::lround(drawn.geometry.width));
  ASSERT_EQ(drawn.image.height, std::lround(drawn.geometry.height));
  ASSERT_EQ(drawn.geometry.forkRows, 5);
  std::vector<Cell> cells;
  for (std::int32_t id = 0; id < 5; ++id) {
    cells.push_back({id, 15, kFreeForkColour, true});
    // Line 33 stands clear of the holder's number, in the middle of the
    // span.
    cells.push_back({id, 33, kLeftForkColour, true});
    cells.push_back({id, 12, kThinkingColour});
    cells.push_back({id, 30, kHungryColour});
  }
  ExpectColours(drawn, cells);
  // The wait's strip along the foot of fork 0's row, which philosopher 4
  // waits for from line 35.
  const SvgGeometry& geometry = drawn.geometry;
  const double x = (XOfLine(geometry, 37) + XOfLine(geometry, 38)) / 2;
  const std::array<int, 3> foot = drawn.image.At(
      x, YOfForkRow(geometry, 0) + (geometry.rowHeight - 2) * 5 / 6);
  const std::array<int, 3> wanted = Colour(kHungryColour);
  for (std::size_t channel = 0; channel < 3; ++channel) {
    EXPECT_NEAR(foot[channel], wanted[channel], 8) << channel;
  }
}

// A saved run of each strategy: its picture is well-formed, with a row for
// each fork, and the deadlock's mark only in the naive run, which deadlocks.
TEST(SvgBrowserTest, EachStrategysPictureIsWellFormedWithItsForks) {
  for (const std::string strategy :
       {"naive", "ordered", "waiter", "polite", "hygienic"}) {
    const TemporaryFile svg;
    ProgramStart tool;
    tool.program = kDiningTranscript;
    tool.standardInputPath =
        std::string(DINING_TESTDATA) + "/lab_" + strategy + "_five.txt";
    RunProgram({"--svg", svg.path}, tool);
    const ProgramRun lint = RunCommand(DINING_XMLLINT, {"--noout", svg.path});
    EXPECT_EQ(lint.err, "") << strategy;
    EXPECT_EQ(lint.exitStatus, 0) << strategy;
    const std::string picture = ReadFile(svg.path);
    for (int fork = 0; fork < 5; ++fork) {
      EXPECT_NE(picture.find(">fork " + std::to_string(fork) + "</text>"),
                std::string::npos)
          << strategy << " fork " << fork;
    }
    EXPECT_EQ(picture.find("<g id=\"deadlock\">") != std::string::npos,
              strategy == "naive")
        << strategy;
  }
}

}  // namespace
}  // namespace dining
