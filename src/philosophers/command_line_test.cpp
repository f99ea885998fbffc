/*
 * Checks how text from the command line becomes numbers and an action, with no simulation run.
 * Three parameterized suites each pair a row type with one test body: a table row reaches the body
 * through GetParam(), the body calls the function under test, and the result is compared with the
 * row's expectation. The first two suites pin down what counts as a number for GetPhilosopherCount
 * and GetTick; the third pins down how ParseCommandLine combines the tick option with what is
 * left. Rows share no state, so their order does not matter.
 */
#include "philosophers/command_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dining {
namespace {

struct CountCase {
  const char* text;
  // std::nullopt means the text is refused, which differs from 0, a valid count: "0x10" must give
  // 0, "abc" nothing.
  std::optional<std::int32_t> count;
};

class GetPhilosopherCountTest : public testing::TestWithParam<CountCase> {};

TEST_P(GetPhilosopherCountTest, ReadsLikePercentD) {
  EXPECT_EQ(GetPhilosopherCount(GetParam().text), GetParam().count);
}

// Reading skips leading white space, takes at most one sign directly before the digits, and stops
// at the first character that is no digit: "12 34" gives 12, and "0x10" stops at the x with 0. The
// range applies to the value, not the length or the sign, so 2147483647 behind twelve zeros passes
// and "-0" is 0, while "-1" is refused.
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

struct TickCase {
  const char* text;
  // One nanosecond is the ninth decimal of a second, so the comparison is exact, with no rounding.
  std::optional<std::chrono::nanoseconds> tick;
};

class GetTickTest : public testing::TestWithParam<TickCase> {};

TEST_P(GetTickTest, ReadsSecondsWithinTheBounds) {
  EXPECT_EQ(GetTick(GetParam().text), GetParam().tick);
}

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Unlike a count, the whole text must match: no white space, sign, exponent or trailing text. Both
// bounds are included, and the rows one nanosecond outside them are refused. A tenth decimal is
// refused even when it is a zero, and a point needs digits after it but not before it.
INSTANTIATE_TEST_SUITE_P(
    Ticks, GetTickTest,
    testing::Values(
        TickCase{"1", seconds(1)}, TickCase{"0.2", milliseconds(200)},
        TickCase{".5", milliseconds(500)}, TickCase{"0.01", milliseconds(10)},
        TickCase{"60", seconds(60)}, TickCase{"60.000000000", seconds(60)},
        TickCase{"0.123456789", nanoseconds(123456789)},
        TickCase{"007", seconds(7)},
        // Outside 0.01 to 60 s, or not a plain decimal number of seconds.
        TickCase{"0.009999999", std::nullopt},
        TickCase{"60.000000001", std::nullopt}, TickCase{"0", std::nullopt},
        TickCase{"99999999999999999999999", std::nullopt},
        TickCase{"", std::nullopt}, TickCase{".", std::nullopt},
        TickCase{"1.", std::nullopt}, TickCase{"0.1234567890", std::nullopt},
        TickCase{"-1", std::nullopt}, TickCase{"+1", std::nullopt},
        TickCase{" 1", std::nullopt}, TickCase{"1s", std::nullopt},
        TickCase{"1e-1", std::nullopt}, TickCase{"0,5", std::nullopt}));

struct ParseCase {
  const char* name;
  // Starts with the program name, if there is one, and leaves out the closing null, which the test
  // body appends.
  std::vector<const char*> argv;
  Action action;
  std::int32_t count;
  std::string argument;
  // Last, so that a row without a tick can omit it and thereby expect the default.
  std::chrono::nanoseconds tick = kDefaultTick;
};

class ParseCommandLineTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, TellsWhatToDo) {
  const ParseCase& parse = GetParam();
  std::vector<const char*> argv = parse.argv;
  // Taken before the null is appended, so that it is not counted: {"dp", "3"} gives argc 2 and an
  // array of three. The empty row gives argc 0 with argv[0] null.
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  const Invocation invocation = ParseCommandLine(argc, argv.data());

  EXPECT_EQ(invocation.action, parse.action);
  EXPECT_EQ(invocation.count, parse.count);
  // The view points into the row's string literals, so it is still valid here. A missing value and
  // an empty one compare alike, as "".
  EXPECT_EQ(invocation.argument, parse.argument);
  // The tick is promised only with kRun; the other actions are held to it as well, but after a
  // refused tick its value is left open.
  if (parse.action != Action::kRejectTick) {
    EXPECT_EQ(invocation.tick, parse.tick);
  }
}

// Where two readings compete, the rows fix which wins: a second argument outranks --help, and a
// bad tick outranks a bad count. "-tick" is not the option, so it and "0.5" both stay and make two
// arguments.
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
                  "--verbose"},
        // The tick, wherever it stands, taken out before the rest is read.
        ParseCase{"Tick",
                  {"dp", "--tick", "0.2", "12"},
                  Action::kRun,
                  12,
                  "",
                  milliseconds(200)},
        ParseCase{"TickWithEquals",
                  {"dp", "--tick=0.5", "3"},
                  Action::kRun,
                  3,
                  "",
                  milliseconds(500)},
        ParseCase{"TickAfterTheCount",
                  {"dp", "3", "--tick", "2"},
                  Action::kRun,
                  3,
                  "",
                  seconds(2)},
        ParseCase{"LastTickHolds",
                  {"dp", "--tick", "2", "--tick=0.1", "3"},
                  Action::kRun,
                  3,
                  "",
                  milliseconds(100)},
        ParseCase{"TickAlone",
                  {"dp", "--tick", "0.5"},
                  Action::kTooFewArguments,
                  0,
                  "",
                  milliseconds(500)},
        ParseCase{"TickAndTwoArguments",
                  {"dp", "--tick", "0.5", "1", "2"},
                  Action::kTooManyArguments,
                  0,
                  "",
                  milliseconds(500)},
        ParseCase{"TickAndHelp",
                  {"dp", "--tick", "0.5", "--help"},
                  Action::kShowHelp,
                  0,
                  "",
                  milliseconds(500)},
        ParseCase{"TickWithoutSeconds",
                  {"dp", "3", "--tick"},
                  Action::kRejectTick,
                  0,
                  ""},
        ParseCase{"TickWithEmptySeconds",
                  {"dp", "--tick=", "3"},
                  Action::kRejectTick,
                  0,
                  ""},
        ParseCase{"TickTooShort",
                  {"dp", "--tick", "0.001", "3"},
                  Action::kRejectTick,
                  0,
                  "0.001"},
        ParseCase{"BadTickBeforeBadCount",
                  {"dp", "--tick=x", "y"},
                  Action::kRejectTick,
                  0,
                  "x"},
        ParseCase{"TickWithOneDash",
                  {"dp", "-tick", "0.5"},
                  Action::kTooManyArguments,
                  0,
                  ""}),
    [](const testing::TestParamInfo<ParseCase>& info) {
      // Becomes part of the test's name, so it must be unique in the table and hold only letters,
      // digits and underscores. The two suites above pass no such function and number their tests
      // by row.
      return info.param.name;
    });

}  // namespace
}  // namespace dining
