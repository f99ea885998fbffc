// The forks of a dining-lab run replayed from its lines, for the tests:
// FirstForkFault names the first line that breaks a rule of the forks or of
// the strategy, or is "" when none does.
//
// Rules: a fork is picked up only when free and only by a philosopher beside
// it; put down and handed on only by its holder; a philosopher eats only
// holding both its forks, and keeps them until it puts them down; ordered takes
// its lower fork first; under the waiter at most N - 1 philosophers hold forks
// at once; a deadlock's cycle is made of the holds and waits the lines showed;
// the eating counts are the meals the lines showed.

#ifndef DINING_TEST_SUPPORT_LAB_FORK_CHECK_H_
#define DINING_TEST_SUPPORT_LAB_FORK_CHECK_H_

#include <cstdint>
#include <string>

#include "lab/lab.h"

namespace dining::lab {

// "line N: LINE" of the first line at fault in `out`, a run of `count`
// philosophers by `strategy`; "" when every line keeps the rules.
std::string FirstForkFault(const std::string& out, Strategy strategy,
                           std::int32_t count);

}  // namespace dining::lab

#endif  // DINING_TEST_SUPPORT_LAB_FORK_CHECK_H_
