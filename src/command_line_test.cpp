/*
 * Checks the two halves of command-line reading without starting a run. One table feeds count
 * texts to GetPhilosopherCount; the other feeds whole argument lists to ParseCommandLine and
 * compares every field of the Invocation it returns. A new case is a new row in either table.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dining {
namespace {

struct CountCase {
  const char* text;
  // Empty when the text must be refused, which keeps a refusal apart from a count of 0.
  std::optional<std::int32_t> count;
};

class GetPhilosopherCountTest : public testing::TestWithParam<CountCase> {};

TEST_P(GetPhilosopherCountTest, ReadsLikePercentD) {
  EXPECT_EQ(GetPhilosopherCount(GetParam().text), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, GetPhilosopherCountTest,
    testing::Values(
        CountCase{"3", 3}, CountCase{"   3", 3}, CountCase{"+3", 3},
        CountCase{" \t\n\v\f\r+12", 12}, CountCase{"3abc", 3},
        CountCase{"12 34", 12}, CountCase{"0x10", 0}, CountCase{"007", 7},
        CountCase{"0", 0}, CountCase{"-0", 0},
        CountCase{"2147483647", 2147483647},
        CountCase{"0000000000002147483647", 2147483647},
        // No number, or one outside 0 to 2147483647.
        CountCase{"", std::nullopt}, CountCase{"   ", std::nullopt},
        CountCase{"abc", std::nullopt}, CountCase{"x3", std::nullopt},
        CountCase{"+", std::nullopt}, CountCase{"-", std::nullopt},
        CountCase{"+-3", std::nullopt}, CountCase{"- 3", std::nullopt},
        CountCase{"-1", std::nullopt}, CountCase{"-2147483648", std::nullopt},
        CountCase{"2147483648", std::nullopt},
        CountCase{"99999999999999999999999999", std::nullopt}));

struct ParseCase {
  const char* name;
  // Without the closing null pointer, which the test adds; an empty list stands for an argc of 0.
  std::vector<const char*> argv;
  Action action;
  // Stays 0 for an action other than kRun.
  std::int32_t count;
  // Stays empty unless the count is rejected; then it is the argument exactly as given.
  std::string argument;
};

class ParseCommandLineTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, TellsWhatToDo) {
  const ParseCase& parse = GetParam();
  // Copied because the parameter is const and the null pointer has to be appended.
  std::vector<const char*> argv = parse.argv;
  // Taken before the null pointer is added, so that argc does not count it, as in main.
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  const Invocation invocation = ParseCommandLine(argc, argv.data());

  EXPECT_EQ(invocation.action, parse.action);
  // Checked for every action, so that a field the action does not use must keep its default.
  EXPECT_EQ(invocation.count, parse.count);
  EXPECT_EQ(invocation.argument, parse.argument);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseCommandLineTest,
    testing::Values(
        ParseCase{"NoProgramName", {}, Action::kTooFewArguments, 0, ""},
        ParseCase{"NoArgument", {"dp"}, Action::kTooFewArguments, 0, ""},
        ParseCase{
            "TwoArguments", {"dp", "1", "2"}, Action::kTooManyArguments, 0, ""},
        ParseCase{"HelpAndMore",
                  {"dp", "--help", "2"},
                  Action::kTooManyArguments,
                  0,
                  ""},
        ParseCase{"Help", {"dp", "--help"}, Action::kShowHelp, 0, ""},
        ParseCase{"ShortHelp", {"dp", "-h"}, Action::kShowHelp, 0, ""},
        ParseCase{"Version", {"dp", "--version"}, Action::kShowVersion, 0, ""},
        ParseCase{"Count", {"dp", " +5th"}, Action::kRun, 5, ""},
        ParseCase{"NegativeCount", {"dp", "-5"}, Action::kRejectCount, 0, "-5"},
        ParseCase{"UnknownOption",
                  {"dp", "--verbose"},
                  Action::kRejectCount,
                  0,
                  "--verbose"}),
    [](const testing::TestParamInfo<ParseCase>& info) {
      // Becomes part of the test's name, so it must be unique and hold only letters, digits and
      // underscores.
      return info.param.name;
    });

}  // namespace
}  // namespace dining
