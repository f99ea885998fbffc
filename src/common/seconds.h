// Reads a length of time given in seconds on a command line, as
// dining-philosophers --tick and dining-transcript --pace take it.
//
// Threads: a pure function; allocates nothing.

#ifndef DINING_COMMON_SECONDS_H_
#define DINING_COMMON_SECONDS_H_

#include <chrono>
#include <optional>
#include <string_view>

namespace dining {

// Reads seconds: digits, or digits with a point and at most nine more (0.2,
// 1, 2.5, .5); nothing else, and nothing outside `shortest` to `longest`.
// REQUIRES: longest is below a few thousand years.
std::optional<std::chrono::nanoseconds> ReadSeconds(
    std::string_view text, std::chrono::nanoseconds shortest,
    std::chrono::nanoseconds longest);

}  // namespace dining

#endif  // DINING_COMMON_SECONDS_H_
