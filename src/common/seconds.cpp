/*
 * Splits the text at its first point, checks both parts, then builds the time from integers alone,
 * so a fraction such as 0.1 is exact.
 */
#include "common/seconds.h"

#include <algorithm>
#include <cstdint>

namespace dining {

std::optional<std::chrono::nanoseconds> ReadSeconds(
    std::string_view text, std::chrono::nanoseconds shortest,
    std::chrono::nanoseconds longest) {
  constexpr std::size_t kMostDecimals = 9;
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const std::size_t point = std::min(text.find('.'), text.size());
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals =
      point < text.size() ? text.substr(point + 1) : std::string_view();
  const auto digits = [&](std::string_view part) {
    return std::all_of(part.begin(), part.end(), isDigit);
  };
  // A second point lands in the decimals and fails the digit check. An empty part passes that
  // check, so ".5" is taken, while "5." and "." are refused here.
  if ((whole.empty() && decimals.empty()) || !digits(whole) ||
      !digits(decimals) || decimals.size() > kMostDecimals ||
      (point < text.size() && decimals.empty())) {
    return std::nullopt;
  }
  // Stops counting once past the longest, so no number of digits overflows.
  const std::int64_t most =
      std::chrono::duration_cast<std::chrono::seconds>(longest).count() + 1;
  std::int64_t seconds = 0;
  for (const char digit : whole) {
    // The cap lies above the longest time, so a capped value still fails the range check: with a
    // longest of 10 s, "99" stops at 11.
    seconds = std::min(seconds * 10 + (digit - '0'), most);
  }
  std::int64_t nanoseconds = 0;
  // Missing decimals count as zeros: "25" becomes 250000000.
  for (std::size_t i = 0; i < kMostDecimals; ++i) {
    nanoseconds =
        nanoseconds * 10 + (i < decimals.size() ? decimals[i] - '0' : 0);
  }
  const std::chrono::nanoseconds read =
      std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
  if (read < shortest || read > longest) {
    return std::nullopt;
  }
  return read;
}

}  // namespace dining
