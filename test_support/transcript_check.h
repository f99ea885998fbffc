// What the tests ask of a run's transcript when they know how many
// philosophers it ran: the judgement of the same judge that dining-transcript
// uses, held against the run the test started.

#ifndef DINING_TEST_SUPPORT_TRANSCRIPT_CHECK_H_
#define DINING_TEST_SUPPORT_TRANSCRIPT_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace dining {

// How a transcript measured up.
struct TranscriptCheck {
  std::string fault;       // empty when it is what the test expects, else why
  std::int64_t ticks = 0;  // the supervisor ticks it holds
  bool complete = false;   // no line is missing at the end
};

// A sound, complete run of `count` philosophers.
TranscriptCheck CheckTranscript(std::string_view output, std::int32_t count);

// The start of a sound run of `count` philosophers, or all of it, every line
// whole: what a run stopped by a signal delivers.
TranscriptCheck CheckCutShortTranscript(std::string_view output,
                                        std::int32_t count);

// A sound run that could not start the thread of philosopher `started`:
// philosophers 0 to started - 1 write their whole cycles, the supervisor
// releases the 2 * started - 1 permits they still need and writes no state
// or report line.
TranscriptCheck CheckAbandonedTranscript(std::string_view output,
                                         std::int32_t started);

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_TRANSCRIPT_CHECK_H_
