// The forks of a dining-lab run as the views draw them, taken from the
// judge's read side: who holds each fork, which fork each philosopher waits
// for, and the cycle of waits once a deadlock has closed it (ForkScene); and,
// for the picture, who held each fork and who waited for it over the run
// (ForkHistory), kept in a bounded sample as the timeline keeps its ticks.
//
// N philosophers sit at a round table with N forks: philosopher i's left
// fork is fork i and its right fork fork (i + 1) mod N, so fork i lies
// between philosophers i - 1 and i, and only those two ever hold it.
//
// Threads: pure functions of what they are given, and a ForkHistory belongs
// to the thread that feeds its judge.

#ifndef DINING_VIEWS_FORKS_H_
#define DINING_VIEWS_FORKS_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "judge/judge.h"

namespace dining {

// No philosopher: a fork nobody holds, or a philosopher that waits for none.
inline constexpr std::int32_t kNobody = -1;

// The forks at one moment of a lab run.
struct ForkScene {
  std::vector<std::int32_t> holder;   // by fork: who holds it, or kNobody
  std::vector<std::int32_t> awaited;  // by philosopher: the fork it waits
                                      // for, or kNobody
  std::vector<std::int32_t> cycle;    // the deadlock's philosophers, each
                                      // waiting for a fork the next holds;
                                      // empty while there is none
};

// What the judge has read of a lab run's forks so far, once its first tick
// has fixed the count: none before, and none for a run of
// dining-philosophers, which has no forks.
ForkScene ForkSceneOf(const TranscriptJudge& judge);

// The philosophers either side of fork `fork` of `forks`: the one to whom it
// is the right fork, then the one to whom it is the left.
// REQUIRES: 0 <= fork < forks.
std::pair<std::int32_t, std::int32_t> BesideFork(std::int32_t fork,
                                                 std::int32_t forks);

// Whether philosopher `id` is in the scene's cycle.
bool InCycle(const ForkScene& scene, std::int32_t id);

// The waits as a line of text of at most `columns` characters: "waits: 0
// for f1 (held by 1), 3 for f4 (free)", and "and K more" for those that do
// not fit; or "waits: none".
std::string WaitsLine(const ForkScene& scene, std::size_t columns);

// The cycle as a line of text: "deadlock: 0 -f1-> 1 -f2-> 0" (each
// philosopher, the fork it waits for, that fork's holder, round to the
// first), or "" while there is none.
std::string CycleLine(const ForkScene& scene);

// One change in a row of the picture: from line `line` on, the fork is held
// by `holder` and waited for by `waiter` (each kNobody for none).
struct ForkChange {
  std::int64_t line = 0;
  std::int32_t holder = kNobody;
  std::int32_t waiter = kNobody;
};

// One change in a lab philosopher's row of the picture: from line `line` on
// it is in `state`; `meal` when the line began a meal.
struct StateChange {
  std::int64_t line = 0;
  PhilosopherState state = PhilosopherState::kNoLine;
  bool meal = false;
};

// Fork `fork`'s row as the judge shows it now, from line `line` on: its
// holder, and which of the two beside it waits for it.
// REQUIRES: judge.IsLab(), 0 <= fork < judge.Forks().
ForkChange ForkNow(const TranscriptJudge& judge, std::int32_t fork,
                   std::int64_t line);

// The forks whose holder or waiter a line of philosopher `writer` may have
// changed: its own two. Until the first tick fixes the count, its right fork
// is fork writer + 1, or fork 0 when the count turns out to be writer + 1,
// and both are given.
std::vector<std::int32_t> ForksOfWriter(const TranscriptJudge& judge,
                                        std::int32_t writer);

// The states that the lines of each philosopher that wrote left it in
// while the run could still have been one of dining-philosophers (its
// first lines, thinking and hungry, are both programs'), by line: what a
// view that follows a lab run from its first lines has to catch up on once
// IsLab() holds. Pairs of a philosopher and a change, in line order.
std::vector<std::pair<std::int32_t, StateChange>> StatesBeforeLab(
    const TranscriptJudge& judge);

// How many philosophers are in each state from line `line` on (those with
// no line yet aside: the count less the others).
struct StatesCounted {
  std::int64_t line = 0;
  std::array<std::int64_t, kPhilosopherStates> counts{};
};

// The most forks the picture draws a row each, and the most lab
// philosophers: past them it draws the philosophers' states in bands and no
// fork rows.
inline constexpr std::int32_t kMostForkRows = 352;

// The most changes a fork's row keeps before it is thinned to one change a
// band of time (at most kMostSampledLines + 1 bands).
inline constexpr std::size_t kMostForkChanges = 800;

// Who held each fork and who waited for it over the run, for the picture:
// each fork's changes, in line order, and each philosopher's states (a lab
// philosopher's own lines are many, and the picture draws its row from
// these), for up to kMostForkRows forks; and the line at which a deadlock
// closed. Its memory grows with the forks, never with the transcript's
// length: a row that reaches kMostForkChanges keeps only the last change in
// each band of time the picture draws.
struct ForkHistory {
  std::vector<std::vector<ForkChange>> rows;     // by fork
  std::vector<std::vector<StateChange>> states;  // by philosopher
  std::vector<int> meals;  // by philosopher, as its latest line showed them
  bool begun = false;      // the run was known to be a lab run
  // However many philosophers, for the picture's bands: each writer's state
  // now, and how many are in each state after each change, thinned as the
  // rows are.
  std::unordered_map<std::int32_t, PhilosopherState> stateNow;
  std::vector<StatesCounted> counts;
  std::int64_t cycleLine = 0;       // 0 while there is no deadlock
  std::vector<std::int32_t> cycle;  // ForkScene::cycle, then
};

// Records what the judge's latest line did to the forks; `bounds` are the
// lines at which the picture's bands of time begin (the timeline's sampled
// tick lines), for thinning.
void FollowForks(ForkHistory& history, const TranscriptJudge& judge,
                 const std::vector<std::int64_t>& bounds);

// Keeps the last change of each band that `bounds` begin: so at most
// bounds.size() + 1 changes.
template <typename Change>
void ThinChanges(std::vector<Change>& changes,
                 const std::vector<std::int64_t>& bounds) {
  std::size_t kept = 0;
  std::ptrdiff_t band = 0;
  for (std::size_t at = 0; at < changes.size(); ++at) {
    const std::ptrdiff_t next =
        at + 1 == changes.size()
            ? -1
            : std::upper_bound(bounds.begin(), bounds.end(),
                               changes[at + 1].line) -
                  bounds.begin();
    band = std::upper_bound(bounds.begin(), bounds.end(), changes[at].line) -
           bounds.begin();
    if (next != band) {
      changes[kept++] = changes[at];
    }
  }
  changes.resize(kept);
}

}  // namespace dining

#endif  // DINING_VIEWS_FORKS_H_
