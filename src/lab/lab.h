// The dining lab: N philosophers at a round table with N real forks, one
// thread each, taking their forks by one of five strategies, so that what
// goes wrong with forks (a deadlock, a livelock, a starving philosopher) is
// seen as it happens. Philosopher i's left fork is fork i and its right fork
// is fork (i + 1) mod N, so fork i lies between philosopher i - 1 (whose
// right fork it is) and philosopher i (whose left fork it is), mod N.
//
// Ticks. Every duration is a whole number of ticks. The supervisor (the
// thread that calls RunLab) begins each tick, lets it last `tick`, and then
// waits until every philosopher has done what that tick asked of it (each is
// then waiting: for a later tick, for a fork, for the waiter, or done) before
// it writes the state lines and begins the next. So what a run does depends
// on its seed and on which of two neighbours reaching for one fork in the
// same tick gets there first, which is the machine's schedule; not on how
// busy the machine is.
//
// Threads and ownership. RunLab owns the table (the forks and one record per
// philosopher) for the whole run and joins every thread it started before it
// returns. Every fork, every record and the tick are guarded by the table's
// one lock, and every line of a run is written while it is held, so the lines
// show the forks' events in the order they happened. A fork is a lock built
// on that lock and a condition variable per philosopher: a philosopher that
// reaches for a fork another holds sleeps on its own condition variable until
// the fork is put down, or until the run ends (a deadlock releases every
// blocked philosopher that way).
//
// Deadlock. Each philosopher waits for at most one fork at a time, and each
// fork has at most one holder, so the wait-for relation is a chain that
// either ends at a philosopher who waits for nothing or comes back round.
// The philosopher who is about to wait follows it; when it comes back to
// itself, that wait has closed the cycle, and the run ends there and then.
//
// Memory ordering. Everything shared is read and written under the table's
// lock; taking it acquires every store made before it was last released.

#ifndef DINING_LAB_LAB_H_
#define DINING_LAB_LAB_H_

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "simulation/simulation.h"

namespace dining::lab {

// How a philosopher takes its forks.
enum class Strategy {
  kNaive,     // left, then right
  kOrdered,   // the lower-numbered fork first
  kWaiter,    // at most N - 1 philosophers reach for forks at once
  kPolite,    // left, then tries right; puts left down if right is taken
  kHygienic,  // clean and dirty forks that pass on request
};

// The strategy of that name, as the command line gives it.
std::optional<Strategy> StrategyNamed(std::string_view name);

// What a philosopher is doing, as the state lines name it.
enum class Activity : std::int8_t { kThinking, kHungry, kEating, kDone };

// What a duration is drawn for.
enum class Spell { kThinking, kEating };

// Draws how many ticks philosopher `id` spends on `spell`, from its own
// generator `state`. The seam through which tests make every duration the
// same. REQUIRES of a replacement: it returns at least 1.
using DurationDraw = std::function<std::int32_t(std::int32_t id, Spell spell,
                                                std::uint64_t& state)>;

// The real draw: 1, 2 or 3 ticks, each as likely, from a splitmix64
// generator.
std::int32_t DrawDuration(std::int32_t id, Spell spell, std::uint64_t& state);

// The state philosopher `id`'s generator starts from, under `seed`.
std::uint64_t GeneratorStart(std::uint64_t seed, std::int32_t id);

// Starts one thread running `body(argument)` into `thread`; returns 0 or the
// error number. The seam through which tests make a start fail.
using LabThreadStarter =
    std::function<int(pthread_t& thread, void* (*body)(void*), void* argument)>;

// The real LabThreadStarter: pthread_create with default attributes.
int StartLabThread(pthread_t& thread, void* (*body)(void*), void* argument);

// The seed without --seed.
inline constexpr std::uint64_t kDefaultSeed = 275;

// What a run is.
struct LabSettings {
  Strategy strategy = Strategy::kNaive;  // how forks are taken
  std::int32_t count = 5;                // philosophers, and forks
  std::int32_t meals = 2;                // each; 0 to eat until stopped
  std::uint64_t seed = kDefaultSeed;     // the durations' generators
  std::chrono::nanoseconds tick = std::chrono::seconds(1);  // a tick's sleep
  DurationDraw draw = DrawDuration;               // each thinking and eating
  LabThreadStarter startThread = StartLabThread;  // each philosopher's
  TickSleep sleepForTick = SleepForTick;          // ends each tick's sleep
};

// How a run ended.
enum class Ending {
  kAllAte,    // every philosopher ate its meals
  kDeadlock,  // a cycle of waits closed
  kLivelock,  // no meal for StallTicks ticks while some were hungry
  kFailed,    // the run could not be had: no memory, no thread
};

struct LabOutcome {
  Ending ending = Ending::kFailed;
  std::string error;  // with kFailed: why, as one line, no prefix
};

// K: how many ticks without a meal, while some philosopher is hungry, make
// a livelock. In a sound run a hold-up passes along the table at most one
// philosopher a tick, so 2N + 6 ticks bound it; polite's try and back-off
// takes up to twice as many ticks as a plain wait, so 4N + 12 for it.
// REQUIRES: count >= 2.
std::int64_t StallTicks(Strategy strategy, std::int32_t count);

// Jain's fairness index over `count` meal counts: (sum)^2 / (count *
// sum of squares), from 1/count (one philosopher ate everything) to 1 (all
// ate alike); nothing when nobody ate.
std::optional<double> FairnessIndex(const std::int32_t meals[],
                                    std::int32_t count);

// Runs the whole lab on the calling thread: starts the philosophers, ticks
// until the run ends, writes the deadlock or livelock lines when one
// happens, joins every thread and writes the final report (every eating
// count, the longest wait, the fairness index). A run that cannot allocate
// its table writes nothing; one that cannot start a thread ends the threads
// already started, joins them, and writes no report.
// REQUIRES: settings.count >= 2; settings.meals >= 0; no other run is in
// progress in this process.
LabOutcome RunLab(const LabSettings& settings);

}  // namespace dining::lab

#endif  // DINING_LAB_LAB_H_
