// The lab's table, shared by the files of its run: the forks, the seats,
// the table that holds them under one lock, and the calls that put a
// philosopher to sleep and wake it. Internal to the lab: lab.h is its
// contract.
//
// Every field of a Table, its seats and its forks is guarded by
// Table::lock; every call here REQUIRES that lock held. A philosopher's
// thread owns its Seat's own fields; the supervisor owns the Table and
// the storage of both arrays, and joins every thread before it goes.
#ifndef DINING_LAB_TABLE_H_
#define DINING_LAB_TABLE_H_

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "lab/lab.h"

namespace dining::lab {

constexpr std::int32_t kNobody = -1;

// One fork. Only hygienic uses `dirty` and `requester`.
struct Fork {
  std::int32_t holder = kNobody;     // who holds it
  std::int32_t waiter = kNobody;     // who sleeps until it is free
  std::int32_t requester = kNobody;  // who asked for it (hygienic)
  bool dirty = false;                // eaten with since it was handed on
};

struct Table;

// One philosopher. Its thread changes its own fields; the supervisor and its
// neighbours change `running` and `wakeAt` (to wake it) and `granted`.
struct Seat {
  Table* table = nullptr;
  std::int32_t id = 0;
  Activity activity = Activity::kThinking;
  std::int32_t meals = 0;             // eaten so far
  std::int32_t waitingFor = kNobody;  // the fork it sleeps for
  std::int64_t wakeAt = -1;           // the tick it sleeps for, or -1
  std::int64_t hungrySince = 0;       // the tick it last became hungry
  std::uint64_t generator = 0;        // its durations' state
  bool running = true;                // counted in Table::running
  bool granted = false;               // the waiter let it reach
  std::int32_t queuedNext = kNobody;  // after it in the waiter's queue
  std::condition_variable wake;       // where it sleeps
  pthread_t thread{};                 // the supervisor's
};

// The longest wait from hungry to eating.
struct LongestWait {
  std::int32_t id = kNobody;
  std::int64_t from = 0;
  std::int64_t to = 0;
  bool ongoing = false;  // still hungry when the run ended
};

// Storage for `count` objects of T in one piece, or null when its size does
// not fit or there is no memory for it: malloc reports a failure by its
// result alone. The objects are made as the philosophers are started, so a
// count far beyond what the machine can run costs address space only.
struct FreeDeleter {
  void operator()(void* storage) const { std::free(storage); }
};
template <typename T>
std::unique_ptr<T[], FreeDeleter> Allocate(std::int32_t count) {
  const auto bytes = TableBytes<std::size_t>(count, sizeof(T));
  return std::unique_ptr<T[], FreeDeleter>(
      bytes ? static_cast<T*>(std::malloc(*bytes)) : nullptr);
}

struct Table {
  explicit Table(const LabSettings& runSettings) : settings(runSettings) {}
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table() {
    for (std::int32_t i = 0; i < started; ++i) {
      seats[i].~Seat();
    }
  }

  const LabSettings& settings;
  std::mutex lock;                  // guards everything below
  std::condition_variable settled;  // the supervisor's: running is 0
  std::unique_ptr<Seat[], FreeDeleter> seats;
  std::unique_ptr<Fork[], FreeDeleter> forks;
  std::int32_t started = 0;          // seats made, and threads started
  std::int64_t tick = 0;             // the tick under way
  std::int32_t running = 0;          // philosophers not yet settled
  std::int32_t reaching = 0;         // let through by the waiter
  std::int32_t queueHead = kNobody;  // first waiting for the waiter
  std::int32_t queueTail = kNobody;  // last waiting for the waiter
  std::int64_t lastMeal = 0;         // the tick the latest meal began
  std::optional<Ending> ending;      // once the run is over
  LongestWait longest;

  std::int32_t Count() const { return settings.count; }
  std::int32_t Left(std::int32_t id) const { return id; }
  std::int32_t Right(std::int32_t id) const { return (id + 1) % Count(); }
};

using Held = std::unique_lock<std::mutex>;

// Marks `seat` as waiting; the last to settle tells the supervisor.
void Settle(Table& table, Seat& seat);
// Lets `seat` run again, if it is waiting.
void Wake(Table& table, Seat& seat);
// Settles `seat` and sleeps until something wakes it; false once the run is
// over. Memory ordering: the wait reacquires the table's lock.
bool Sleep(Held& held, Table& table, Seat& seat);
// Sleeps until the tick `ticks` from now begins.
bool AwaitTicks(Held& held, Table& table, Seat& seat, std::int64_t ticks);
// Ends the run: every philosopher that sleeps wakes and returns, and so
// does the supervisor.
void EndRun(Table& table, Ending ending);

// The wait-for cycle that `seat` closes by waiting for its `waitingFor`,
// from the lowest-numbered philosopher in it round to it again; empty when
// the chain of waits ends. Allocates only for a cycle: a philosopher's
// thread that allocates is given a heap of its own by malloc, and thousands
// of them would cost more than the table.
std::vector<std::int32_t> CycleClosedBy(const Table& table, const Seat& seat);
// The deadlock's lines, and the end of the run.
void ReportDeadlock(Table& table, const std::vector<std::int32_t>& cycle);

// The forks `seat` holds before the first tick, under hygienic: each fork
// starts, dirty, with the lower-numbered of the two philosophers beside it
// (fork 0 with philosopher 0, fork f with philosopher f - 1).
void TakeFirstForks(Table& table, Seat& seat);
// Takes `seat`'s two forks by the run's strategy; false once the run is
// over (a deadlock among them).
bool TakeForks(Held& held, Table& table, Seat& seat);
// Puts `seat`'s forks down by the run's strategy, waking whoever waits.
void PutForksDown(Table& table, Seat& seat);

}  // namespace dining::lab

#endif  // DINING_LAB_TABLE_H_
