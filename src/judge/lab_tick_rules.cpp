// The rules of a lab run (lab_rules.h) for the supervisor's lines: a tick's
// state lines and its tick line, the deadlock's and the livelock's reports
// and the report that ends the run.

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "judge/lab_judging.h"
#include "judge/lab_line_forms.h"
#include "judge/line_forms.h"

namespace dining {
namespace {

// Checks the supervisor's lines against the lab state: state and report lines by rebuilding their
// text and comparing it whole, tick and livelock lines by their numbers. TakeSupervisor steers:
// lines queued in lab.due come first, then the deadlock report if a cycle has closed, then
// whatever the line's kind calls for. A tick is a run of state lines counted by lab.nextState and
// closed by a tick line, and the first such run fixes the number of philosophers. An ending queues
// its report with AddReport, and TakeDue works through it line by line.
const char* ActivityOf(LabStep step) {
  switch (step) {
    case LabStep::kHungry:
      return "hungry";
    case LabStep::kEating:
    case LabStep::kPuttingDown:
      return "eating";
    case LabStep::kDone:
      return "done";
    // Takes in kNoLine and kStarting beside kThinking, but TakeState refuses those two before it
    // builds a state line.
    default:
      return "thinking";
  }
}

// The ticks without a meal that make a livelock: 16 for 5 philosophers, 32 under polite.
// `strategy` must be a single bit, since a set that holds polite among others would get the plain
// figure.
std::int64_t StallTicks(unsigned strategy, std::int32_t count) {
  const std::int64_t plain = 2 * std::int64_t{count} + 6;
  return strategy == kLabPolite ? 2 * plain : plain;
}

}  // namespace

bool LabJudging::TakeSupervisor(const LabLine& line) {
  if (lab.dueNext < lab.due.size()) {
    return TakeDue();
  }
  // Once a cycle of waits has closed, its deadlock report is the one line accepted here. The
  // comparison of the whole text covers the tick and the size of the cycle as well.
  if (!lab.cycle.empty()) {
    if (line.kind != LabKind::kDeadlock || text != DeadlockLine()) {
      return Fail(CycleDue() + ": '" + DeadlockLine() + "'");
    }
    lab.ending = LabEnding::kDeadlock;
    lab.endingLine = judge.lineNumber;
    lab.cycleReported = true;
    // The cycle's lines must be queued before AddReport appends the eating counts, as TakeDue
    // expects the lines in the order of `due`.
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
      // This line both shows the ending and is the first line of the report. So AddReport queues
      // the report and TakeDue then judges this same line against its head, whereas the deadlock
      // and livelock headings stand before what they queue.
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

// Needs a line left in `due`, which TakeSupervisor ensures by testing dueNext or by calling
// AddReport first.
bool LabJudging::TakeDue() {
  const std::string& due = lab.due[lab.dueNext];
  if (text != due) {
    return Fail("the supervisor's next line is '" + due + "'");
  }
  // With the last queued line read the report is complete, and SupervisorLines then offers no
  // further line.
  if (++lab.dueNext == lab.due.size()) {
    lab.reportWritten = true;
  }
  return true;
}

std::string LabJudging::DeadlockLine() const {
  return "Deadlock at tick " + std::to_string(lab.ticks) + ": a cycle of " +
         std::to_string(lab.cycle.size()) +
         " philosophers, each waiting for a fork the next one holds";
}

// Each philosopher in the cycle waits for a fork that the next one holds, so the fork it holds
// itself is the one its predecessor awaits. In a cycle 0, 1, 2 where 2 awaits fork 0 and 0 awaits
// fork 1, the first line says that philosopher 0 holds fork 0 and waits for fork 1.
std::string LabJudging::CycleLine(std::size_t i) {
  const std::size_t size = lab.cycle.size();
  const std::int32_t id = lab.cycle[i];
  // Adding size before taking 1 away keeps the unsigned index from wrapping at i = 0: with size 3
  // it gives 2, the last entry.
  const std::int32_t before = lab.cycle[(i + size - 1) % size];
  const std::int32_t awaited = Own(id).awaited;
  return "Philosopher " + std::to_string(id) + " holds fork " +
         std::to_string(Own(before).awaited) + " and waits for fork " +
         std::to_string(awaited) + ", held by philosopher " +
         std::to_string(HolderOf(awaited));
}

// The map has no order of its own, so the ids are sorted: the livelock's starving lines are due
// from the lowest id up.
std::vector<std::int32_t> LabJudging::Hungry() const {
  std::vector<std::int32_t> ids;
  for (const auto& [id, own] : lab.philosophers) {
    if (own.step == LabStep::kHungry) {
      ids.push_back(id);
    }
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Appends the report to `due` in the order it must be read: eating counts by id, the longest wait,
// the fairness index. It needs the count to be fixed, and as TakeTick sets it to 2 or more,
// reportMeals is not empty when its least and most are read.
void LabJudging::AddReport() {
  // Works on a copy, so waits still going on at the end count for the report without changing the
  // record of the finished ones.
  LabLongestWait longest = lab.longest;
  double sum = 0;
  double squares = 0;
  for (std::int32_t id = 0; id < Count(); ++id) {
    const LabPhilosopher& own = Own(id);
    lab.reportMeals.push_back(std::int32_t(own.meals));
    lab.due.push_back("Philosopher " + std::to_string(id) +
                      " eating count: " + std::to_string(own.meals));
    const std::int64_t waiting = lab.ticks - own.hungrySince;
    // A wait still going on is measured up to the present tick. Only a strictly longer one
    // replaces the current longest, so on a tie a finished wait stands before an ongoing one, and
    // a lower id before a higher.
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
  // The index is the square of the sum over the count times the sum of squares: meals of 2, 2 and
  // 1 give 25 / (3 * 9), written 0.926, and equal meals give 1.000. With no meals at all it would
  // divide zero by zero, hence the words instead.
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

std::string LabJudging::StateLine(std::int32_t id,
                                  const LabPhilosopher& own) const {
  std::array<std::int32_t, 2> held = own.held;
  // The lower fork is named first whatever the order of taking: forks 4 and 0 read "forks 0 and
  // 4". An empty second slot must not be swapped, since kLabNobody is below every fork number and
  // would make a philosopher with one fork read as holding none.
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

// Tells what a philosopher still has to write before the run can sleep until the next tick, or
// nothing if it may rest. Thinking, eating and done ones may rest, while a hungry one may only if
// none of the steps below is open to it.
std::optional<std::string> LabJudging::Unsettled(std::int32_t id,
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
  // A fork put down during the tick has to be picked up by its waiter in the same tick, so a wait
  // may last only while someone holds the fork.
  if (own.awaited != kLabNobody && HolderOf(own.awaited) == kLabNobody) {
    return named() + " waits for fork " + std::to_string(own.awaited) +
           ", which is free, and picks it up before it sleeps";
  }
  if (own.queued && own.granted) {
    return named() +
           " has been let through by the waiter and reaches for "
           "its forks before it sleeps";
  }
  // The missing line here is the holder's, but it is found from the side of the one that asked. A
  // clean fork, or one being eaten with, may stay where it is.
  for (const std::int32_t fork : {Left(id), Right(id)}) {
    const auto found = lab.forks.find(fork);
    if (found != lab.forks.end() && found->second.requester == id &&
        found->second.dirty && found->second.holder != kLabNobody &&
        Own(found->second.holder).step != LabStep::kEating) {
      return named() + " asked for fork " + std::to_string(fork) + ", which " +
             Philosopher(found->second.holder) +
             " holds dirty and not eating, so hands on before anyone sleeps";
    }
  }
  // Asking is a duty only under hygienic, so this applies once the lines have ruled out every
  // other strategy. By then each fork it lacks must carry its request.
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

// Goes by id and not through the map, so that the lowest unsettled philosopher is the one named,
// whatever the map's order.
std::optional<std::string> LabJudging::AnyUnsettled() {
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

bool LabJudging::TakeState(const LabLine& line) {
  const auto id = std::int32_t(line.numbers[0]);
  // Before the first tick the count is unknown, so state lines may go on until the tick line ends
  // them.
  if (lab.count && lab.nextState == Count()) {
    return Fail("tick " + std::to_string(lab.ticks + 1) +
                "'s state lines are all written: its tick line is due");
  }
  if (id != lab.nextState) {
    return Fail("the state line of " + Philosopher(lab.nextState) + " is due");
  }
  // The checks on the whole run are made once a tick, at the state line of philosopher 0. Before
  // the first tick that means everyone is thinking; later it means no ending is overdue and,
  // further down, nobody is unsettled.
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

bool LabJudging::EveryoneThinks() {
  // The forks picked up and the ids that wrote each set a lower bound on the count: if philosopher
  // 3 has written a line, there are at least 4.
  const std::int32_t least = std::max(lab.leastCount, lab.highestId + 1);
  std::vector<std::int32_t> thinking;
  for (const auto& [id, own] : lab.philosophers) {
    if (own.step == LabStep::kThinking) {
      thinking.push_back(id);
    }
  }
  std::sort(thinking.begin(), thinking.end());
  std::int32_t missing = 0;
  // Walks the sorted ids for the first gap: with 0, 1 and 3 thinking and at least 4 needed, it
  // stops at 2. The work grows with the philosophers that wrote, not with the highest id.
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

bool LabJudging::SettledWithoutEnding() {
  if (lab.count && lab.done == Count()) {
    return Fail("every philosopher ate its meals, so the report is due");
  }
  if (lab.count && lab.hungry > 0) {
    const std::int64_t stalled = lab.ticks - lab.lastMealTick;
    unsigned allowed = 0;
    // Keeps the strategies whose limit is not yet reached, as the others would have reported a
    // livelock instead of going on. With 5 philosophers, a state line after 16 ticks without a
    // meal leaves only polite, and after 32 it leaves none.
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

bool LabJudging::TakeTick(const LabLine& line) {
  if (line.numbers[0] != lab.ticks + 1) {
    return Fail("the next tick is tick " + std::to_string(lab.ticks + 1));
  }
  if (lab.count && lab.nextState != Count()) {
    return Fail("the state line of " + Philosopher(lab.nextState) + " is due");
  }
  if (!lab.count) {
    // lab.nextState is now the number of state lines read, which becomes the count. It must
    // therefore cover the forks picked up and, below, every id that wrote a line.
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
    // Under hygienic only the last philosopher starts without a fork. If philosopher 2 did and 5
    // state lines were written, hygienic is ruled out, or the line fails if nothing else is
    // possible.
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

bool LabJudging::TakeLivelock(const LabLine& line) {
  if (!lab.count || lab.nextState != 0 || lab.ticks == 0) {
    return Fail("a livelock report in the middle of a tick's state lines");
  }
  // lastMealTick is 0 until a meal begins, so without one the stall counts from the start of the
  // run.
  const std::int64_t stalled = lab.ticks - lab.lastMealTick;
  if (line.numbers[0] != lab.ticks || line.numbers[1] != stalled) {
    return Fail("the livelock is at tick " + std::to_string(lab.ticks) + ", " +
                Plural(stalled, "tick", "ticks") + " after " +
                (lab.meals == 0 ? std::string("the run began, with no meal")
                                : "the latest meal began"));
  }
  if (lab.hungry == 0) {
    return Fail("a livelock report, but no philosopher is hungry");
  }
  if (lab.done == Count()) {
    return Fail("every philosopher ate its meals, so the report is due");
  }
  // As with a state line, whatever can still happen in this tick has to be written before the
  // report.
  if (const auto why = AnyUnsettled()) {
    return Fail("a livelock report, but " + *why);
  }
  unsigned allowed = 0;
  // The opposite test to the one in SettledWithoutEnding: here a strategy fits once its limit is
  // reached. With 5 philosophers, 15 ticks fit none, and 16 fit all but polite.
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
  // The starving lines go before the eating counts, so they are queued ahead of AddReport.
  for (const std::int32_t id : Hungry()) {
    lab.due.push_back("Philosopher " + std::to_string(id) +
                      " is starving: hungry since tick " +
                      std::to_string(Own(id).hungrySince));
  }
  AddReport();
  return true;
}

}  // namespace dining
