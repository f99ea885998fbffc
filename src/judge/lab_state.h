// The state the judge keeps of a lab run (a transcript of dining-lab),
// private to src/judge like the rest of JudgeState: who holds each fork, who
// waits for which, where each philosopher is in its cycle, which strategies
// the lines still allow, and how far the run's ending has been written.
// Memory grows with the philosophers that wrote lines and the forks their
// lines touched: every map is keyed by the ids lines name, never sized by
// them.
//
// Threads: as for the judge.

#ifndef DINING_JUDGE_LAB_STATE_H_
#define DINING_JUDGE_LAB_STATE_H_

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace dining {

// No philosopher, or no fork.
inline constexpr std::int32_t kLabNobody = -1;

// The strategies of dining-lab, as bits of a set.
enum LabStrategy : unsigned {
  kLabNaive = 1U,
  kLabOrdered = 2U,
  kLabWaiter = 4U,
  kLabPolite = 8U,
  kLabHygienic = 16U,
};
inline constexpr unsigned kEveryLabStrategy = 31U;

// Where a philosopher is in its cycle, after its own lines so far.
enum class LabStep : std::uint8_t {
  kNoLine,       // none yet
  kStarting,     // hygienic: it picked up a fork it starts with
  kThinking,     // "is thinking"
  kHungry,       // "is hungry", and taking its forks
  kEating,       // "is eating"
  kPuttingDown,  // "is putting forks down", and putting them down
  kDone,         // "ate its meals"
};

// One philosopher of a lab run.
struct LabPhilosopher {
  LabStep step = LabStep::kNoLine;
  std::array<std::int32_t, 2> held{kLabNobody, kLabNobody};  // forks it holds
  std::int32_t awaited = kLabNobody;  // the fork of its "waits for" line
  std::int64_t meals = 0;             // eating lines
  std::int64_t hungrySince = 0;       // the tick of its latest hungry line
  std::int64_t latest = 0;            // the line number of its latest own line
  std::int64_t since = 0;   // the tick of its latest thinking or eating line
  int takes = 0;            // fork lines (picks up, waits for) this hunger
  bool acted = false;       // a line of its own since its hungry line
  bool backingOff = false;  // polite: found its right fork taken, and has
                            // not yet put its left fork down
  bool queued = false;      // waiter: waits for the waiter's leave
  bool granted = false;     // waiter: let through after waiting
  bool reaching = false;    // waiter: counted among those reaching
};

// One fork of a lab run.
struct LabFork {
  std::int32_t holder = kLabNobody;     // who holds it
  std::int32_t waiter = kLabNobody;     // whose "waits for" line names it
  std::int32_t requester = kLabNobody;  // hygienic: who asked for it
  bool dirty = false;                   // hygienic: eaten with since handed
};

// How a lab run ends, as far as its lines show.
enum class LabEnding : std::uint8_t {
  kNone,      // still running
  kDeadlock,  // a cycle of waits closed
  kLivelock,  // no meal for K ticks while some were hungry
  kAllAte,    // every philosopher ate its meals
};

// The longest wait from hungry to eating, kept as the program keeps it.
struct LabLongestWait {
  std::int32_t id = kLabNobody;
  std::int64_t from = 0;
  std::int64_t to = 0;
  bool ongoing = false;
};

struct LabState {
  std::unordered_map<std::int32_t, LabPhilosopher> philosophers;
  std::unordered_map<std::int32_t, LabFork> forks;
  std::optional<std::int32_t> count;        // fixed by the first tick
  std::int32_t leastCount = 2;              // what the lines so far need
  std::int32_t nextState = 0;               // the next state line due in a tick
  std::int64_t ticks = 0;                   // tick lines
  std::int64_t meals = 0;                   // eating lines
  std::int32_t highestId = -1;              // the highest id an own line named
  std::int32_t latestWriter = kLabNobody;   // whose own line came last
  unsigned strategies = kEveryLabStrategy;  // those the lines still allow
  // Hygienic: a philosopher whose first line was "is thinking", which under
  // hygienic only the last one's is.
  std::optional<std::int32_t> hygienicLast;
  std::optional<std::int64_t> mealsEach;  // fixed by the first "ate its meals"
  std::int64_t lastMealTick = 0;          // the tick the latest meal began
  std::int32_t hungry = 0;                // philosophers hungry now
  std::int32_t done = 0;                  // philosophers that ate their meals
  std::int32_t waitEdges = 0;             // waits for a fork that another holds
  std::int32_t reaching = 0;              // waiter: let through, not yet done
  // Waiter: waiting for the waiter; one at most, as the waiter lets N - 1
  // reach and the queue fills only once they do.
  std::deque<std::int32_t> queue;
  LabLongestWait longest;
  LabEnding ending = LabEnding::kNone;
  std::vector<std::int32_t> cycle;        // the deadlock's, from its lowest
  std::int64_t cycleLine = 0;             // the wait that closed it
  bool cycleReported = false;             // its report's first line was read
  std::int64_t endingLine = 0;            // the deadlock or livelock report's
  std::int64_t stalled = 0;               // livelock: the ticks without a meal
  std::vector<std::string> due;           // the supervisor's lines due next
  std::size_t dueNext = 0;                // of `due`, the next
  bool reportDue = false;                 // the report follows `due`
  bool reportWritten = false;             // the report's last line was read
  std::vector<std::int32_t> reportMeals;  // its eating counts, in order
  std::string figures;                    // its last two lines' figures
};

}  // namespace dining

#endif  // DINING_JUDGE_LAB_STATE_H_
