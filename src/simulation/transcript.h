// Judges the whole standard output of one run against what the program
// promises about it. Every test that runs a simulation, in this process or
// through the binary, hands the output to one of these checks.
//
// What a transcript must show, for N philosophers:
//  - every line is one of the program's line forms, whole, with its newline;
//  - each philosopher's own lines come in the fixed order of its cycle
//    (thinking, hungry, eating, putting forks down, twice over, then thinking
//    and ate twice), and each of its waiting lines falls between its hungry
//    and eating lines, so that no prefix holds more eating than waiting lines
//    or more waiting than hungry lines;
//  - the supervisor's lines are T ticks, each the N state lines in index
//    order and then the released line, followed by the N report lines in
//    index order, each with an eating count of 2, and T >= 2N - 1;
//  - meals never outrun the permits: one at the start, one more each time a
//    tick has written its state lines;
//  - every state line shows a value the philosopher's state could hold while
//    the supervisor read it. Each line takes the stream's lock, so the read
//    sees every store made before a line written before the supervisor's
//    previous line, and none made after a line written after the state line.
//    In particular an ended philosopher shows 0;
//  - a tick begins only while some philosopher may still lack a meal, and the
//    report only once every philosopher has eaten twice;
//  - in all, 12N + T(N + 1) + N lines.

#ifndef DINING_SIMULATION_TRANSCRIPT_H_
#define DINING_SIMULATION_TRANSCRIPT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dining {

// The outcome of judging one transcript.
struct Verdict {
  std::string fault;  // empty when the transcript is sound, else "line K: ..."
  std::int32_t ticks = 0;  // the supervisor ticks it holds
  bool complete = false;   // no line is missing at the end
};

// Judges the output of a run of `count` philosophers that completed.
Verdict CheckTranscript(std::string_view output, std::int32_t count);

// Judges the output of a run of `count` philosophers that may have been cut
// short: sound when every line is whole and in its place, so that the output
// is the start of a run that completed (or all of it, which `complete` tells).
Verdict CheckCutShortTranscript(std::string_view output, std::int32_t count);

// Judges the output of a run that could not start the thread of philosopher
// `started`: philosophers 0 to started - 1 write their whole cycles, the
// supervisor releases the 2 * started - 1 permits they still need and writes
// no state or report line.
Verdict CheckAbandonedTranscript(std::string_view output, std::int32_t started);

}  // namespace dining

#endif  // DINING_SIMULATION_TRANSCRIPT_H_
