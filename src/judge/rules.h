// The judge's own: how src/judge reaches a judge's private state, and what
// the rules (rules.cpp) lend the completions of a torn last line
// (torn_lines.cpp) and the verdict (verdict.cpp). Nothing outside src/judge
// includes it.
//
// Threads: as for the judge.

#ifndef DINING_JUDGE_RULES_H_
#define DINING_JUDGE_RULES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "judge/judge.h"

namespace dining {

struct JudgeRules {
  static JudgeState& Of(TranscriptJudge& judge) { return judge.state; }
  static const JudgeState& Of(const TranscriptJudge& judge) {
    return judge.state;
  }
};

// The progress of philosopher `id`, or null when it has written no line.
const PhilosopherProgress* ProgressOf(const JudgeState& judge, std::int32_t id);

// The philosophers that have written a line, in id order.
std::vector<std::int32_t> Writers(const JudgeState& judge);

// The meals `own`'s lines show; no philosopher's lines yet is null.
int MealsEaten(const PhilosopherProgress* own);

// Judges the next line, `text`, as the fault `what`.
void FailNextLine(JudgeState& judge, std::string_view text,
                  const std::string& what);

}  // namespace dining

#endif  // DINING_JUDGE_RULES_H_
