// The dining simulation: N philosophers, one thread each, whose meals are
// paced by one counting semaphore of permits to eat. The supervisor (the
// thread that calls PhilosopherInit) starts the philosophers, then once a tick
// prints every philosopher's state and releases one permit, until every
// philosopher has eaten twice; it then prints every eating count.
//
// Threads. The supervisor and one thread per philosopher share three things:
//  - the records of the philosopher table. Once its thread runs, a record's
//    `eatingCount` and `state` are written only by its own philosopher; the
//    supervisor reads them at any moment, without a lock. `id` is written
//    before the thread starts and only read afterwards. `thread` belongs to
//    the supervisor.
//  - `semaphore`: only a hungry philosopher takes a permit and it never gives
//    one back; only the supervisor releases permits.
//  - standard output: every line is written by one WriteLine call, which
//    holds the stream's lock for the whole line, so lines never mix; once a
//    stop signal has stopped the lines, a thread that comes to write one
//    blocks there for good (standard_output.h).
//
// Ownership. PhilosopherInit owns the table for the whole run. It joins every
// philosopher thread it started before it releases the table, so no thread
// ever touches a record that is gone, and every philosopher's last line is
// written before PhilosopherInit returns.
//
// Memory ordering. `eatingCount` and `state` are read and written whole, with
// relaxed atomics: the supervisor only prints and compares them, and no order
// between two fields or two records is relied upon. What the output shows
// follows from the stream lock that every line takes: a store made before a
// line is written is visible to any load made after a later line is written.
// The supervisor's test of whether every philosopher has eaten twice takes
// the stream lock itself, so it sees every meal counted before its
// philosopher's latest line: that a prompt run ends after exactly 2N - 1
// ticks rests on that guarantee and on the timing (each philosopher reaches
// its wait within the tick's sleep), not on how soon a relaxed store happens
// to show. A state line's load is made before its line takes the lock, so it
// sees at least what the supervisor's previous line synchronized with.

#ifndef DINING_SIMULATION_SIMULATION_H_
#define DINING_SIMULATION_SIMULATION_H_

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace dining {

// The code of a philosopher's state (a PhilosopherState, as the judge names
// it; the judge adds the ended state and no line yet), stored and printed as
// a plain number.
enum StateCode : std::int32_t {
  Thinking = 0,  // set by Think, and when the record is filled
  Hungry = 1,    // set by TakeForks
  Eating = 2,    // set by Eat; kept through PutForks until the next Think
};

// Every philosopher eats exactly this many meals, then ends.
inline constexpr std::int32_t kMealQuota = 2;

// One philosopher, as its thread and the supervisor see it.
struct PhilosopherRecord {
  std::atomic<std::int32_t> eatingCount{0};   // meals eaten: 0, 1 or 2
  std::int32_t id = 0;                        // position in the table
  std::atomic<std::int32_t> state{Thinking};  // a StateCode
  pthread_t thread{};  // the thread running Philosopher on this record
};

// The permits to eat, private to the process. Initialised once per run,
// before the first philosopher thread starts, by a SemaphoreScope.
extern sem_t semaphore;

// Initialises `semaphore` with `permits` for as long as it lives.
// REQUIRES: no other SemaphoreScope is alive.
// REQUIRES: no thread uses `semaphore` once the scope has ended.
struct SemaphoreScope {
  explicit SemaphoreScope(unsigned int permits);
  ~SemaphoreScope();
  SemaphoreScope(const SemaphoreScope&) = delete;
  SemaphoreScope& operator=(const SemaphoreScope&) = delete;
};

// The thread body: thinks, and while fewer than two meals are eaten becomes
// hungry, waits for a permit, eats and puts the forks down; after the second
// meal it thinks once more, writes its ate-twice line and returns. Writes
// exactly twelve lines.
// REQUIRES: `record` is filled and outlives the call; `semaphore` is live.
void Philosopher(PhilosopherRecord* record);

// The four steps of the cycle, each on the philosopher's own record.
void Think(PhilosopherRecord* record);      // line, then state Thinking
void TakeForks(PhilosopherRecord* record);  // state Hungry, line, then waits
void Eat(PhilosopherRecord* record);        // line, state Eating, one meal more
void PutForks(PhilosopherRecord* record);   // line only

// Writes the waiting line, then takes one permit, blocking while none is
// available. Memory ordering: the release of the permit taken (see
// AllowPhilosopher) happens before this call returns.
void PhilosopherWait();

// Releases one permit, then writes the released line. Memory ordering: what
// the caller did before the call is visible to the philosopher whose
// PhilosopherWait takes this permit.
void AllowPhilosopher();

// Starts the thread of one philosopher, running Philosopher on `record`, and
// stores its handle in `record.thread`. Returns 0, or the error number of the
// failure. The seam through which tests make a start fail.
using ThreadStarter = std::function<int(PhilosopherRecord& record)>;

// The real ThreadStarter: pthread_create with default attributes.
int StartPhilosopherThread(PhilosopherRecord& record);

// Sleeps once, for `tick`, at the end of a tick. The seam through which the
// benchmark sees where each tick's work ends and the next one's begins.
using TickSleep = std::function<void(std::chrono::nanoseconds tick)>;

// The real TickSleep.
void SleepForTick(std::chrono::nanoseconds tick);

// What a run may be varied in. The program always runs with the defaults.
struct RunSettings {
  std::chrono::nanoseconds tick = std::chrono::seconds(1);  // sleep per tick
  ThreadStarter startThread = StartPhilosopherThread;  // starts each thread
  TickSleep sleepForTick = SleepForTick;  // ends each tick, given `tick`
};

// The default settings, but with ticks of `tick`.
RunSettings WithTick(std::chrono::nanoseconds tick);

// The first philosopher whose thread could not be started.
struct StartFailure {
  std::int32_t id = 0;  // every philosopher before it has a running thread
  int error = 0;        // the error number the start returned
};

// Fills records 0 to count - 1 in index order (id, eatingCount, state) and
// starts each one's thread right after filling it. Stops at the first thread
// that cannot be started and says which one it was.
// REQUIRES: `table` has room for `count` records; `semaphore` is live.
std::optional<StartFailure> PhilosopherListInit(
    PhilosopherRecord table[], std::int32_t count,
    const ThreadStarter& startThread);

// True when every one of the `count` records has eaten more than one meal;
// true for an empty table.
bool AllPhilosophersFull(const PhilosopherRecord table[], std::int32_t count);

// The bytes of a table of `count` records of `recordBytes` each, or nothing
// when that does not fit in a Size (as on a 32-bit machine, where 268435456
// records of 16 bytes would wrap round to 0).
// REQUIRES: count >= 0; recordBytes > 0.
template <std::unsigned_integral Size>
std::optional<Size> TableBytes(std::int32_t count, Size recordBytes) {
  const auto records = static_cast<std::uint64_t>(count);
  if (records > std::numeric_limits<Size>::max() / recordBytes) {
    return std::nullopt;
  }
  return static_cast<Size>(records * recordBytes);
}

// How a run ended.
struct RunOutcome {
  bool completed = false;  // the final report was written
  std::string error;       // when not completed: why, as one line, no prefix
};

// Runs the whole simulation of `count` philosophers on the calling thread and
// returns once it has ended and every philosopher thread has been joined.
// A run that cannot allocate its table writes nothing. A run that cannot start
// a thread releases the permits that the philosophers already started still
// need (each release writes its released line), joins them, and writes no
// state or report line.
// Memory ordering: everything every philosopher thread did, its last line
// included, happens before this call returns (the threads are joined).
// REQUIRES: count >= 0; no other run is in progress in this process.
RunOutcome PhilosopherInit(std::int32_t count,
                           const RunSettings& settings = {});

}  // namespace dining

#endif  // DINING_SIMULATION_SIMULATION_H_
