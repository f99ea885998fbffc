// A second judge of dining-lab transcripts, for the tests: it replays the
// forks and the philosophers line by line, as simply as it can, for every
// strategy and every count the lines could come from, and names the first
// line that no run of any of them could hold. It is written from the lab's
// manual (its OUTPUT section) and not from the judge's code, so that the
// two can be held against each other.
//
// The rules it replays, for one strategy and one count N:
//  - every line is one of the lab's line forms, its numbers written as the
//    program writes them;
//  - a fork has one holder at a time; a philosopher picks up, waits for,
//    asks for and puts down only its own two forks (left fork i, right fork
//    (i + 1) mod N); it picks up only a free fork, waits only for a fork its
//    neighbour holds, puts down only a fork it holds, eats only holding both
//    and keeps them until it is putting forks down;
//  - each philosopher's own lines come in its strategy's cycle: thinking,
//    hungry, its forks taken by the strategy, eating, putting forks down,
//    its forks put down, thinking again, and at last ate its meals, which
//    every philosopher writes after the same number of meals;
//  - the strategy's own rule: ordered takes the lower fork first and puts
//    it down first; under waiter a philosopher waits for the waiter only
//    right after becoming hungry, and never are N philosophers reaching
//    for forks (from their first fork line to their last put down) at once;
//    polite finds its right fork taken only when a neighbour holds it, then
//    puts its left fork down and tries again; hygienic starts with each
//    fork at the lower-numbered philosopher beside it, asks only for a fork
//    it lacks and has not asked for yet, hands a fork only while not eating,
//    only a dirty one it holds and only to the neighbour that asked for it;
//  - the supervisor's lines: N state lines in order, each agreeing with the
//    philosopher's lines (thinking, hungry, eating until its next thinking,
//    done) and its holds, then "Tick T begins..." with T one more each
//    time; none begins once every philosopher is done, nor once a livelock
//    is due;
//  - a wait that closes a cycle of waits is followed at once by its report,
//    the cycle from its lowest philosopher, each line naming the forks and
//    holders the lines showed; no other line reports a deadlock;
//  - a livelock is reported exactly when no meal began for K ticks (2N + 6,
//    4N + 12 under polite) while some philosopher is hungry, with every
//    hungry philosopher and the tick it became hungry;
//  - the report, once every philosopher is done or after a deadlock's or a
//    livelock's lines: the eating counts, the longest wait and Jain's index
//    as the lines show them; nothing after it;
//  - no philosopher writes among a tick's state lines and its tick line,
//    as every one sleeps then, and a thought and a meal each last a tick at
//    least.
// It does not hold the lines to the rest of the ticks' timing (how many
// ticks a meal or a thought lasts beyond the first, or that the lines a
// philosopher writes between two waits come together).
//
// Lines only: every line is whole, newline and all.

#ifndef DINING_TEST_SUPPORT_LAB_FORK_CHECK_H_
#define DINING_TEST_SUPPORT_LAB_FORK_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lab/lab.h"

namespace dining::lab {

// How a lab transcript ends, as far as the reference can tell.
enum class ReferenceOutcome {
  kSound,     // every philosopher ate its meals, and the report is whole
  kDeadlock,  // a deadlock's lines and the report
  kLivelock,  // a livelock's lines and the report
  kCutShort,  // every line keeps the rules, but the run is not over
  kFault,     // a line that no run could hold
};

struct ReferenceLabVerdict {
  ReferenceOutcome outcome = ReferenceOutcome::kCutShort;
  // kFault: the first faulty line; kDeadlock and kLivelock: the line that
  // begins the report of it; otherwise the lines read.
  std::int64_t line = 0;
  std::int64_t closingWait = 0;  // kDeadlock: the wait that closed the cycle
};

// The verdict on `transcript` for any strategy and any count from 2 to two
// more than the largest number a philosopher's or fork's place holds.
// REQUIRES: `transcript` is empty or ends with a newline.
ReferenceLabVerdict ReferenceLabJudge(std::string_view transcript);

// The verdict on `transcript` followed by `torn`, a last line without its
// newline: cut short when one of `candidates`, whole lines, begins with
// `torn` and holds as the next line, and else a fault at that line.
// REQUIRES: `transcript` holds no fault and ends with a newline.
ReferenceLabVerdict ReferenceTornLineJudge(
    std::string_view transcript, std::string_view torn,
    const std::vector<std::string>& candidates);

// The same for one strategy and one count.
ReferenceLabVerdict ReferenceLabJudge(std::string_view transcript,
                                      Strategy strategy, std::int32_t count);

// "line N: LINE" of the first line at fault in `out`, a run of `count`
// philosophers by `strategy`; "" when every line keeps the rules (a run cut
// short included).
std::string FirstForkFault(const std::string& out, Strategy strategy,
                           std::int32_t count);

}  // namespace dining::lab

#endif  // DINING_TEST_SUPPORT_LAB_FORK_CHECK_H_
