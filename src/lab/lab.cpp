// The lab's run: the table of forks and philosophers, each strategy's way of
// taking forks, the supervisor's ticks and the report.

#include "lab/lab.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "common/reason.h"
#include "common/standard_output.h"

namespace dining::lab {
namespace {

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
void Settle(Table& table, Seat& seat) {
  seat.running = false;
  if (--table.running == 0) {
    table.settled.notify_one();
  }
}

// Lets `seat` run again, if it is waiting.
void Wake(Table& table, Seat& seat) {
  if (!seat.running) {
    seat.running = true;
    ++table.running;
    seat.wake.notify_one();
  }
}

// Settles `seat` and sleeps until something wakes it; false once the run is
// over. Memory ordering: the wait reacquires the table's lock.
bool Sleep(Held& held, Table& table, Seat& seat) {
  Settle(table, seat);
  seat.wake.wait(held, [&] { return seat.running || table.ending; });
  return !table.ending;
}

// Sleeps until the tick `ticks` from now begins.
bool AwaitTicks(Held& held, Table& table, Seat& seat, std::int64_t ticks) {
  seat.wakeAt = table.tick + ticks;
  return Sleep(held, table, seat);
}

// Ends the run: every philosopher that sleeps wakes and returns, and so
// does the supervisor.
void EndRun(Table& table, Ending ending) {
  table.ending = ending;
  for (std::int32_t i = 0; i < table.started; ++i) {
    table.seats[i].wake.notify_one();
  }
  table.settled.notify_one();
}

// The philosopher who holds the fork `id` waits for, or kNobody when `id`
// waits for none or its fork is free.
std::int32_t NextInChain(const Table& table, std::int32_t id) {
  const std::int32_t fork = table.seats[id].waitingFor;
  return fork == kNobody ? kNobody : table.forks[fork].holder;
}

// The wait-for cycle that `seat` closes by waiting for its `waitingFor`,
// from the lowest-numbered philosopher in it round to it again; empty when
// the chain of waits ends. Allocates only for a cycle: a philosopher's
// thread that allocates is given a heap of its own by malloc, and thousands
// of them would cost more than the table.
std::vector<std::int32_t> CycleClosedBy(const Table& table, const Seat& seat) {
  // A chain longer than the table cannot come back without a cycle through
  // someone else, which an earlier wait would have closed.
  std::int32_t at = NextInChain(table, seat.id);
  std::int32_t length = 1;
  for (; at != kNobody && at != seat.id && length <= table.Count(); ++length) {
    at = NextInChain(table, at);
  }
  if (at != seat.id) {
    return {};
  }
  std::vector<std::int32_t> cycle(static_cast<std::size_t>(length));
  for (std::int32_t& member : cycle) {
    member = at;
    at = NextInChain(table, at);
  }
  std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()),
              cycle.end());
  return cycle;
}

// The deadlock's lines, and the end of the run.
void ReportDeadlock(Table& table, const std::vector<std::int32_t>& cycle) {
  WriteLine(
      "Deadlock at tick %lld: a cycle of %zu philosophers, each "
      "waiting for a fork the next one holds\n",
      static_cast<long long>(table.tick), cycle.size());
  for (std::size_t i = 0; i < cycle.size(); ++i) {
    const Seat& seat = table.seats[cycle[i]];
    const Seat& before =
        table.seats[cycle[(i + cycle.size() - 1) % cycle.size()]];
    WriteLine(
        "Philosopher %d holds fork %d and waits for fork %d, held by "
        "philosopher %d\n",
        seat.id, before.waitingFor, seat.waitingFor,
        table.forks[seat.waitingFor].holder);
  }
  EndRun(table, Ending::kDeadlock);
}

// Sleeps, as `seat`'s wait for `fork`, until something wakes it; false once
// the run is over, and when this wait closes a cycle, after saying so.
bool SleepForFork(Held& held, Table& table, Seat& seat, std::int32_t fork) {
  seat.waitingFor = fork;
  if (const auto cycle = CycleClosedBy(table, seat); !cycle.empty()) {
    ReportDeadlock(table, cycle);
    return false;
  }
  const bool goesOn = Sleep(held, table, seat);
  seat.waitingFor = kNobody;
  return goesOn;
}

void PickUp(Table& table, Seat& seat, std::int32_t fork) {
  table.forks[fork].holder = seat.id;
  WriteLine("Philosopher %d picks up fork %d...\n", seat.id, fork);
}

// Takes `fork`, sleeping while another holds it.
bool Take(Held& held, Table& table, Seat& seat, std::int32_t fork) {
  Fork& wanted = table.forks[fork];
  if (wanted.holder != kNobody) {
    WriteLine("Philosopher %d waits for fork %d...\n", seat.id, fork);
    wanted.waiter = seat.id;
    while (wanted.holder != kNobody) {
      if (!SleepForFork(held, table, seat, fork)) {
        return false;
      }
    }
    wanted.waiter = kNobody;
  }
  PickUp(table, seat, fork);
  return true;
}

void PutDown(Table& table, Seat& seat, std::int32_t fork) {
  Fork& held = table.forks[fork];
  held.holder = kNobody;
  WriteLine("Philosopher %d puts down fork %d...\n", seat.id, fork);
  if (held.waiter != kNobody) {
    Wake(table, table.seats[held.waiter]);
  }
}

// Takes `first`, then, a tick later, `second`.
bool TakeInTurn(Held& held, Table& table, Seat& seat, std::int32_t first,
                std::int32_t second) {
  return Take(held, table, seat, first) && AwaitTicks(held, table, seat, 1) &&
         Take(held, table, seat, second);
}

// Waits, if N - 1 philosophers already reach for forks, until one of them is
// done.
bool AskTheWaiter(Held& held, Table& table, Seat& seat) {
  if (table.queueHead == kNobody && table.reaching < table.Count() - 1) {
    ++table.reaching;
    return true;
  }
  WriteLine("Philosopher %d waits for the waiter...\n", seat.id);
  // Queued without allocating, for the same reason as CycleClosedBy.
  seat.queuedNext = kNobody;
  (table.queueTail == kNobody ? table.queueHead
                              : table.seats[table.queueTail].queuedNext) =
      seat.id;
  table.queueTail = seat.id;
  seat.granted = false;
  while (!seat.granted) {
    if (!Sleep(held, table, seat)) {
      return false;
    }
  }
  return true;
}

void LeaveTheWaiter(Table& table) {
  if (table.queueHead == kNobody) {
    --table.reaching;
    return;
  }
  Seat& next = table.seats[table.queueHead];
  table.queueHead = next.queuedNext;
  if (table.queueHead == kNobody) {
    table.queueTail = kNobody;
  }
  next.granted = true;
  Wake(table, next);
}

// Left; a tick later tries right, and when it is taken, a tick later puts
// left down and tries again after a tick's pause.
bool TakePolitely(Held& held, Table& table, Seat& seat) {
  const std::int32_t left = table.Left(seat.id);
  const std::int32_t right = table.Right(seat.id);
  for (;;) {
    if (!Take(held, table, seat, left) || !AwaitTicks(held, table, seat, 1)) {
      return false;
    }
    if (table.forks[right].holder == kNobody) {
      PickUp(table, seat, right);
      return true;
    }
    WriteLine("Philosopher %d finds fork %d taken...\n", seat.id, right);
    if (!AwaitTicks(held, table, seat, 1)) {
      return false;
    }
    PutDown(table, seat, left);
    if (!AwaitTicks(held, table, seat, 1)) {
      return false;
    }
  }
}

// Hygienic: hands `fork`, clean, to the philosopher who asked for it.
void HandOver(Table& table, std::int32_t fork) {
  Fork& handed = table.forks[fork];
  const std::int32_t from = handed.holder;
  const std::int32_t to = handed.requester;
  handed.holder = to;
  handed.requester = kNobody;
  handed.dirty = false;
  WriteLine("Philosopher %d hands fork %d to philosopher %d...\n", from, fork,
            to);
  // Whoever gets a fork, or loses one while hungry, looks again.
  Wake(table, table.seats[to]);
  if (table.seats[from].activity == Activity::kHungry) {
    Wake(table, table.seats[from]);
  }
}

// Asks for every fork `seat` lacks; a dirty one held by a philosopher who is
// not eating is handed over at once. Sleeps until it holds both.
bool TakeHygienically(Held& held, Table& table, Seat& seat) {
  const std::int32_t forks[] = {table.Left(seat.id), table.Right(seat.id)};
  for (;;) {
    std::int32_t missing = kNobody;
    for (const std::int32_t fork : forks) {
      Fork& wanted = table.forks[fork];
      if (wanted.holder == seat.id) {
        continue;
      }
      if (wanted.requester != seat.id) {
        wanted.requester = seat.id;
        WriteLine("Philosopher %d asks for fork %d...\n", seat.id, fork);
      }
      if (wanted.dirty &&
          table.seats[wanted.holder].activity != Activity::kEating) {
        HandOver(table, fork);
      } else if (missing == kNobody) {
        missing = fork;
      }
    }
    if (missing == kNobody) {
      return true;
    }
    if (!SleepForFork(held, table, seat, missing)) {
      return false;
    }
  }
}

// The forks `seat` holds before the first tick, under hygienic: each fork
// starts, dirty, with the lower-numbered of the two philosophers beside it
// (fork 0 with philosopher 0, fork f with philosopher f - 1).
void TakeFirstForks(Table& table, Seat& seat) {
  for (const std::int32_t fork : {table.Left(seat.id), table.Right(seat.id)}) {
    if ((fork == 0 ? 0 : fork - 1) == seat.id) {
      table.forks[fork].holder = seat.id;
      table.forks[fork].dirty = true;
      WriteLine("Philosopher %d picks up fork %d...\n", seat.id, fork);
    }
  }
}

bool TakeForks(Held& held, Table& table, Seat& seat) {
  const std::int32_t left = table.Left(seat.id);
  const std::int32_t right = table.Right(seat.id);
  switch (table.settings.strategy) {
    case Strategy::kNaive:
      return TakeInTurn(held, table, seat, left, right);
    case Strategy::kOrdered:
      return TakeInTurn(held, table, seat, std::min(left, right),
                        std::max(left, right));
    case Strategy::kWaiter:
      return AskTheWaiter(held, table, seat) &&
             TakeInTurn(held, table, seat, left, right);
    case Strategy::kPolite:
      return TakePolitely(held, table, seat);
    case Strategy::kHygienic:
      return TakeHygienically(held, table, seat);
  }
  return false;
}

void PutForksDown(Table& table, Seat& seat) {
  WriteLine("Philosopher %d is putting forks down...\n", seat.id);
  const std::int32_t left = table.Left(seat.id);
  const std::int32_t right = table.Right(seat.id);
  switch (table.settings.strategy) {
    case Strategy::kOrdered:
      PutDown(table, seat, std::min(left, right));
      PutDown(table, seat, std::max(left, right));
      return;
    case Strategy::kHygienic:
      // The forks stay, dirty, until asked for.
      for (const std::int32_t fork : {left, right}) {
        table.forks[fork].dirty = true;
        if (table.forks[fork].requester != kNobody) {
          HandOver(table, fork);
        }
      }
      return;
    case Strategy::kWaiter:
      PutDown(table, seat, left);
      PutDown(table, seat, right);
      LeaveTheWaiter(table);
      return;
    case Strategy::kNaive:
    case Strategy::kPolite:
      PutDown(table, seat, left);
      PutDown(table, seat, right);
      return;
  }
}

std::int32_t Draw(Table& table, Seat& seat, Spell spell) {
  return table.settings.draw(seat.id, spell, seat.generator);
}

void StartEating(Table& table, Seat& seat) {
  seat.activity = Activity::kEating;
  WriteLine("Philosopher %d is eating...\n", seat.id);
  ++seat.meals;
  table.lastMeal = table.tick;
  const std::int64_t waited = table.tick - seat.hungrySince;
  if (table.longest.id == kNobody ||
      waited > table.longest.to - table.longest.from) {
    table.longest = {seat.id, seat.hungrySince, table.tick, false};
  }
}

// The cycle: thinks, becomes hungry, takes its forks, eats, puts them down,
// until it has eaten its meals or the run is over.
void Live(Held& held, Table& table, Seat& seat) {
  if (table.settings.strategy == Strategy::kHygienic) {
    TakeFirstForks(table, seat);
  }
  const std::int32_t meals = table.settings.meals;
  for (;;) {
    seat.activity = Activity::kThinking;
    WriteLine("Philosopher %d is thinking...\n", seat.id);
    if (!AwaitTicks(held, table, seat, Draw(table, seat, Spell::kThinking))) {
      return;
    }
    if (meals != 0 && seat.meals == meals) {
      seat.activity = Activity::kDone;
      WriteLine("Philosopher %d ate its meals...\n", seat.id);
      Settle(table, seat);
      return;
    }
    seat.activity = Activity::kHungry;
    seat.hungrySince = table.tick;
    WriteLine("Philosopher %d is hungry...\n", seat.id);
    if (!TakeForks(held, table, seat)) {
      return;
    }
    StartEating(table, seat);
    if (!AwaitTicks(held, table, seat, Draw(table, seat, Spell::kEating))) {
      return;
    }
    PutForksDown(table, seat);
  }
}

void* RunSeat(void* argument) {
  Seat& seat = *static_cast<Seat*>(argument);
  Table& table = *seat.table;
  Held held(table.lock);
  if (!table.ending) {
    Live(held, table, seat);
  }
  return nullptr;
}

// Makes each seat and its left fork and starts its thread, holding the
// table's lock: no philosopher does anything before every one has started.
// Says which start failed, having ended the run for those started.
std::optional<std::string> StartPhilosophers(Table& table) {
  const Held held(table.lock);
  for (std::int32_t i = 0; i < table.Count(); ++i) {
    ::new (&table.forks[i]) Fork;
    Seat& seat = *::new (&table.seats[i]) Seat;
    seat.table = &table;
    seat.id = i;
    seat.generator = GeneratorStart(table.settings.seed, i);
    ++table.started;
    ++table.running;
    if (const int error =
            table.settings.startThread(seat.thread, RunSeat, &seat);
        error != 0) {
      --table.started;
      --table.running;
      seat.~Seat();
      EndRun(table, Ending::kFailed);
      return "cannot start philosopher " + std::to_string(i) + ": " +
             Reason(error);
    }
  }
  return std::nullopt;
}

void JoinPhilosophers(Table& table) {
  for (std::int32_t i = 0; i < table.started; ++i) {
    pthread_join(table.seats[i].thread, nullptr);
  }
}

const char* ActivityName(Activity activity) {
  switch (activity) {
    case Activity::kThinking:
      return "thinking";
    case Activity::kHungry:
      return "hungry";
    case Activity::kEating:
      return "eating";
    case Activity::kDone:
      return "done";
  }
  return "?";
}

void WriteStateLines(const Table& table) {
  for (std::int32_t i = 0; i < table.Count(); ++i) {
    const Seat& seat = table.seats[i];
    std::int32_t held[2];
    int holds = 0;
    for (const std::int32_t fork : {std::min(table.Left(i), table.Right(i)),
                                    std::max(table.Left(i), table.Right(i))}) {
      if (table.forks[fork].holder == i) {
        held[holds++] = fork;
      }
    }
    const char* name = ActivityName(seat.activity);
    if (holds == 0) {
      WriteLine("Philosopher %d state: %s, holds no fork\n", i, name);
    } else if (holds == 1) {
      WriteLine("Philosopher %d state: %s, holds fork %d\n", i, name, held[0]);
    } else {
      WriteLine("Philosopher %d state: %s, holds forks %d and %d\n", i, name,
                held[0], held[1]);
    }
  }
}

bool AllAte(const Table& table) {
  for (std::int32_t i = 0; i < table.Count(); ++i) {
    if (table.seats[i].activity != Activity::kDone) {
      return false;
    }
  }
  return true;
}

// The livelock's lines, when no one has eaten for StallTicks ticks while
// some philosopher is hungry; false otherwise.
bool ReportedLivelock(Table& table) {
  const std::int64_t stall = StallTicks(table.settings.strategy, table.Count());
  if (table.tick - table.lastMeal < stall) {
    return false;
  }
  bool hungry = false;
  for (std::int32_t i = 0; i < table.Count() && !hungry; ++i) {
    hungry = table.seats[i].activity == Activity::kHungry;
  }
  if (!hungry) {
    return false;
  }
  WriteLine(
      "Livelock at tick %lld: no philosopher has eaten for %lld ticks "
      "while some are hungry\n",
      static_cast<long long>(table.tick),
      static_cast<long long>(table.tick - table.lastMeal));
  for (std::int32_t i = 0; i < table.Count(); ++i) {
    const Seat& seat = table.seats[i];
    if (seat.activity == Activity::kHungry) {
      WriteLine("Philosopher %d is starving: hungry since tick %lld\n", i,
                static_cast<long long>(seat.hungrySince));
    }
  }
  return true;
}

// Begins the next tick: wakes each philosopher who sleeps until it.
void BeginTick(Table& table) {
  ++table.tick;
  WriteLine("Tick %lld begins...\n", static_cast<long long>(table.tick));
  for (std::int32_t i = 0; i < table.Count(); ++i) {
    Seat& seat = table.seats[i];
    if (seat.wakeAt != -1 && seat.wakeAt <= table.tick) {
      seat.wakeAt = -1;
      Wake(table, seat);
    }
  }
}

void WriteReport(Table& table) {
  std::vector<std::int32_t> meals(static_cast<std::size_t>(table.Count()));
  for (std::int32_t i = 0; i < table.Count(); ++i) {
    const Seat& seat = table.seats[i];
    meals[static_cast<std::size_t>(i)] = seat.meals;
    WriteLine("Philosopher %d eating count: %d\n", i, seat.meals);
    const std::int64_t waiting = table.tick - seat.hungrySince;
    if (seat.activity == Activity::kHungry &&
        (table.longest.id == kNobody ||
         waiting > table.longest.to - table.longest.from)) {
      table.longest = {i, seat.hungrySince, table.tick, true};
    }
  }
  const LongestWait& longest = table.longest;
  if (longest.id == kNobody) {
    WriteLine("Longest wait: none, no philosopher was hungry\n");
  } else {
    const std::int64_t ticks = longest.to - longest.from;
    WriteLine(
        "Longest wait: philosopher %d, hungry at tick %lld, %s tick "
        "%lld (%lld %s)\n",
        longest.id, static_cast<long long>(longest.from),
        longest.ongoing ? "still waiting at" : "eating at",
        static_cast<long long>(longest.to), static_cast<long long>(ticks),
        ticks == 1 ? "tick" : "ticks");
  }
  if (const auto index = FairnessIndex(meals.data(), table.Count())) {
    WriteLine("Fairness index over meals: %.3f\n", *index);
  } else {
    WriteLine("Fairness index over meals: none, no philosopher ate\n");
  }
}

// Ticks until the run ends, and says how it ended.
Ending Supervise(Table& table) {
  Held held(table.lock);
  for (;;) {
    table.settled.wait(held,
                       [&] { return table.running == 0 || table.ending; });
    if (table.ending) {
      return *table.ending;
    }
    if (AllAte(table)) {
      return Ending::kAllAte;
    }
    if (ReportedLivelock(table)) {
      EndRun(table, Ending::kLivelock);
      return Ending::kLivelock;
    }
    WriteStateLines(table);
    BeginTick(table);
    held.unlock();
    FlushLines();
    table.settings.sleepForTick(table.settings.tick);
    held.lock();
  }
}

std::uint64_t SplitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31U);
}

}  // namespace

std::optional<Strategy> StrategyNamed(std::string_view name) {
  constexpr std::pair<std::string_view, Strategy> kNames[] = {
      {"naive", Strategy::kNaive},
      {"ordered", Strategy::kOrdered},
      {"waiter", Strategy::kWaiter},
      {"polite", Strategy::kPolite},
      {"hygienic", Strategy::kHygienic}};
  for (const auto& [known, strategy] : kNames) {
    if (name == known) {
      return strategy;
    }
  }
  return std::nullopt;
}

std::uint64_t GeneratorStart(std::uint64_t seed, std::int32_t id) {
  std::uint64_t state =
      seed ^ (0xD1B54A32D192ED03ULL * (static_cast<std::uint64_t>(id) + 1));
  return SplitMix(state);
}

std::int32_t DrawDuration(std::int32_t /*id*/, Spell /*spell*/,
                          std::uint64_t& state) {
  return static_cast<std::int32_t>(1 + SplitMix(state) % 3);
}

int StartLabThread(pthread_t& thread, void* (*body)(void*), void* argument) {
  return pthread_create(&thread, nullptr, body, argument);
}

std::int64_t StallTicks(Strategy strategy, std::int32_t count) {
  const std::int64_t plain = 2 * std::int64_t{count} + 6;
  return strategy == Strategy::kPolite ? 2 * plain : plain;
}

std::optional<double> FairnessIndex(const std::int32_t meals[],
                                    std::int32_t count) {
  double sum = 0;
  double squares = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    sum += meals[i];
    squares += static_cast<double>(meals[i]) * meals[i];
  }
  if (squares == 0) {
    return std::nullopt;
  }
  return sum * sum / (count * squares);
}

LabOutcome RunLab(const LabSettings& settings) {
  Table table(settings);
  table.seats = Allocate<Seat>(settings.count);
  table.forks = Allocate<Fork>(settings.count);
  if (table.seats == nullptr || table.forks == nullptr) {
    return {Ending::kFailed, "no memory for a table of " +
                                 std::to_string(settings.count) +
                                 " philosophers"};
  }
  if (auto failure = StartPhilosophers(table)) {
    JoinPhilosophers(table);
    return {Ending::kFailed, std::move(*failure)};
  }
  const Ending ending = Supervise(table);
  JoinPhilosophers(table);
  WriteReport(table);
  return {ending, ""};
}

}  // namespace dining::lab
