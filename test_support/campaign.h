// What the judge's two campaigns share: the edits they make of a kept run,
// and the runner that judges each edited transcript with the judge and holds
// the verdict against a reference judge's, gathering where the two disagree.
// The judge campaign holds dining-philosophers runs against the reference
// judge (reference_judge.h), the lab campaign dining-lab runs against the
// lab's (lab_fork_check.h); each builds its own edits and says how its
// reference's verdict compares with the judge's, and the rest is here.
// Called on a test's own thread; nothing is kept between calls.

#ifndef DINING_TEST_SUPPORT_CAMPAIGN_H_
#define DINING_TEST_SUPPORT_CAMPAIGN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "broken_transcripts.h"
#include "judge/judge.h"

namespace dining {

// An edited transcript, what was done to it, and, for an edit that must
// break the rules at a line of its own, that line.
struct Edit {
  std::string what;  // as a disagreement names it
  std::string transcript;
  std::int64_t faultAt = 0;  // 0: whatever the reference finds
};

// `what` and the line, counted from 0, as it is numbered from 1:
// "WHAT line N".
std::string Numbered(const std::string& what, std::size_t line);

// `lines` without line `at` (counted from 0, as in all of these).
// REQUIRES: at < lines.size().
Lines WithoutLine(const Lines& lines, std::size_t at);

// `lines` with line `at` replaced by `by`.
// REQUIRES: at < lines.size().
Lines WithLineReplaced(const Lines& lines, std::size_t at,
                       const std::string& by);

// `lines` with `added` standing just before line `before` (at the end when
// `before` is lines.size()).
// REQUIRES: before <= lines.size().
Lines WithLinesInserted(const Lines& lines, std::size_t before,
                        const Lines& added);

// `lines` with line `from` moved to stand just before line `before` (at the
// end when `before` is lines.size()).
// REQUIRES: from < lines.size(), before <= lines.size().
Lines WithLineMoved(const Lines& lines, std::size_t from, std::size_t before);

// A saved run of the tests' testdata folder, whole.
std::string ReadTestdata(const std::string& name);

// The outcome as the campaigns name it: "sound", "cut short" or "fault".
std::string OutcomeName(Outcome outcome);

// What the reference says of `transcript` where it disagrees with the
// judge's verdict `judged` on it, as the disagreement reports it; nothing
// where the two agree.
using ReferenceDisagreement = std::function<std::optional<std::string>(
    const std::string& transcript, const Verdict& judged)>;

// Judges `transcript` with the judge and counts a disagreement of
// `disagreement` in `differences`. The first 20 are reported as test
// failures, each "WHAT: the judge says 'VERDICT', the reference says ...",
// the first two followed by the transcript when `showTranscript`.
void JudgeAgainstReference(const std::string& what,
                           const std::string& transcript,
                           const ReferenceDisagreement& disagreement,
                           int& differences, bool showTranscript = true);

// Every edit judged so, in order: the number of disagreements.
int CountDisagreements(const std::vector<Edit>& edits,
                       const ReferenceDisagreement& disagreement);

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_CAMPAIGN_H_
