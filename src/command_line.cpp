/*
 * Turns the command line into an Invocation and carries it out. ParseCommandLine only decides and
 * writes nothing; an argument it rejects travels in the Invocation, so that CarryOut can quote it
 * in the message. RunInvocation acts on the decision and finishes standard output last, and it
 * succeeds only when both steps did.
 */
#include "command_line.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include "interrupt.h"
#include "plain_text.h"
#include "simulation/simulation.h"
#include "standard_output.h"

namespace dining {
namespace {

// Held in 64 bits so that the count parser can go past it: its largest intermediate value,
// 2147483648 * 10 + 9, still fits.
constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();

// The largest count is spelled out here and in InvalidCountMessage; both texts must change with
// kMaxCount.
constexpr const char kUsage[] =
    "Usage: dining-philosophers COUNT\n"
    "       dining-philosophers -h | --help\n"
    "       dining-philosophers --version\n"
    "\n"
    "Simulates COUNT dining philosophers, each on a thread of its own. A\n"
    "supervisor gives one permit to eat per second and prints every\n"
    "philosopher's state (0 thinking, 1 hungry, 2 eating) once a second.\n"
    "Each philosopher eats twice; then every eating count is printed and\n"
    "the program ends. COUNT is a whole number from 0 to 2147483647.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "The manual, dining-philosophers(1), explains every line it writes.\n";

// White space as "%d" skips it in the C locale.
bool IsSpace(char c) {
  // Compared one by one, so that neither the locale nor a negative char matters, as they would
  // with isspace.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

Invocation Only(Action action) {
  Invocation invocation;
  invocation.action = action;
  return invocation;
}

bool Run(std::int32_t count) {
  const RunOutcome outcome = PhilosopherInit(count);
  if (!outcome.completed) {
    std::fprintf(stderr, "dining-philosophers: %s\n", outcome.error.c_str());
  }
  return outcome.completed;
}

}  // namespace

// PlainText escapes a newline in the argument as \n, so the message stays one line.
std::string InvalidCountMessage(std::string_view argument) {
  return "dining-philosophers: invalid philosopher count '" +
         PlainText(argument) +
         "': expected a whole number from 0 to 2147483647\n";
}

// Reads a number at the start and ignores what follows it: " +5th" gives 5, and "0x10" gives 0
// because reading stops at the x.
std::optional<std::int32_t> GetPhilosopherCount(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // Tells "no digits" from a real zero, as both leave the value at 0.
  const std::size_t firstDigit = at;
  std::int64_t value = 0;
  // Saturates just above the largest count, so no number of digits overflows.
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    // Once at 2147483648 the value stays there, since ten times it is larger still; further digits
    // cannot bring it back into range.
    value = std::min(value * 10 + (text[at] - '0'), kMaxCount + 1);
  }
  // The sign matters only for a value other than 0: "-0" is 0, "-1" is refused.
  if (at == firstDigit || value > kMaxCount || (negative && value != 0)) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

Invocation ParseCommandLine(int argc, const char* const argv[]) {
  // Also covers an argc of 0, where argv[1] must not be read.
  if (argc <= 1) {
    return Only(Action::kTooFewArguments);
  }
  // Tested before the options, so "--help 2" is too many arguments, not a call for help.
  if (argc > 2) {
    return Only(Action::kTooManyArguments);
  }
  const std::string_view argument = argv[1];
  if (argument == "--help" || argument == "-h") {
    return Only(Action::kShowHelp);
  }
  if (argument == "--version") {
    return Only(Action::kShowVersion);
  }
  if (const auto count = GetPhilosopherCount(argument)) {
    Invocation run = Only(Action::kRun);
    run.count = *count;
    return run;
  }
  Invocation reject = Only(Action::kRejectCount);
  reject.argument = argument;
  return reject;
}

namespace {

// Writes what `invocation` asks for, or runs it; false when it failed.
bool CarryOut(const Invocation& invocation) {
  switch (invocation.action) {
    case Action::kTooFewArguments:
      std::fputs("Too few arguments, exiting...\n", stdout);
      return true;
    case Action::kTooManyArguments:
      std::fputs("Too many arguments, exiting...\n", stdout);
      return true;
    case Action::kShowHelp:
      std::fputs(kUsage, stdout);
      return true;
    case Action::kShowVersion:
      std::fputs("dining-philosophers " DINING_VERSION "\n", stdout);
      return true;
    case Action::kRejectCount:
      std::fputs(InvalidCountMessage(invocation.argument).c_str(), stderr);
      return false;
    case Action::kRun:
      return Run(invocation.count);
  }
  // Reached only when the action is none of the enumerators.
  return false;
}

}  // namespace

bool RunInvocation(const Invocation& invocation) {
  // During a run, a signal up to the last flush delivers every line whole.
  std::optional<InterruptScope> interrupts;
  if (invocation.action == Action::kRun) {
    interrupts.emplace();
  }
  const bool succeeded = CarryOut(invocation);
  // The output is finished first, so that a failed action does not skip it through the short
  // circuit.
  return FinishStandardOutput("dining-philosophers") && succeeded;
}

}  // namespace dining
