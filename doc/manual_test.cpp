// Keeps the manual page in step with the program: its synopsis is the one
// --help prints, and its title line names the program's version.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "run_program.h"

namespace dining {
namespace {

std::vector<std::string> ManualLines() {
  std::ifstream manual(DINING_MANUAL_PAGE);
  std::vector<std::string> lines;
  for (std::string line; std::getline(manual, line);) {
    lines.push_back(line);
  }
  return lines;
}

// `text` with the escapes the synopsis uses turned into what they show.
std::string Unescaped(std::string_view text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text.substr(at, 2) == "\\-") {
      shown += '-';
      ++at;
    } else {
      shown += text[at];
    }
  }
  return shown;
}

// The arguments of a macro line, split at blanks outside double quotes.
std::vector<std::string> MacroArguments(std::string_view text) {
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false;
  bool any = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) {
        arguments.push_back(current);
      }
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) {
    arguments.push_back(current);
  }
  return arguments;
}

// What a font macro line shows: .B and .I join their arguments with blanks,
// the alternating .BR, .IR and the like join them without.
std::string FontMacroText(const std::string& line) {
  const std::size_t blank = line.find(' ');
  const std::string macro = line.substr(0, blank);
  const std::vector<std::string> arguments =
      MacroArguments(blank == std::string::npos ? "" : line.substr(blank + 1));
  const char* separator = macro.size() == 2 ? " " : "";
  std::string text;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    text += (i == 0 ? "" : separator) + arguments[i];
  }
  return Unescaped(text);
}

// The lines of the manual's SYNOPSIS as a reader sees them: macro and text
// lines run together with single blanks, .br breaks a line.
std::vector<std::string> ManualSynopsis() {
  std::vector<std::string> synopsis;
  std::string current;
  bool inSynopsis = false;
  for (const std::string& line : ManualLines()) {
    if (line.rfind(".SH", 0) == 0) {
      inSynopsis = line == ".SH SYNOPSIS";
      continue;
    }
    if (!inSynopsis) {
      continue;
    }
    if (line == ".br") {
      synopsis.push_back(current);
      current.clear();
      continue;
    }
    const std::string text = line[0] == '.' ? FontMacroText(line) : line;
    current += (current.empty() ? "" : " ") + text;
  }
  if (!current.empty()) {
    synopsis.push_back(current);
  }
  return synopsis;
}

// The usage lines --help begins with, without "Usage: " and the indent.
std::vector<std::string> HelpSynopsis() {
  const std::string help = RunProgram({"--help"}).out;
  std::vector<std::string> synopsis;
  std::size_t at = 0;
  for (std::size_t end;
       (end = help.find('\n', at)) != std::string::npos && end > at;
       at = end + 1) {
    std::string line = help.substr(at, end - at);
    line.erase(0, line.find_first_not_of(' '));
    if (synopsis.empty()) {
      line.erase(0, std::string_view("Usage: ").size());
    }
    synopsis.push_back(line);
  }
  return synopsis;
}

TEST(ManualTest, SynopsisIsTheOneHelpPrints) {
  const std::vector<std::string> expected = {"dining-philosophers COUNT",
                                             "dining-philosophers -h | --help",
                                             "dining-philosophers --version"};
  EXPECT_EQ(HelpSynopsis(), expected);
  EXPECT_EQ(ManualSynopsis(), expected);
}

TEST(ManualTest, TitleLineNamesThisVersion) {
  const std::vector<std::string> lines = ManualLines();
  ASSERT_FALSE(lines.empty()) << "cannot read " DINING_MANUAL_PAGE;
  EXPECT_EQ(lines[0].rfind(".TH DINING-PHILOSOPHERS 1 ", 0), 0U) << lines[0];
  EXPECT_NE(lines[0].find("\"dining-philosophers " DINING_VERSION "\""),
            std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace dining
