// Keeps each manual page in step with its program: its synopsis is the one
// --help prints, it has an entry for every option --help lists, and its title
// line names the program's version.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "run_program.h"

namespace dining {
namespace {

std::vector<std::string> ManualLines(const char* path) {
  std::ifstream manual(path);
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
std::vector<std::string> ManualSynopsis(const char* path) {
  std::vector<std::string> synopsis;
  std::string current;
  bool inSynopsis = false;
  for (const std::string& line : ManualLines(path)) {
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
std::vector<std::string> HelpSynopsis(const char* program) {
  ProgramStart start;
  start.program = program;
  const std::string help = RunProgram({"--help"}, start).out;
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

// A manual page and the program it describes.
struct ManualCase {
  const char* name;
  const char* page;
  const char* program;
  const char* title;  // how the .TH line begins
  std::vector<std::string> synopsis;
};

class ManualTest : public testing::TestWithParam<ManualCase> {};

TEST_P(ManualTest, SynopsisIsTheOneHelpPrints) {
  EXPECT_EQ(HelpSynopsis(GetParam().program), GetParam().synopsis);
  EXPECT_EQ(ManualSynopsis(GetParam().page), GetParam().synopsis);
}

// The long options --help lists, one an entry: "  -h, --help ..." or
// "      --pace SECONDS ...".
std::vector<std::string> HelpOptions(const char* program) {
  ProgramStart start;
  start.program = program;
  const std::string help = RunProgram({"--help"}, start).out;
  std::vector<std::string> options;
  for (std::size_t at = 0, end;
       (end = help.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string_view line(help.data() + at, end - at);
    const std::size_t text = line.find_first_not_of(' ');
    if (text == std::string_view::npos || text == 0 || line[text] != '-') {
      continue;
    }
    line.remove_prefix(text);
    if (line.starts_with("-") && !line.starts_with("--") &&
        line.find(", --") != std::string_view::npos) {
      line.remove_prefix(line.find(", --") + 2);
    }
    const std::size_t name = line.find_first_of(" =[");
    if (line.starts_with("--") && line.size() > 2) {
      options.emplace_back(line.substr(0, name));
    }
  }
  return options;
}

TEST_P(ManualTest, HasAnEntryForEveryOptionHelpLists) {
  const std::vector<std::string> lines = ManualLines(GetParam().page);
  const std::vector<std::string> options = HelpOptions(GetParam().program);
  EXPECT_FALSE(options.empty());
  for (const std::string& option : options) {
    if (option == "--help") {
      continue;  // the synopsis shows it, and the options' opening names it
    }
    // An entry: a paragraph tag (.TP) followed by the option in bold.
    bool found = false;
    for (std::size_t i = 0; i + 1 < lines.size() && !found; ++i) {
      const std::string& tag = lines[i + 1];
      found = lines[i] == ".TP" && tag.size() > 3 && tag[0] == '.' &&
              Unescaped(tag.substr(tag.find(' ') + 1)).starts_with(option);
    }
    EXPECT_TRUE(found) << option << " has no entry in " << GetParam().page;
  }
}

TEST_P(ManualTest, TitleLineNamesThisVersion) {
  const std::vector<std::string> lines = ManualLines(GetParam().page);
  ASSERT_FALSE(lines.empty()) << "cannot read " << GetParam().page;
  EXPECT_EQ(lines[0].rfind(GetParam().title, 0), 0U) << lines[0];
  EXPECT_NE(lines[0].find("\"" + std::string(GetParam().name) + " " +
                          DINING_VERSION "\""),
            std::string::npos)
      << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ManualTest,
    testing::Values(
        ManualCase{"dining-philosophers",
                   DINING_MANUAL_PAGE,
                   kDiningPhilosophers,
                   ".TH DINING-PHILOSOPHERS 1 ",
                   {"dining-philosophers [--tick SECONDS] COUNT",
                    "dining-philosophers -h | --help",
                    "dining-philosophers --version"}},
        ManualCase{
            "dining-transcript",
            DINING_TRANSCRIPT_MANUAL_PAGE,
            kDiningTranscript,
            ".TH DINING-TRANSCRIPT 1 ",
            {"dining-transcript [OPTIONS] [TRANSCRIPT]",
             "dining-transcript -h | --help", "dining-transcript --version"}},
        ManualCase{"dining-check",
                   DINING_CHECK_MANUAL_PAGE,
                   DINING_CHECK_BINARY,
                   ".TH DINING-CHECK 1 ",
                   {"dining-check [OPTIONS] [--] PROGRAM [ARG...]",
                    "dining-check [OPTIONS] --class DIR",
                    "dining-check -h | --help", "dining-check --version"}},
        ManualCase{"dining-lab",
                   DINING_LAB_MANUAL_PAGE,
                   DINING_LAB_BINARY,
                   ".TH DINING-LAB 1 ",
                   {"dining-lab [--tick SECONDS] [--meals M] [--seed S] "
                    "STRATEGY COUNT",
                    "dining-lab -h | --help", "dining-lab --version"}}),
    [](const testing::TestParamInfo<ManualCase>& info) {
      std::string name = info.param.name;
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

}  // namespace
}  // namespace dining
