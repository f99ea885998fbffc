// The tick and the philosopher count as the simulations' command lines read
// them (dining-philosophers and dining-lab alike).
//
// Threads: any; each function reads only its argument and allocates nothing.

#ifndef DINING_SIMULATION_ARGUMENTS_H_
#define DINING_SIMULATION_ARGUMENTS_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dining {

// The shortest and the longest tick --tick takes, and the one without it.
inline constexpr std::chrono::nanoseconds kShortestTick =
    std::chrono::milliseconds(10);
inline constexpr std::chrono::nanoseconds kLongestTick =
    std::chrono::seconds(60);
inline constexpr std::chrono::nanoseconds kDefaultTick =
    std::chrono::seconds(1);

// Reads a tick in seconds: digits, or digits with a point and at most nine
// more (0.2, 1, 2.5, .5); nothing else, and nothing outside kShortestTick to
// kLongestTick.
std::optional<std::chrono::nanoseconds> GetTick(std::string_view text);

// Reads a philosopher count the way "%d" reads a number: leading white space
// is skipped, one optional '+' or '-' is taken, then decimal digits up to the
// first character that is not one; the rest is ignored. Returns nothing when
// no digit follows, or when the number is negative or above 2147483647.
std::optional<std::int32_t> GetPhilosopherCount(std::string_view text);

}  // namespace dining

#endif  // DINING_SIMULATION_ARGUMENTS_H_
