// The judge's own: the line forms of the protocol, held in one table of
// literals, and reading a line back into the form it has. Used by the rules
// (rules.cpp), the completions of a torn last line (torn_lines.cpp) and the
// verdict's text (verdict.cpp); nothing outside src/judge includes it.
//
// Threads: constants and pure functions.

#ifndef DINING_JUDGE_LINE_FORMS_H_
#define DINING_JUDGE_LINE_FORMS_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "judge/judge.h"

namespace dining {

enum class Kind {
  kThinking,
  kHungry,
  kEating,
  kPuttingDown,
  kAteTwice,
  kWaiting,
  kReleased,
  kState,
  kEatingCount,
};

// One line of output, read back.
struct Line {
  Kind kind = Kind::kWaiting;  // which of the line forms it is
  std::int32_t id = 0;         // the philosopher it names, if any
  std::int32_t value = 0;      // the state or eating count it shows, if any
};

// A philosopher's own line: what follows its number, and what the line is
// called in a fault.
struct OwnForm {
  Kind kind;
  std::string_view suffix;  // " is thinking...", say
  std::string_view name;    // "thinking", say
};

// The literals of every line form: the table the reading, the completions
// and the faults' text all take them from.
inline constexpr std::string_view kPhilosopher = "Philosopher ";
inline constexpr std::string_view kWaitingLine =
    "A thread was put into waiting...";
inline constexpr std::string_view kReleasedLine = "A thread was released...";
inline constexpr std::array<OwnForm, 5> kOwnForms = {{
    {Kind::kThinking, " is thinking...", "thinking"},
    {Kind::kHungry, " is hungry...", "hungry"},
    {Kind::kEating, " is eating...", "eating"},
    {Kind::kPuttingDown, " is putting forks down...", "putting forks down"},
    {Kind::kAteTwice, " ate twice...", "ate twice"},
}};
// What follows a philosopher's number in the supervisor's lines, before the
// value: a state line's and a report line's.
inline constexpr std::string_view kStateForm = " state: ";
inline constexpr std::string_view kReportForm = " eating count: ";
inline constexpr std::array<std::string_view, 2> kValueForms = {kStateForm,
                                                                kReportForm};
// The values a state line may show (kStores holds no other), and the one a
// report line must.
inline constexpr std::array<std::string_view, 3> kStateValues = {"0", "1", "2"};
inline constexpr std::string_view kReportValue = "2";

// A philosopher's own lines, in its cycle's order.
inline constexpr std::array<Kind, kCycleLines> kCycle = {
    Kind::kThinking, Kind::kHungry,   Kind::kEating, Kind::kPuttingDown,
    Kind::kThinking, Kind::kHungry,   Kind::kEating, Kind::kPuttingDown,
    Kind::kThinking, Kind::kAteTwice,
};
inline constexpr int kSecondPuttingDown = kEatingLines[1] + 1;  // in kCycle

// The most digits of a number a line may show.
inline constexpr std::size_t kMostDigits = 10;

// The line `text`, or none when it is none of the line forms.
std::optional<Line> ParseLine(std::string_view text);

// Whether `text` is the start of one of dining-philosophers' line forms.
bool CouldBeginAPhilosophersLine(std::string_view text);

// How many decimal digits `text` begins with.
std::size_t LeadingDigits(std::string_view text);

// The lowest id that is not in `seen` (ascending), is below `bound`, and
// whose decimal form is `digits`, or begins with them when `open`; none when
// there is no such id. Its steps grow with `seen`, never with the ids.
std::optional<std::int32_t> LowestUnseen(const std::vector<std::int32_t>& seen,
                                         std::string_view digits, bool open,
                                         std::int32_t bound);

// Whether `text` begins with "Philosopher " and an id no run has: the
// largest count or more, whatever follows.
bool NamesNoSuchPhilosopher(std::string_view text);

// What a line of `kind` is called in a fault: "thinking", ..., and
// "supervisor" for the supervisor's lines.
std::string_view Name(Kind kind);

// The text of a philosopher's own line of `kind` after its number.
std::string_view Suffix(Kind kind);

// The line, as plain text; `length` is its whole length, of which `text` may
// be only the start, or its length so far when it is `unfinished`.
std::string Quoted(std::string_view text, std::size_t length,
                   bool unfinished = false);

// "philosopher 3", as a fault names one.
std::string Philosopher(std::int32_t id);

// Adds one to the decimal number that `text` shows from `first` up to its
// last `after` bytes.
void CountUp(std::string& text, std::size_t first, std::size_t after);

// Whether the `size` bytes at `a` and at `b` are the same, compared as the
// two words at each end, without a branch: they cover all of them. Inline,
// for the state lines' hot path.
// REQUIRES: 16 <= size <= 32.
inline bool SameShortBytes(const char* a, const char* b, std::size_t size) {
  std::uint64_t differ = 0;
  for (const std::size_t at :
       {std::size_t(0), std::size_t(8), size - 16, size - 8}) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    differ |= x ^ y;
  }
  return differ == 0;
}

}  // namespace dining

#endif  // DINING_JUDGE_LINE_FORMS_H_
