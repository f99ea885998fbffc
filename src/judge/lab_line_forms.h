// The judge's own: the line forms of dining-lab, read back, and the names
// the lab's rules (lab_*rules.cpp) and its verdict (lab_verdict.cpp) give in
// their text. Nothing outside src/judge includes it.
//
// Threads: constants and pure functions.

#ifndef DINING_JUDGE_LAB_LINE_FORMS_H_
#define DINING_JUDGE_LAB_LINE_FORMS_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dining {

enum class LabKind {
  kThinking,
  kHungry,
  kEating,
  kPuttingDown,
  kPicksUp,
  kWaitsFor,
  kFindsTaken,
  kWaitsForWaiter,
  kAsksFor,
  kHands,
  kPutsDown,
  kAteMeals,
  kState,
  kTick,
  kDeadlock,
  kCycle,
  kLivelock,
  kStarving,
  kEatingCount,
  kLongestWait,
  kFairness,
};

// Kinds up to kAteMeals are a philosopher's own lines.
inline bool IsOwn(LabKind kind) { return kind <= LabKind::kAteMeals; }

// One line of dining-lab, read back.
struct LabLine {
  LabKind kind = LabKind::kThinking;
  std::array<std::int64_t, 4> numbers{};  // in the order the line has them
};

// The line `text`, or none when it is none of dining-lab's line forms.
std::optional<LabLine> ParseLabLine(std::string_view text);

// "naive or ordered": the strategies of a set of LabStrategy bits.
std::string StrategyNames(unsigned strategies);

// "philosophers 0, 1 and 2", "philosopher 4".
std::string Philosophers(const std::vector<std::int32_t>& ids);

}  // namespace dining

#endif  // DINING_JUDGE_LAB_LINE_FORMS_H_
