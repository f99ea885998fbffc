// The rules of a lab run (lab_rules.h). Every line about a fork is written
// while no other philosopher can touch a fork, so the lines' order is the
// order of the events, and each rule is read off the lines before it.

#include "judge/lab_rules.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/plain_text.h"
#include "judge/lab_line_forms.h"
#include "judge/line_forms.h"
#include "judge/rules.h"

namespace dining {
namespace {

const char* ActivityOf(LabStep step) {
  switch (step) {
    case LabStep::kHungry:
      return "hungry";
    case LabStep::kEating:
    case LabStep::kPuttingDown:
      return "eating";
    case LabStep::kDone:
      return "done";
    default:
      return "thinking";
  }
}

std::int64_t StallTicks(unsigned strategy, std::int32_t count) {
  const std::int64_t plain = 2 * std::int64_t{count} + 6;
  return strategy == kLabPolite ? 2 * plain : plain;
}

// The ids of the lab philosophers whose lines may begin with `text`: the one
// it names whole, or those whose id begins with its digits (each that has
// written, and the lowest that has not).
std::vector<std::int32_t> NamedIds(const LabState& lab, std::string_view text) {
  constexpr std::string_view kName = "Philosopher ";
  if (!text.starts_with(kName) && !kName.starts_with(text)) {
    return {};
  }
  const std::string_view after =
      text.size() > kName.size() ? text.substr(kName.size()) : "";
  const std::string_view digits = after.substr(0, LeadingDigits(after));
  const bool open = digits.size() == after.size();
  if (digits.size() > kMostDigits || (digits.size() > 1 && digits[0] == '0')) {
    return {};
  }
  std::vector<std::int32_t> ids;
  if (!open) {
    std::int64_t id = 0;
    for (const char digit : digits) {
      id = id * 10 + (digit - '0');
    }
    if (!digits.empty() && id < kMostPhilosophers) {
      ids.push_back(std::int32_t(id));
    }
    return ids;
  }
  std::vector<std::int32_t> seen;
  for (const auto& [id, own] : lab.philosophers) {
    seen.push_back(id);
    if (std::to_string(id).starts_with(digits)) {
      ids.push_back(id);
    }
  }
  std::sort(seen.begin(), seen.end());
  if (const auto unseen = LowestUnseen(seen, digits, true,
                                       lab.count.value_or(kMostPhilosophers))) {
    ids.push_back(*unseen);
  }
  return ids;
}

// `name`, then `form` with its '#' as `number`.
std::string Filled(const std::string& name, std::string_view form,
                   const std::string& number) {
  const std::size_t at = form.find('#');
  std::string line = name;
  line += form.substr(0, at);
  line += number;
  line += form.substr(at + 1);
  return line;
}

// What a trial line changed of a lab run's philosophers and forks: each
// entry as it was when the line reached it (none when there was none), in
// the order reached, so that putting them back from the last leaves each as
// it was before the line.
struct LabUndo {
  std::vector<std::pair<std::int32_t, std::optional<LabPhilosopher>>>
      philosophers;
  std::vector<std::pair<std::int32_t, std::optional<LabFork>>> forks;
};

template <typename Entry>
void Keep(std::vector<std::pair<std::int32_t, std::optional<Entry>>>& kept,
          const std::unordered_map<std::int32_t, Entry>& map,
          std::int32_t key) {
  const auto found = map.find(key);
  kept.emplace_back(
      key, found == map.end() ? std::nullopt : std::optional(found->second));
}

template <typename Entry>
void PutBack(
    const std::vector<std::pair<std::int32_t, std::optional<Entry>>>& kept,
    std::unordered_map<std::int32_t, Entry>& map) {
  for (auto entry = kept.rbegin(); entry != kept.rend(); ++entry) {
    if (entry->second) {
      map[entry->first] = *entry->second;
    } else {
      map.erase(entry->first);
    }
  }
}

struct LabJudging {
  JudgeState& judge;
  LabState& lab;
  std::optional<Verdict>& fault;
  std::string_view text;
  std::size_t length;
  bool unfinished;
  // For a trial line: where each philosopher and fork it reaches is kept
  // first. Every change to them goes through Own and Fork.
  LabUndo* undo;

  bool Fail(const std::string& what) {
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

  // Keeps of the strategies only those in `allowed`; when none is left, the
  // line is the fault, for `why`.
  bool Allow(unsigned allowed, const std::string& why) {
    const unsigned left = lab.strategies & allowed;
    if (left == 0) {
      const unsigned before = lab.strategies;
      if (before == kEveryLabStrategy) {
        return Fail(why + ", which no strategy does");
      }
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

  std::int32_t Count() const { return *lab.count; }
  std::int32_t Left(std::int32_t id) const { return id; }
  std::int32_t Right(std::int32_t id) const { return (id + 1) % Count(); }

  LabPhilosopher& Own(std::int32_t id) {
    if (undo != nullptr) {
      Keep(undo->philosophers, lab.philosophers, id);
    }
    return lab.philosophers[id];
  }
  LabFork& Fork(std::int32_t fork) {
    if (undo != nullptr) {
      Keep(undo->forks, lab.forks, fork);
    }
    return lab.forks[fork];
  }
  std::int32_t HolderOf(std::int32_t fork) const {
    const auto found = lab.forks.find(fork);
    return found == lab.forks.end() ? kLabNobody : found->second.holder;
  }

  static bool Holds(const LabPhilosopher& own, std::int32_t fork) {
    return own.held[0] == fork || own.held[1] == fork;
  }
  static int HeldCount(const LabPhilosopher& own) {
    return int(own.held[0] != kLabNobody) + int(own.held[1] != kLabNobody);
  }
  static void AddHeld(LabPhilosopher& own, std::int32_t fork) {
    (own.held[0] == kLabNobody ? own.held[0] : own.held[1]) = fork;
  }
  static void RemoveHeld(LabPhilosopher& own, std::int32_t fork) {
    if (own.held[0] == fork) {
      own.held[0] = own.held[1];
    }
    own.held[1] = kLabNobody;
  }

  bool Take() {
    if (lab.reportWritten) {
      return Fail("the run's report is complete, and nothing follows it");
    }
    std::optional<LabLine> line = ParseLabLine(text);
    if (!line) {
      return Fail("not a line the program writes");
    }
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

  // --- A philosopher's own lines.

  bool TakeOwn(const LabLine& line) {
    const auto id = std::int32_t(line.numbers[0]);
    if (lab.ending != LabEnding::kNone) {
      return Fail("a line of " + Philosopher(id) +
                  ", but the run has ended and only the supervisor writes");
    }
    if (!lab.cycle.empty()) {
      return Fail(CycleDue());
    }
    if (lab.nextState != 0) {
      return Fail("a line of " + Philosopher(id) + " among tick " +
                  std::to_string(lab.ticks + 1) +
                  "'s state lines, which the supervisor writes with its tick "
                  "line while every philosopher sleeps");
    }
    if (lab.count && id >= Count()) {
      return Fail("a line of " + Philosopher(id) + ", but the count is " +
                  std::to_string(Count()));
    }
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
    lab.highestId = std::max(lab.highestId, id);
    if (!TakeOwnLine(line, id, own)) {
      return false;
    }
    own.latest = judge.lineNumber;
    lab.latestWriter = id;
    return true;
  }

  bool TakeOwnLine(const LabLine& line, std::int32_t id, LabPhilosopher& own) {
    own.acted = line.kind != LabKind::kHungry;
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
        return TakePutDown(line, id, own);
    }
  }

  std::string After(const LabPhilosopher& own) const {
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

  bool OutOfTurn(std::int32_t id, const LabPhilosopher& own,
                 std::string_view line) {
    return Fail(Philosopher(id) + " " + std::string(line) +
                " out of its cycle's order: " + After(own));
  }

  // A thought or a meal lasts a whole tick at least.
  bool TooSoon(std::int32_t id, std::string_view line, std::string_view began,
               std::string_view spell) {
    return Fail(Philosopher(id) + " " + std::string(line) + " in tick " +
                std::to_string(lab.ticks) + ", the tick it " +
                std::string(began) + ", but a " + std::string(spell) +
                " lasts a tick at least");
  }

  bool TakeThinking(std::int32_t id, LabPhilosopher& own) {
    if (own.step == LabStep::kNoLine) {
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
      const int needed = id == 0 ? 2 : 1;
      if (HeldCount(own) != needed) {
        return Fail(Philosopher(id) +
                    " thinks before it has picked up the "
                    "forks it starts with");
      }
    } else if (own.step == LabStep::kPuttingDown) {
      if (HeldCount(own) > 0 &&
          !Allow(kLabHygienic, Philosopher(id) + " thinks still holding fork " +
                                   std::to_string(own.held[0]))) {
        return false;
      }
      for (const std::int32_t fork : own.held) {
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
    own.since = lab.ticks;
    return true;
  }

  bool TakeHungry(std::int32_t id, LabPhilosopher& own) {
    if (own.step != LabStep::kThinking) {
      return OutOfTurn(id, own, "is hungry");
    }
    if (own.since == lab.ticks) {
      return TooSoon(id, "is hungry", "began thinking in", "thought");
    }
    if (lab.mealsEach && own.meals == *lab.mealsEach) {
      return Fail(Philosopher(id) + " is hungry after its " +
                  Plural(own.meals, "meal", "meals") +
                  ", the run's meals, which another has eaten and ended on");
    }
    own.step = LabStep::kHungry;
    own.hungrySince = lab.ticks;
    own.takes = 0;
    ++lab.hungry;
    return true;
  }

  bool TakeAteMeals(std::int32_t id, LabPhilosopher& own) {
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
                  Plural(own.meals, "meal", "meals") +
                  ", but another ended on " + std::to_string(*lab.mealsEach));
    }
    if (!lab.mealsEach) {
      for (const auto& [other, theirs] : lab.philosophers) {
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

  bool OwnFork(std::int32_t id, std::int32_t fork) {
    if (fork == Left(id) || fork == Right(id)) {
      return true;
    }
    return Fail(Philosopher(id) + "'s forks are " + std::to_string(Left(id)) +
                " and " + std::to_string(Right(id)) + ", and fork " +
                std::to_string(fork) + " is not one of them");
  }

  // The hygienic start: fork f starts with philosopher f - 1, fork 0 with
  // philosopher 0, each picked up left fork first.
  bool TakeFirstFork(std::int32_t id, LabPhilosopher& own, std::int32_t fork) {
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
    const std::int32_t expected =
        id == 0 ? (HeldCount(own) == 0 ? 0 : 1) : id + 1;
    if (fork != expected || (id > 0 && HeldCount(own) > 0)) {
      return Fail(Philosopher(id) + " starts with fork " +
                  std::to_string(fork) +
                  ", but each fork starts with the lower-numbered of its two "
                  "philosophers (fork 0 with philosopher 0), left fork first");
    }
    if (lab.hygienicLast && *lab.hygienicLast <= id) {
      return Fail(Philosopher(id) + " starts with a fork, but " +
                  Philosopher(*lab.hygienicLast) +
                  " started with none, which only the last philosopher does");
    }
    lab.leastCount = std::max(lab.leastCount, fork + 1);
    Fork(fork).holder = id;
    Fork(fork).dirty = true;
    AddHeld(own, fork);
    own.step = LabStep::kStarting;
    return true;
  }

  // The strategy's rules for a take (a pick-up or a wait) of `fork`.
  bool TakeInOrder(std::int32_t id, LabPhilosopher& own, std::int32_t fork,
                   bool waits) {
    if (!Allow(~unsigned{kLabHygienic},
               Philosopher(id) + (waits ? " waits for" : " picks up") +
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

  // Waiter: the first take of a hunger is let through by the waiter.
  bool Admitted(std::int32_t id, LabPhilosopher& own) {
    if ((lab.strategies & kLabWaiter) == 0 || own.reaching) {
      return true;
    }
    if (own.queued) {
      if (!own.granted) {
        return Fail(Philosopher(id) +
                    " takes a fork while it waits for the "
                    "waiter, who has not let it through");
      }
      own.queued = false;
      own.granted = false;
      own.reaching = true;
      return true;
    }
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
    if ((lab.strategies & kLabWaiter) != 0) {
      own.reaching = true;
      ++lab.reaching;
    }
    return true;
  }

  bool TakePickUp(std::int32_t id, LabPhilosopher& own, std::int32_t fork) {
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
    if (own.awaited != kLabNobody) {
      if (own.awaited != fork) {
        return Fail(Philosopher(id) + " picks up fork " + std::to_string(fork) +
                    " while it waits for fork " + std::to_string(own.awaited));
      }
      own.awaited = kLabNobody;
      wanted.waiter = kLabNobody;
    } else {
      if (wanted.waiter != kLabNobody) {
        return Fail(Philosopher(id) + " picks up fork " + std::to_string(fork) +
                    ", for which " + Philosopher(wanted.waiter) +
                    " waits, and takes first once it is free");
      }
      if (!TakeInOrder(id, own, fork, false)) {
        return false;
      }
    }
    wanted.holder = id;
    AddHeld(own, fork);
    return true;
  }

  bool TakeWaitsFor(std::int32_t id, LabPhilosopher& own, std::int32_t fork) {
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
    if (lab.waitEdges == Count()) {
      CloseCycle(id);
    }
    return true;
  }

  // Every philosopher waits for a fork that a neighbour holds, and each
  // wait points the same way round the table: the wait of `id` closed the
  // cycle of all of them.
  void CloseCycle(std::int32_t id) {
    std::vector<std::int32_t> cycle;
    std::int32_t at = id;
    do {
      cycle.push_back(at);
      at = HolderOf(Own(at).awaited);
    } while (at != id && at != kLabNobody &&
             cycle.size() <= std::size_t(Count()));
    std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()),
                cycle.end());
    lab.cycle = std::move(cycle);
    lab.cycleLine = judge.lineNumber;
  }

  std::string CycleDue() const {
    return "the wait at line " + std::to_string(lab.cycleLine) +
           " closed a cycle of " +
           Plural(std::int64_t(lab.cycle.size()), "philosopher",
                  "philosophers") +
           ", each waiting for a fork the next one holds, so the deadlock "
           "report is due";
  }

  bool TakeFindsTaken(std::int32_t id, LabPhilosopher& own, std::int32_t fork) {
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
    own.backingOff = true;
    return true;
  }

  bool TakeWaitsForWaiter(std::int32_t id, LabPhilosopher& own) {
    if (!Allow(kLabWaiter, Philosopher(id) + " waits for the waiter")) {
      return false;
    }
    if (own.step != LabStep::kHungry || own.takes > 0 || own.queued ||
        own.reaching) {
      return OutOfTurn(id, own, "waits for the waiter");
    }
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

  bool TakeAsksFor(std::int32_t id, LabPhilosopher& own, std::int32_t fork) {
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
    wanted.requester = id;
    return true;
  }

  bool TakeHands(const LabLine& line) {
    const auto from = std::int32_t(line.numbers[0]);
    const auto fork = std::int32_t(line.numbers[1]);
    const auto to = std::int32_t(line.numbers[2]);
    if (!Allow(kLabHygienic, Philosopher(from) + " hands a fork on")) {
      return false;
    }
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
    handed.dirty = false;
    RemoveHeld(giver, fork);
    AddHeld(Own(to), fork);
    return true;
  }

  bool TakeEating(std::int32_t id, LabPhilosopher& own) {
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
    ++own.meals;
    ++lab.meals;
    --lab.hungry;
    lab.lastMealTick = lab.ticks;
    const std::int64_t waited = lab.ticks - own.hungrySince;
    if (lab.longest.id == kLabNobody ||
        waited > lab.longest.to - lab.longest.from) {
      lab.longest = {id, own.hungrySince, lab.ticks, false};
    }
    return true;
  }

  bool TakePuttingDown(std::int32_t id, LabPhilosopher& own) {
    if (own.step != LabStep::kEating) {
      return OutOfTurn(id, own, "puts its forks down");
    }
    if (own.since == lab.ticks) {
      return TooSoon(id, "puts its forks down", "began eating in", "meal");
    }
    own.step = LabStep::kPuttingDown;
    for (const std::int32_t fork : own.held) {
      Fork(fork).dirty = true;
    }
    return true;
  }

  bool TakePutDown(const LabLine& line, std::int32_t id, LabPhilosopher& own) {
    const auto fork = std::int32_t(line.numbers[1]);
    if (!Allow(~unsigned{kLabHygienic},
               Philosopher(id) + " puts a fork down")) {
      return false;
    }
    if (!Holds(own, fork)) {
      return Fail(Philosopher(id) + " puts down fork " + std::to_string(fork) +
                  ", which it does not hold" +
                  (HolderOf(fork) == kLabNobody
                       ? std::string()
                       : " (" + Philosopher(HolderOf(fork)) + " does)"));
    }
    if (own.step == LabStep::kHungry) {
      if (!Allow(kLabPolite, Philosopher(id) + " puts a fork down hungry") ||
          !own.backingOff) {
        return own.backingOff ? false : OutOfTurn(id, own, "puts a fork down");
      }
      own.backingOff = false;
      own.takes = 0;
    } else if (own.step == LabStep::kPuttingDown) {
      if (HeldCount(own) == 2) {
        const std::int32_t lower = std::min(Left(id), Right(id));
        if (!Allow(
                (fork == Left(id) ? kLabNaive | kLabWaiter | kLabPolite : 0U) |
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
    if (put.waiter != kLabNobody) {
      --lab.waitEdges;
    }
    RemoveHeld(own, fork);
    if (own.step == LabStep::kPuttingDown && HeldCount(own) == 0) {
      LeaveTheWaiter(own);
    }
    return true;
  }

  void LeaveTheWaiter(LabPhilosopher& own) {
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

  // --- The supervisor's lines.

  bool TakeSupervisor(const LabLine& line) {
    if (lab.dueNext < lab.due.size()) {
      return TakeDue();
    }
    if (!lab.cycle.empty()) {
      if (line.kind != LabKind::kDeadlock || text != DeadlockLine()) {
        return Fail(CycleDue() + ": '" + DeadlockLine() + "'");
      }
      lab.ending = LabEnding::kDeadlock;
      lab.endingLine = judge.lineNumber;
      lab.cycleReported = true;
      for (std::size_t i = 0; i < lab.cycle.size(); ++i) {
        lab.due.push_back(CycleLine(i));
      }
      AddReport();
      return true;
    }
    switch (line.kind) {
      case LabKind::kState:
        return TakeState(line);
      case LabKind::kTick:
        return TakeTick(line);
      case LabKind::kLivelock:
        return TakeLivelock(line);
      case LabKind::kEatingCount:
        if (!lab.count || lab.nextState != 0 || lab.done != Count()) {
          return Fail("a report line, but the run has not ended: " +
                      (lab.count ? std::to_string(lab.done) + " of " +
                                       std::to_string(Count()) +
                                       " philosophers ate their meals"
                                 : std::string("no tick yet")));
        }
        lab.ending = LabEnding::kAllAte;
        lab.endingLine = judge.lineNumber;
        AddReport();
        return TakeDue();
      case LabKind::kDeadlock:
        return Fail("a deadlock report, but no cycle of waits has closed: " +
                    std::to_string(lab.waitEdges) +
                    " philosophers wait for a fork another holds");
      default:
        return Fail("a line of the run's ending, but the run has not ended");
    }
  }

  bool TakeDue() {
    const std::string& due = lab.due[lab.dueNext];
    if (text != due) {
      return Fail("the supervisor's next line is '" + due + "'");
    }
    if (++lab.dueNext == lab.due.size()) {
      lab.reportWritten = true;
    }
    return true;
  }

  std::string DeadlockLine() const {
    return "Deadlock at tick " + std::to_string(lab.ticks) + ": a cycle of " +
           std::to_string(lab.cycle.size()) +
           " philosophers, each waiting for a fork the next one holds";
  }

  std::string CycleLine(std::size_t i) {
    const std::size_t size = lab.cycle.size();
    const std::int32_t id = lab.cycle[i];
    const std::int32_t before = lab.cycle[(i + size - 1) % size];
    const std::int32_t awaited = Own(id).awaited;
    return "Philosopher " + std::to_string(id) + " holds fork " +
           std::to_string(Own(before).awaited) + " and waits for fork " +
           std::to_string(awaited) + ", held by philosopher " +
           std::to_string(HolderOf(awaited));
  }

  // The hungry philosophers, in order.
  std::vector<std::int32_t> Hungry() const {
    std::vector<std::int32_t> ids;
    for (const auto& [id, own] : lab.philosophers) {
      if (own.step == LabStep::kHungry) {
        ids.push_back(id);
      }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // The report's lines, due after what is due now.
  void AddReport() {
    LabLongestWait longest = lab.longest;
    double sum = 0;
    double squares = 0;
    for (std::int32_t id = 0; id < Count(); ++id) {
      const LabPhilosopher& own = Own(id);
      lab.reportMeals.push_back(std::int32_t(own.meals));
      lab.due.push_back("Philosopher " + std::to_string(id) +
                        " eating count: " + std::to_string(own.meals));
      const std::int64_t waiting = lab.ticks - own.hungrySince;
      if (own.step == LabStep::kHungry &&
          (longest.id == kLabNobody || waiting > longest.to - longest.from)) {
        longest = {id, own.hungrySince, lab.ticks, true};
      }
      sum += double(own.meals);
      squares += double(own.meals) * double(own.meals);
    }
    std::string wait;
    if (longest.id == kLabNobody) {
      lab.due.emplace_back("Longest wait: none, no philosopher was hungry");
      wait = "nobody was hungry";
    } else {
      const std::int64_t ticks = longest.to - longest.from;
      lab.due.push_back("Longest wait: philosopher " +
                        std::to_string(longest.id) + ", hungry at tick " +
                        std::to_string(longest.from) + ", " +
                        (longest.ongoing ? "still waiting at" : "eating at") +
                        " tick " + std::to_string(longest.to) + " (" +
                        Plural(ticks, "tick", "ticks") + ")");
      wait = "the longest wait " + Plural(ticks, "tick", "ticks") + " (" +
             Philosopher(longest.id) + ", hungry at tick " +
             std::to_string(longest.from) + ")";
    }
    std::string fairness = "none";
    if (squares != 0) {
      std::array<char, 32> index{};
      std::snprintf(index.data(), index.size(), "%.3f",
                    sum * sum / (Count() * squares));
      fairness = index.data();
    }
    lab.due.push_back(
        "Fairness index over meals: " +
        (squares != 0 ? fairness : std::string("none, no philosopher ate")));
    const auto [least, most] =
        std::minmax_element(lab.reportMeals.begin(), lab.reportMeals.end());
    lab.figures =
        (*least == *most ? "each ate " + Plural(*least, "meal", "meals")
                         : "meals from " + std::to_string(*least) + " to " +
                               std::to_string(*most) + " each") +
        ", " + wait + ", fairness index over meals " + fairness;
  }

  std::string StateLine(std::int32_t id, const LabPhilosopher& own) const {
    std::array<std::int32_t, 2> held = own.held;
    if (held[1] != kLabNobody && held[1] < held[0]) {
      std::swap(held[0], held[1]);
    }
    std::string line = "Philosopher " + std::to_string(id) +
                       " state: " + ActivityOf(own.step) + ", holds ";
    if (held[0] == kLabNobody) {
      return line + "no fork";
    }
    if (held[1] == kLabNobody) {
      return line + "fork " + std::to_string(held[0]);
    }
    return line + "forks " + std::to_string(held[0]) + " and " +
           std::to_string(held[1]);
  }

  // Why philosopher `id` cannot be asleep, as it is whenever the supervisor
  // writes: the program would have written a line of its first.
  std::optional<std::string> Unsettled(std::int32_t id,
                                       const LabPhilosopher& own) {
    const auto named = [id] { return Philosopher(id); };
    switch (own.step) {
      case LabStep::kNoLine:
      case LabStep::kStarting:
        return named() + " has not written its first thinking line";
      case LabStep::kPuttingDown:
        return named() + " puts its forks down and thinks before it sleeps";
      case LabStep::kHungry:
        break;
      default:
        return std::nullopt;
    }
    if (!own.acted) {
      return named() +
             " is hungry and reaches for its forks (or asks) before "
             "it sleeps";
    }
    if (HeldCount(own) == 2) {
      return named() + " holds both its forks and eats before it sleeps";
    }
    if (own.awaited != kLabNobody && HolderOf(own.awaited) == kLabNobody) {
      return named() + " waits for fork " + std::to_string(own.awaited) +
             ", which is free, and picks it up before it sleeps";
    }
    if (own.queued && own.granted) {
      return named() +
             " has been let through by the waiter and reaches for "
             "its forks before it sleeps";
    }
    for (const std::int32_t fork : {Left(id), Right(id)}) {
      const auto found = lab.forks.find(fork);
      if (found != lab.forks.end() && found->second.requester == id &&
          found->second.dirty && found->second.holder != kLabNobody &&
          Own(found->second.holder).step != LabStep::kEating) {
        return named() + " asked for fork " + std::to_string(fork) +
               ", which " + Philosopher(found->second.holder) +
               " holds dirty and not eating, so hands on before anyone sleeps";
      }
    }
    if (lab.strategies == kLabHygienic) {
      for (const std::int32_t fork : {Left(id), Right(id)}) {
        const auto found = lab.forks.find(fork);
        if (!Holds(own, fork) &&
            (found == lab.forks.end() || found->second.requester != id)) {
          return named() + " is hungry and asks for fork " +
                 std::to_string(fork) + ", which it lacks, before it sleeps";
        }
      }
    }
    return std::nullopt;
  }

  // The first philosopher, in order, that cannot be asleep, and why: every
  // philosopher sleeps through a tick's state lines and its tick line.
  std::optional<std::string> AnyUnsettled() {
    for (std::int32_t id = 0; id < Count(); ++id) {
      const auto found = lab.philosophers.find(id);
      if (found != lab.philosophers.end()) {
        if (auto why = Unsettled(id, found->second)) {
          return why;
        }
      }
    }
    return std::nullopt;
  }

  bool TakeState(const LabLine& line) {
    const auto id = std::int32_t(line.numbers[0]);
    if (lab.count && lab.nextState == Count()) {
      return Fail("tick " + std::to_string(lab.ticks + 1) +
                  "'s state lines are all written: its tick line is due");
    }
    if (id != lab.nextState) {
      return Fail("the state line of " + Philosopher(lab.nextState) +
                  " is due");
    }
    if (lab.nextState == 0 &&
        (!SettledWithoutEnding() || (!lab.count && !EveryoneThinks()))) {
      return false;
    }
    const auto found = lab.philosophers.find(id);
    if (found == lab.philosophers.end() ||
        found->second.step == LabStep::kNoLine ||
        found->second.step == LabStep::kStarting) {
      return Fail(Philosopher(id) +
                  " has not written its first thinking line, which every "
                  "philosopher writes before the first tick");
    }
    if (lab.count && lab.nextState == 0) {
      if (const auto why = AnyUnsettled()) {
        return Fail("a state line, but " + *why);
      }
    }
    const std::string expected = StateLine(id, found->second);
    if (text != expected) {
      return Fail("the lines before it show " + Philosopher(id) + " as '" +
                  expected + "'");
    }
    ++lab.nextState;
    return true;
  }

  // At the first tick's first state line: every philosopher the lines
  // show there must be (the first two, each that wrote a line and each
  // whose fork was picked up) has written its first thinking line, as no
  // philosopher writes among a tick's state lines.
  bool EveryoneThinks() {
    const std::int32_t least = std::max(lab.leastCount, lab.highestId + 1);
    std::vector<std::int32_t> thinking;
    for (const auto& [id, own] : lab.philosophers) {
      if (own.step == LabStep::kThinking) {
        thinking.push_back(id);
      }
    }
    std::sort(thinking.begin(), thinking.end());
    std::int32_t missing = 0;
    while (missing < least && std::size_t(missing) < thinking.size() &&
           thinking[std::size_t(missing)] == missing) {
      ++missing;
    }
    if (missing == least) {
      return true;
    }
    return Fail("a state line, but " + Philosopher(missing) +
                " has not written its first thinking line, which every "
                "philosopher writes before the first tick");
  }

  // At the first state line of a tick: the run has not ended.
  bool SettledWithoutEnding() {
    if (lab.count && lab.done == Count()) {
      return Fail("every philosopher ate its meals, so the report is due");
    }
    if (lab.count && lab.hungry > 0) {
      const std::int64_t stalled = lab.ticks - lab.lastMealTick;
      unsigned allowed = 0;
      for (unsigned bit = 1; bit <= kLabHygienic; bit <<= 1U) {
        if (StallTicks(bit, Count()) > stalled) {
          allowed |= bit;
        }
      }
      // The hungry are named only when it is the fault.
      if ((lab.strategies & allowed) != 0) {
        lab.strategies &= allowed;
      } else if (!Allow(allowed, "no philosopher has eaten for " +
                                     Plural(stalled, "tick", "ticks") +
                                     " while " + Philosophers(Hungry()) +
                                     (lab.hungry == 1 ? " is" : " are") +
                                     " hungry, yet no livelock is reported")) {
        return false;
      }
    }
    return true;
  }

  bool TakeTick(const LabLine& line) {
    if (line.numbers[0] != lab.ticks + 1) {
      return Fail("the next tick is tick " + std::to_string(lab.ticks + 1));
    }
    if (lab.count && lab.nextState != Count()) {
      return Fail("the state line of " + Philosopher(lab.nextState) +
                  " is due");
    }
    if (!lab.count) {
      if (lab.nextState < lab.leastCount) {
        return Fail("the first tick's state lines end at " +
                    Plural(lab.nextState, "philosopher", "philosophers") +
                    ", but " +
                    (lab.nextState < 2 ? std::string("a run has at least 2")
                                       : "the forks picked up need at least " +
                                             std::to_string(lab.leastCount)));
      }
      if (lab.highestId >= lab.nextState) {
        return Fail("the first tick's state lines end at " +
                    Plural(lab.nextState, "philosopher", "philosophers") +
                    ", but " + Philosopher(lab.highestId) +
                    " has written a line");
      }
      if (lab.hygienicLast && *lab.hygienicLast != lab.nextState - 1 &&
          !Allow(~unsigned{kLabHygienic},
                 Philosopher(*lab.hygienicLast) +
                     " started with no fork, but it is not the last")) {
        return false;
      }
      lab.count = lab.nextState;
    }
    ++lab.ticks;
    lab.nextState = 0;
    return true;
  }

  bool TakeLivelock(const LabLine& line) {
    if (!lab.count || lab.nextState != 0 || lab.ticks == 0) {
      return Fail("a livelock report in the middle of a tick's state lines");
    }
    const std::int64_t stalled = lab.ticks - lab.lastMealTick;
    if (line.numbers[0] != lab.ticks || line.numbers[1] != stalled) {
      return Fail("the livelock is at tick " + std::to_string(lab.ticks) +
                  ", " + Plural(stalled, "tick", "ticks") + " after " +
                  (lab.meals == 0 ? std::string("the run began, with no meal")
                                  : "the latest meal began"));
    }
    if (lab.hungry == 0) {
      return Fail("a livelock report, but no philosopher is hungry");
    }
    if (lab.done == Count()) {
      return Fail("every philosopher ate its meals, so the report is due");
    }
    if (const auto why = AnyUnsettled()) {
      return Fail("a livelock report, but " + *why);
    }
    unsigned allowed = 0;
    for (unsigned bit = 1; bit <= kLabHygienic; bit <<= 1U) {
      if (StallTicks(bit, Count()) <= stalled) {
        allowed |= bit;
      }
    }
    if (!Allow(allowed, "a livelock after " + Plural(stalled, "tick", "ticks") +
                            " without a meal, short of the " +
                            std::to_string(StallTicks(kLabNaive, Count())) +
                            " (" +
                            std::to_string(StallTicks(kLabPolite, Count())) +
                            " under polite) it takes")) {
      return false;
    }
    lab.ending = LabEnding::kLivelock;
    lab.endingLine = judge.lineNumber;
    lab.stalled = stalled;
    for (const std::int32_t id : Hungry()) {
      lab.due.push_back("Philosopher " + std::to_string(id) +
                        " is starving: hungry since tick " +
                        std::to_string(Own(id).hungrySince));
    }
    AddReport();
    return true;
  }

  // The supervisor's lines the run could write next, each to be judged as
  // the next whole line: the one due, or else the next tick's.
  std::vector<std::string> SupervisorLines() const {
    if (lab.reportWritten) {
      return {};
    }
    if (lab.dueNext < lab.due.size()) {
      return {lab.due[lab.dueNext]};
    }
    if (!lab.cycle.empty()) {
      return {DeadlockLine()};
    }
    std::vector<std::string> lines = {
        "Tick " + std::to_string(lab.ticks + 1) + " begins...",
        "Livelock at tick " + std::to_string(lab.ticks) +
            ": no philosopher has eaten for " +
            std::to_string(lab.ticks - lab.lastMealTick) +
            " ticks while some are hungry"};
    if (const auto next = lab.philosophers.find(lab.nextState);
        next != lab.philosophers.end()) {
      lines.push_back(StateLine(lab.nextState, next->second));
    }
    if (const auto first = lab.philosophers.find(0);
        lab.nextState == 0 && first != lab.philosophers.end()) {
      lines.push_back("Philosopher 0 eating count: " +
                      std::to_string(first->second.meals));
    }
    return lines;
  }

  // Whether a philosopher's own line could come next: no supervisor's line
  // is due, and no tick's state lines have begun. Then `due`, `cycle` and
  // `reportMeals` are empty (each line due is read before a philosopher's).
  bool OwnLinesMayFollow() const {
    return !lab.reportWritten && lab.dueNext == lab.due.size() &&
           lab.cycle.empty() && lab.nextState == 0;
  }

  // The lines philosopher `id` could write next, each to be judged as the
  // next whole line: its cycle's, and those about its own two forks and the
  // neighbours it hands them to. Its hungry line comes before its "ate its
  // meals", which, before the run's meals are fixed, compares it with every
  // philosopher: whenever that comparison is reached, the hungry line could
  // come next too, so a search that stops at the first line that could
  // makes it once at most.
  std::vector<std::string> OwnLines(std::int32_t id) const {
    const std::string name = "Philosopher " + std::to_string(id);
    std::vector<std::string> lines;
    for (const char* own : {" is thinking...", " is hungry...", " is eating...",
                            " is putting forks down...", " ate its meals...",
                            " waits for the waiter..."}) {
      lines.push_back(name + own);
    }
    // Its forks, left and right, and its neighbours: with no count yet the
    // right fork is the next id's, or fork 0 when it is the last.
    std::vector<std::int32_t> forks = {id};
    std::vector<std::int32_t> neighbours;
    if (lab.count) {
      forks.push_back((id + 1) % Count());
      neighbours = {(id + Count() - 1) % Count(), (id + 1) % Count()};
    } else {
      forks.insert(forks.end(), {id + 1, 0});
      neighbours = {id - 1, id + 1};
    }
    for (const std::int32_t fork : forks) {
      const std::string named = std::to_string(fork);
      for (const std::string_view form :
           {" picks up fork #...", " waits for fork #...",
            " finds fork # taken...", " asks for fork #...",
            " puts down fork #..."}) {
        lines.push_back(Filled(name, form, named));
      }
      std::vector<std::int32_t> takers = neighbours;
      if (const auto found = lab.forks.find(fork); found != lab.forks.end()) {
        takers.push_back(found->second.requester);
      }
      for (const std::int32_t taker : takers) {
        lines.push_back(Filled(name, " hands fork # to philosopher ", named) +
                        std::to_string(taker) + "...");
      }
    }
    return lines;
  }
};

// Whether the run could write `line` next, judged whole on `judge` itself
// and then put back: its philosophers and forks as the line's undo keeps
// them, and the rest of its lab state copied aside while its two maps are
// moved out. The copy costs what `due`, `cycle`, `queue` and `reportMeals`
// hold: little before a philosopher's line (see OwnLinesMayFollow; under
// waiter at most one philosopher waits for the waiter while N - 1 reach),
// and the supervisor's lines are few.
bool CouldComeNext(JudgeState& judge, std::string_view line) {
  LabState& lab = judge.lab;
  auto philosophers = std::move(lab.philosophers);
  auto forks = std::move(lab.forks);
  LabState before = lab;
  lab.philosophers = std::move(philosophers);
  lab.forks = std::move(forks);
  std::optional<Verdict> fault;
  LabUndo undo;
  ++judge.lineNumber;
  LabJudging{judge, lab, fault, line, line.size(), false, &undo}.Take();
  --judge.lineNumber;
  PutBack(undo.philosophers, lab.philosophers);
  PutBack(undo.forks, lab.forks);
  before.philosophers = std::move(lab.philosophers);
  before.forks = std::move(lab.forks);
  lab = std::move(before);
  return !fault;
}

// Whether `text` is right as a whole line, or some line the run could write
// next begins with it: the supervisor's, or one of a philosopher `text` may
// name. Each line is judged on the state itself and put back, at a cost
// that grows with what the line touches, never with the philosophers.
bool SomeLineGoesOn(JudgeState& judge, std::string_view text) {
  const LabJudging next{judge,       judge.lab, judge.fault, text,
                        text.size(), false,     nullptr};
  const auto anyGoesOn = [&](const std::vector<std::string>& lines) {
    return std::ranges::any_of(lines, [&](const std::string& line) {
      return line.starts_with(text) && CouldComeNext(judge, line);
    });
  };
  if (ParseLabLine(text) && CouldComeNext(judge, text)) {
    return true;
  }
  if (anyGoesOn(next.SupervisorLines())) {
    return true;
  }
  if (!next.OwnLinesMayFollow()) {
    return false;
  }
  return std::ranges::any_of(NamedIds(judge.lab, text), [&](std::int32_t id) {
    return anyGoesOn(next.OwnLines(id));
  });
}

}  // namespace

void TakeLabLine(JudgeState& judge, LabState& lab,
                 std::optional<Verdict>& fault, std::string_view text,
                 std::size_t length, bool unfinished) {
  LabJudging{judge, lab, fault, text, length, unfinished, nullptr}.Take();
}

void TakeUnendedLabLine(JudgeState& judge, std::string_view text) {
  // A run stopped in the middle of a line ends so: cut short, when the line
  // is right as it stands or some line it could write next begins with it.
  if (SomeLineGoesOn(judge, text)) {
    judge.brokenOff = PlainText(text);
    return;
  }
  ++judge.lineNumber;
  if (ParseLabLine(text) || !CouldBeginALabLine(text)) {
    // A whole line but for its newline, or no line at all: what is wrong
    // with it as a line.
    TakeLabLine(judge, judge.lab, judge.fault, text, text.size(), false);
  }
  if (!judge.fault) {
    LabJudging{judge, judge.lab, judge.fault, text, text.size(), false, nullptr}
        .Fail(
            "the last line breaks off, and no line the run could write next "
            "begins so");
  }
}

}  // namespace dining
