// Keeps the README's and the pages' examples true: each example below is
// found in its page as a command ("$ ..." in a fenced block) and the lines
// after it, run with the built programs in place of build/release/, and its
// output compared with them. Outputs that hold times or a run's own
// interleaving are compared with their digits masked, so that what the text
// says and how it says it must still match.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "temporary_file.h"

namespace dining {
namespace {

struct Example {
  const char* page;     // relative to the source tree
  const char* command;  // as the page gives it, after "$ "
  bool maskDigits;      // compare with every digit masked
};

// The lines of `page` after "$ COMMAND" up to the end of its block.
std::string Shown(const std::string& page, const std::string& command) {
  std::ifstream file(std::string(DINING_SOURCE_DIR) + "/" + page);
  std::string shown;
  bool in = false;
  for (std::string line; std::getline(file, line);) {
    if (in && line.starts_with("```")) {
      return shown;
    }
    if (in) {
      shown += line + "\n";
    }
    in = in || line == "$ " + command;
  }
  ADD_FAILURE() << "no example '$ " << command << "' in " << page;
  return "";
}

std::string Masked(std::string text) {
  for (char& c : text) {
    c = c >= '0' && c <= '9' ? '#' : c;
  }
  return text;
}

class ExampleTest : public testing::TestWithParam<Example> {};

TEST_P(ExampleTest, WritesWhatThePageShows) {
  SKIP_WHEN_SANITIZED();
  const Example& example = GetParam();
  const std::string shown = Shown(example.page, example.command);
  std::string command = example.command;
  const std::string built =
      std::filesystem::path(kDiningPhilosophers).parent_path().string() + "/";
  // Both folders stand for the one the programs were built in; what is
  // put in place is not looked at again.
  for (std::size_t at = 0; at < command.size();) {
    const std::size_t release = command.find("build/release/", at);
    const std::size_t debug = command.find("build/default/", at);
    at = std::min(release, debug);
    if (at == std::string::npos) {
      break;
    }
    command.replace(at, std::string("build/release/").size(), built);
    at += built.size();
  }
  ProgramStart start;
  start.program = "/bin/bash";
  const ProgramRun run = RunProgram({"-c", command}, start);
  if (example.maskDigits) {
    EXPECT_EQ(Masked(run.out), Masked(shown)) << run.err;
  } else {
    EXPECT_EQ(run.out, shown) << command << ": " << run.err << run.exitStatus;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ExampleTest,
    testing::Values(
        Example{"README.md",
                "build/release/dining-philosophers --tick 0.5 5 | "
                "build/release/dining-transcript | tail -n 1",
                true},
        Example{"README.md",
                "build/release/dining-check build/release/dining-philosophers "
                "| tail -n 1",
                false},
        Example{"doc/checking-an-implementation.md",
                "build/release/dining-check build/release/dining-philosophers",
                true}),
    [](const testing::TestParamInfo<Example>& info) {
      return "Example" + std::to_string(info.index);
    });

}  // namespace
}  // namespace dining
