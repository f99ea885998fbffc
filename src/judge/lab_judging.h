// The judge's own: the judging of one line of a lab run against the state
// the lines before it left (lab_state.h), shared by the files that hold its
// rules: a philosopher's own lines and its forks (lab_rules.cpp), each
// strategy's own (lab_strategy_rules.cpp), the supervisor's ticks, ending
// and report (lab_tick_rules.cpp), and the lines a torn last line may begin
// (lab_torn_lines.cpp). Nothing outside src/judge includes it.
//
// A LabJudging lives for one line: it holds the judge, its lab state and
// where the line's first fault goes, and the rules below judge the line into
// them. A trial line (one judged and then put back) carries an undo, which
// Own and Fork fill before each philosopher or fork the line reaches.
//
// Threads: as for the judge.

#ifndef DINING_JUDGE_LAB_JUDGING_H_
#define DINING_JUDGE_LAB_JUDGING_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "judge/judge.h"
#include "judge/lab_line_forms.h"
#include "judge/lab_state.h"

namespace dining {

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

  bool Fail(const std::string& what);

  // Keeps of the strategies only those in `allowed`; when none is left, the
  // line is the fault, for `why`.
  bool Allow(unsigned allowed, const std::string& why);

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

  bool Take();

  // --- A philosopher's own lines.

  bool TakeOwn(const LabLine& line);

  bool TakeOwnLine(const LabLine& line, std::int32_t id, LabPhilosopher& own);

  std::string After(const LabPhilosopher& own) const;

  bool OutOfTurn(std::int32_t id, const LabPhilosopher& own,
                 std::string_view line);

  // A thought or a meal lasts a whole tick at least.
  bool TooSoon(std::int32_t id, std::string_view line, std::string_view began,
               std::string_view spell);

  bool TakeThinking(std::int32_t id, LabPhilosopher& own);

  bool TakeHungry(std::int32_t id, LabPhilosopher& own);

  bool TakeAteMeals(std::int32_t id, LabPhilosopher& own);

  bool OwnFork(std::int32_t id, std::int32_t fork);

  // The hygienic start: fork f starts with philosopher f - 1, fork 0 with
  // philosopher 0, each picked up left fork first.
  bool TakeFirstFork(std::int32_t id, LabPhilosopher& own, std::int32_t fork);

  // The strategy's rules for a take (a pick-up or a wait) of `fork`.
  bool TakeInOrder(std::int32_t id, LabPhilosopher& own, std::int32_t fork,
                   bool waits);

  // Waiter: the first take of a hunger is let through by the waiter.
  bool Admitted(std::int32_t id, LabPhilosopher& own);

  bool TakePickUp(std::int32_t id, LabPhilosopher& own, std::int32_t fork);

  bool TakeWaitsFor(std::int32_t id, LabPhilosopher& own, std::int32_t fork);

  // Every philosopher waits for a fork that a neighbour holds, and each
  // wait points the same way round the table: the wait of `id` closed the
  // cycle of all of them.
  void CloseCycle(std::int32_t id);

  std::string CycleDue() const;

  bool TakeFindsTaken(std::int32_t id, LabPhilosopher& own, std::int32_t fork);

  bool TakeWaitsForWaiter(std::int32_t id, LabPhilosopher& own);

  bool TakeAsksFor(std::int32_t id, LabPhilosopher& own, std::int32_t fork);

  bool TakeHands(const LabLine& line);

  bool TakeEating(std::int32_t id, LabPhilosopher& own);

  bool TakePuttingDown(std::int32_t id, LabPhilosopher& own);

  bool TakePutDown(const LabLine& line, std::int32_t id, LabPhilosopher& own);

  void LeaveTheWaiter(LabPhilosopher& own);

  // --- The supervisor's lines.

  bool TakeSupervisor(const LabLine& line);

  bool TakeDue();

  std::string DeadlockLine() const;

  std::string CycleLine(std::size_t i);

  // The hungry philosophers, in order.
  std::vector<std::int32_t> Hungry() const;

  // The report's lines, due after what is due now.
  void AddReport();

  std::string StateLine(std::int32_t id, const LabPhilosopher& own) const;

  // Why philosopher `id` cannot be asleep, as it is whenever the supervisor
  // writes: the program would have written a line of its first.
  std::optional<std::string> Unsettled(std::int32_t id,
                                       const LabPhilosopher& own);

  // The first philosopher, in order, that cannot be asleep, and why: every
  // philosopher sleeps through a tick's state lines and its tick line.
  std::optional<std::string> AnyUnsettled();

  bool TakeState(const LabLine& line);

  // At the first tick's first state line: every philosopher the lines
  // show there must be (the first two, each that wrote a line and each
  // whose fork was picked up) has written its first thinking line, as no
  // philosopher writes among a tick's state lines.
  bool EveryoneThinks();

  // At the first state line of a tick: the run has not ended.
  bool SettledWithoutEnding();

  bool TakeTick(const LabLine& line);

  bool TakeLivelock(const LabLine& line);

  // The supervisor's lines the run could write next, each to be judged as
  // the next whole line: the one due, or else the next tick's.
  std::vector<std::string> SupervisorLines() const;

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
  std::vector<std::string> OwnLines(std::int32_t id) const;
};

}  // namespace dining

#endif  // DINING_JUDGE_LAB_JUDGING_H_
