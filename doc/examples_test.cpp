// Keeps the README's, the pages' and the manuals' examples true: each
// example below is found in its page as a command ("$ ..." in a fenced
// block, or between a manual's .EX and .EE) and the lines after it, run with
// the built programs in place of build/release/ or the installed ones, and its
// output compared with them. Outputs that hold times or counts of a run's
// own are compared with their digits masked, and a walk-through of a run by
// its distinct lines, so that what the text says and how it says it must
// still match; a picture the example draws must be the one kept in doc/.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "temporary_file.h"

namespace dining {
namespace {

// How an example's output is held to its text.
enum class Compare {
  kExact,         // byte for byte
  kDigitsMasked,  // with every digit masked: times, counts of a run's own
  kTheSameLines,  // a run's own interleaving: the same distinct lines, each
                  // state masked, and the text a sound run on its own
  kLineForms,     // a run stopped at a moment of its own: line by line,
                  // digits and quotations masked, and any line of a run
                  // taken for any other
  kSomeLines,     // a run with its middle left out: each distinct line
                  // shown, each state masked, is one the run wrote
};

struct Example {
  const char* page;     // relative to the source tree
  const char* command;  // as the page gives it, after "$ "
  Compare compare;      // how its output is held to the text
  const char* picture;  // a file it draws, kept in doc/ too, or none
  int commands = 0;     // how many of the block's commands run; 0 for all
};

// A manual page's examples (.EX to .EE) as fenced blocks, in plain text: a
// line ending in " \" goes on in the next, as a reader takes it.
std::string ManualExamples(const std::string& page) {
  std::istringstream in(page);
  std::string blocks;
  bool inExample = false;
  for (std::string line; std::getline(in, line);) {
    if (line == ".EX" || line == ".EE") {
      inExample = line == ".EX";
      blocks += "```\n";
      continue;
    }
    if (!inExample) {
      continue;
    }
    std::string text;
    for (std::size_t at = 0; at < line.size(); ++at) {
      if (line[at] == '\\' && at + 1 < line.size() &&
          (line[at + 1] == '-' || line[at + 1] == '&')) {
        text += line[++at] == '-' ? "-" : "";
      } else {
        text += line[at];
      }
    }
    blocks +=
        text.ends_with(" \\") ? text.substr(0, text.size() - 1) : text + "\n";
  }
  return blocks;
}

std::string Page(const std::string& page) {
  const std::string text =
      ReadFile(std::string(DINING_SOURCE_DIR) + "/" + page);
  return page.ends_with(".1") ? ManualExamples(text) : text;
}

// What a page shows of an example: the commands to run, one a line, and
// the output they write.
struct Shown {
  std::string script;  // "$ COMMAND" and any "$ " lines after it in its block
  std::string output;  // the block's other lines
};

// The example "$ COMMAND" of `page`, up to the end of its block or its
// `commands`-th command (0: all of them); with `throughHeading`, the lines
// of every block after it too, up to the next heading.
Shown ShownIn(const std::string& page, const std::string& command,
              bool throughHeading, int commands) {
  std::istringstream file(Page(page));
  Shown shown;
  bool found = false;
  bool in = false;
  int taken = 0;
  for (std::string line; std::getline(file, line);) {
    if (found && (line.starts_with("#") || (!throughHeading && !in))) {
      break;
    }
    if (line.starts_with("```")) {
      in = !in;
      continue;
    }
    if (!in) {
      continue;
    }
    if (!found) {
      found = line == "$ " + command;
      shown.script = found ? command + "\n" : "";
      taken = 1;
    } else if (!line.starts_with("$ ")) {
      shown.output += line + "\n";
    } else if (commands != 0 && ++taken > commands) {
      break;
    } else {
      shown.script += line.substr(2) + "\n";
    }
  }
  if (!found) {
    ADD_FAILURE() << "no example '$ " << command << "' in " << page;
  }
  return shown;
}

std::string Masked(std::string text) {
  for (char& c : text) {
    c = c >= '0' && c <= '9' ? '#' : c;
  }
  return text;
}

// Each line's form: digits and quotations masked, and a line of a run, any
// of them, as one.
std::string LineForms(const std::string& text) {
  std::string forms;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Philosopher ") || line.starts_with("A thread was ")) {
      forms += "(a line of a run)\n";
      continue;
    }
    bool quoted = false;
    for (const char c : Masked(line)) {
      if (c == '\'') {
        quoted = !quoted;
        forms += c;
      } else if (!quoted) {
        forms += c;
      }
    }
    forms += "\n";
  }
  return forms;
}

// The distinct lines of a run, each state line's value masked.
std::set<std::string> DistinctLines(const std::string& run) {
  std::set<std::string> lines;
  std::istringstream in(run);
  for (std::string line; std::getline(in, line);) {
    const std::size_t state = line.find(" state: ");
    lines.insert(state == std::string::npos ? line : line.substr(0, state));
  }
  return lines;
}

// `command` with each of `from` replaced by `to`.
void ReplaceAll(std::string& command, const std::string& from,
                const std::string& to) {
  for (std::size_t at = command.find(from); at != std::string::npos;
       at = command.find(from, at + to.size())) {
    command.replace(at, from.size(), to);
  }
}

class ExampleTest : public testing::TestWithParam<Example> {};

TEST_P(ExampleTest, WritesWhatThePageShows) {
  SKIP_WHEN_SANITIZED();
  const Example& example = GetParam();
  const bool wholeWalkThrough = example.compare == Compare::kTheSameLines;
  const Shown page = ShownIn(example.page, example.command, wholeWalkThrough,
                             example.commands);
  const std::string& shown = page.output;
  // Both build folders stand for the one the programs were built in, the
  // repository's doc/ for the source tree's, and /tmp/ for a folder of the
  // test's own, where the commands also run; doc/ and /tmp/ only where they
  // begin a word, before any path is put in.
  std::string command = page.script;
  const TemporaryFile scratch;
  const std::string folder = scratch.path + ".d/";
  std::filesystem::create_directory(folder);
  ReplaceAll(command, " /tmp/", " " + folder);
  ReplaceAll(command, " doc/", std::string(" ") + DINING_SOURCE_DIR + "/doc/");
  const std::string built =
      std::filesystem::path(kDiningPhilosophers).parent_path().string() + "/";
  ReplaceAll(command, "build/release/", "build/default/");
  ReplaceAll(command, "build/default/", built);
  // The manuals name the programs as installed; standard error is shown as
  // a terminal shows it, among the output.
  command = "PATH=" + built + ":$PATH\nexec 2>&1\n" + command;
  ProgramStart start;
  start.program = "/bin/bash";
  start.workingDirectory = folder;
  const ProgramRun run = RunProgram({"-c", command}, start);
  switch (example.compare) {
    case Compare::kExact:
      EXPECT_EQ(run.out, shown) << command << ": " << run.err;
      break;
    case Compare::kDigitsMasked:
      EXPECT_EQ(Masked(run.out), Masked(shown)) << command << ": " << run.err;
      break;
    case Compare::kLineForms:
      EXPECT_EQ(LineForms(run.out), LineForms(shown))
          << command << ": " << run.err;
      break;
    case Compare::kSomeLines: {
      const std::set<std::string> wrote = DistinctLines(run.out);
      for (const std::string& line : DistinctLines(shown)) {
        EXPECT_TRUE(line == "..." || wrote.contains(line))
            << "the run wrote no '" << line << "'";
      }
      break;
    }
    case Compare::kTheSameLines: {
      EXPECT_EQ(DistinctLines(run.out), DistinctLines(shown)) << run.err;
      WriteFile(folder + "walk-through.txt", shown);
      ProgramStart judge;
      judge.program = kDiningTranscript;
      const ProgramRun judged =
          RunProgram({folder + "walk-through.txt"}, judge);
      EXPECT_EQ(judged.exitStatus, 0) << judged.out;
      break;
    }
  }
  EXPECT_EQ(run.exitStatus, 0) << command << ": " << run.out;
  if (example.picture != nullptr) {
    const std::string name =
        std::filesystem::path(example.picture).filename().string();
    EXPECT_EQ(ReadFile(folder + name),
              ReadFile(std::string(DINING_SOURCE_DIR) + "/doc/" + name))
        << "doc/" << name << " is not the picture of the run the page shows";
  }
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ExampleTest,
    testing::Values(
        Example{"README.md",
                "build/release/dining-philosophers --tick 0.5 5 | "
                "build/release/dining-transcript | tail -n 1",
                Compare::kDigitsMasked, nullptr},
        Example{"README.md",
                "build/release/dining-check build/release/dining-philosophers "
                "| tail -n 1",
                Compare::kExact, nullptr},
        Example{"doc/checking-an-implementation.md",
                "build/release/dining-check build/release/dining-philosophers",
                Compare::kDigitsMasked, nullptr},
        Example{"doc/reading-a-run.md", "build/release/dining-philosophers 2",
                Compare::kTheSameLines, nullptr},
        Example{"doc/reading-a-run.md",
                "timeout -s INT 2.5 build/release/dining-philosophers 40 > "
                "run.txt; echo $?",
                Compare::kLineForms, nullptr},
        Example{"doc/judging.md",
                "build/release/dining-transcript --svg /tmp/run-of-four.svg "
                "doc/run-of-four.txt",
                Compare::kExact, "/tmp/run-of-four.svg"},
        Example{"doc/judging.md",
                "build/release/dining-transcript doc/deadlock-of-five.txt",
                Compare::kExact, nullptr},
        Example{"doc/dining-philosophers.1", "dining-philosophers 2",
                Compare::kSomeLines, nullptr},
        Example{"doc/dining-philosophers.1", "dining-philosophers many",
                Compare::kExact, nullptr},
        Example{"doc/dining-check.1",
                "dining-check dining-philosophers | tail -n 1", Compare::kExact,
                nullptr, 1},
        Example{"doc/dining-transcript.1",
                "timeout 2 dining-philosophers 3 > run.txt",
                Compare::kLineForms, nullptr},
        Example{"doc/dining-lab.1",
                "dining-lab --tick 0.01 naive 5 | tail -n 13", Compare::kExact,
                nullptr},
        Example{"README.md",
                "build/release/dining-lab --tick 0.01 naive 5 | grep -A 5 "
                "Deadlock",
                Compare::kExact, nullptr},
        Example{"doc/dining-lab.1",
                "dining-lab --tick 0.01 ordered 5 > /dev/null; echo $?",
                Compare::kExact, nullptr},
        Example{"doc/dining-lab.1", "dining-lab naive 1; echo $?",
                Compare::kExact, nullptr},
        Example{"doc/what-goes-wrong-with-forks.md",
                "build/release/dining-lab --tick 0.01 naive 5 > "
                "deadlock-of-five.txt; echo $?",
                Compare::kExact, nullptr},
        Example{"doc/what-goes-wrong-with-forks.md",
                "build/release/dining-lab --tick 0.01 ordered 5 | tail -n 1",
                Compare::kExact, nullptr},
        Example{"doc/what-goes-wrong-with-forks.md",
                "build/release/dining-lab --tick 0.01 waiter 5 | tail -n 1",
                Compare::kExact, nullptr},
        Example{"doc/what-goes-wrong-with-forks.md",
                "build/release/dining-lab --tick 0.01 polite 5 | grep Livelock",
                Compare::kExact, nullptr},
        Example{"doc/what-goes-wrong-with-forks.md",
                "build/release/dining-lab --tick 0.01 hygienic 5 | tail -n 1",
                Compare::kExact, nullptr}),
    [](const testing::TestParamInfo<Example>& info) {
      return "Example" + std::to_string(info.index);
    });

// The program the page shows in a fenced block of `language` ("```c"),
// the first such block; empty when there is none.
std::string ProgramShownIn(const std::string& page,
                           const std::string& language) {
  std::istringstream in(Page(page));
  std::string program;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (inside && line.starts_with("```")) {
      return program;
    }
    if (inside) {
      program += line + "\n";
    }
    inside = inside || line == "```" + language;
  }
  return "";
}

// A program the protocol's page shows, and how it is made and run.
struct ShownProgram {
  const char* language;  // the fenced block's info string
  const char* file;      // the name it is saved under
  const char* build;     // a shell command that builds it, or ""
  const char* run;       // the command dining-check grades
  const char* needs;     // an interpreter it needs, or "": skipped without
};

class ProtocolProgramTest : public testing::TestWithParam<ShownProgram> {};

// The page's minimal implementations are graded in full: a page that
// shows one that fails a case fails here.
TEST_P(ProtocolProgramTest, PassesEveryCase) {
  SKIP_WHEN_SANITIZED();
  const ShownProgram& shown = GetParam();
  const std::string program =
      ProgramShownIn("doc/checking-an-implementation.md", shown.language);
  ASSERT_FALSE(program.empty())
      << "the page shows no ```" << shown.language << " program";
  if (*shown.needs != '\0' && access(shown.needs, X_OK) != 0) {
    GTEST_SKIP() << shown.needs << " is not installed";
  }
  const TemporaryFile scratch;
  const std::string folder = scratch.path + ".d/";
  std::filesystem::create_directory(folder);
  WriteFile(folder + shown.file, program);
  const std::string check =
      (std::filesystem::path(kDiningPhilosophers).parent_path() /
       "dining-check")
          .string();
  ProgramStart start;
  start.program = "/bin/bash";
  start.workingDirectory = folder;
  const ProgramRun run = RunProgram(
      {"-c", std::string(shown.build) + "\nexec '" + check + "' " + shown.run},
      start);
  std::filesystem::remove_all(folder);
  const std::string last =
      run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
  if (run.exitStatus == 2 && last.find(" 0 failed, ") != std::string::npos) {
    GTEST_SKIP() << "the grader could not grade every case:\n" << run.out;
  }
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  EXPECT_EQ(last, "21 passed, 0 failed\n") << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Page, ProtocolProgramTest,
    testing::Values(
        ShownProgram{"c", "philosophers.c",
                     "cc -std=c11 -Wall -Werror -pthread -o philosophers "
                     "philosophers.c || exit 3",
                     "./philosophers", ""},
        ShownProgram{"python", "philosophers.py", "",
                     "/usr/bin/python3 philosophers.py", "/usr/bin/python3"}),
    [](const testing::TestParamInfo<ShownProgram>& info) {
      return std::string(info.param.language);
    });

// The lines of `text`, sorted.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The deadlock of five that the page walks through is a real run: the kept
// transcript holds the lines a run at the same seed writes (the machine
// chooses only the order of the five threads within a tick), its cycle and
// report exactly, and every line the page quotes from it.
TEST(DeadlockOfFiveTest, IsARealRunThatThePageQuotes) {
  SKIP_WHEN_SANITIZED();
  const std::string kept =
      ReadFile(std::string(DINING_SOURCE_DIR) + "/doc/deadlock-of-five.txt");
  ProgramStart start;
  start.program = DINING_LAB_BINARY;
  const ProgramRun run = RunProgram({"--tick", "0.01", "naive", "5"}, start);
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_EQ(SortedLines(run.out), SortedLines(kept));
  ASSERT_NE(kept.find("Deadlock"), std::string::npos);
  EXPECT_EQ(run.out.substr(run.out.find("Deadlock")),
            kept.substr(kept.find("Deadlock")));
  const std::vector<std::string> lines = SortedLines(kept);
  std::istringstream page(Page("doc/what-goes-wrong-with-forks.md"));
  bool quoting = false;
  int quoted = 0;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with("```")) {
      quoting = line == "```transcript";
      continue;
    }
    if (quoting) {
      ++quoted;
      EXPECT_TRUE(std::binary_search(lines.begin(), lines.end(), line))
          << "the page quotes '" << line << "', which the run did not write";
    }
  }
  EXPECT_GT(quoted, 0) << "the page quotes no line of the run";
}

}  // namespace
}  // namespace dining
