// Draws a committed transcript with dining-transcript --svg, checks that the
// picture is well-formed XML, has a real browser (headless Chromium) render
// it, and samples the rendered pixels of chosen cells: each must have the
// colour of the state that philosopher was in then.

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

// A philosopher's row, sampled in the middle of the slot of line `line`.
struct Cell {
  std::int32_t philosopher;
  std::int64_t line;
  const char* colour;
};

TEST(SvgBrowserTest, ABrowserDrawsEachCellInItsStatesColour) {
  const std::string transcript = ReadFile(DINING_SVG_TRANSCRIPT);
  const TemporaryFile svg;
  ProgramStart tool;
  tool.program = kDiningTranscript;
  tool.standardInputPath = DINING_SVG_TRANSCRIPT;
  ASSERT_EQ(RunProgram({"--svg", svg.path}, tool).exitStatus, 0);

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
  ASSERT_EQ(link(svg.path.c_str(), page.c_str()), 0);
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
  ASSERT_EQ(shot.exitStatus, 0) << shot.err;
  const ProgramRun ppm = RunCommand(DINING_PNGTOPNM, {png});
  std::remove(png.c_str());
  const Image image = ReadPpm(ppm.out);
  ASSERT_EQ(image.width, std::lround(geometry.width))
      << ppm.err
      << shot.err.substr(shot.err.size() > 2000 ? shot.err.size() - 2000 : 0);
  ASSERT_EQ(image.height, std::lround(geometry.height));

  const std::vector<Cell> cells = {
      {0, 40, kHungryColour},     {0, 77, kEndedColour},
      {1, 20, kNotStartedColour}, {1, 30, kHungryColour},
      {2, 16, kThinkingColour},   {2, 60, kEndedColour},
      {3, 33, kEatingColour},     {3, 50, kHungryColour},
  };
  for (const Cell& cell : cells) {
    const double x =
        (XOfLine(geometry, cell.line) + XOfLine(geometry, cell.line + 1)) / 2;
    const std::array<int, 3> seen =
        image.At(x, YOfRow(geometry, cell.philosopher));
    const std::array<int, 3> wanted = Colour(cell.colour);
    for (std::size_t channel = 0; channel < 3; ++channel) {
      EXPECT_NEAR(seen[channel], wanted[channel], 8)
          << "philosopher " << cell.philosopher << " at line " << cell.line
          << ", channel " << channel;
    }
  }
}

}  // namespace
}  // namespace dining
