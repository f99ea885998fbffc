// Each strategy's way of taking and putting down forks (table.h): in turn
// (naive left then right, ordered the lower fork first), by the waiter's
// leave (at most N - 1 reach at once), politely (putting the left fork back
// when the right is taken) and hygienically (a dirty fork handed on when
// asked for). Every call runs on a philosopher's thread, the table's lock
// held; a wait for a fork is where a deadlock is found (table.h).

#include <algorithm>

#include "common/standard_output.h"
#include "lab/table.h"

namespace dining::lab {
namespace {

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

}  // namespace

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

}  // namespace dining::lab
