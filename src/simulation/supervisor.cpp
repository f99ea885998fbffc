// The supervisor run: the philosopher table, the threads, the ticks and the
// final report.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "common/reason.h"
#include "common/standard_output.h"
#include "simulation/simulation.h"

namespace dining {
namespace {

void* RunPhilosopher(void* record) {
  Philosopher(static_cast<PhilosopherRecord*>(record));
  return nullptr;
}

// Frees the table's storage. The records need no destruction: every field is
// trivially destructible.
struct TableDeleter {
  void operator()(PhilosopherRecord* table) const { std::free(table); }
};
using Table = std::unique_ptr<PhilosopherRecord[], TableDeleter>;

// Storage for `count` records in one piece, or null when its size does not
// fit in a size_t or there is no memory for it. malloc reports a failure by
// its result alone, never by an exception that would itself need memory. The
// records are constructed as PhilosopherListInit fills them, so a count far
// beyond what the machine can run costs address space, not memory.
Table AllocateTable(std::int32_t count) {
  const auto bytes = TableBytes<std::size_t>(count, sizeof(PhilosopherRecord));
  return Table(bytes ? static_cast<PhilosopherRecord*>(std::malloc(*bytes))
                     : nullptr);
}

// REQUIRES: every one of the `count` threads will end on its own.
void JoinPhilosophers(PhilosopherRecord table[], std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    pthread_join(table[i].thread, nullptr);
  }
}

// Releases the permits that `started` philosophers still need for all their
// meals, so that each of them ends on its own. One permit was there from the
// start.
void ReleaseRemainingMeals(std::int32_t started) {
  for (std::int64_t permit = 1; permit < std::int64_t{kMealQuota} * started;
       ++permit) {
    AllowPhilosopher();
  }
}

void WriteStateLines(const PhilosopherRecord table[], std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    WriteLine("Philosopher %d state: %d\n", table[i].id,
              table[i].state.load(std::memory_order_relaxed));
  }
}

void WriteFinalReport(const PhilosopherRecord table[], std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    WriteLine("Philosopher %d eating count: %d\n", table[i].id,
              table[i].eatingCount.load(std::memory_order_relaxed));
  }
}

// AllPhilosophersFull as of every line written so far: the test that decides
// whether the run goes on must not rest on how soon a relaxed store shows.
// Memory ordering: taking the lines' lock acquires what every writer of a
// line released with it, so each eatingCount store made before its
// philosopher's latest line (a meal's count is raised before its
// putting-forks line) is seen.
bool AllFullAsWritten(const PhilosopherRecord table[], std::int32_t count) {
  const LinesLock held;
  return AllPhilosophersFull(table, count);
}

std::string StartFailureMessage(const StartFailure& failure) {
  return "cannot start philosopher " + std::to_string(failure.id) + ": " +
         Reason(failure.error);
}

}  // namespace

int StartPhilosopherThread(PhilosopherRecord& record) {
  return pthread_create(&record.thread, nullptr, RunPhilosopher, &record);
}

void SleepForTick(std::chrono::nanoseconds tick) {
  std::this_thread::sleep_for(tick);
}

RunSettings WithTick(std::chrono::nanoseconds tick) {
  RunSettings settings;
  settings.tick = tick;
  return settings;
}

std::optional<StartFailure> PhilosopherListInit(
    PhilosopherRecord table[], std::int32_t count,
    const ThreadStarter& startThread) {
  for (std::int32_t i = 0; i < count; ++i) {
    PhilosopherRecord* record = ::new (&table[i]) PhilosopherRecord;
    record->id = i;
    record->eatingCount.store(0, std::memory_order_relaxed);
    record->state.store(Thinking, std::memory_order_relaxed);
    // Thread creation makes the filled record visible to the new thread.
    if (const int error = startThread(*record); error != 0) {
      return StartFailure{i, error};
    }
  }
  return std::nullopt;
}

bool AllPhilosophersFull(const PhilosopherRecord table[], std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (table[i].eatingCount.load(std::memory_order_relaxed) <= 1) {
      return false;
    }
  }
  return true;
}

RunOutcome PhilosopherInit(std::int32_t count, const RunSettings& settings) {
  const Table table = AllocateTable(count);
  if (table == nullptr) {
    return {false, "no memory for a table of " + std::to_string(count) +
                       " philosophers"};
  }
  const SemaphoreScope permits(1);
  if (const auto failure =
          PhilosopherListInit(table.get(), count, settings.startThread)) {
    ReleaseRemainingMeals(failure->id);
    JoinPhilosophers(table.get(), failure->id);
    return {false, StartFailureMessage(*failure)};
  }
  while (!AllFullAsWritten(table.get(), count)) {
    WriteStateLines(table.get(), count);
    AllowPhilosopher();
    FlushLines();
    settings.sleepForTick(settings.tick);
  }
  WriteFinalReport(table.get(), count);
  // Every philosopher has had its meals and ends on its own: a short wait.
  JoinPhilosophers(table.get(), count);
  return {true, ""};
}

}  // namespace dining
