// What the views keep of a run beside the judge, fed from its read side
// after each line: where the ticks begin and release, a bounded sample for
// the picture and the page; where the report begins; when each philosopher
// ate and how long it waited, for the fairness summary and chart; and the
// order in which the philosophers ended; of a dining-lab run, who held
// each fork over the run (forks.h). The judge's verdict needs none of it. It
// holds memory in proportion to the philosophers that wrote, never to the
// transcript's length.
//
// Threads: a timeline belongs to the thread that feeds its judge.

#ifndef DINING_VIEWS_TIMELINE_H_
#define DINING_VIEWS_TIMELINE_H_

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "judge/judge.h"
#include "views/forks.h"

namespace dining {

// The most lines a SampledLines keeps: a picture draws a few hundred ticks
// one by one, and past that, columns of several ticks each.
inline constexpr std::size_t kMostSampledLines = 400;

// The line numbers of one kind of line (the ticks' first state lines, say),
// one kept in every `stride`, so that at most kMostSampledLines are held
// however many lines there are: the ones numbered 0, stride, 2 stride, ...
// among those of the kind. Once full, every other one kept is dropped and
// the stride doubles.
struct SampledLines {
  std::int64_t seen = 0;           // lines of the kind so far
  std::int64_t stride = 1;         // a power of two
  std::vector<std::int64_t> kept;  // the sample, in order
};

// Counts line `line` as one more of the kind, keeping it if it falls on
// the stride.
void Sample(SampledLines& lines, std::int64_t line);

// When one philosopher's meals came.
struct MealTimes {
  std::array<std::int64_t, 2> rows{};   // each meal's row of the table: the
                                        // tick whose released line came
                                        // next (released lines + 1)
  std::array<std::int64_t, 2> waits{};  // ticks from hungry to each meal
  std::int64_t hungryTick = 0;  // ticks begun before its latest hungry line
};

// A run's timeline, as far as its judge has read.
struct Timeline {
  SampledLines tickLines;       // the ticks' first state lines
  SampledLines releaseLines;    // the released lines
  std::int64_t reportLine = 0;  // the first report line, if any
  std::unordered_map<std::int32_t, MealTimes> meals;  // of those hungry
  std::vector<std::int32_t> finished;  // ids, in the order they ended
  std::int64_t lines = 0;              // the judge's lines when last followed
  std::int64_t ticks = 0;              // its ticks then
  std::int64_t released = 0;           // its released lines then
  ForkHistory forks;                   // a lab run's forks, for the picture
};

// Records what the judge's latest line did. Called after each line the
// judge is fed (JudgeDueStateLines aside: none of its lines is one a
// timeline records), and once more changes nothing.
void Follow(Timeline& timeline, const TranscriptJudge& judge);

// The meal times of philosopher `id`; all 0 before its first hungry line.
MealTimes MealTimesOf(const Timeline& timeline, std::int32_t id);

// Judges a whole transcript held in memory, as JudgeTranscript does, with
// `timeline` following the judge.
Verdict JudgeAndFollow(std::string_view transcript, TranscriptJudge& judge,
                       Timeline& timeline);

}  // namespace dining

#endif  // DINING_VIEWS_TIMELINE_H_
