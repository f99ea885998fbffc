// A second judge of transcripts, for the tests: slow, small and written from
// the program's steps rather than from rules about its lines. It runs every
// interleaving of the program that could have written the transcript, line
// by line: N philosopher threads and the supervisor, each step as the code
// takes it (each line, each store to `state` or `eatingCount`, each wait and
// post of the semaphore, each load the supervisor makes), for every count N
// up to a bound and every philosopher whose thread may have failed to start.
// A prefix is one a correct run could write exactly when some interleaving
// writes it.
//
// It is meant for transcripts of a few philosophers: the states it keeps
// grow quickly with the count.

#ifndef DINING_TEST_SUPPORT_REFERENCE_JUDGE_H_
#define DINING_TEST_SUPPORT_REFERENCE_JUDGE_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "judge/judge.h"

namespace dining {

// What the reference makes of a transcript.
struct ReferenceVerdict {
  Outcome outcome = Outcome::kSound;
  std::int64_t line = 0;  // kFault: the first line no run could write
};

// REQUIRES: every count a run of the transcript could have is at most
// `mostPhilosophers`.
ReferenceVerdict ReferenceJudge(std::string_view transcript,
                                int mostPhilosophers);

// The verdicts on `lines` (whole lines, each with its newline) followed by
// each start of `line` without a newline, from its first byte to all of it,
// in that order: the same as ReferenceJudge on each, with the runs of
// `lines` searched once.
// REQUIRES: as for ReferenceJudge.
std::vector<ReferenceVerdict> ReferenceJudgeCuts(std::string_view lines,
                                                 std::string_view line,
                                                 int mostPhilosophers);

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_REFERENCE_JUDGE_H_
