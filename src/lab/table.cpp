// The lab's sleeping and waking, and the deadlock found as a wait closes its
// cycle (table.h).

#include "lab/table.h"

#include <algorithm>
#include <vector>

#include "common/standard_output.h"

namespace dining::lab {
namespace {

// The philosopher who holds the fork `id` waits for, or kNobody when `id`
// waits for none or its fork is free.
std::int32_t NextInChain(const Table& table, std::int32_t id) {
  const std::int32_t fork = table.seats[id].waitingFor;
  return fork == kNobody ? kNobody : table.forks[fork].holder;
}

}  // namespace

void Settle(Table& table, Seat& seat) {
  seat.running = false;
  if (--table.running == 0) {
    table.settled.notify_one();
  }
}

void Wake(Table& table, Seat& seat) {
  if (!seat.running) {
    seat.running = true;
    ++table.running;
    seat.wake.notify_one();
  }
}

bool Sleep(Held& held, Table& table, Seat& seat) {
  Settle(table, seat);
  seat.wake.wait(held, [&] { return seat.running || table.ending; });
  return !table.ending;
}

bool AwaitTicks(Held& held, Table& table, Seat& seat, std::int64_t ticks) {
  seat.wakeAt = table.tick + ticks;
  return Sleep(held, table, seat);
}

void EndRun(Table& table, Ending ending) {
  table.ending = ending;
  for (std::int32_t i = 0; i < table.started; ++i) {
    table.seats[i].wake.notify_one();
  }
  table.settled.notify_one();
}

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

}  // namespace dining::lab
