// The rules of a lab run (lab_rules.h) that belong to one strategy: the
// hygienic start, the order of a first take, the waiter's leave, polite's
// fork found taken, hygienic's asks and hand-overs.

#include <algorithm>
#include <string>

#include "judge/lab_judging.h"
#include "judge/lab_line_forms.h"
#include "judge/line_forms.h"

namespace dining {

// Judges the lines that tell one lab strategy from another: Allow narrows lab.strategies to those
// a line fits, and a line that fits none is refused. TakeFirstFork covers picks before the first
// tick and TakeInOrder the takes after it, with Admitted checking the waiter's leave while waiter
// is still possible. The waiter's places go round: TakeWaitsForWaiter queues a philosopher,
// LeaveTheWaiter grants it a freed place, and Admitted turns the grant into reaching at its next
// take. A hygienic fork passes through TakeAsksFor, which records the requester, and TakeHands,
// which gives it the fork.
bool LabJudging::TakeFirstFork(std::int32_t id, LabPhilosopher& own,
                               std::int32_t fork) {
  if (own.step != LabStep::kNoLine && own.step != LabStep::kStarting) {
    return OutOfTurn(id, own, "picks up a fork");
  }
  if (!Allow(kLabHygienic,
             Philosopher(id) + " picks up a fork before the first tick")) {
    return false;
  }
  if (Holds(own, fork)) {
    return Fail(Philosopher(id) + " picks up fork " + std::to_string(fork) +
                ", which it holds already");
  }
  // Philosopher 0 takes fork 0 and then fork 1, and any other takes only fork id + 1, so
  // philosopher 2 starts with fork 3. That leaves none for the last one, whose right fork is fork
  // 0.
  const std::int32_t expected =
      id == 0 ? (HeldCount(own) == 0 ? 0 : 1) : id + 1;
  if (fork != expected || (id > 0 && HeldCount(own) > 0)) {
    return Fail(Philosopher(id) + " starts with fork " + std::to_string(fork) +
                ", but each fork starts with the lower-numbered of its two "
                "philosophers (fork 0 with philosopher 0), left fork first");
  }
  if (lab.hygienicLast && *lab.hygienicLast <= id) {
    return Fail(Philosopher(id) + " starts with a fork, but " +
                Philosopher(*lab.hygienicLast) +
                " started with none, which only the last philosopher does");
  }
  // Fork numbers stay below the number of philosophers, so a pick of fork 3 shows at least 4 of
  // them. TakeTick holds the first tick's state lines to this.
  lab.leastCount = std::max(lab.leastCount, fork + 1);
  Fork(fork).holder = id;
  // Forks start dirty because TakeHands refuses a clean one: a neighbour's ask can then be met
  // before the holder has eaten.
  Fork(fork).dirty = true;
  AddHeld(own, fork);
  own.step = LabStep::kStarting;
  return true;
}

// Holding no fork, a philosopher shows its strategy by the fork it chooses, and needs the waiter's
// leave. Holding one, only a wait tells anything, as polite backs off instead of waiting.
bool LabJudging::TakeInOrder(std::int32_t id, LabPhilosopher& own,
                             std::int32_t fork, bool waits) {
  if (!Allow(~unsigned{kLabHygienic}, Philosopher(id) +
                                          (waits ? " waits for" : " picks up") +
                                          " a fork after the first tick")) {
    return false;
  }
  if (own.backingOff) {
    return Fail(Philosopher(id) + " found fork " + std::to_string(Right(id)) +
                " taken, and puts its left fork down before it takes one "
                "again");
  }
  const std::int32_t lower = std::min(Left(id), Right(id));
  if (HeldCount(own) == 0) {
    // With 5 philosophers, philosopher 4 has forks 4 and 0: fork 4 first fits naive, waiter and
    // polite, fork 0 first fits ordered alone. Philosopher 1 taking fork 2 first gives an empty
    // mask, which no strategy fits.
    if (!Allow((fork == Left(id) ? kLabNaive | kLabWaiter | kLabPolite : 0U) |
                   (fork == lower ? kLabOrdered : 0U),
               Philosopher(id) + " takes fork " + std::to_string(fork) +
                   " first")) {
      return false;
    }
    if (!Admitted(id, own)) {
      return false;
    }
  } else if (waits && !Allow(~unsigned{kLabPolite},
                             Philosopher(id) + " waits for its right fork")) {
    return false;
  }
  ++own.takes;
  return true;
}

// One that already reaches passes at once: after waiting for its first fork it comes here again to
// pick it up, still holding none, and must not be counted twice.
bool LabJudging::Admitted(std::int32_t id, LabPhilosopher& own) {
  if ((lab.strategies & kLabWaiter) == 0 || own.reaching) {
    return true;
  }
  if (own.queued) {
    if (!own.granted) {
      return Fail(Philosopher(id) +
                  " takes a fork while it waits for the "
                  "waiter, who has not let it through");
    }
    // lab.reaching stays as it is, because LeaveTheWaiter kept the leaver's place counted for this
    // philosopher.
    own.queued = false;
    own.granted = false;
    own.reaching = true;
    return true;
  }
  // Under waiter this philosopher would have had to wait: with 5 philosophers, a fifth cannot
  // reach while 4 do. The line therefore rules waiter out, or fails if waiter is all that is left.
  if ((!lab.queue.empty() || lab.reaching >= Count() - 1) &&
      !Allow(~unsigned{kLabWaiter},
             Philosopher(id) + " reaches for a fork while " +
                 (lab.queue.empty()
                      ? Plural(lab.reaching, "philosopher", "philosophers") +
                            " already reach"
                      : std::string("others wait for the "
                                    "waiter")))) {
    return false;
  }
  // Allow may just have ruled waiter out, so the place is counted only if it is still possible.
  if ((lab.strategies & kLabWaiter) != 0) {
    own.reaching = true;
    ++lab.reaching;
  }
  return true;
}

bool LabJudging::TakeFindsTaken(std::int32_t id, LabPhilosopher& own,
                                std::int32_t fork) {
  if (!Allow(kLabPolite, Philosopher(id) + " finds a fork taken")) {
    return false;
  }
  if (own.step != LabStep::kHungry || own.backingOff || HeldCount(own) != 1 ||
      !Holds(own, Left(id))) {
    return Fail(Philosopher(id) +
                " tries its right fork only holding its "
                "left one: " +
                (own.step == LabStep::kHungry
                     ? "it holds " + std::to_string(HeldCount(own)) +
                           (HeldCount(own) == 1 ? " fork" : " forks")
                     : After(own)));
  }
  if (fork != Right(id)) {
    return Fail(Philosopher(id) + " tries its right fork, fork " +
                std::to_string(Right(id)) + ", not fork " +
                std::to_string(fork));
  }
  if (HolderOf(fork) == kLabNobody) {
    return Fail(Philosopher(id) + " finds fork " + std::to_string(fork) +
                " taken, but nobody holds it");
  }
  // While this is set, TakeInOrder refuses any further take by this philosopher.
  own.backingOff = true;
  return true;
}

bool LabJudging::TakeWaitsForWaiter(std::int32_t id, LabPhilosopher& own) {
  if (!Allow(kLabWaiter, Philosopher(id) + " waits for the waiter")) {
    return false;
  }
  if (own.step != LabStep::kHungry || own.takes > 0 || own.queued ||
      own.reaching) {
    return OutOfTurn(id, own, "waits for the waiter");
  }
  // The mirror of the test in Admitted: a wait is right only when a philosopher reaching now would
  // be turned away.
  if (lab.queue.empty() && lab.reaching < Count() - 1) {
    return Fail(Philosopher(id) + " waits for the waiter, but only " +
                Plural(lab.reaching, "philosopher", "philosophers") +
                " reach for forks and nobody waits: the waiter lets " +
                std::to_string(Count() - 1) + " reach at once");
  }
  lab.queue.push_back(id);
  own.queued = true;
  return true;
}

bool LabJudging::TakeAsksFor(std::int32_t id, LabPhilosopher& own,
                             std::int32_t fork) {
  if (!Allow(kLabHygienic, Philosopher(id) + " asks for a fork")) {
    return false;
  }
  if (own.step != LabStep::kHungry) {
    return OutOfTurn(id, own, "asks for a fork");
  }
  if (!OwnFork(id, fork)) {
    return false;
  }
  LabFork& wanted = Fork(fork);
  if (wanted.holder == id || wanted.requester == id ||
      wanted.holder == kLabNobody) {
    return Fail(Philosopher(id) + " asks for fork " + std::to_string(fork) +
                (wanted.holder == id      ? ", which it holds"
                 : wanted.requester == id ? ", which it has asked for already"
                                          : ", which nobody holds"));
  }
  // One requester is enough, as a fork lies between two philosophers and the one that asks is not
  // the holder.
  wanted.requester = id;
  return true;
}

bool LabJudging::TakeHands(const LabLine& line) {
  const auto from = std::int32_t(line.numbers[0]);
  const auto fork = std::int32_t(line.numbers[1]);
  const auto to = std::int32_t(line.numbers[2]);
  if (!Allow(kLabHygienic, Philosopher(from) + " hands a fork on")) {
    return false;
  }
  // A find adds no entry, so a line naming a fork that no line has touched does not make the map
  // grow here.
  const auto found = lab.forks.find(fork);
  if (found == lab.forks.end() || found->second.holder != from) {
    return Fail(Philosopher(from) + " hands on fork " + std::to_string(fork) +
                ", which it does not hold");
  }
  LabFork& handed = Fork(fork);
  if (handed.requester != to) {
    return Fail(Philosopher(from) + " hands fork " + std::to_string(fork) +
                " to " + Philosopher(to) + ", who has not asked for it" +
                (handed.requester == kLabNobody
                     ? std::string()
                     : " (" + Philosopher(handed.requester) + " has)"));
  }
  LabPhilosopher& giver = Own(from);
  if (!handed.dirty || giver.step == LabStep::kEating) {
    return Fail(Philosopher(from) + " hands on fork " + std::to_string(fork) +
                ", which is " +
                (handed.dirty ? "dirty, but it is eating with it"
                              : "clean: it has not eaten with it since it "
                                "got it"));
  }
  handed.holder = to;
  handed.requester = kLabNobody;
  // The fork arrives clean, and the check above keeps the new holder from handing it on until it
  // is dirty again. Without this, two hungry neighbours could pass it back and forth with no meal.
  handed.dirty = false;
  RemoveHeld(giver, fork);
  AddHeld(Own(to), fork);
  return true;
}

// Gives up the place among those reaching. If someone is queued, the place goes to the first in
// line and lab.reaching does not change: with 4 reaching and one queued, it stays 4. The one let
// through counts as reaching itself only once Admitted sees its next take.
void LabJudging::LeaveTheWaiter(LabPhilosopher& own) {
  if ((lab.strategies & kLabWaiter) == 0 || !own.reaching) {
    return;
  }
  own.reaching = false;
  if (lab.queue.empty()) {
    --lab.reaching;
    return;
  }
  LabPhilosopher& next = Own(lab.queue.front());
  lab.queue.pop_front();
  next.granted = true;
}

}  // namespace dining
