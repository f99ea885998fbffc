#include "simulation/arguments.h"

#include <algorithm>
#include <limits>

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
  constexpr std::size_t kMostDecimals = 9;
  const std::size_t point = std::min(text.find('.'), text.size());
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals =
      point < text.size() ? text.substr(point + 1) : std::string_view();
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), IsDigit);
  };
  if ((whole.empty() && decimals.empty()) || !digits(whole) ||
      !digits(decimals) || decimals.size() > kMostDecimals ||
      (point < text.size() && decimals.empty())) {
    return std::nullopt;
  }
  // Stops counting once past the longest tick, so no number of digits
  // overflows.
  const std::int64_t most =
      std::chrono::duration_cast<std::chrono::seconds>(kLongestTick).count() +
      1;
  std::int64_t seconds = 0;
  for (const char digit : whole) {
    seconds = std::min(seconds * 10 + (digit - '0'), most);
  }
  std::int64_t nanoseconds = 0;
  for (std::size_t i = 0; i < kMostDecimals; ++i) {
    nanoseconds =
        nanoseconds * 10 + (i < decimals.size() ? decimals[i] - '0' : 0);
  }
  const std::chrono::nanoseconds tick =
      std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
  if (tick < kShortestTick || tick > kLongestTick) {
    return std::nullopt;
  }
  return tick;
}

}  // namespace dining
