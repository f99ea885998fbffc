#include "simulation/transcript.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace dining {
namespace {

enum class Kind {
  kThinking,
  kHungry,
  kEating,
  kPuttingDown,
  kAteTwice,
  kWaiting,
  kReleased,
  kState,
  kEatingCount,
};

// One line of output, read back.
struct Line {
  Kind kind = Kind::kWaiting;  // which of the line forms it is
  std::int32_t id = 0;         // the philosopher it names, if any
  std::int32_t value = 0;      // the state or eating count it shows, if any
};

constexpr std::array<std::pair<std::string_view, Kind>, 5> kActionSuffixes = {{
    {" is thinking...", Kind::kThinking},
    {" is hungry...", Kind::kHungry},
    {" is eating...", Kind::kEating},
    {" is putting forks down...", Kind::kPuttingDown},
    {" ate twice...", Kind::kAteTwice},
}};

constexpr std::array<std::pair<std::string_view, Kind>, 2> kValueInfixes = {{
    {" state: ", Kind::kState},
    {" eating count: ", Kind::kEatingCount},
}};

// A philosopher's own lines, in the order its cycle writes them. Its waiting
// lines carry no id and are judged by their count alone.
constexpr int kCycleLines = 10;
constexpr std::array<Kind, kCycleLines> kCycle = {
    Kind::kThinking, Kind::kHungry,   Kind::kEating, Kind::kPuttingDown,
    Kind::kThinking, Kind::kHungry,   Kind::kEating, Kind::kPuttingDown,
    Kind::kThinking, Kind::kAteTwice,
};
constexpr int kSecondEating = 6;       // index in kCycle
constexpr int kSecondPuttingDown = 7;  // index in kCycle

// The values a philosopher stores to `state`, in order, the first being the
// value its record is filled with: think, hungry, eat, think, hungry, eat,
// think.
constexpr std::array<std::int32_t, 8> kStores = {0, 0, 1, 2, 0, 1, 2, 0};
// kLastStoreBefore[k]: the last store made before line k of kCycle is written;
// the entry past the end is the last store of all.
constexpr std::array<int, kCycleLines + 1> kLastStoreBefore = {0, 2, 2, 3, 3, 5,
                                                               5, 6, 6, 7, 7};

std::string_view Name(Kind kind) {
  switch (kind) {
    case Kind::kThinking:
      return "thinking";
    case Kind::kHungry:
      return "hungry";
    case Kind::kEating:
      return "eating";
    case Kind::kPuttingDown:
      return "putting forks down";
    case Kind::kAteTwice:
      return "ate twice";
    default:
      return "supervisor";
  }
}

// Reads a number as "%d" writes one that is not negative.
std::optional<std::int32_t> TakeNumber(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    ++digits;
  }
  if (digits == 0 || digits > 10 || (digits > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  std::int64_t number = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    number = number * 10 + (text[i] - '0');
  }
  if (number > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  text.remove_prefix(digits);
  return static_cast<std::int32_t>(number);
}

std::optional<Line> ParseLine(std::string_view text) {
  if (text == "A thread was put into waiting...") {
    return Line{Kind::kWaiting};
  }
  if (text == "A thread was released...") {
    return Line{Kind::kReleased};
  }
  constexpr std::string_view kPrefix = "Philosopher ";
  if (!text.starts_with(kPrefix)) {
    return std::nullopt;
  }
  text.remove_prefix(kPrefix.size());
  const auto id = TakeNumber(text);
  if (!id) {
    return std::nullopt;
  }
  for (const auto& [suffix, kind] : kActionSuffixes) {
    if (text == suffix) {
      return Line{kind, *id};
    }
  }
  for (const auto& [infix, kind] : kValueInfixes) {
    if (text.starts_with(infix)) {
      text.remove_prefix(infix.size());
      const auto value = TakeNumber(text);
      if (value && text.empty()) {
        return Line{kind, *id, *value};
      }
    }
  }
  return std::nullopt;
}

// What one philosopher has written so far.
struct Progress {
  int written = 0;                            // own lines, at most kCycleLines
  std::array<std::size_t, kCycleLines> at{};  // the line number of each
  int earliestStore = 0;  // the earliest store a state line may still show

  // How many own lines were written before line `line`.
  int WrittenBefore(std::size_t line) const {
    int count = 0;
    while (count < written && at[count] < line) {
      ++count;
    }
    return count;
  }
};

// Reads a transcript line by line and keeps the first fault found.
struct Judge {
  std::int32_t philosophers = 0;  // those with a thread
  bool abandoned = false;         // the run stopped at a failed start
  std::vector<Progress> progress;
  std::size_t lineNumber = 0;  // of the line being judged, from 1
  bool atEnd = false;          // every line has been judged
  std::string fault;
  std::int64_t hungry = 0;     // hungry lines so far
  std::int64_t waiting = 0;    // waiting lines so far
  std::int64_t eating = 0;     // eating lines so far
  std::int64_t released = 0;   // released lines so far
  std::int32_t ticks = 0;      // ticks begun
  bool inTick = false;         // the latest tick still lacks its released line
  std::int32_t nextState = 0;  // in a tick: the next state line due
  std::int32_t reported = 0;   // report lines so far
  std::size_t lastSupervisorLine = 0;  // 0 before the first
  std::size_t lastReleasedLine = 0;    // 0 before the first

  bool Fail(const std::string& what) {
    if (fault.empty()) {
      fault = (atEnd ? std::string("at the end")
                     : "line " + std::to_string(lineNumber)) +
              ": " + what;
    }
    return false;
  }

  std::int64_t PermitsGiven() const {
    if (abandoned) {
      // The drain releases before it writes each released line.
      return 1 + std::min(released + 1, 2 * std::int64_t{philosophers} - 1);
    }
    // A tick releases right after its last state line.
    const bool releasing = inTick && nextState == philosophers;
    return 1 + ticks - (inTick && !releasing ? 1 : 0);
  }

  bool TakeOwnLine(const Line& line) {
    if (line.id >= philosophers) {
      return Fail("a line of philosopher " + std::to_string(line.id) +
                  ", who has no thread");
    }
    Progress& own = progress[line.id];
    if (own.written == kCycleLines || kCycle[own.written] != line.kind) {
      return Fail("philosopher " + std::to_string(line.id) + " wrote '" +
                  std::string(Name(line.kind)) + "' out of its cycle's order");
    }
    own.at[own.written++] = lineNumber;
    if (line.kind == Kind::kHungry) {
      ++hungry;
    }
    if (line.kind == Kind::kEating) {
      if (++eating > waiting) {
        return Fail("an eating line without its waiting line");
      }
      if (eating > PermitsGiven()) {
        return Fail("meal " + std::to_string(eating) + " with only " +
                    std::to_string(PermitsGiven()) + " permits given");
      }
    }
    return true;
  }

  bool BeginTick() {
    if (ticks > 0) {
      bool someoneStillEating = false;
      for (const Progress& own : progress) {
        someoneStillEating =
            someoneStillEating ||
            own.WrittenBefore(lastReleasedLine) <= kSecondPuttingDown;
      }
      if (!someoneStillEating) {
        return Fail("a tick after every philosopher had eaten twice");
      }
    }
    ++ticks;
    inTick = true;
    nextState = 0;
    return true;
  }

  // The state a philosopher may show when the supervisor read it after its
  // previous line and before this one.
  bool CheckState(const Line& line) {
    Progress& own = progress[line.id];
    const int before = own.WrittenBefore(lastSupervisorLine);
    const int lowest = before == 0 ? 0 : kLastStoreBefore[before - 1];
    const int highest = kLastStoreBefore[own.written];
    for (int store = std::max(lowest, own.earliestStore); store <= highest;
         ++store) {
      if (kStores[store] == line.value) {
        own.earliestStore = store;
        return true;
      }
    }
    return Fail("philosopher " + std::to_string(line.id) + " shown in state " +
                std::to_string(line.value) + ", which it could not hold then");
  }

  bool TakeState(const Line& line) {
    if (abandoned || reported > 0) {
      return Fail("a state line where none may be");
    }
    if (!inTick && !BeginTick()) {
      return false;
    }
    if (line.id != nextState) {
      return Fail("the state of philosopher " + std::to_string(line.id) +
                  " where philosopher " + std::to_string(nextState) +
                  "'s was due");
    }
    ++nextState;
    return CheckState(line);
  }

  bool TakeReleased() {
    ++released;
    if (abandoned) {
      return released < 2 * std::int64_t{philosophers} ||
             Fail("more permits released than the started philosophers need");
    }
    if (!inTick || nextState != philosophers) {
      return Fail("a released line before the tick's state lines");
    }
    inTick = false;
    lastReleasedLine = lineNumber;
    return true;
  }

  bool TakeReport(const Line& line) {
    if (abandoned || inTick) {
      return Fail("a report line where none may be");
    }
    if (line.id != reported) {
      return Fail("the report of philosopher " + std::to_string(line.id) +
                  " where philosopher " + std::to_string(reported) +
                  "'s was due");
    }
    if (line.value != 2) {
      return Fail("an eating count of " + std::to_string(line.value));
    }
    if (reported == 0) {
      for (const Progress& own : progress) {
        if (own.written <= kSecondEating) {
          return Fail("the report before every second meal");
        }
      }
    }
    ++reported;
    return true;
  }

  bool TakeSupervisorLine(const Line& line) {
    bool sound = true;
    switch (line.kind) {
      case Kind::kState:
        sound = TakeState(line);
        break;
      case Kind::kReleased:
        sound = TakeReleased();
        break;
      default:
        sound = TakeReport(line);
        break;
    }
    lastSupervisorLine = lineNumber;
    return sound;
  }

  bool Take(std::string_view text) {
    ++lineNumber;
    const auto line = ParseLine(text);
    if (!line) {
      return Fail("not a line the program writes: '" + std::string(text) + "'");
    }
    switch (line->kind) {
      case Kind::kWaiting:
        return ++waiting <= hungry ||
               Fail("a waiting line without a hungry line");
      case Kind::kState:
      case Kind::kReleased:
      case Kind::kEatingCount:
        if (line->kind != Kind::kReleased && line->id >= philosophers) {
          return Fail("a supervisor line for philosopher " +
                      std::to_string(line->id));
        }
        return TakeSupervisorLine(*line);
      default:
        return TakeOwnLine(*line);
    }
  }

  bool CheckEnd() {
    const std::int64_t count = philosophers;
    for (std::int32_t id = 0; id < philosophers; ++id) {
      if (progress[id].written != kCycleLines) {
        return Fail("philosopher " + std::to_string(id) + " wrote only " +
                    std::to_string(progress[id].written) + " of its lines");
      }
    }
    if (waiting != 2 * count) {
      return Fail(std::to_string(waiting) + " waiting lines");
    }
    if (abandoned) {
      return released == std::max<std::int64_t>(0, 2 * count - 1) ||
             Fail(std::to_string(released) + " released lines");
    }
    if (reported != philosophers) {
      return Fail("a report of " + std::to_string(reported) + " lines");
    }
    if (ticks < 2 * count - 1) {
      return Fail("only " + std::to_string(ticks) + " ticks");
    }
    const std::int64_t expected = 12 * count + ticks * (count + 1) + count;
    return std::int64_t(lineNumber) == expected ||
           Fail(std::to_string(lineNumber) + " lines in all, not " +
                std::to_string(expected));
  }
};

// How much of a run a transcript must hold.
enum class Expect { kCompleted, kAbandoned, kCompletedOrCutShort };

Verdict Check(std::string_view output, std::int32_t philosophers,
              Expect expect) {
  Judge judge;
  judge.philosophers = philosophers;
  judge.abandoned = expect == Expect::kAbandoned;
  judge.progress.resize(std::size_t(philosophers));
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    if (end == std::string_view::npos) {
      judge.lineNumber++;
      judge.Fail("the last line has no newline");
      break;
    }
    if (!judge.Take(output.substr(0, end))) {
      break;
    }
    output.remove_prefix(end + 1);
  }
  if (!judge.fault.empty()) {
    return {judge.fault, judge.ticks, false};
  }
  judge.atEnd = true;
  const bool complete = judge.CheckEnd();
  if (expect == Expect::kCompletedOrCutShort) {
    judge.fault.clear();
  }
  return {judge.fault, judge.ticks, complete};
}

}  // namespace

Verdict CheckTranscript(std::string_view output, std::int32_t count) {
  return Check(output, count, Expect::kCompleted);
}

Verdict CheckCutShortTranscript(std::string_view output, std::int32_t count) {
  return Check(output, count, Expect::kCompletedOrCutShort);
}

Verdict CheckAbandonedTranscript(std::string_view output,
                                 std::int32_t started) {
  return Check(output, started, Expect::kAbandoned);
}

}  // namespace dining
