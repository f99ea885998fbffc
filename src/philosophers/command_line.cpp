#include "philosophers/command_line.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

#include "common/options.h"
#include "common/plain_text.h"
#include "common/standard_output.h"
#include "simulation/interrupt.h"
#include "simulation/simulation.h"

namespace dining {
namespace {

constexpr const char kUsage[] =
    "Usage: dining-philosophers [--tick SECONDS] COUNT\n"
    "       dining-philosophers -h | --help\n"
    "       dining-philosophers --version\n"
    "\n"
    "Simulates COUNT dining philosophers, each on a thread of its own. A\n"
    "supervisor gives one permit for a meal per tick and prints every\n"
    "philosopher's state (0 thinking, 1 hungry, 2 eating) once a tick.\n"
    "Each philosopher eats twice; then every eating count is printed and\n"
    "the program ends. COUNT is a whole number from 0 to 2147483647.\n"
    "\n"
    "      --tick SECONDS  the supervisor's tick, from 0.01 to 60 seconds\n"
    "                      (default 1); also --tick=SECONDS\n"
    "  -h, --help          print this help and exit\n"
    "      --version       print the version and exit\n"
    "\n"
    "The manual, dining-philosophers(1), explains every line it writes.\n";

Invocation Only(Action action) {
  Invocation invocation;
  invocation.action = action;
  return invocation;
}

// The line that refuses an argument: `before`, the argument shown as plain
// text, `after`.
struct RefusalLine {
  std::string_view before;  // up to the argument
  std::string_view after;   // from the argument on, the newline included
};

constexpr RefusalLine kCountRefusal = {
    "dining-philosophers: invalid philosopher count '",
    "': expected a whole number from 0 to 2147483647\n"};
constexpr RefusalLine kTickRefusal = {
    "dining-philosophers: invalid tick '",
    "': expected seconds from 0.01 to 60, such as 0.2\n"};
constexpr RefusalLine kNoTick = {
    "dining-philosophers: option '--tick' needs seconds, from 0.01 to 60\n",
    ""};

// Writes `line` about `argument` at `out`, allocating nothing, and returns
// the end of what it wrote.
// REQUIRES: `out` has room for the line, with kPlainTextBytesPerByte bytes
// for each byte of `argument`.
char* RefusalInto(const RefusalLine& line, std::string_view argument,
                  char* out) {
  out = std::copy(line.before.begin(), line.before.end(), out);
  out = PlainTextInto(argument, out);
  return std::copy(line.after.begin(), line.after.end(), out);
}

// What a refusal says when there is no memory to show its argument.
constexpr const char kNoMemory[] = "dining-philosophers: no memory\n";

struct FreeDeleter {
  void operator()(char* bytes) const { std::free(bytes); }
};

// Writes `line` about `argument` on standard error in one call. A line that
// fits kShortLine is built on the stack; a longer one in storage from malloc,
// which reports a failure by its result alone (under a tight memory limit
// the exception a failed new throws may itself find no memory, and abort the
// program): without it, kNoMemory stands in for the line.
void WriteRefusal(const RefusalLine& line, std::string_view argument) {
  constexpr std::size_t kShortLine = 1024;
  std::array<char, kShortLine> shortLine{};
  std::unique_ptr<char, FreeDeleter> longLine;
  char* start = shortLine.data();
  if (argument.size() > (kShortLine - line.before.size() - line.after.size()) /
                            kPlainTextBytesPerByte) {
    longLine.reset(static_cast<char*>(std::malloc(
        line.before.size() + kPlainTextBytesPerByte * argument.size() +
        line.after.size())));
    if (longLine == nullptr) {
      std::fputs(kNoMemory, stderr);
      return;
    }
    start = longLine.get();
  }
  const char* end = RefusalInto(line, argument, start);
  std::fwrite(start, 1, static_cast<std::size_t>(end - start), stderr);
}

bool Run(std::int32_t count, std::chrono::nanoseconds tick) {
  const RunOutcome outcome = PhilosopherInit(count, WithTick(tick));
  if (!outcome.completed) {
    std::fprintf(stderr, "dining-philosophers: %s\n", outcome.error.c_str());
  }
  return outcome.completed;
}

// Reads the arguments left once the options are taken out: `left` of them,
// the first of which is `first`.
Invocation ParseArguments(int left, std::string_view first) {
  if (left == 0) {
    return Only(Action::kTooFewArguments);
  }
  if (left > 1) {
    return Only(Action::kTooManyArguments);
  }
  if (first == "--help" || first == "-h") {
    return Only(Action::kShowHelp);
  }
  if (first == "--version") {
    return Only(Action::kShowVersion);
  }
  if (const auto count = GetPhilosopherCount(first)) {
    Invocation run = Only(Action::kRun);
    run.count = *count;
    return run;
  }
  Invocation reject = Only(Action::kRejectCount);
  reject.argument = first;
  return reject;
}

}  // namespace

std::string InvalidCountMessage(std::string_view argument) {
  std::string line(kCountRefusal.before.size() +
                       kPlainTextBytesPerByte * argument.size() +
                       kCountRefusal.after.size(),
                   '\0');
  line.resize(std::size_t(RefusalInto(kCountRefusal, argument, line.data()) -
                          line.data()));
  return line;
}

Invocation ParseCommandLine(int argc, const char* const argv[]) {
  constexpr std::string_view kTickOption = "--tick";
  // Nothing here allocates: a run under a tight memory limit gets as far as
  // its table, whose failure has a line of its own.
  int left = 0;
  std::string_view first;
  std::optional<std::string_view> tickText;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const OptionValue tickOption = ReadOptionValue(argc, argv, i, kTickOption);
    if (tickOption.named && !tickOption.value) {
      Invocation reject = Only(Action::kRejectTick);
      reject.argument = "";
      return reject;
    }
    if (tickOption.named) {
      tickText = tickOption.value;
    } else if (left++ == 0) {
      first = argument;
    }
  }
  std::chrono::nanoseconds tick = kDefaultTick;
  if (tickText) {
    const auto read = GetTick(*tickText);
    if (!read) {
      Invocation reject = Only(Action::kRejectTick);
      reject.argument = *tickText;
      return reject;
    }
    tick = *read;
  }
  Invocation invocation = ParseArguments(left, first);
  invocation.tick = tick;
  return invocation;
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
      WriteRefusal(kCountRefusal, invocation.argument);
      return false;
    case Action::kRejectTick:
      WriteRefusal(invocation.argument.empty() ? kNoTick : kTickRefusal,
                   invocation.argument);
      return false;
    case Action::kRun:
      return Run(invocation.count, invocation.tick);
  }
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
  return FinishStandardOutput("dining-philosophers") && succeeded;
}

}  // namespace dining
