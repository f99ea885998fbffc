// The lab's run: starting the philosophers and their cycle, the supervisor's
// ticks, the livelock, the state lines and the report with its fairness
// figures. The table is table.h; the strategies' forks are forks.cpp.

#include "lab/lab.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "common/reason.h"
#include "common/standard_output.h"
#include "lab/table.h"

namespace dining::lab {
namespace {

// The seat's generator goes in by reference, so each draw moves that philosopher's own sequence
// on. Durations therefore follow from the seed and the id, not from the order in which threads
// run.
std::int32_t Draw(Table& table, Seat& seat, Spell spell) {
  return table.settings.draw(seat.id, spell, seat.generator);
}

// Called once both forks are held. The meal counts from its first tick, so lastMeal restarts the
// livelock count here and not when the forks go down.
void StartEating(Table& table, Seat& seat) {
  seat.activity = Activity::kEating;
  WriteLine("Philosopher %d is eating...\n", seat.id);
  ++seat.meals;
  table.lastMeal = table.tick;
  const std::int64_t waited = table.tick - seat.hungrySince;
  // The test for kNobody lets a first wait of 0 ticks be recorded. After that only a strictly
  // longer wait replaces it, so among equals the earliest recorded stays.
  if (table.longest.id == kNobody ||
      waited > table.longest.to - table.longest.from) {
    table.longest = {seat.id, seat.hungrySince, table.tick, false};
  }
}

// The cycle: thinks, becomes hungry, takes its forks, eats, puts them down,
// until it has eaten its meals or the run is over.
void Live(Held& held, Table& table, Seat& seat) {
  // TakeHygienically looks up the holder of each fork it lacks, so every fork needs one before
  // anyone is hungry. This comes before the first thinking spell, and Supervise begins no tick
  // until all have settled. With five seats, philosopher 0 starts with forks 0 and 1, philosopher
  // 4 with none.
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
    // Checked after thinking, so a philosopher thinks once more after its last meal before it is
    // done. With 0 meals the test fails each time and the cycle goes on until the run ends.
    if (meals != 0 && seat.meals == meals) {
      seat.activity = Activity::kDone;
      WriteLine("Philosopher %d ate its meals...\n", seat.id);
      Settle(table, seat);
      return;
    }
    seat.activity = Activity::kHungry;
    // Set before the forks are sought, since TakeForks may return many ticks later. StartEating,
    // the livelock lines and the report all measure the wait from here.
    seat.hungrySince = table.tick;
    WriteLine("Philosopher %d is hungry...\n", seat.id);
    // False means the run is over: the philosopher leaves with whatever forks it holds, without
    // putting them down.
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

// The thread body, in the form pthread_create takes. Its first lock waits until StartPhilosophers
// lets go of the table, and `held` is passed down so that the sleeps inside Live can release it.
void* RunSeat(void* argument) {
  Seat& seat = *static_cast<Seat*>(argument);
  Table& table = *seat.table;
  Held held(table.lock);
  // When a later start fails, the run has ended before this thread first gets the lock; it then
  // leaves without writing a line.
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
    // Counted before the start and taken back if it fails, so that `started` is the number of
    // threads to join. If philosopher 3 cannot start, it is 3 again and JoinPhilosophers joins
    // seats 0 to 2.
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

// Call it without the table's lock and after the run has ended or all are done: each thread needs
// the lock to get out of its sleep and return.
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
  // Reached only by a value outside the four activities; it keeps the function from ending without
  // a result.
  return "?";
}

void WriteStateLines(const Table& table) {
  for (std::int32_t i = 0; i < table.Count(); ++i) {
    const Seat& seat = table.seats[i];
    std::int32_t held[2];
    int holds = 0;
    // Lower fork first, so the numbers read in ascending order: of five, philosopher 4 has left
    // fork 4 and right fork 0, and shows "0 and 4". With at least two seats the two differ, and
    // `held` has room for both.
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

// Stays false in a run with 0 meals, where no philosopher reaches kDone.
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
  // A long stretch without meals is no livelock by itself: everyone may be thinking, still eating
  // or done.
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
    // A wakeAt of -1 marks a philosopher with no tick to wait for, such as one asleep for a fork;
    // it is passed over here.
    if (seat.wakeAt != -1 && seat.wakeAt <= table.tick) {
      seat.wakeAt = -1;
      Wake(table, seat);
    }
  }
}

// Runs after the join, so it reads the seats without the lock.
void WriteReport(Table& table) {
  std::vector<std::int32_t> meals(static_cast<std::size_t>(table.Count()));
  for (std::int32_t i = 0; i < table.Count(); ++i) {
    const Seat& seat = table.seats[i];
    meals[static_cast<std::size_t>(i)] = seat.meals;
    WriteLine("Philosopher %d eating count: %d\n", i, seat.meals);
    const std::int64_t waiting = table.tick - seat.hungrySince;
    // A wait cut off by the end competes with the finished ones, and on a tie the lower number
    // stays. If five naive philosophers get hungry at tick 2 and deadlock at tick 3, each has
    // waited 1 tick and philosopher 0 is named.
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
    // The tick's work is finished when nobody is running any more; an ending, such as a deadlock
    // found by a philosopher, cuts the wait short.
    table.settled.wait(held,
                       [&] { return table.running == 0 || table.ending; });
    if (table.ending) {
      return *table.ending;
    }
    if (AllAte(table)) {
      return Ending::kAllAte;
    }
    if (ReportedLivelock(table)) {
      // Frees the sleeping philosophers, without which JoinPhilosophers would wait for ever.
      EndRun(table, Ending::kLivelock);
      return Ending::kLivelock;
    }
    // The states shown are those the finished tick left, hence before BeginTick moves the count
    // on.
    WriteStateLines(table);
    BeginTick(table);
    // The woken philosophers need the lock to do their work, so it is released before the flush
    // and the sleep.
    held.unlock();
    FlushLines();
    table.settings.sleepForTick(table.settings.tick);
    held.lock();
  }
}

// Adds an odd constant to the state, which therefore passes through all 2^64 values before
// repeating, and returns a scrambled copy. Unsigned arithmetic wraps by design.
std::uint64_t SplitMix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31U);
}

}  // namespace

// The match is exact, case included: "Naive" gives nothing.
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
  // The + 1 gives philosopher 0 a non-zero product too, and the odd factor keeps the products of
  // different ids different. One SplitMix step then scatters starts that lie close together.
  std::uint64_t state =
      seed ^ (0xD1B54A32D192ED03ULL * (static_cast<std::uint64_t>(id) + 1));
  return SplitMix(state);
}

std::int32_t DrawDuration(std::int32_t /*id*/, Spell /*spell*/,
                          std::uint64_t& state) {
  // The remainder is 0, 1 or 2, so the draw meets DurationDraw's minimum of 1: an output of 5
  // leaves 2 and gives 3 ticks.
  return static_cast<std::int32_t>(1 + SplitMix(state) % 3);
}

int StartLabThread(pthread_t& thread, void* (*body)(void*), void* argument) {
  return pthread_create(&thread, nullptr, body, argument);
}

std::int64_t StallTicks(Strategy strategy, std::int32_t count) {
  // Widened before doubling, since twice the largest count does not fit 32 bits. Five philosophers
  // get 2 * 5 + 6 = 16 ticks, or 32 when polite.
  const std::int64_t plain = 2 * std::int64_t{count} + 6;
  return strategy == Strategy::kPolite ? 2 * plain : plain;
}

std::optional<double> FairnessIndex(const std::int32_t meals[],
                                    std::int32_t count) {
  double sum = 0;
  double squares = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    sum += meals[i];
    // One factor is made a double first, so that squaring a large count cannot overflow an int.
    squares += static_cast<double>(meals[i]) * meals[i];
  }
  // Zero just when every count is zero; returning here avoids dividing 0 by 0. Five counts of 2
  // give 100 / (5 * 20) = 1, and one meal among five gives 1 / 5 = 0.2.
  if (squares == 0) {
    return std::nullopt;
  }
  return sum * sum / (count * squares);
}

// The table lives on this stack frame and the threads point into it, so each path that started
// threads joins them before returning. The report follows the join, when no philosopher can change
// a count or write a line.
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
