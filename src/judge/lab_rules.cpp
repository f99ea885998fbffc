// The rules of a lab run (lab_rules.h) for a philosopher's own lines and
// its forks, and the line's first steps. Every line about a fork is written
// while no other philosopher can touch a fork, so the lines' order is the
// order of the events, and each rule is read off the lines before it.

#include "judge/lab_rules.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "judge/lab_judging.h"
#include "judge/lab_line_forms.h"
#include "judge/line_forms.h"

namespace dining {

// Judges one line of a lab run against the state that the lines before it left in lab. TakeLabLine
// enters through Take, which parses the line and sends it to TakeSupervisor or TakeOwn, and
// TakeOwn leads on to a method for the line's kind. Those methods check the rules and update the
// philosopher, its forks and the run's counters, by which later lines are judged. Fail records the
// fault and returns false, which the callers pass up, and Allow narrows the strategies the run may
// be following. Lines must be given in transcript order, with no fault recorded yet.
bool LabJudging::Fail(const std::string& what) {
  if (undo != nullptr) {
    // A trial line's fault is only known to be one.
    fault.emplace();
    return false;
  }
  Verdict verdict;
  verdict.outcome = Outcome::kFault;
  verdict.line = judge.lineNumber;
  verdict.quoted = Quoted(text, length, unfinished);
  verdict.what = what;
  verdict.lab = true;
  fault = std::move(verdict);
  return false;
}

// Keeps only the strategies that are both still possible and in the mask. A mask that leaves none
// is a fault and the set stays as it was, so this method never stores an empty set.
bool LabJudging::Allow(unsigned allowed, const std::string& why) {
  const unsigned left = lab.strategies & allowed;
  if (left == 0) {
    const unsigned before = lab.strategies;
    // The set has not been narrowed yet, so the mask itself held no strategy and the message can
    // blame the line alone.
    if (before == kEveryLabStrategy) {
      return Fail(why + ", which no strategy does");
    }
    // Clearing the lowest set bit leaves zero only when a single strategy remains: 4 & 3 is 0,
    // while 6 & 5 is 4.
    if ((before & (before - 1)) == 0) {
      return Fail(why + ", which " + StrategyNames(before) +
                  ", the strategy the lines before it show, never does");
    }
    return Fail(why + ", which none of " + StrategyNames(before) +
                ", the strategies the lines before it allow, does");
  }
  lab.strategies = left;
  return true;
}

bool LabJudging::Take() {
  if (lab.reportWritten) {
    return Fail("the run's report is complete, and nothing follows it");
  }
  std::optional<LabLine> line = ParseLabLine(text);
  if (!line) {
    return Fail("not a line the program writes");
  }
  // Must come before the ids and forks are narrowed to 32 bits, because the parser lets through
  // numbers of up to 18 digits.
  for (std::size_t i = 0; i < 4; ++i) {
    // Ids and forks are below the count, ticks far below this.
    if (line->numbers[i] >= kMostPhilosophers) {
      return Fail("a number of " + std::to_string(line->numbers[i]) +
                  ", but ids, forks and ticks are below " +
                  std::to_string(kMostPhilosophers));
    }
  }
  if (IsOwn(line->kind)) {
    return TakeOwn(*line);
  }
  return TakeSupervisor(*line);
}

bool LabJudging::TakeOwn(const LabLine& line) {
  const auto id = std::int32_t(line.numbers[0]);
  // These checks concern the run as a whole and come before the philosopher's own state is looked
  // up or changed.
  if (lab.ending != LabEnding::kNone) {
    return Fail("a line of " + Philosopher(id) +
                ", but the run has ended and only the supervisor writes");
  }
  if (!lab.cycle.empty()) {
    return Fail(CycleDue());
  }
  // A nonzero nextState means a tick's state lines have begun and its tick line has not come. That
  // tick is not counted yet, hence ticks + 1 in the message.
  if (lab.nextState != 0) {
    return Fail("a line of " + Philosopher(id) + " among tick " +
                std::to_string(lab.ticks + 1) +
                "'s state lines, which the supervisor writes with its tick "
                "line while every philosopher sleeps");
  }
  // Until the count is known, an id is held only to the general limit checked in Take.
  if (lab.count && id >= Count()) {
    return Fail("a line of " + Philosopher(id) + ", but the count is " +
                std::to_string(Count()));
  }
  // A hand-over names a second philosopher and branches off here, past the first-tick check and
  // the bookkeeping below.
  if (line.kind == LabKind::kHands) {
    return TakeHands(line);
  }
  if (lab.ticks == 0 && line.kind != LabKind::kThinking &&
      line.kind != LabKind::kPicksUp) {
    return Fail(
        "before the first tick a philosopher only thinks (and, "
        "under hygienic, picks up the forks it starts with)");
  }
  LabPhilosopher& own = Own(id);
  // The writer's own id is included, so TakeThinking looks for a highestId strictly above the id
  // it judges.
  lab.highestId = std::max(lab.highestId, id);
  if (!TakeOwnLine(line, id, own)) {
    return false;
  }
  // Reached only by a line that broke no rule, so latest and latestWriter never point to a faulty
  // one.
  own.latest = judge.lineNumber;
  lab.latestWriter = id;
  return true;
}

bool LabJudging::TakeOwnLine(const LabLine& line, std::int32_t id,
                             LabPhilosopher& own) {
  // A hungry line clears the flag and the other lines read here set it, which tells a philosopher
  // that has just become hungry from one that has written a line since.
  own.acted = line.kind != LabKind::kHungry;
  // Means something only for kinds that name a fork; the other cases ignore it.
  const auto fork = std::int32_t(line.numbers[1]);
  switch (line.kind) {
    case LabKind::kThinking:
      return TakeThinking(id, own);
    case LabKind::kHungry:
      return TakeHungry(id, own);
    case LabKind::kEating:
      return TakeEating(id, own);
    case LabKind::kPuttingDown:
      return TakePuttingDown(id, own);
    case LabKind::kPicksUp:
      // Before the first tick a pick-up is one of the forks hygienic starts with, and nobody is
      // hungry yet, so TakePickUp's rules would refuse it.
      return lab.ticks == 0 ? TakeFirstFork(id, own, fork)
                            : TakePickUp(id, own, fork);
    case LabKind::kWaitsFor:
      return TakeWaitsFor(id, own, fork);
    case LabKind::kFindsTaken:
      return TakeFindsTaken(id, own, fork);
    case LabKind::kWaitsForWaiter:
      return TakeWaitsForWaiter(id, own);
    case LabKind::kAsksFor:
      return TakeAsksFor(id, own, fork);
    case LabKind::kAteMeals:
      return TakeAteMeals(id, own);
    default:
      // Only kPutsDown gets here: Take sends the supervisor's kinds elsewhere and TakeOwn has
      // already taken kHands.
      return TakePutDown(line, id, own);
  }
}

std::string LabJudging::After(const LabPhilosopher& own) const {
  switch (own.step) {
    case LabStep::kNoLine:
      return "it has written no line yet";
    case LabStep::kStarting:
      return "it is still picking up the forks it starts with";
    case LabStep::kThinking:
      return "it is thinking";
    case LabStep::kHungry:
      return "it is hungry";
    case LabStep::kEating:
      return "it is eating";
    case LabStep::kPuttingDown:
      return "it is putting its forks down";
    case LabStep::kDone:
      return "it has eaten its meals";
  }
  return "";
}

bool LabJudging::OutOfTurn(std::int32_t id, const LabPhilosopher& own,
                           std::string_view line) {
  return Fail(Philosopher(id) + " " + std::string(line) +
              " out of its cycle's order: " + After(own));
}

// Callers use it when a spell's starting tick equals lab.ticks: a thought begun in tick 3 cannot
// end until tick 4 has been counted.
bool LabJudging::TooSoon(std::int32_t id, std::string_view line,
                         std::string_view began, std::string_view spell) {
  return Fail(Philosopher(id) + " " + std::string(line) + " in tick " +
              std::to_string(lab.ticks) + ", the tick it " +
              std::string(began) + ", but a " + std::string(spell) +
              " lasts a tick at least");
}

bool LabJudging::TakeThinking(std::int32_t id, LabPhilosopher& own) {
  if (own.step == LabStep::kNoLine) {
    // Under hygienic philosopher 0 starts with two forks, so a first line that thinks without them
    // rules that strategy out, or is a fault if no other is left.
    if (id == 0 && !Allow(~unsigned{kLabHygienic},
                          "philosopher 0 thinks before it has picked up "
                          "forks 0 and 1")) {
      return false;
    }
    if (id > 0 && (lab.strategies & kLabHygienic) != 0) {
      // Under hygienic only the last philosopher starts with no fork.
      if (lab.highestId > id) {
        if (!Allow(~unsigned{kLabHygienic},
                   Philosopher(id) +
                       " thinks without a fork to start with while " +
                       Philosopher(lab.highestId) +
                       ", a higher one, has written a line")) {
          return false;
        }
      } else if (lab.hygienicLast && *lab.hygienicLast != id) {
        if (!Allow(~unsigned{kLabHygienic},
                   Philosopher(id) +
                       " thinks without a fork to start "
                       "with, as " +
                       Philosopher(*lab.hygienicLast) + " did")) {
          return false;
        }
      } else {
        lab.hygienicLast = id;
      }
    }
  } else if (own.step == LabStep::kStarting) {
    // Philosopher 0 starts with two forks, the last with none and the others with one each, which
    // hands out every fork once: for five philosophers, 2 + 1 + 1 + 1 + 0 = 5.
    const int needed = id == 0 ? 2 : 1;
    if (HeldCount(own) != needed) {
      return Fail(Philosopher(id) +
                  " thinks before it has picked up the "
                  "forks it starts with");
    }
  } else if (own.step == LabStep::kPuttingDown) {
    // Only hygienic keeps forks after a meal; under the others both must be down before the next
    // thought.
    if (HeldCount(own) > 0 &&
        !Allow(kLabHygienic, Philosopher(id) + " thinks still holding fork " +
                                 std::to_string(own.held[0]))) {
      return false;
    }
    for (const std::int32_t fork : own.held) {
      // Empty slots hold kLabNobody and are skipped. A held fork may be kept only while nobody has
      // asked for it.
      if (fork != kLabNobody && Fork(fork).requester != kLabNobody) {
        return Fail(Philosopher(id) + " thinks, but " +
                    Philosopher(Fork(fork).requester) + " asked for fork " +
                    std::to_string(fork) +
                    ", which it holds dirty and must hand on");
      }
    }
  } else {
    return OutOfTurn(id, own, "thinks");
  }
  own.step = LabStep::kThinking;
  // TakeHungry and TakeAteMeals compare this with lab.ticks to see that the thought lasted a tick.
  own.since = lab.ticks;
  return true;
}

bool LabJudging::TakeHungry(std::int32_t id, LabPhilosopher& own) {
  if (own.step != LabStep::kThinking) {
    return OutOfTurn(id, own, "is hungry");
  }
  if (own.since == lab.ticks) {
    return TooSoon(id, "is hungry", "began thinking in", "thought");
  }
  // Once one philosopher has ended, its meal count binds the rest: whoever has reached it may end
  // but not grow hungry again.
  if (lab.mealsEach && own.meals == *lab.mealsEach) {
    return Fail(Philosopher(id) + " is hungry after its " +
                Plural(own.meals, "meal", "meals") +
                ", the run's meals, which another has eaten and ended on");
  }
  own.step = LabStep::kHungry;
  // Start of the wait that TakeEating measures.
  own.hungrySince = lab.ticks;
  own.takes = 0;
  // Balanced by the decrement in TakeEating, so lab.hungry counts those waiting to eat.
  ++lab.hungry;
  return true;
}

bool LabJudging::TakeAteMeals(std::int32_t id, LabPhilosopher& own) {
  if (own.step != LabStep::kThinking) {
    return OutOfTurn(id, own, "ate its meals");
  }
  if (own.since == lab.ticks) {
    return TooSoon(id, "ate its meals", "began thinking in", "thought");
  }
  if (own.meals == 0) {
    return Fail(Philosopher(id) + " ate its meals, but it has eaten none");
  }
  if (lab.mealsEach && own.meals != *lab.mealsEach) {
    return Fail(Philosopher(id) + " ate its meals after " +
                Plural(own.meals, "meal", "meals") + ", but another ended on " +
                std::to_string(*lab.mealsEach));
  }
  // The first to end fixes the number for everyone, so those already past it must be found now;
  // later lines are held to it by the check above and by TakeHungry.
  if (!lab.mealsEach) {
    for (const auto& [other, theirs] : lab.philosophers) {
      // When one ends on 3 meals, another with 3 that is hungry is already after a fourth, while
      // one with 3 that is still thinking may yet end.
      const bool pastIt =
          theirs.meals > own.meals ||
          (theirs.meals == own.meals && theirs.step == LabStep::kHungry);
      if (pastIt) {
        return Fail(Philosopher(id) + " ate its meals after " +
                    Plural(own.meals, "meal", "meals") + ", but " +
                    Philosopher(other) + " has gone on to more");
      }
    }
    lab.mealsEach = own.meals;
  }
  own.step = LabStep::kDone;
  ++lab.done;
  return true;
}

// Of five philosophers, number 4 may touch forks 4 and 0 only.
bool LabJudging::OwnFork(std::int32_t id, std::int32_t fork) {
  if (fork == Left(id) || fork == Right(id)) {
    return true;
  }
  return Fail(Philosopher(id) + "'s forks are " + std::to_string(Left(id)) +
              " and " + std::to_string(Right(id)) + ", and fork " +
              std::to_string(fork) + " is not one of them");
}

bool LabJudging::TakePickUp(std::int32_t id, LabPhilosopher& own,
                            std::int32_t fork) {
  if (own.step != LabStep::kHungry) {
    return OutOfTurn(id, own, "picks up a fork");
  }
  if (!OwnFork(id, fork)) {
    return false;
  }
  if (Holds(own, fork)) {
    return Fail(Philosopher(id) + " picks up fork " + std::to_string(fork) +
                ", which it holds already");
  }
  LabFork& wanted = Fork(fork);
  if (wanted.holder != kLabNobody) {
    return Fail(Philosopher(id) + " picks up fork " + std::to_string(fork) +
                ", which " + Philosopher(wanted.holder) + " holds");
  }
  // The strategy's order was checked when the wait began, so it is not checked again here. The
  // wait edge is not dropped here either: TakePutDown did that when it freed the fork.
  if (own.awaited != kLabNobody) {
    if (own.awaited != fork) {
      return Fail(Philosopher(id) + " picks up fork " + std::to_string(fork) +
                  " while it waits for fork " + std::to_string(own.awaited));
    }
    own.awaited = kLabNobody;
    wanted.waiter = kLabNobody;
  } else {
    // A freed fork stays reserved for its recorded waiter, so the neighbour cannot slip in first.
    if (wanted.waiter != kLabNobody) {
      return Fail(Philosopher(id) + " picks up fork " + std::to_string(fork) +
                  ", for which " + Philosopher(wanted.waiter) +
                  " waits, and takes first once it is free");
    }
    // The last argument tells a pick-up from a wait, for which TakeWaitsFor passes true.
    if (!TakeInOrder(id, own, fork, false)) {
      return false;
    }
  }
  // The fork's holder and the philosopher's held list record the same fact and must change
  // together.
  wanted.holder = id;
  AddHeld(own, fork);
  return true;
}

bool LabJudging::TakeWaitsFor(std::int32_t id, LabPhilosopher& own,
                              std::int32_t fork) {
  if (own.step != LabStep::kHungry) {
    return OutOfTurn(id, own, "waits for a fork");
  }
  if (own.awaited != kLabNobody) {
    return Fail(Philosopher(id) + " waits for fork " + std::to_string(fork) +
                " while it waits for fork " + std::to_string(own.awaited));
  }
  if (!OwnFork(id, fork)) {
    return false;
  }
  LabFork& wanted = Fork(fork);
  // Only two philosophers share a fork, so a holder other than this one is the neighbour.
  if (wanted.holder == kLabNobody || wanted.holder == id) {
    return Fail(Philosopher(id) + " waits for fork " + std::to_string(fork) +
                ", which " +
                (wanted.holder == id ? std::string("it holds itself")
                                     : std::string("nobody holds")));
  }
  if (!TakeInOrder(id, own, fork, true)) {
    return false;
  }
  own.awaited = fork;
  wanted.waiter = id;
  ++lab.waitEdges;
  // A philosopher waits for one fork at a time, so as many edges as philosophers means that
  // everyone waits. With five, the fifth edge closes the cycle.
  if (lab.waitEdges == Count()) {
    CloseCycle(id);
  }
  return true;
}

// Follows each awaited fork to its holder until it is back at id. The wait that closes the cycle
// is no fault; the stored cycle makes TakeOwn refuse any philosopher's line after it.
void LabJudging::CloseCycle(std::int32_t id) {
  std::vector<std::int32_t> cycle;
  std::int32_t at = id;
  do {
    cycle.push_back(at);
    at = HolderOf(Own(at).awaited);
  } while (at != id && at != kLabNobody &&
           cycle.size() <= std::size_t(Count()));
  // Puts the lowest id first without changing who waits for whom: 3, 4, 0, 1, 2 becomes 0, 1, 2,
  // 3, 4.
  std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()),
              cycle.end());
  lab.cycle = std::move(cycle);
  lab.cycleLine = judge.lineNumber;
}

std::string LabJudging::CycleDue() const {
  return "the wait at line " + std::to_string(lab.cycleLine) +
         " closed a cycle of " +
         Plural(std::int64_t(lab.cycle.size()), "philosopher", "philosophers") +
         ", each waiting for a fork the next one holds, so the deadlock "
         "report is due";
}

bool LabJudging::TakeEating(std::int32_t id, LabPhilosopher& own) {
  if (own.step != LabStep::kHungry) {
    return OutOfTurn(id, own, "eats");
  }
  if (!Holds(own, Left(id)) || !Holds(own, Right(id))) {
    return Fail(Philosopher(id) + " eats holding " +
                (HeldCount(own) == 0
                     ? std::string("no fork")
                     : "only fork " + std::to_string(own.held[0])) +
                ": it eats with forks " + std::to_string(Left(id)) + " and " +
                std::to_string(Right(id)));
  }
  own.step = LabStep::kEating;
  own.since = lab.ticks;
  // Counted as the meal begins, so a meal still going on is already in both totals.
  ++own.meals;
  ++lab.meals;
  --lab.hungry;
  lab.lastMealTick = lab.ticks;
  const std::int64_t waited = lab.ticks - own.hungrySince;
  // The first meal is recorded even after a wait of 0 ticks. Later only a strictly longer wait
  // replaces it: with 2 to 5 on record, 4 to 7 is also 3 ticks and changes nothing.
  if (lab.longest.id == kLabNobody ||
      waited > lab.longest.to - lab.longest.from) {
    lab.longest = {id, own.hungrySince, lab.ticks, false};
  }
  return true;
}

bool LabJudging::TakePuttingDown(std::int32_t id, LabPhilosopher& own) {
  if (own.step != LabStep::kEating) {
    return OutOfTurn(id, own, "puts its forks down");
  }
  if (own.since == lab.ticks) {
    return TooSoon(id, "puts its forks down", "began eating in", "meal");
  }
  own.step = LabStep::kPuttingDown;
  // TakeEating required both forks, so both slots are filled. The mark is set whatever the
  // strategy, and the hygienic rules read it.
  for (const std::int32_t fork : own.held) {
    Fork(fork).dirty = true;
  }
  return true;
}

bool LabJudging::TakePutDown(const LabLine& line, std::int32_t id,
                             LabPhilosopher& own) {
  const auto fork = std::int32_t(line.numbers[1]);
  // Under hygienic a fork leaves its holder by a hand-over, so this line rules that strategy out.
  if (!Allow(~unsigned{kLabHygienic}, Philosopher(id) + " puts a fork down")) {
    return false;
  }
  if (!Holds(own, fork)) {
    return Fail(Philosopher(id) + " puts down fork " + std::to_string(fork) +
                ", which it does not hold" +
                (HolderOf(fork) == kLabNobody
                     ? std::string()
                     : " (" + Philosopher(HolderOf(fork)) + " does)"));
  }
  // The one reason to put a fork down while hungry is polite's backing off after a failed try.
  if (own.step == LabStep::kHungry) {
    if (!Allow(kLabPolite, Philosopher(id) + " puts a fork down hungry") ||
        !own.backingOff) {
      // With backingOff set, Allow has refused and its fault stands. Otherwise the fault is about
      // the order, and it replaces any that Allow left.
      return own.backingOff ? false : OutOfTurn(id, own, "puts a fork down");
    }
    own.backingOff = false;
    // The try starts afresh, as it does when a philosopher becomes hungry.
    own.takes = 0;
  } else if (own.step == LabStep::kPuttingDown) {
    // Only the first of the two forks tells strategies apart; the second is whichever is left.
    if (HeldCount(own) == 2) {
      // For philosopher 4 of five, fork 4 first fits naive, waiter and polite, and fork 0 first
      // fits ordered. For philosopher 1, fork 1 first fits all four and fork 2 first fits none.
      const std::int32_t lower = std::min(Left(id), Right(id));
      if (!Allow((fork == Left(id) ? kLabNaive | kLabWaiter | kLabPolite : 0U) |
                     (fork == lower ? kLabOrdered : 0U),
                 Philosopher(id) + " puts fork " + std::to_string(fork) +
                     " down first")) {
        return false;
      }
    }
  } else {
    return OutOfTurn(id, own, "puts a fork down");
  }
  LabFork& put = Fork(fork);
  put.holder = kLabNobody;
  // The waiter stays recorded, which keeps the fork for it, but a free fork blocks nobody and no
  // longer counts towards a cycle.
  if (put.waiter != kLabNobody) {
    --lab.waitEdges;
  }
  RemoveHeld(own, fork);
  // Runs once the last fork of a finished meal is down; a philosopher backing off is still hungry
  // and does not get here.
  if (own.step == LabStep::kPuttingDown && HeldCount(own) == 0) {
    LeaveTheWaiter(own);
  }
  return true;
}

void TakeLabLine(JudgeState& judge, LabState& lab,
                 std::optional<Verdict>& fault, std::string_view text,
                 std::size_t length, bool unfinished) {
  // The null undo makes this a real judgement, with a full verdict on failure. The returned bool
  // is dropped because the caller reads the outcome from fault.
  LabJudging{judge, lab, fault, text, length, unfinished, nullptr}.Take();
}

}  // namespace dining
