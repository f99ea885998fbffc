// An option that takes a value, in each of the forms a command line gives
// it.

#include "common/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace dining {
namespace {

struct OptionCase {
  const char* name;               // of the case
  // argv[0] stands for the program's name, which is why reading starts at 1.
  std::vector<const char*> argv;  // the option is argv[1]
  bool named;                     // argv[1] is the option
  bool attached;                  // as --tick=VALUE
  // Empty and "" are different results: "--tick" as the last argument has no value, while
  // "--tick=" has an empty one.
  std::optional<std::string_view> value;
  // 2 when the value was an argument of its own, 1 otherwise, so that a caller's loop that adds
  // one lands on the first argument not yet read.
  int next;  // i afterwards
};

class OptionValueTest : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionValueTest, ReadsTheValueAndMovesPastIt) {
  const OptionCase& c = GetParam();
  // Passed by reference; the last check looks at where the call left it.
  int i = 1;
  const OptionValue option = ReadOptionValue(int(c.argv.size()), c.argv.data(),
                                             i, std::string_view("--tick"));
  EXPECT_EQ(option.named, c.named);
  EXPECT_EQ(option.attached, c.attached);
  EXPECT_EQ(option.value, c.value);
  EXPECT_EQ(i, c.next);
}

// The rows that must not match differ from the name by little: "--ticks=1" begins with it but has
// an s where the '=' must be, and "--tic" is shorter than it. They leave the index at 1, for the
// caller to try another option.
INSTANTIATE_TEST_SUITE_P(
    Forms, OptionValueTest,
    testing::Values(
        OptionCase{
            "Separate", {"p", "--tick", "0.5", "3"}, true, false, "0.5", 2},
        OptionCase{
            "SeparateEmpty", {"p", "--tick", "", "3"}, true, false, "", 2},
        // The next argument is its value, whatever it looks like.
        OptionCase{"SeparateLooksLikeAnOption",
                   {"p", "--tick", "--tick=1"},
                   true,
                   false,
                   "--tick=1",
                   2},
        OptionCase{
            "AloneAndLast", {"p", "--tick"}, true, false, std::nullopt, 1},
        OptionCase{"Attached", {"p", "--tick=0.5", "3"}, true, true, "0.5", 1},
        OptionCase{"AttachedEmpty", {"p", "--tick="}, true, true, "", 1},
        OptionCase{
            "AttachedWithEquals", {"p", "--tick==a=b"}, true, true, "=a=b", 1},
        OptionCase{
            "LongerName", {"p", "--ticks", "1"}, false, false, std::nullopt, 1},
        OptionCase{"LongerNameWithEquals",
                   {"p", "--ticks=1"},
                   false,
                   false,
                   std::nullopt,
                   1},
        OptionCase{
            "Prefix", {"p", "--tic", "1"}, false, false, std::nullopt, 1},
        OptionCase{"Other", {"p", "5"}, false, false, std::nullopt, 1}),
    [](const testing::TestParamInfo<OptionCase>& info) {
      // Shown as the last part of the test's name, so each row needs its own, without spaces or
      // dashes.
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace dining
