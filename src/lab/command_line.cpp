/*
 * Reads the arguments of dining-lab into an Invocation and carries it out. ParseCommandLine prints
 * nothing: it returns help, version, a refusal with its finished message, or a run with its
 * settings, and the first of these that the arguments settle from left to right wins.
 * RunInvocation then does what the Invocation says, writes the text or runs the lab, and turns the
 * ending into an exit status once standard output is finished.
 */
#include "lab/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include "common/options.h"
#include "common/plain_text.h"
#include "common/standard_output.h"
#include "simulation/arguments.h"
#include "simulation/interrupt.h"

namespace dining::lab {
namespace {

// The defaults and limits are plain text here, so a change to kDefaultTick, to the defaults in
// LabSettings or to an accepted range has to be repeated in this text and in the option messages
// below.
constexpr const char kUsage[] =
    "Usage: dining-lab [--tick SECONDS] [--meals M] [--seed S] STRATEGY "
    "COUNT\n"
    "       dining-lab -h | --help\n"
    "       dining-lab --version\n"
    "\n"
    "Runs COUNT dining philosophers, each on a thread of its own, at a round\n"
    "table with COUNT real forks, taking their forks by STRATEGY: naive,\n"
    "ordered, waiter, polite or hygienic. Every fork picked up, waited for\n"
    "and put down is a line; once a tick the supervisor prints every\n"
    "philosopher's state and the forks it holds. A deadlock is shown as its\n"
    "cycle the moment it closes (exit status 3), a livelock once no one has\n"
    "eaten for a while (exit status 4); every run ends with the meals, the\n"
    "longest wait and Jain's fairness index. COUNT is a whole number from 2\n"
    "to 2147483647.\n"
    "\n"
    "      --tick SECONDS  the supervisor's tick, from 0.01 to 60 seconds\n"
    "                      (default 1); also --tick=SECONDS\n"
    "      --meals M       meals each philosopher eats (default 2; 0: until\n"
    "                      stopped); also --meals=M\n"
    "      --seed S        seed of the thinking and eating times, from 0 to\n"
    "                      18446744073709551615 (default 275); also --seed=S\n"
    "  -h, --help          print this help and exit\n"
    "      --version       print the version and exit\n"
    "\n"
    "The manual, dining-lab(1), explains every strategy and every line.\n";

constexpr std::string_view kOperands =
    "expected STRATEGY COUNT, such as: dining-lab naive 5";

// Adds the program's name and the newline, so callers pass the bare message and CarryOut prints
// the result unchanged.
Invocation Refusal(const std::string& line) {
  Invocation refusal;
  refusal.action = Action::kRefuse;
  refusal.refusal = "dining-lab: " + line + "\n";
  return refusal;
}

// Quotes the argument through PlainText, giving for example: dining-lab: invalid seed 'x':
// expected a whole number and so on.
Invocation Refusal(std::string_view what, std::string_view argument,
                   std::string_view expected) {
  return Refusal(std::string(what) + " '" + PlainText(argument) +
                 "': " + std::string(expected));
}

// A seed: decimal digits only, up to 2^64 - 1.
std::optional<std::uint64_t> GetSeed(std::string_view text) {
  // The limit is tested before the multiplication, since unsigned overflow would wrap silently.
  // For the last digit of 18446744073709551615, (kMost - 5) / 10 is 1844674407370955161, which
  // equals the seed so far and passes; with a last digit of 6 the bound drops by one and the text
  // is refused.
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  if (text.empty()) {
    return std::nullopt;
  }
  std::uint64_t seed = 0;
  for (const char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // For a character below '0' the digit has wrapped to a huge value, but the range tests come
    // first and refuse it before it is used.
    if (c < '0' || c > '9' || seed > (kMost - digit) / 10) {
      return std::nullopt;
    }
    seed = seed * 10 + digit;
  }
  return seed;
}

// An option that takes a value, as given: NAME VALUE or NAME=VALUE.
struct ValueOption {
  std::string_view name;      // "--tick"
  std::string_view missing;   // what is said when no value follows
  std::string_view what;      // what a wrong value is
  std::string_view expected;  // what a right one is
};

constexpr ValueOption kTick = {"--tick", "needs seconds, from 0.01 to 60",
                               "invalid tick",
                               "expected seconds from 0.01 to 60, such as 0.2"};
constexpr ValueOption kMeals = {
    "--meals", "needs a meal count, from 0 to 2147483647", "invalid meal count",
    "expected a whole number from 0 to 2147483647"};
constexpr ValueOption kSeed = {
    "--seed", "needs a seed, from 0 to 18446744073709551615", "invalid seed",
    "expected a whole number from 0 to 18446744073709551615"};

// A dash followed by a digit counts as an operand, so "-5" in the place of COUNT is refused as an
// invalid philosopher count and not as an unknown option. A lone "-" is an operand too, while "--"
// is taken for an option.
bool LooksLikeAnOption(std::string_view argument) {
  return argument.size() > 1 && argument[0] == '-' &&
         !(argument[1] >= '0' && argument[1] <= '9');
}

Invocation ReadOperands(const std::vector<std::string_view>& operands,
                        LabSettings settings) {
  if (operands.size() < 2) {
    return Refusal(std::string(kOperands));
  }
  if (operands.size() > 2) {
    return Refusal("too many arguments: " + std::string(kOperands));
  }
  // The strategy is checked before the count, so when both are wrong only the strategy is
  // reported.
  const auto strategy = StrategyNamed(operands[0]);
  if (!strategy) {
    return Refusal("unknown strategy", operands[0],
                   "expected naive, ordered, waiter, polite or hygienic");
  }
  const auto count = GetPhilosopherCount(operands[1]);
  // The reader's own range is not enough here: 0 and 1 are turned away as well, because a table
  // needs at least two philosophers.
  if (!count || *count < 2) {
    return Refusal("invalid philosopher count", operands[1],
                   "expected a whole number from 2 to 2147483647");
  }
  settings.strategy = *strategy;
  settings.count = *count;
  Invocation run;
  run.action = Action::kRun;
  run.settings = std::move(settings);
  return run;
}

int StatusOf(const LabOutcome& outcome) {
  switch (outcome.ending) {
    case Ending::kAllAte:
      return EXIT_SUCCESS;
    case Ending::kDeadlock:
      return kDeadlockStatus;
    case Ending::kLivelock:
      return kLivelockStatus;
    case Ending::kFailed:
      // Only a failed run goes on to the error message below; a deadlock or a livelock is a result
      // with a status of its own and adds nothing to standard error.
      break;
  }
  std::fprintf(stderr, "dining-lab: %s\n", outcome.error.c_str());
  return EXIT_FAILURE;
}

int CarryOut(const Invocation& invocation) {
  switch (invocation.action) {
    case Action::kShowHelp:
      std::fputs(kUsage, stdout);
      return EXIT_SUCCESS;
    case Action::kShowVersion:
      // The version is joined to the text at compile time, so DINING_VERSION has to be defined as
      // a string literal.
      std::fputs("dining-lab " DINING_VERSION "\n", stdout);
      return EXIT_SUCCESS;
    case Action::kRefuse:
      std::fputs(invocation.refusal.c_str(), stderr);
      return EXIT_FAILURE;
    case Action::kRun:
      return StatusOf(RunLab(invocation.settings));
  }
  return EXIT_FAILURE;
}

}  // namespace

Invocation ParseCommandLine(int argc, const char* const argv[]) {
  LabSettings settings;
  // Only the tick gets its default here; meals and seed keep what LabSettings starts with unless
  // an option replaces them.
  settings.tick = kDefaultTick;
  std::vector<std::string_view> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Returns at once, so whatever follows is not checked: "--help --bogus" shows the help, while
    // "--bogus --help" is refused.
    if (argument == "-h" || argument == "--help") {
      Invocation help;
      help.action = Action::kShowHelp;
      return help;
    }
    if (argument == "--version") {
      Invocation version;
      version.action = Action::kShowVersion;
      return version;
    }
    bool taken = false;
    // Options may stand before, between or after the operands. One given twice takes its last
    // value, but each value has to be valid: "--seed 1 --seed 2" runs with 2, "--seed x --seed 2"
    // is refused.
    for (const ValueOption* option : {&kTick, &kMeals, &kSeed}) {
      const OptionValue value = ReadOptionValue(argc, argv, i, option->name);
      if (!value.named) {
        continue;
      }
      taken = true;
      if (!value.value) {
        return Refusal("option '" + std::string(option->name) + "' " +
                       std::string(option->missing));
      }
      const std::string_view text = *value.value;
      bool read = false;
      // The option is told by the address of its table entry, and the last branch takes whatever
      // is left as the seed. A new option therefore needs its own branch before that one, as well
      // as a place in the list above.
      if (option == &kTick) {
        const auto tick = GetTick(text);
        read = tick.has_value();
        settings.tick = tick.value_or(settings.tick);
      } else if (option == &kMeals) {
        // Meals share the reader used for COUNT, without the lower bound of 2 that ReadOperands
        // adds.
        const auto meals = GetPhilosopherCount(text);
        read = meals.has_value();
        settings.meals = meals.value_or(settings.meals);
      } else {
        const auto seed = GetSeed(text);
        read = seed.has_value();
        settings.seed = seed.value_or(settings.seed);
      }
      if (!read) {
        return Refusal(option->what, text, option->expected);
      }
      break;
    }
    if (taken) {
      continue;
    }
    if (LooksLikeAnOption(argument)) {
      return Refusal("unknown option", argument,
                     "expected --tick, --meals, --seed, --help or --version");
    }
    operands.push_back(argument);
  }
  return ReadOperands(operands, std::move(settings));
}

int RunInvocation(const Invocation& invocation) {
  // During a run, a signal up to the last flush delivers every line whole.
  std::optional<InterruptScope> interrupts;
  // The scope is set up before the run and lives until this function returns, so it still covers
  // the FinishStandardOutput call in the return statement. Moving it into CarryOut would end it
  // before that last flush.
  if (invocation.action == Action::kRun) {
    interrupts.emplace();
  }
  const int status = CarryOut(invocation);
  // Output that could not be finished overrides every other status, so even a run that ended in a
  // deadlock then reports plain failure.
  return FinishStandardOutput("dining-lab") ? status : EXIT_FAILURE;
}

}  // namespace dining::lab
