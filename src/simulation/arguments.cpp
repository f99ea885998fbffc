#include "simulation/arguments.h"

#include <algorithm>
#include <limits>

#include "common/seconds.h"

namespace dining {
namespace {

constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();

// White space as "%d" skips it in the C locale.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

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

std::optional<std::chrono::nanoseconds> GetTick(std::string_view text) {
  return ReadSeconds(text, kShortestTick, kLongestTick);
}

}  // namespace dining
