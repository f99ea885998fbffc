#include "reference_judge.h"

#include <array>
#include <string>
#include <unordered_set>
#include <vector>

namespace dining {
namespace {

constexpr int kMostThreads = 8;

// Where a philosopher thread is in its cycle: the step it takes next.
enum Step : std::int8_t {
  kNotStarted = -1,
  kThinkingLine,     // Think: the line,
  kStoreThinking,    //   then state 0
  kTestMeals,        // two meals: the ate-twice line; else TakeForks
  kAteTwiceLine,     //   then the thread ends
  kStoreHungry,      // TakeForks: state 1,
  kHungryLine,       //   the line,
  kWaitingLine,      //   PhilosopherWait's line,
  kTakePermit,       //   and the blocking take
  kEatingLine,       // Eat: the line,
  kStoreEating,      //   state 2,
  kCountMeal,        //   one meal more
  kPuttingDownLine,  // PutForks: the line; then Think again
  kEnded,
};

// Where the supervisor is: the step it takes next.
enum Supervise : std::int8_t {
  kStart,         // fill record `index` and start its thread
  kDrainPost,     // a thread failed: post permit `index` of 2K - 1,
  kDrainLine,     //   and write its released line
  kTestFull,      // the tick loop's test
  kLoadState,     // load record `index`'s state,
  kStateLine,     //   and write its state line
  kPost,          // the tick's release,
  kReleasedLine,  //   and its line; then sleep (any time at all) and test
  kLoadCount,     // the report: load record `index`'s count,
  kReportLine,    //   and write its line
  kJoin,          // wait for every started thread to end
  kReturned,
};

struct Thread {
  std::int8_t step = kNotStarted;
  std::int8_t state = 0;
  std::int8_t meals = 0;
};

// One moment of one possible run.
struct Moment {
  std::int8_t count = 0;     // N
  std::int8_t failing = -1;  // the thread that cannot start, or -1
  std::int8_t supervisor = kStart;
  std::int8_t index = 0;
  std::int8_t loaded = 0;    // the value the supervisor loaded last
  std::int8_t unused = 0;    // so that every byte of the key is set
  std::int16_t permits = 1;  // the semaphore
  std::array<Thread, kMostThreads> threads{};

  std::string Key() const {
    return std::string(reinterpret_cast<const char*>(this), sizeof *this);
  }
};
static_assert(sizeof(Moment) == 8 + 3 * kMostThreads);

std::string Named(int id, const char* rest) {
  return "Philosopher " + std::to_string(id) + rest;
}

// Every step one thread or the supervisor can take from `at`: `silent` for a
// step that writes no line, `writes` for one that writes `line`.
template <typename Silent, typename Writes>
void Steps(const Moment& at, Silent silent, Writes writes) {
  for (int id = 0; id < at.count; ++id) {
    Moment next = at;
    Thread& own = next.threads[std::size_t(id)];
    switch (own.step) {
      case kThinkingLine:
        own.step = kStoreThinking;
        writes(next, Named(id, " is thinking..."));
        break;
      case kStoreThinking:
        own.state = 0;
        own.step = kTestMeals;
        silent(next);
        break;
      case kTestMeals:
        own.step = own.meals == 2 ? kAteTwiceLine : kStoreHungry;
        silent(next);
        break;
      case kAteTwiceLine:
        own.step = kEnded;
        writes(next, Named(id, " ate twice..."));
        break;
      case kStoreHungry:
        own.state = 1;
        own.step = kHungryLine;
        silent(next);
        break;
      case kHungryLine:
        own.step = kWaitingLine;
        writes(next, Named(id, " is hungry..."));
        break;
      case kWaitingLine:
        own.step = kTakePermit;
        writes(next, "A thread was put into waiting...");
        break;
      case kTakePermit:
        if (next.permits > 0) {
          --next.permits;
          own.step = kEatingLine;
          silent(next);
        }
        break;
      case kEatingLine:
        own.step = kStoreEating;
        writes(next, Named(id, " is eating..."));
        break;
      case kStoreEating:
        own.state = 2;
        own.step = kCountMeal;
        silent(next);
        break;
      case kCountMeal:
        ++own.meals;
        own.step = kPuttingDownLine;
        silent(next);
        break;
      case kPuttingDownLine:
        own.step = kThinkingLine;
        writes(next, Named(id, " is putting forks down..."));
        break;
      default:
        break;
    }
  }
  Moment next = at;
  const auto record = [&](int id) -> Thread& {
    return next.threads[std::size_t(id)];
  };
  switch (at.supervisor) {
    case kStart:
      if (at.index == at.count) {
        next.supervisor = kTestFull;
      } else if (at.index == at.failing) {
        next.supervisor = kDrainPost;
        next.index = 1;
      } else {
        record(at.index) = Thread{kThinkingLine, 0, 0};
        ++next.index;
      }
      silent(next);
      break;
    case kDrainPost:
      if (at.index < 2 * at.failing) {
        ++next.permits;
        next.supervisor = kDrainLine;
      } else {
        next.supervisor = kJoin;
      }
      silent(next);
      break;
    case kDrainLine:
      next.supervisor = kDrainPost;
      ++next.index;
      writes(next, "A thread was released...");
      break;
    case kTestFull: {
      bool full = true;
      for (int id = 0; id < at.count; ++id) {
        full = full && at.threads[std::size_t(id)].meals > 1;
      }
      next.supervisor = !full ? kLoadState : at.count > 0 ? kLoadCount : kJoin;
      next.index = 0;
      silent(next);
      break;
    }
    case kLoadState:
      next.loaded = record(at.index).state;
      next.supervisor = kStateLine;
      silent(next);
      break;
    case kStateLine:
      ++next.index;
      next.supervisor = next.index < at.count ? kLoadState : kPost;
      writes(next, Named(at.index, " state: ") + std::to_string(at.loaded));
      break;
    case kPost:
      ++next.permits;
      next.supervisor = kReleasedLine;
      silent(next);
      break;
    case kReleasedLine:
      next.supervisor = kTestFull;
      writes(next, "A thread was released...");
      break;
    case kLoadCount:
      next.loaded = record(at.index).meals;
      next.supervisor = kReportLine;
      silent(next);
      break;
    case kReportLine:
      ++next.index;
      next.supervisor = next.index < at.count ? kLoadCount : kJoin;
      writes(next,
             Named(at.index, " eating count: ") + std::to_string(at.loaded));
      break;
    case kJoin: {
      bool ended = true;
      for (int id = 0; id < at.count; ++id) {
        const std::int8_t step = at.threads[std::size_t(id)].step;
        ended = ended && (step == kEnded || step == kNotStarted);
      }
      if (ended) {
        next.supervisor = kReturned;
        silent(next);
      }
      break;
    }
    default:
      break;
  }
}

// The moments of all runs that have written exactly the lines so far.
struct Runs {
  std::vector<Moment> moments;
  std::unordered_set<std::string> seen;

  void Add(const Moment& moment) {
    if (seen.insert(moment.Key()).second) {
      moments.push_back(moment);
    }
  }

  // Adds every moment reachable from those held by steps that write nothing.
  void Close() {
    // Each moment added is closed in its turn: the list grows as it is read.
    for (std::size_t closed = 0; closed < moments.size();) {
      const Moment at = moments[closed++];
      Steps(
          at, [&](const Moment& next) { Add(next); },
          [](const Moment&, const std::string&) {});
    }
  }

  // The runs that write `line` next, each closed.
  Runs Writing(std::string_view line, bool whole) const {
    Runs after;
    for (const Moment& at : moments) {
      Steps(
          at, [](const Moment&) {},
          [&](const Moment& next, const std::string& written) {
            if (whole ? written == line : written.starts_with(line)) {
              after.Add(next);
            }
          });
    }
    after.Close();
    return after;
  }
};

}  // namespace

namespace {

// The runs of every count up to `mostPhilosophers` and every thread that may
// fail to start, before any line.
Runs Starts(int mostPhilosophers) {
  Runs runs;
  for (int count = 0; count <= mostPhilosophers && count <= kMostThreads;
       ++count) {
    for (int failing = -1; failing < count; ++failing) {
      Moment start;
      start.count = std::int8_t(count);
      start.failing = std::int8_t(failing);
      runs.Add(start);
    }
  }
  runs.Close();
  return runs;
}

// Takes the whole lines at the start of `transcript` into `runs`, counting
// them in `lines`, up to the first no run writes (which leaves `runs`
// empty); returns what is left, a last line without its newline.
std::string_view TakeWholeLines(std::string_view transcript, Runs& runs,
                                std::int64_t& lines) {
  for (std::size_t end;
       !runs.moments.empty() &&
       (end = transcript.find('\n')) != std::string_view::npos;) {
    runs = runs.Writing(transcript.substr(0, end), true);
    if (!runs.moments.empty()) {
      ++lines;
    }
    transcript.remove_prefix(end + 1);
  }
  return transcript;
}

// The verdict on a transcript that ends in the middle of the line `begun`,
// after the lines that left `runs`.
ReferenceVerdict Begun(const Runs& runs, std::string_view begun,
                       std::int64_t lines) {
  return runs.Writing(begun, false).moments.empty()
             ? ReferenceVerdict{Outcome::kFault, lines + 1}
             : ReferenceVerdict{Outcome::kCutShort, lines};
}

}  // namespace

ReferenceVerdict ReferenceJudge(std::string_view transcript,
                                int mostPhilosophers) {
  Runs runs = Starts(mostPhilosophers);
  std::int64_t lines = 0;
  const std::string_view rest = TakeWholeLines(transcript, runs, lines);
  if (runs.moments.empty()) {
    return {Outcome::kFault, lines + 1};
  }
  if (!rest.empty()) {
    return Begun(runs, rest, lines);
  }
  for (const Moment& at : runs.moments) {
    if (at.supervisor == kReturned) {
      return {Outcome::kSound, lines};
    }
  }
  return {Outcome::kCutShort, lines};
}

std::vector<ReferenceVerdict> ReferenceJudgeCuts(std::string_view lines,
                                                 std::string_view line,
                                                 int mostPhilosophers) {
  Runs runs = Starts(mostPhilosophers);
  std::int64_t taken = 0;
  TakeWholeLines(lines, runs, taken);
  std::vector<ReferenceVerdict> verdicts;
  for (std::size_t kept = 1; kept <= line.size(); ++kept) {
    verdicts.push_back(runs.moments.empty()
                           ? ReferenceVerdict{Outcome::kFault, taken + 1}
                           : Begun(runs, line.substr(0, kept), taken));
  }
  return verdicts;
}

}  // namespace dining
