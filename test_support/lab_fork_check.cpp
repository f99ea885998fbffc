#include "lab_fork_check.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <optional>
#include <vector>

namespace dining::lab {
namespace {

// What a line is, read without knowing the run.
enum class Kind {
  kThinking,     // N
  kHungry,       // N
  kPicksUp,      // N, F
  kWaitsFor,     // N, F
  kFindsTaken,   // N, F
  kWaitsWaiter,  // N
  kAsks,         // N, F
  kHands,        // N, F, P
  kEating,       // N
  kPutting,      // N
  kPutsDown,     // N, F
  kAte,          // N
  // The supervisor's and the reports' lines, compared whole with the line
  // the run must write there.
  kState,
  kTick,
  kDeadlock,
  kCycle,
  kLivelock,
  kStarving,
  kCount,
  kLongest,
  kFairness,
  kUnknown,
};

struct Line {
  Kind kind = Kind::kUnknown;
  std::int64_t n[3] = {0, 0, 0};
  std::string_view text;
};

// Reads `line` as `pieces` of text with a number written as the program
// writes one (digits, no sign, no leading zero) between each two of them.
bool Reads(std::string_view line,
           std::initializer_list<std::string_view> pieces,
           std::int64_t* numbers) {
  bool first = true;
  for (const std::string_view piece : pieces) {
    if (!first) {
      const std::size_t digits =
          std::min(line.find_first_not_of("0123456789"), line.size());
      if (digits == 0 || digits > 10 || (digits > 1 && line[0] == '0')) {
        return false;
      }
      std::from_chars(line.data(), line.data() + digits, *numbers++);
      line.remove_prefix(digits);
    }
    first = false;
    if (!line.starts_with(piece)) {
      return false;
    }
    line.remove_prefix(piece.size());
  }
  return line.empty();
}

// The philosopher of a line that begins "Philosopher N ", if it does.
bool NamesPhilosopher(std::string_view line, std::string_view after) {
  std::int64_t n = 0;
  const std::size_t at = line.find(after);
  return at != std::string_view::npos &&
         Reads(line.substr(0, at), {"Philosopher ", ""}, &n);
}

Line Parse(std::string_view text) {
  Line line;
  line.text = text;
  struct Form {
    Kind kind;
    std::initializer_list<std::string_view> pieces;
  };
  const Form forms[] = {
      {Kind::kThinking, {"Philosopher ", " is thinking..."}},
      {Kind::kHungry, {"Philosopher ", " is hungry..."}},
      {Kind::kPicksUp, {"Philosopher ", " picks up fork ", "..."}},
      {Kind::kWaitsFor, {"Philosopher ", " waits for fork ", "..."}},
      {Kind::kFindsTaken, {"Philosopher ", " finds fork ", " taken..."}},
      {Kind::kWaitsWaiter, {"Philosopher ", " waits for the waiter..."}},
      {Kind::kAsks, {"Philosopher ", " asks for fork ", "..."}},
      {Kind::kHands,
       {"Philosopher ", " hands fork ", " to philosopher ", "..."}},
      {Kind::kEating, {"Philosopher ", " is eating..."}},
      {Kind::kPutting, {"Philosopher ", " is putting forks down..."}},
      {Kind::kPutsDown, {"Philosopher ", " puts down fork ", "..."}},
      {Kind::kAte, {"Philosopher ", " ate its meals..."}},
  };
  for (const Form& form : forms) {
    if (Reads(text, form.pieces, line.n)) {
      line.kind = form.kind;
      return line;
    }
  }
  if (NamesPhilosopher(text, " state: ")) {
    line.kind = Kind::kState;
  } else if (text.starts_with("Tick ")) {
    line.kind = Kind::kTick;
  } else if (text.starts_with("Deadlock at tick ")) {
    line.kind = Kind::kDeadlock;
  } else if (NamesPhilosopher(text, " holds fork ")) {
    line.kind = Kind::kCycle;
  } else if (text.starts_with("Livelock at tick ")) {
    line.kind = Kind::kLivelock;
  } else if (NamesPhilosopher(text, " is starving: ")) {
    line.kind = Kind::kStarving;
  } else if (NamesPhilosopher(text, " eating count: ")) {
    line.kind = Kind::kCount;
  } else if (text.starts_with("Longest wait: ")) {
    line.kind = Kind::kLongest;
  } else if (text.starts_with("Fairness index over meals: ")) {
    line.kind = Kind::kFairness;
  }
  return line;
}

// Where a philosopher is in its cycle: the line it wrote last.
enum class Phase {
  kNoLine,       // none yet (hygienic: or only its first forks)
  kThinking,     // thinking; next hungry or ate its meals
  kHungry,       // hungry; next its first fork (hygienic: asks, eats)
  kAtWaiter,     // waits for the waiter; next its first fork
  kWaitsFirst,   // waits for its first fork; next picks it up
  kHoldsFirst,   // holds its first fork; next its second
  kWaitsSecond,  // waits for its second fork; next picks it up
  kHoldsBoth,    // next eating
  kFoundTaken,   // polite: next puts its left fork down
  kPutLeftBack,  // polite: next its left fork again
  kEating,       // next putting forks down
  kPutting,      // putting forks down; next its first put down (hygienic:
                 // thinking)
  kPutOne,       // next its second put down
  kPutBoth,      // next thinking
  kDone,         // ate its meals
};

bool Hungry(Phase phase) {
  return phase >= Phase::kHungry && phase <= Phase::kPutLeftBack;
}

const char* Activity(Phase phase) {
  if (phase == Phase::kDone) {
    return "done";
  }
  if (Hungry(phase)) {
    return "hungry";
  }
  if (phase >= Phase::kEating && phase <= Phase::kPutBoth) {
    return "eating";
  }
  return "thinking";
}

struct Philosopher {
  Phase phase = Phase::kNoLine;
  std::int32_t meals = 0;
  std::int64_t hungrySince = 0;  // the tick of its latest hungry line
  std::int32_t waitsFor = -1;    // the fork it waits for
  std::size_t firstForks = 0;    // hygienic: first forks picked up
  std::int64_t since = 0;        // the tick of its latest thinking or meal
  bool admitted = false;         // waiter: let reach, and not yet done
};

// Moves `seat` on from `from` to `to`; false when it is not at `from`.
bool Moves(Philosopher& seat, Phase from, Phase to) {
  if (seat.phase != from) {
    return false;
  }
  seat.phase = to;
  return true;
}

struct Wait {
  std::int32_t id = -1;
  std::int64_t from = 0;
  std::int64_t to = 0;
  bool ongoing = false;
};

// What the supervisor's lines expect next.
enum class Writing {
  kRun,       // the philosophers' lines, or the supervisor's next
  kStates,    // the next state line
  kTickLine,  // the tick line
  kCycle,     // the next line of a deadlock's cycle
  kStarving,  // the next starving line, or the report
  kCounts,    // the next eating count
  kLongest,   // the longest wait
  kFairness,  // the fairness index
  kEnded,     // nothing more
};

class Replay {
 public:
  Replay(Strategy runStrategy, std::int32_t runCount)
      : strategy(runStrategy),
        count(runCount),
        holders(static_cast<std::size_t>(runCount), -1),
        requesters(static_cast<std::size_t>(runCount), -1),
        dirty(static_cast<std::size_t>(runCount), false),
        seats(static_cast<std::size_t>(runCount)) {}

  // Whether `line`, the `number`th, keeps the rules after the lines before.
  bool Keeps(const Line& line, std::int64_t number) {
    if (line.kind < Kind::kState) {
      if (writing != Writing::kRun || closedCycle || line.n[0] >= count) {
        return false;
      }
      return KeepsOwn(line, number);
    }
    if (closedCycle && line.kind != Kind::kDeadlock) {
      return false;
    }
    return KeepsSupervisor(line, number);
  }

  ReferenceLabVerdict End(std::int64_t lines) const {
    if (writing != Writing::kEnded) {
      return {ReferenceOutcome::kCutShort, lines, 0};
    }
    if (deadlockAt != 0) {
      return {ReferenceOutcome::kDeadlock, deadlockAt, closingWait};
    }
    if (livelockAt != 0) {
      return {ReferenceOutcome::kLivelock, livelockAt, 0};
    }
    return {ReferenceOutcome::kSound, lines, 0};
  }

 private:
  std::int32_t Left(std::int32_t id) const { return id; }
  std::int32_t Right(std::int32_t id) const { return (id + 1) % count; }
  std::int32_t First(std::int32_t id) const {
    return strategy == Strategy::kOrdered ? std::min(Left(id), Right(id))
                                          : Left(id);
  }
  std::int32_t Second(std::int32_t id) const {
    return First(id) == Left(id) ? Right(id) : Left(id);
  }
  std::array<std::int32_t, 2> Forks(std::int32_t id) const {
    return {Left(id), Right(id)};
  }
  bool Own(std::int32_t id, std::int64_t fork) const {
    return fork == Left(id) || fork == Right(id);
  }
  std::int32_t& Holder(std::int64_t fork) {
    return holders[static_cast<std::size_t>(fork)];
  }
  Philosopher& Seat(std::int64_t id) {
    return seats[static_cast<std::size_t>(id)];
  }
  // The forks hygienic starts `id` with: each fork lies with the
  // lower-numbered philosopher beside it.
  std::vector<std::int32_t> FirstForks(std::int32_t id) const {
    std::vector<std::int32_t> forks;
    for (const std::int32_t fork : {Left(id), Right(id)}) {
      if ((fork == 0 ? 0 : fork - 1) == id) {
        forks.push_back(fork);
      }
    }
    return forks;
  }
  bool AllDone() const {
    return std::all_of(seats.begin(), seats.end(), [](const auto& seat) {
      return seat.phase == Phase::kDone;
    });
  }
  bool AnyHungry() const {
    return std::any_of(seats.begin(), seats.end(),
                       [](const auto& seat) { return Hungry(seat.phase); });
  }
  // No meal for K ticks while some philosopher is hungry: 2N + 6 ticks, and
  // twice that under polite.
  bool LivelockDue() const {
    const std::int64_t stall =
        (2 * std::int64_t{count} + 6) * (strategy == Strategy::kPolite ? 2 : 1);
    return tick - lastMeal >= stall && AnyHungry();
  }

  // Whether philosopher `id` sleeps, as every philosopher does when the
  // supervisor writes its state lines or a livelock: for a tick (thinking,
  // eating, a tick after its first fork, polite's back-off), for a fork its
  // neighbour holds, for the waiter's leave, or done. Hygienic sleeps while
  // hungry once it has asked for each fork it lacks, and a fork that is asked
  // for and dirty stays with its holder only while the holder eats.
  bool Sleeps(std::int32_t id) {
    const Philosopher& seat = Seat(id);
    const auto heldByAnother = [&](std::int32_t fork) {
      return Holder(fork) != -1 && Holder(fork) != id;
    };
    if (strategy == Strategy::kHygienic) {
      for (const std::int32_t fork : Forks(id)) {
        const std::int32_t asker = requesters[static_cast<std::size_t>(fork)];
        if ((Holder(fork) == id && asker != -1 &&
             dirty[static_cast<std::size_t>(fork)] &&
             seat.phase != Phase::kEating) ||
            (seat.phase == Phase::kHungry && Holder(fork) != id &&
             asker != id)) {
          return false;
        }
      }
      return seat.phase == Phase::kThinking || seat.phase == Phase::kDone ||
             seat.phase == Phase::kEating ||
             (seat.phase == Phase::kHungry &&
              !(Holder(Left(id)) == id && Holder(Right(id)) == id));
    }
    switch (seat.phase) {
      case Phase::kThinking:
      case Phase::kDone:
      case Phase::kHoldsFirst:
      case Phase::kFoundTaken:
      case Phase::kPutLeftBack:
      case Phase::kEating:
        return true;
      case Phase::kAtWaiter:
        return !seat.admitted;
      case Phase::kWaitsFirst:
        return heldByAnother(First(id));
      case Phase::kWaitsSecond:
        return heldByAnother(Second(id));
      default:
        return false;
    }
  }
  bool AllSleep() {
    for (std::int32_t id = 0; id < count; ++id) {
      if (!Sleeps(id)) {
        return false;
      }
    }
    return true;
  }

  bool PickUp(std::int32_t id, std::int64_t fork) {
    if (Holder(fork) != -1) {
      return false;
    }
    Holder(fork) = id;
    Seat(id).waitsFor = -1;
    return true;
  }

  // Waits for `fork`, held by a neighbour; notes the cycle it closes.
  bool WaitFor(std::int32_t id, std::int64_t fork, std::int64_t number) {
    if (Holder(fork) == -1 || Holder(fork) == id) {
      return false;
    }
    Seat(id).waitsFor = static_cast<std::int32_t>(fork);
    std::vector<std::int32_t> chain = {id};
    for (std::int32_t at = Holder(fork); at != -1;) {
      if (at == id) {
        std::rotate(chain.begin(), std::min_element(chain.begin(), chain.end()),
                    chain.end());
        closedCycle = chain;
        closingWait = number;
        return true;
      }
      if (std::find(chain.begin(), chain.end(), at) != chain.end()) {
        return true;  // a cycle without `id`: an earlier wait closed it
      }
      chain.push_back(at);
      const std::int32_t awaited = Seat(at).waitsFor;
      at = awaited == -1 ? -1 : Holder(awaited);
    }
    return true;
  }

  // The waiter's leave for `id`'s first fork line: given at once when
  // fewer than N - 1 philosophers reach and nobody waits for it, or, to one
  // that waits, when one who reached is done.
  bool WaiterLetsReach(Philosopher& seat) {
    if (strategy != Strategy::kWaiter) {
      return true;
    }
    if (seat.phase == Phase::kAtWaiter) {
      return seat.admitted;
    }
    if (!waiting.empty() || admitted == count - 1) {
      return false;
    }
    seat.admitted = true;
    ++admitted;
    return true;
  }

  // `seat` is done reaching: the first who waits for the waiter may reach.
  void LeavesTheWaiter(Philosopher& seat) {
    seat.admitted = false;
    if (waiting.empty()) {
      --admitted;
      return;
    }
    Seat(waiting.front()).admitted = true;
    waiting.pop_front();
  }

  // The first fork line of a try: waits for `fork` or picks it up.
  bool TakesFirst(const Line& line, std::int32_t id, std::int64_t fork,
                  std::int64_t number) {
    Philosopher& seat = Seat(id);
    if (line.kind == Kind::kWaitsFor && line.n[1] == fork) {
      seat.phase = Phase::kWaitsFirst;
      return WaitFor(id, fork, number);
    }
    if (line.kind == Kind::kPicksUp && line.n[1] == fork) {
      seat.phase = Phase::kHoldsFirst;
      return PickUp(id, fork);
    }
    return false;
  }

  bool Hygienic(const Line& line, std::int32_t id) {
    Philosopher& seat = Seat(id);
    const std::int64_t fork = line.n[1];
    switch (line.kind) {
      case Kind::kPicksUp: {
        const auto first = FirstForks(id);
        if (seat.phase != Phase::kNoLine || seat.firstForks == first.size() ||
            first[seat.firstForks] != fork) {
          return false;
        }
        ++seat.firstForks;
        dirty[static_cast<std::size_t>(fork)] = true;
        return PickUp(id, fork);
      }
      case Kind::kThinking:
        // Putting its forks down, it hands on each one that was asked for.
        if ((seat.phase == Phase::kNoLine &&
             seat.firstForks == FirstForks(id).size()) ||
            (seat.phase == Phase::kPutting && !HoldsAskedFor(id))) {
          seat.phase = Phase::kThinking;
          seat.since = tick;
          return true;
        }
        return false;
      case Kind::kAsks:
        if (seat.phase != Phase::kHungry || !Own(id, fork) ||
            Holder(fork) == id ||
            requesters[static_cast<std::size_t>(fork)] == id) {
          return false;
        }
        requesters[static_cast<std::size_t>(fork)] = id;
        return true;
      case Kind::kEating:
        return Moves(seat, Phase::kHungry, Phase::kEating);
      default:
        return false;
    }
  }

  bool HoldsAskedFor(std::int32_t id) {
    const auto forks = Forks(id);
    return std::any_of(forks.begin(), forks.end(), [&](std::int32_t fork) {
      return Holder(fork) == id &&
             requesters[static_cast<std::size_t>(fork)] != -1;
    });
  }

  bool Hands(const Line& line) {
    const auto from = static_cast<std::int32_t>(line.n[0]);
    const std::int64_t fork = line.n[1];
    const std::int64_t to = line.n[2];
    if (strategy != Strategy::kHygienic || fork >= count || to >= count ||
        to == from || !Own(static_cast<std::int32_t>(to), fork) ||
        Holder(fork) != from || Seat(from).phase == Phase::kEating ||
        !dirty[static_cast<std::size_t>(fork)] ||
        requesters[static_cast<std::size_t>(fork)] != to) {
      return false;
    }
    Holder(fork) = static_cast<std::int32_t>(to);
    requesters[static_cast<std::size_t>(fork)] = -1;
    dirty[static_cast<std::size_t>(fork)] = false;
    return true;
  }

  void Eats(std::int32_t id) {
    Philosopher& seat = Seat(id);
    ++seat.meals;
    seat.since = tick;
    lastMeal = tick;
    const std::int64_t waited = tick - seat.hungrySince;
    if (longestWait.id == -1 || waited > longestWait.to - longestWait.from) {
      longestWait = {id, seat.hungrySince, tick, false};
    }
  }

  bool KeepsOwn(const Line& line, std::int64_t number) {
    const auto id = static_cast<std::int32_t>(line.n[0]);
    Philosopher& seat = Seat(id);
    const std::int64_t fork = line.n[1];
    if (line.kind == Kind::kHands) {
      return Hands(line);
    }
    if (fork >= count &&
        (line.kind == Kind::kPicksUp || line.kind == Kind::kWaitsFor ||
         line.kind == Kind::kFindsTaken || line.kind == Kind::kAsks ||
         line.kind == Kind::kPutsDown)) {
      return false;
    }
    // The lines every strategy shares.
    switch (line.kind) {
      case Kind::kHungry:
        if (seat.phase != Phase::kThinking || tick == seat.since ||
            (mealsEach && seat.meals >= *mealsEach)) {
          return false;
        }
        mostBeforeHungry = std::max(mostBeforeHungry, seat.meals);
        seat.phase = Phase::kHungry;
        seat.hungrySince = tick;
        return true;
      case Kind::kAte:
        if (seat.phase != Phase::kThinking || tick == seat.since ||
            seat.meals == 0 ||
            (mealsEach ? seat.meals != *mealsEach
                       : seat.meals <= mostBeforeHungry)) {
          return false;
        }
        mealsEach = seat.meals;
        seat.phase = Phase::kDone;
        return true;
      case Kind::kPutting:
        for (const std::int32_t eatenWith : Forks(id)) {
          dirty[static_cast<std::size_t>(eatenWith)] = true;
        }
        return tick != seat.since &&
               Moves(seat, Phase::kEating, Phase::kPutting);
      case Kind::kEating:
        if (Holder(Left(id)) != id || Holder(Right(id)) != id) {
          return false;
        }
        if (strategy == Strategy::kHygienic) {
          Eats(id);
          return Hygienic(line, id);
        }
        if (seat.phase != Phase::kHoldsBoth) {
          return false;
        }
        seat.phase = Phase::kEating;
        Eats(id);
        return true;
      default:
        break;
    }
    if (strategy == Strategy::kHygienic) {
      return Hygienic(line, id);
    }
    switch (line.kind) {
      case Kind::kThinking:
        if (seat.phase != Phase::kNoLine && seat.phase != Phase::kPutBoth) {
          return false;
        }
        seat.phase = Phase::kThinking;
        seat.since = tick;
        return true;
      case Kind::kWaitsWaiter:
        // Only when N - 1 philosophers reach, or others wait already.
        if (strategy != Strategy::kWaiter ||
            (waiting.empty() && admitted < count - 1)) {
          return false;
        }
        waiting.push_back(id);
        return Moves(seat, Phase::kHungry, Phase::kAtWaiter);
      case Kind::kPutsDown: {
        const bool first = seat.phase == Phase::kPutting;
        const bool polite =
            strategy == Strategy::kPolite && seat.phase == Phase::kFoundTaken;
        if (!(first || seat.phase == Phase::kPutOne || polite) ||
            fork != (first || polite ? First(id) : Second(id)) ||
            Holder(fork) != id) {
          return false;
        }
        Holder(fork) = -1;
        seat.phase = first    ? Phase::kPutOne
                     : polite ? Phase::kPutLeftBack
                              : Phase::kPutBoth;
        if (seat.phase == Phase::kPutBoth && strategy == Strategy::kWaiter) {
          LeavesTheWaiter(seat);
        }
        return true;
      }
      default:
        break;
    }
    switch (seat.phase) {
      case Phase::kHungry:
      case Phase::kAtWaiter:
        return WaiterLetsReach(seat) && TakesFirst(line, id, First(id), number);
      case Phase::kPutLeftBack:
        return TakesFirst(line, id, First(id), number);
      case Phase::kWaitsFirst:
        if (line.kind != Kind::kPicksUp || fork != First(id)) {
          return false;
        }
        seat.phase = Phase::kHoldsFirst;
        return PickUp(id, fork);
      case Phase::kHoldsFirst:
        if (line.kind == Kind::kPicksUp && fork == Second(id)) {
          seat.phase = Phase::kHoldsBoth;
          return PickUp(id, fork);
        }
        if (strategy == Strategy::kPolite) {
          if (line.kind != Kind::kFindsTaken || fork != Right(id) ||
              Holder(fork) == -1 || Holder(fork) == id) {
            return false;
          }
          seat.phase = Phase::kFoundTaken;
          return true;
        }
        if (line.kind != Kind::kWaitsFor || fork != Second(id)) {
          return false;
        }
        seat.phase = Phase::kWaitsSecond;
        return WaitFor(id, fork, number);
      case Phase::kWaitsSecond:
        if (line.kind != Kind::kPicksUp || fork != Second(id)) {
          return false;
        }
        seat.phase = Phase::kHoldsBoth;
        return PickUp(id, fork);
      default:
        return false;
    }
  }

  std::string StateLine(std::int32_t id) {
    std::vector<std::int32_t> held;
    for (std::int32_t fork = 0; fork < count; ++fork) {
      if (Holder(fork) == id) {
        held.push_back(fork);
      }
    }
    const Phase phase = Seat(id).phase;
    std::string line = "Philosopher " + std::to_string(id) +
                       " state: " + Activity(phase) + ", holds ";
    if (held.empty()) {
      return line + "no fork";
    }
    if (held.size() == 1) {
      return line + "fork " + std::to_string(held[0]);
    }
    return line + "forks " + std::to_string(held[0]) + " and " +
           std::to_string(held[1]);
  }

  std::string CycleLine(std::size_t at) {
    const std::vector<std::int32_t>& cycle = *reportedCycle;
    const std::int32_t id = cycle[at];
    const std::int32_t before = cycle[(at + cycle.size() - 1) % cycle.size()];
    const std::int32_t wanted = Seat(id).waitsFor;
    return "Philosopher " + std::to_string(id) + " holds fork " +
           std::to_string(Seat(before).waitsFor) + " and waits for fork " +
           std::to_string(wanted) + ", held by philosopher " +
           std::to_string(Holder(wanted));
  }

  std::string LongestLine() {
    Wait longest = longestWait;
    for (std::int32_t id = 0; id < count; ++id) {
      const Philosopher& seat = Seat(id);
      if (Hungry(seat.phase) &&
          (longest.id == -1 ||
           tick - seat.hungrySince > longest.to - longest.from)) {
        longest = {id, seat.hungrySince, tick, true};
      }
    }
    if (longest.id == -1) {
      return "Longest wait: none, no philosopher was hungry";
    }
    const std::int64_t ticks = longest.to - longest.from;
    return "Longest wait: philosopher " + std::to_string(longest.id) +
           ", hungry at tick " + std::to_string(longest.from) + ", " +
           (longest.ongoing ? "still waiting at" : "eating at") + " tick " +
           std::to_string(longest.to) + " (" + std::to_string(ticks) +
           (ticks == 1 ? " tick)" : " ticks)");
  }

  std::string FairnessLine() {
    double sum = 0;
    double squares = 0;
    for (const Philosopher& seat : seats) {
      sum += seat.meals;
      squares += static_cast<double>(seat.meals) * seat.meals;
    }
    if (squares == 0) {
      return "Fairness index over meals: none, no philosopher ate";
    }
    char index[64];
    std::snprintf(index, sizeof index, "%.3f", sum * sum / (count * squares));
    return std::string("Fairness index over meals: ") + index;
  }

  bool KeepsSupervisor(const Line& line, std::int64_t number) {
    const std::string_view text = line.text;
    switch (writing) {
      case Writing::kRun:
        if (line.kind == Kind::kState) {
          if (AllDone() || LivelockDue() || !AllSleep()) {
            return false;
          }
          writing = Writing::kStates;
          return KeepsSupervisor(line, number);
        }
        if (line.kind == Kind::kDeadlock && closedCycle) {
          reportedCycle = std::move(closedCycle);
          closedCycle.reset();
          deadlockAt = number;
          writing = Writing::kCycle;
          return text == "Deadlock at tick " + std::to_string(tick) +
                             ": a cycle of " +
                             std::to_string(reportedCycle->size()) +
                             " philosophers, each waiting for a fork the "
                             "next one holds";
        }
        if (line.kind == Kind::kLivelock && LivelockDue() && AllSleep()) {
          livelockAt = number;
          writing = Writing::kStarving;
          return text == "Livelock at tick " + std::to_string(tick) +
                             ": no philosopher has eaten for " +
                             std::to_string(tick - lastMeal) +
                             " ticks while some are hungry";
        }
        if (line.kind == Kind::kCount && AllDone()) {
          writing = Writing::kCounts;
          return KeepsSupervisor(line, number);
        }
        return false;
      case Writing::kStates:
        // Every philosopher has begun its cycle before the supervisor
        // writes a state line.
        if (Seat(next).phase == Phase::kNoLine || text != StateLine(next)) {
          return false;
        }
        if (++next == count) {
          next = 0;
          writing = Writing::kTickLine;
        }
        return true;
      case Writing::kTickLine:
        writing = Writing::kRun;
        ++tick;
        return text == "Tick " + std::to_string(tick) + " begins...";
      case Writing::kCycle:
        if (text != CycleLine(static_cast<std::size_t>(next))) {
          return false;
        }
        if (++next == static_cast<std::int32_t>(reportedCycle->size())) {
          next = 0;
          writing = Writing::kCounts;
        }
        return true;
      case Writing::kStarving:
        while (next < count && !Hungry(Seat(next).phase)) {
          ++next;
        }
        if (next == count) {
          next = 0;
          writing = Writing::kCounts;
          return KeepsSupervisor(line, number);
        }
        ++next;
        return text == "Philosopher " + std::to_string(next - 1) +
                           " is starving: hungry since tick " +
                           std::to_string(Seat(next - 1).hungrySince);
      case Writing::kCounts:
        if (text != "Philosopher " + std::to_string(next) +
                        " eating count: " + std::to_string(Seat(next).meals)) {
          return false;
        }
        if (++next == count) {
          writing = Writing::kLongest;
        }
        return true;
      case Writing::kLongest:
        writing = Writing::kFairness;
        return text == LongestLine();
      case Writing::kFairness:
        writing = Writing::kEnded;
        return text == FairnessLine();
      case Writing::kEnded:
        return false;
    }
    return false;
  }

  Strategy strategy;
  std::int32_t count;
  std::vector<std::int32_t> holders;     // of each fork, or -1
  std::vector<std::int32_t> requesters;  // hygienic: who asked for each fork
  std::vector<bool> dirty;  // hygienic: eaten with since it was handed on
  std::vector<Philosopher> seats;
  std::int64_t tick = 0;
  std::int64_t lastMeal = 0;              // the tick the latest meal began
  std::optional<std::int32_t> mealsEach;  // each, once an ate line shows it
  std::int32_t mostBeforeHungry = 0;      // the most meals at a hungry line
  std::int32_t admitted = 0;              // waiter: let reach, not yet done
  std::deque<std::int32_t> waiting;       // waiter: for its leave, in order
                                          // the most meals at a hungry line
  Wait longestWait;
  Writing writing = Writing::kRun;
  std::int32_t next = 0;  // the next state, cycle, starving or count line
  std::optional<std::vector<std::int32_t>> closedCycle;    // closed, unreported
  std::optional<std::vector<std::int32_t>> reportedCycle;  // the deadlock's
  std::int64_t closingWait = 0;
  std::int64_t deadlockAt = 0;
  std::int64_t livelockAt = 0;
};

std::vector<Line> LinesOf(std::string_view transcript) {
  std::vector<Line> lines;
  while (!transcript.empty()) {
    const std::size_t end = transcript.find('\n');
    lines.push_back(Parse(transcript.substr(0, end)));
    transcript.remove_prefix(end == std::string_view::npos ? transcript.size()
                                                           : end + 1);
  }
  return lines;
}

ReferenceLabVerdict Judged(const std::vector<Line>& lines, Strategy strategy,
                           std::int32_t count) {
  Replay replay(strategy, count);
  std::int64_t number = 0;
  for (const Line& line : lines) {
    if (!replay.Keeps(line, ++number)) {
      return {ReferenceOutcome::kFault, number, 0};
    }
  }
  return replay.End(number);
}

// The largest number in a philosopher's or a fork's place of any line.
std::int64_t LargestId(const std::vector<Line>& lines) {
  std::int64_t largest = 0;
  for (const Line& line : lines) {
    if (line.kind < Kind::kState) {
      largest = std::max({largest, line.n[0], line.n[1], line.n[2]});
    }
    std::int64_t id = 0;
    const std::size_t space = line.text.find(' ', 12);
    if (line.text.starts_with("Philosopher ") &&
        Reads(line.text.substr(0, space), {"Philosopher ", ""}, &id)) {
      largest = std::max(largest, id);
    }
  }
  return largest;
}

}  // namespace

ReferenceLabVerdict ReferenceLabJudge(std::string_view transcript,
                                      Strategy strategy, std::int32_t count) {
  return Judged(LinesOf(transcript), strategy, count);
}

ReferenceLabVerdict ReferenceLabJudge(std::string_view transcript) {
  const std::vector<Line> lines = LinesOf(transcript);
  const std::int64_t most = std::min<std::int64_t>(LargestId(lines) + 2, 4096);
  std::optional<ReferenceLabVerdict> kept;
  ReferenceLabVerdict latestFault{ReferenceOutcome::kFault, 0, 0};
  for (const Strategy strategy :
       {Strategy::kNaive, Strategy::kOrdered, Strategy::kWaiter,
        Strategy::kPolite, Strategy::kHygienic}) {
    for (std::int64_t count = 2; count <= most; ++count) {
      const ReferenceLabVerdict verdict =
          Judged(lines, strategy, static_cast<std::int32_t>(count));
      if (verdict.outcome != ReferenceOutcome::kFault) {
        if (!kept || kept->outcome == ReferenceOutcome::kCutShort) {
          kept = verdict;
        }
      } else if (verdict.line > latestFault.line) {
        latestFault = verdict;
      }
    }
  }
  return kept ? *kept : latestFault;
}

ReferenceLabVerdict ReferenceTornLineJudge(
    std::string_view transcript, std::string_view torn,
    const std::vector<std::string>& candidates) {
  const auto next = static_cast<std::int64_t>(LinesOf(transcript).size()) + 1;
  for (const std::string& line : candidates) {
    if (line.starts_with(torn)) {
      const ReferenceLabVerdict verdict =
          ReferenceLabJudge(std::string(transcript) + line + "\n");
      if (verdict.outcome != ReferenceOutcome::kFault) {
        return {ReferenceOutcome::kCutShort, next, 0};
      }
    }
  }
  return {ReferenceOutcome::kFault, next, 0};
}

std::string FirstForkFault(const std::string& out, Strategy strategy,
                           std::int32_t count) {
  const ReferenceLabVerdict verdict = ReferenceLabJudge(out, strategy, count);
  if (verdict.outcome != ReferenceOutcome::kFault) {
    return "";
  }
  std::size_t at = 0;
  for (std::int64_t line = 1; line < verdict.line; ++line) {
    at = out.find('\n', at) + 1;
  }
  return "line " + std::to_string(verdict.line) + ": " +
         out.substr(at, out.find('\n', at) - at);
}

}  // namespace dining::lab
