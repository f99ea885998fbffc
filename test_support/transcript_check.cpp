#include "transcript_check.h"

#include "judge/judge.h"

namespace dining {
namespace {

enum class Expect { kCompleted, kCompletedOrCutShort, kAbandoned };

TranscriptCheck Check(std::string_view output, std::int32_t count,
                      Expect expect) {
  if (expect == Expect::kCompletedOrCutShort && output.empty()) {
    // Nothing written yet is the start of every run.
    return {"", 0, count == 0};
  }
  const Verdict verdict = JudgeTranscript(output);
  TranscriptCheck check;
  check.ticks = verdict.ticks;
  check.complete = verdict.outcome == Outcome::kSound;
  const bool cutShortAllowed = expect == Expect::kCompletedOrCutShort &&
                               verdict.outcome == Outcome::kCutShort;
  // Before its first tick is complete a run shows only the philosophers
  // that wrote, or whose state lines came.
  const bool countAgrees = cutShortAllowed && !verdict.countFixed
                               ? verdict.philosophers <= count
                               : verdict.philosophers == count;
  if (!check.complete && !cutShortAllowed) {
    check.fault = VerdictLine(verdict);
  } else if (verdict.abandoned != (expect == Expect::kAbandoned) &&
             verdict.line > 0) {
    // An empty transcript is both a run of none and one whose first thread
    // could not start.
    check.fault = (verdict.abandoned ? "a run whose thread start failed: "
                                     : "a run whose threads all started: ") +
                  VerdictLine(verdict);
  } else if (!countAgrees) {
    check.fault = "a run of " + std::to_string(verdict.philosophers) +
                  " philosophers, not " + std::to_string(count) + ": " +
                  VerdictLine(verdict);
  }
  return check;
}

}  // namespace

TranscriptCheck CheckTranscript(std::string_view output, std::int32_t count) {
  return Check(output, count, Expect::kCompleted);
}

TranscriptCheck CheckCutShortTranscript(std::string_view output,
                                        std::int32_t count) {
  return Check(output, count, Expect::kCompletedOrCutShort);
}

TranscriptCheck CheckAbandonedTranscript(std::string_view output,
                                         std::int32_t started) {
  return Check(output, started, Expect::kAbandoned);
}

}  // namespace dining
