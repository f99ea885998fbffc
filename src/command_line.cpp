#include "command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>

#include "interrupt.h"
#include "simulation/simulation.h"

namespace dining {
namespace {

constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();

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
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A well-formed UTF-8 sequence at the start of some text.
struct Utf8Character {
  std::size_t length = 0;  // its bytes; 0 when no sequence starts there
  char32_t codePoint = 0;  // what it encodes
};

Utf8Character DecodeUtf8(std::string_view text) {
  const auto byteAt = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byteAt(0);
  if (lead < 0x80) {
    return {1, lead};
  }
  // The lead byte fixes the length and the range of the second byte, which
  // rules out overlong forms, surrogates and values above U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  char32_t codePoint = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    codePoint = lead & 0x1fU;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    codePoint = lead & 0x0fU;
    low = lead == 0xe0 ? 0xa0 : 0x80;
    high = lead == 0xed ? 0x9f : 0xbf;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    codePoint = lead & 0x07U;
    low = lead == 0xf0 ? 0x90 : 0x80;
    high = lead == 0xf4 ? 0x8f : 0xbf;
  } else {
    return {};
  }
  if (text.size() < length) {
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byteAt(i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf)) {
      return {};
    }
    codePoint = (codePoint << 6U) | (next & 0x3fU);
  }
  return {length, codePoint};
}

// Characters that a terminal may obey or that break the line: C0, DEL, C1
// (U+0085 among them), and the line and paragraph separators.
bool IsControl(char32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f) ||
         codePoint == 0x2028 || codePoint == 0x2029;
}

void AppendHexBytes(std::string& shown, std::string_view bytes) {
  constexpr const char kHex[] = "0123456789abcdef";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    shown += "\\x";
    shown += kHex[byte >> 4U];
    shown += kHex[byte & 0xfU];
  }
}

// `text` as one line of plain text: printable characters as they are, a
// backslash doubled, controls and the bytes of invalid UTF-8 as escapes.
std::string Printable(std::string_view text) {
  std::string shown;
  while (!text.empty()) {
    const Utf8Character character = DecodeUtf8(text);
    const std::string_view bytes =
        text.substr(0, std::max<std::size_t>(character.length, 1));
    if (bytes == "\n") {
      shown += "\\n";
    } else if (bytes == "\t") {
      shown += "\\t";
    } else if (bytes == "\\") {
      shown += "\\\\";
    } else if (character.length == 0 || IsControl(character.codePoint)) {
      AppendHexBytes(shown, bytes);
    } else {
      shown += bytes;
    }
    text.remove_prefix(bytes.size());
  }
  return shown;
}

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

std::string InvalidCountMessage(std::string_view argument) {
  return "dining-philosophers: invalid philosopher count '" +
         Printable(argument) +
         "': expected a whole number from 0 to 2147483647\n";
}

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
  const std::size_t firstDigit = at;
  std::int64_t value = 0;
  // Saturates just above the largest count, so no number of digits overflows.
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    value = std::min(value * 10 + (text[at] - '0'), kMaxCount + 1);
  }
  if (at == firstDigit || value > kMaxCount || (negative && value != 0)) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

Invocation ParseCommandLine(int argc, const char* const argv[]) {
  if (argc <= 1) {
    return Only(Action::kTooFewArguments);
  }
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
  return false;
}

}  // namespace

bool RunInvocation(const Invocation& invocation) {
  if (invocation.action != Action::kRun) {
    const bool succeeded = CarryOut(invocation);
    return FinishStandardOutput() && succeeded;
  }
  // A signal up to the last flush delivers every line whole.
  const InterruptScope interrupts;
  const bool completed = CarryOut(invocation);
  return FinishStandardOutput() && completed;
}

bool FinishStandardOutput() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int flushError = errno;
  if (flushed && std::ferror(stdout) == 0) {
    return true;
  }
  const std::string reason = flushed
                                 ? std::string("an earlier write failed")
                                 : std::generic_category().message(flushError);
  std::fprintf(stderr, "dining-philosophers: write error: %s\n",
               reason.c_str());
  return false;
}

}  // namespace dining
