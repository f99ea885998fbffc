#include "judge/judge.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "common/plain_text.h"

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

constexpr std::array<Kind, kCycleLines> kCycle = {
    Kind::kThinking, Kind::kHungry,   Kind::kEating, Kind::kPuttingDown,
    Kind::kThinking, Kind::kHungry,   Kind::kEating, Kind::kPuttingDown,
    Kind::kThinking, Kind::kAteTwice,
};
constexpr int kSecondPuttingDown = kEatingLines[1] + 1;  // index in kCycle

// The values a philosopher stores to `state`, in order, the first being the
// value its record is filled with: think, hungry, eat, think, hungry, eat,
// think.
constexpr std::array<std::int32_t, 8> kStores = {0, 0, 1, 2, 0, 1, 2, 0};
// kLastStoreBefore[k]: the last store made before line k of kCycle is written;
// the entry past the end is the last store of all.
constexpr std::array<int, kCycleLines + 1> kLastStoreBefore = {0, 2, 2, 3, 3, 5,
                                                               5, 6, 6, 7, 7};

// The longest line a fault quotes; the program's lines are far shorter.
constexpr std::size_t kQuotedBytes = 100;

// The most digits of a number a line may show.
constexpr std::size_t kMostDigits = 10;

constexpr std::string_view kPhilosopher = "Philosopher ";
constexpr std::string_view kWaitingLine = "A thread was put into waiting...";
constexpr std::string_view kReleasedLine = "A thread was released...";

// What follows a philosopher's number in its own lines, and in the
// supervisor's before the value.
constexpr std::array<std::string_view, 5> kPhilosopherForms = {
    " is thinking...", " is hungry...", " is eating...",
    " is putting forks down...", " ate twice..."};
constexpr std::array<std::string_view, 2> kValueForms = {" state: ",
                                                         " eating count: "};

std::size_t LeadingDigits(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    ++digits;
  }
  return digits;
}

// Whether `text` begins with "Philosopher " and an id no run has: the
// largest count or more, whatever follows.
bool NamesNoSuchPhilosopher(std::string_view text) {
  if (!text.starts_with(kPhilosopher)) {
    return false;
  }
  text.remove_prefix(kPhilosopher.size());
  const std::size_t digits = LeadingDigits(text);
  if (digits == 0 || text[0] == '0') {
    return false;
  }
  const std::string_view largest = "2147483647";
  static_assert(kMostPhilosophers == 2147483647);
  return digits > largest.size() ||
         (digits == largest.size() && text.substr(0, digits) >= largest);
}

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

// The line, as plain text; `length` is its whole length, of which `text` may
// be only the start, or its length so far when it is `unfinished`.
std::string Quoted(std::string_view text, std::size_t length,
                   bool unfinished = false) {
  if (length <= kQuotedBytes && !unfinished) {
    return PlainText(text);
  }
  return PlainText(text.substr(0, kQuotedBytes)) + "... (" +
         (unfinished ? "at least " : "") +
         Plural(std::int64_t(length), "byte", "bytes") + ")";
}

// Reads a number as "%d" writes one that is not negative, from the start of
// `text`, and removes it there.
std::optional<std::int32_t> TakeNumber(std::string_view& text) {
  const std::size_t limit = std::min(text.size(), kMostDigits + 1);
  std::size_t digits = 0;
  std::int64_t number = 0;
  for (; digits < limit && text[digits] >= '0' && text[digits] <= '9';
       ++digits) {
    number = number * 10 + (text[digits] - '0');
  }
  if (digits == 0 || digits > kMostDigits || (digits > 1 && text[0] == '0') ||
      number > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  text.remove_prefix(digits);
  return static_cast<std::int32_t>(number);
}

// Whether `text` begins with the literal `prefix`; a comparison of known
// length that the compiler does in place, for the judge's hot path.
// Whether the `N` bytes at `a` and at `b` are the same, compared a word at a
// time in place: a call to memcmp costs more than these short comparisons.
template <std::size_t N>
bool SameBytes(const char* a, const char* b) {
  std::size_t at = 0;
  for (; at + 8 <= N; at += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) {
      return false;
    }
  }
  for (; at < N; ++at) {
    if (a[at] != b[at]) {
      return false;
    }
  }
  return true;
}

template <std::size_t N>
bool BeginsWith(std::string_view text, const char (&prefix)[N]) {
  return text.size() >= N - 1 && SameBytes<N - 1>(text.data(), prefix);
}

template <std::size_t N>
bool Is(std::string_view text, const char (&literal)[N]) {
  return text.size() == N - 1 && SameBytes<N - 1>(text.data(), literal);
}

// Whether the `size` bytes at `a` and at `b` are the same, compared as the
// two words at each end, without a branch: they cover all of them.
// REQUIRES: 16 <= size <= 32.
bool SameShortBytes(const char* a, const char* b, std::size_t size) {
  std::uint64_t differ = 0;
  for (const std::size_t at :
       {std::size_t(0), std::size_t(8), size - 16, size - 8}) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    differ |= x ^ y;
  }
  return differ == 0;
}

// A supervisor's line after its philosopher's number: " state: S" or
// " eating count: C".
std::optional<Line> ParseValueLine(std::int32_t id, std::string_view text) {
  Kind kind = Kind::kState;
  if (BeginsWith(text, " state: ")) {
    text.remove_prefix(8);
  } else if (BeginsWith(text, " eating count: ")) {
    kind = Kind::kEatingCount;
    text.remove_prefix(15);
  } else {
    return std::nullopt;
  }
  const auto value = TakeNumber(text);
  if (!value || !text.empty()) {
    return std::nullopt;
  }
  return Line{kind, id, *value};
}

// What follows a philosopher's number: its action, or the value a
// supervisor's line shows.
// The text of a philosopher's own line of `kind` after its number.
std::string_view Suffix(Kind kind) {
  switch (kind) {
    case Kind::kThinking:
      return kPhilosopherForms[0];
    case Kind::kHungry:
      return kPhilosopherForms[1];
    case Kind::kEating:
      return kPhilosopherForms[2];
    case Kind::kPuttingDown:
      return kPhilosopherForms[3];
    default:
      return kPhilosopherForms[4];
  }
}

std::optional<Line> ParsePhilosopherLine(std::int32_t id,
                                         std::string_view text) {
  if (Is(text, " is thinking...")) {
    return Line{Kind::kThinking, id};
  }
  if (Is(text, " is hungry...")) {
    return Line{Kind::kHungry, id};
  }
  if (Is(text, " is eating...")) {
    return Line{Kind::kEating, id};
  }
  if (Is(text, " is putting forks down...")) {
    return Line{Kind::kPuttingDown, id};
  }
  if (Is(text, " ate twice...")) {
    return Line{Kind::kAteTwice, id};
  }
  return ParseValueLine(id, text);
}

std::optional<Line> ParseLine(std::string_view text) {
  if (BeginsWith(text, "Philosopher ")) {
    text.remove_prefix(12);
    const auto id = TakeNumber(text);
    return id ? ParsePhilosopherLine(*id, text) : std::nullopt;
  }
  if (Is(text, "A thread was put into waiting...")) {
    return Line{Kind::kWaiting};
  }
  if (Is(text, "A thread was released...")) {
    return Line{Kind::kReleased};
  }
  return std::nullopt;
}

std::string Philosopher(std::int32_t id) {
  return "philosopher " + std::to_string(id);
}

// Why a line naming philosopher `id` breaks a run of `count`.
std::string BeyondTheCount(std::string_view line, std::int32_t id,
                           std::int32_t count) {
  return std::string(line) + Philosopher(id) + ", but the first tick shows " +
         Plural(count, "philosopher", "philosophers");
}

// How many of `own`'s lines were written before line `line`. Counted from
// the latest, since `line` is the supervisor's previous one and few, if any,
// of a philosopher's lines come after it.
int WrittenBefore(const PhilosopherProgress& own, std::int64_t line) {
  if (own.latest < line) {
    return own.written;
  }
  int count = own.written;
  while (count > 0 && own.at[std::size_t(count - 1)] >= line) {
    --count;
  }
  return count;
}

// Adds one to the decimal number that `text` shows from `first` up to its
// last `after` bytes.
void CountUp(std::string& text, std::size_t first, std::size_t after) {
  for (std::size_t digit = text.size() - after; digit-- > first;) {
    if (text[digit] != '9') {
      ++text[digit];
      return;
    }
    text[digit] = '0';
  }
  text.insert(text.begin() + std::ptrdiff_t(first), '1');
}

// The judge's work on one line. Keeps the first fault in `judge.fault`.
struct Judging {
  TranscriptJudge& judge;
  std::string_view text;
  std::size_t length = text.size();  // of the whole line, of which `text` may
                                     // be only the start
  bool unfinished = false;           // its newline is still to come

  bool Fail(const std::string& what) {
    return FailAt(judge.lineNumber, Quoted(text, length, unfinished), what);
  }

  bool FailAt(std::int64_t line, std::string quoted, const std::string& what) {
    Verdict verdict;
    verdict.outcome = Outcome::kFault;
    verdict.line = line;
    verdict.quoted = std::move(quoted);
    verdict.what = what;
    judge.fault = std::move(verdict);
    return false;
  }

  PhilosopherProgress* Own(std::int32_t id) {
    if (judge.count) {
      return id < *judge.count ? &judge.progress[std::size_t(id)] : nullptr;
    }
    return &judge.early[id];
  }

  // The state line due next in a tick, read by comparing it with the line
  // expected there: most lines of a large run are these.
  std::optional<Line> DueStateLine() const {
    const std::string& due = judge.dueStateLine;
    if (!judge.inTick || text.size() != due.size() + 1 ||
        !SameShortBytes(text.data(), due.data(), due.size()) ||
        text.back() < '0' || text.back() > '9') {
      return std::nullopt;
    }
    return Line{Kind::kState, judge.nextState, text.back() - '0'};
  }

  bool Take() {
    ++judge.lineNumber;
    std::optional<Line> line = DueStateLine();
    if (!line) {
      line = ParseLine(text);
    }
    if (!line) {
      return Fail(NotALine());
    }
    if (line->id == kMostPhilosophers) {
      return Fail(NoSuchPhilosopher(std::to_string(kMostPhilosophers)));
    }
    switch (line->kind) {
      case Kind::kWaiting:
        if (++judge.waiting > judge.hungry) {
          return Fail(
              "a waiting line, but no philosopher is hungry: " +
              Plural(judge.waiting - 1, "waiting line", "waiting lines") +
              " already for " +
              Plural(judge.hungry, "hungry line", "hungry lines"));
        }
        judge.unmatchedWaiting.insert(judge.lineNumber);
        return true;
      case Kind::kState:
        return TakeState(*line);
      case Kind::kReleased:
        return TakeReleased();
      case Kind::kEatingCount:
        return TakeReport(*line);
      default:
        return TakeOwnLine(*line);
    }
  }

  // Why a line naming philosopher `id` (as written) is in no run.
  static std::string NoSuchPhilosopher(std::string_view id) {
    return "a line of philosopher " + std::string(id) +
           ", but ids are below the count, which is at most " +
           std::to_string(kMostPhilosophers);
  }

  std::string NotALine() const {
    if (NamesNoSuchPhilosopher(text)) {
      const std::string_view id = text.substr(kPhilosopher.size());
      return "not a line the program writes: " +
             NoSuchPhilosopher(id.substr(0, LeadingDigits(id)));
    }
    if (text.ends_with('\r') && ParseLine(text.substr(0, text.size() - 1))) {
      return "not a line the program writes: it ends in a carriage return "
             "(CRLF line ends), and the program ends lines with a newline "
             "alone";
    }
    constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
    if (judge.lineNumber == 1 && text.starts_with(kByteOrderMark) &&
        CouldBeginALine(text.substr(kByteOrderMark.size()))) {
      return "not a line the program writes: it begins with a byte-order "
             "mark (U+FEFF), which the program never writes; an editor or a "
             "tool that saved the transcript may have added it";
    }
    return "not a line the program writes";
  }

  std::int64_t StrictPermits() const {
    if (judge.abandoned) {
      // The drain releases before it writes each released line.
      return 1 + judge.released + 1;
    }
    // A tick releases right after its last state line.
    const bool releasing =
        judge.inTick && judge.count && judge.nextState == *judge.count;
    return 1 + judge.ticks - (judge.inTick && !releasing ? 1 : 0);
  }

  // What the permits may be once the unsettled release is settled.
  std::int64_t LenientPermits() const {
    if (judge.ticks == 0 && !judge.abandoned) {
      return 2;  // a drain may have released before its first line
    }
    if (judge.inTick && !judge.count && judge.nextState > judge.highestId) {
      // The first tick may have all its state lines, if no philosopher
      // beyond them has written.
      return 1 + judge.ticks;
    }
    return StrictPermits();
  }

  // A meal needs a waiting line of its own between its hungry line and its
  // eating line. Waiting lines carry no id, so each meal takes, as its
  // eating line comes, the earliest waiting line after its hungry line that
  // no earlier meal took. This is exact: meals come in the order of their
  // eating lines, and taking the earliest fitting waiting line never leaves
  // a later meal (whose eating line is later still) without one that another
  // choice would have left it; and every waiting line left over has a
  // hungry philosopher before it who has not eaten yet (no prefix holds more
  // waiting than hungry lines), so it can be that philosopher's.
  bool TakeEating(std::int32_t id, std::int64_t hungryLine) {
    ++judge.eating;
    if (judge.eating > judge.waiting) {
      return Fail(Philosopher(id) +
                  " eats without having asked for a permit: " +
                  Plural(judge.eating, "eating line", "eating lines") + ", " +
                  Plural(judge.waiting, "waiting line", "waiting lines"));
    }
    const auto waitingLine = judge.unmatchedWaiting.upper_bound(hungryLine);
    if (waitingLine == judge.unmatchedWaiting.end()) {
      return Fail(Philosopher(id) +
                  " eats without having asked for a permit: no waiting line "
                  "since its hungry line (line " +
                  std::to_string(hungryLine) + ") is left for it");
    }
    judge.unmatchedWaiting.erase(waitingLine);
    const std::int64_t lenient = LenientPermits();
    if (judge.eating > lenient) {
      return Fail(NoPermit(id, judge.eating, lenient));
    }
    const std::int64_t strict = StrictPermits();
    if (judge.eating > strict && !judge.pending) {
      judge.pending = PendingMeal{.line = judge.lineNumber,
                                  .quoted = Quoted(text, length, unfinished),
                                  .meal = judge.eating,
                                  .permits = strict,
                                  .stateLinesBefore = judge.nextState,
                                  .beforeAnyTick = judge.ticks == 0};
    }
    judge.ateSinceRelease.push_back(id);
    return true;
  }

  static std::string Permits(std::int64_t meal, std::int64_t permits) {
    return Plural(meal, "meal", "meals") + ", " +
           Plural(permits, "permit", "permits") + " given";
  }

  static std::string NoPermit(std::int32_t id, std::int64_t meal,
                              std::int64_t permits) {
    return Philosopher(id) +
           " eats a meal no permit allows: " + Permits(meal, permits);
  }

  bool TakeOwnLine(const Line& line) {
    PhilosopherProgress* own = Own(line.id);
    if (own == nullptr) {
      return Fail(BeyondTheCount("a line of ", line.id, *judge.count));
    }
    if (own->written == kCycleLines || kCycle[own->written] != line.kind) {
      return Fail(Philosopher(line.id) + " wrote '" +
                  std::string(Name(line.kind)) +
                  "' out of its cycle's order: " + Due(*own));
    }
    own->at[std::size_t(own->written++)] = judge.lineNumber;
    own->latest = judge.lineNumber;
    judge.highestId = std::max(judge.highestId, line.id);
    if (judge.pending && !judge.pending->beforeAnyTick &&
        judge.pending->stateLinesBefore <= judge.highestId &&
        !SettlePendingMeal(false)) {
      // A philosopher beyond the state lines written before the meal: the
      // first tick had more, and had not released its permit then.
      return false;
    }
    switch (line.kind) {
      case Kind::kHungry:
        ++judge.hungry;
        own->hungryTick = judge.ticks;
        return true;
      case Kind::kEating:
        RecordMeal(*own);
        return TakeEating(line.id, own->at[std::size_t(own->written - 2)]);
      case Kind::kPuttingDown:
        judge.doneEating += own->written == kSecondPuttingDown + 1 ? 1 : 0;
        return true;
      case Kind::kAteTwice:
        judge.finished.push_back(line.id);
        return true;
      default:
        return true;
    }
  }

  void RecordMeal(PhilosopherProgress& own) const {
    const std::size_t meal = own.written > kEatingLines[1] ? 1 : 0;
    // The row of the table the meal shows in: the tick whose released line
    // comes next, the one after the last release when none does.
    own.mealTicks[meal] = judge.released + 1;
    own.waitTicks[meal] = judge.ticks - own.hungryTick;
  }

  static std::string Due(const PhilosopherProgress& own) {
    if (own.written == kCycleLines) {
      return "it had already ended";
    }
    return "'" + std::string(Name(kCycle[own.written])) + "' was due";
  }

  bool SettlePendingMeal(bool firstSupervisorLineIsState) {
    if (!judge.pending) {
      return true;
    }
    const PendingMeal meal = *std::exchange(judge.pending, std::nullopt);
    // The philosophers known to be in the run: those named, and those the
    // first tick's state lines so far show.
    const std::int32_t atLeast = std::max(
        {judge.count.value_or(0), judge.highestId + 1, judge.nextState});
    const bool fault = meal.beforeAnyTick ? firstSupervisorLineIsState
                                          : meal.stateLinesBefore < atLeast;
    // The meal's line was one a run could hold; this one settles that no
    // release came before it, and so it is the first no run could hold.
    return !fault ||
           Fail("the meal at line " + std::to_string(meal.line) + ", '" +
                meal.quoted + "', had no permit, as this line shows: " +
                Permits(meal.meal, meal.permits));
  }

  bool BeginTick() {
    if (judge.ticks == 0 && !SettlePendingMeal(true)) {
      return false;
    }
    if (judge.ticks > 0 && EveryoneAteTwiceBeforeTheRelease()) {
      return Fail("a tick after every philosopher had eaten twice");
    }
    ++judge.ticks;
    judge.inTick = true;
    judge.nextState = 0;
    judge.dueStateLine =
        std::string(kPhilosopher) + "0" + std::string(kValueForms[0]);
    judge.row.tick = judge.ticks;
    judge.row.states.clear();
    if (judge.keepTicks) {
      Sample(judge.tickLines, judge.lineNumber);
    }
    return true;
  }

  bool EveryoneAteTwiceBeforeTheRelease() const {
    return judge.count && judge.doneEatingAtRelease == *judge.count;
  }

  // The state a philosopher may show when the supervisor read it after its
  // previous line and before this one.
  bool CheckState(const Line& line, PhilosopherProgress& own) {
    const int before = WrittenBefore(own, judge.lastSupervisorLine);
    const int lowest = before == 0 ? 0 : kLastStoreBefore[before - 1];
    const int highest = kLastStoreBefore[own.written];
    for (int store = std::max(lowest, own.earliestStore); store <= highest;
         ++store) {
      if (kStores[store] == line.value) {
        own.earliestStore = store;
        return true;
      }
    }
    return FailShowing(line, lowest, highest, own.earliestStore);
  }

  // Out of the hot path of the state lines, which it would otherwise slow
  // down with the room its strings take.
  [[gnu::cold]] bool FailShowing(const Line& line, int lowest, int highest,
                                 int earliest) {
    return Fail(Philosopher(line.id) + " shown in state " +
                std::to_string(line.value) +
                ", which it could not hold then: its lines allow " +
                States(lowest, highest, earliest));
  }

  static std::string States(int lowest, int highest, int earliest) {
    std::string allowed;
    for (int store = std::max(lowest, earliest); store <= highest; ++store) {
      const std::string value = std::to_string(kStores[store]);
      if (allowed.find(value) == std::string::npos) {
        allowed += allowed.empty() ? value : " or " + value;
      }
    }
    return allowed;
  }

  bool TakeState(const Line& line) {
    if (judge.abandoned) {
      return Supervisor(
          Fail("a state line in a run whose supervisor "
               "released permits before any tick"));
    }
    if (judge.reported > 0) {
      return Supervisor(Fail("a state line after the report began"));
    }
    if (!judge.inTick && !BeginTick()) {
      return false;
    }
    if (judge.count && judge.nextState == *judge.count &&
        line.id != judge.nextState) {
      return Supervisor(Fail("the state of " + Philosopher(line.id) +
                             " where the tick's released line was due"));
    }
    if (line.id != judge.nextState) {
      // While the count is open, the first tick may end after any of its
      // state lines that leaves no philosopher who wrote beyond them.
      const bool mayEnd = !judge.count && judge.nextState > 0 &&
                          judge.nextState > judge.highestId;
      return Supervisor(Fail("the state of " + Philosopher(line.id) +
                             " where " + Philosopher(judge.nextState) + "'s" +
                             (mayEnd ? ", or the tick's released line," : "") +
                             " was due"));
    }
    PhilosopherProgress* own = Own(line.id);
    if (own == nullptr) {
      return Supervisor(
          Fail(BeyondTheCount("a state line for ", line.id, *judge.count)));
    }
    if (!TakeDueState(line, *own)) {
      return false;
    }
    // A meal of the first tick that needed its release: this state line
    // shows the tick had more state lines than the meal allowed for.
    return judge.pending.has_value() && !judge.pending->beforeAnyTick
               ? SettlePendingMeal(false)
               : true;
  }

  // The rest of TakeState, for the state line of `own` that is due next in
  // a tick a state line may continue (see DueStateLinesMayFollow).
  bool TakeDueState(const Line& line, PhilosopherProgress& own) {
    ++judge.nextState;
    CountUp(judge.dueStateLine, kPhilosopher.size(), kValueForms[0].size());
    const bool ended = own.written == kCycleLines;
    if (!CheckState(line, own)) [[unlikely]] {
      return Supervisor(false);
    }
    // A state CheckState allows is one of kStores: 0, 1 or 2.
    constexpr std::array<Shown, 3> kShownFor = {Shown::kThinking,
                                                Shown::kHungry, Shown::kEating};
    judge.row.states.push_back(ended ? Shown::kEnded
                                     : kShownFor[std::size_t(line.value)]);
    return Supervisor(true);
  }

  bool Supervisor(bool sound) {
    judge.lastSupervisorLine = judge.lineNumber;
    return sound;
  }

  bool FixCount() {
    const std::int32_t count = judge.nextState;
    std::int64_t firstBeyond = 0;
    std::int32_t beyondId = 0;
    for (const auto& [id, own] : judge.early) {
      if (id >= count && own.written > 0 &&
          (firstBeyond == 0 || own.at[0] < firstBeyond)) {
        firstBeyond = own.at[0];
        beyondId = id;
      }
    }
    if (firstBeyond != 0) {
      // Until this line the first tick could have held more state lines.
      return Fail("the first tick ends with " +
                  Plural(count, "philosopher", "philosophers") + ", but line " +
                  std::to_string(firstBeyond) + " is a line of " +
                  Philosopher(beyondId));
    }
    judge.count = count;
    judge.progress.resize(std::size_t(count));
    for (auto& [id, own] : judge.early) {
      judge.progress[std::size_t(id)] = own;
    }
    judge.early.clear();
    return SettlePendingMeal(false);
  }

  bool TakeReleased() {
    ++judge.released;
    if (judge.keepTicks) {
      Sample(judge.releaseLines, judge.lineNumber);
    }
    if (judge.ticks == 0 && !judge.inTick) {
      if (!judge.abandoned && !SettlePendingMeal(false)) {
        return false;
      }
      judge.abandoned = true;
      return Supervisor(true);
    }
    if (!judge.inTick) {
      return Supervisor(
          Fail("a released line without a tick's state lines before it"));
    }
    if (judge.count && judge.nextState != *judge.count) {
      return Supervisor(
          Fail("a released line before the tick's state lines "
               "were all written: " +
               Philosopher(judge.nextState) + "'s was due"));
    }
    if (!judge.count && !FixCount()) {
      return false;
    }
    judge.inTick = false;
    judge.doneEatingAtRelease = judge.doneEating;
    judge.row.permitsLeft = 1 + judge.ticks - judge.eating;
    judge.row.ate.swap(judge.ateSinceRelease);
    judge.ateSinceRelease.clear();
    judge.rowReady = true;
    return Supervisor(true);
  }

  bool TakeReport(const Line& line) {
    if (judge.abandoned || judge.ticks == 0) {
      return Supervisor(Fail("a report line in a run without a tick"));
    }
    if (judge.inTick) {
      return Supervisor(Fail("a report line in the middle of a tick"));
    }
    if (judge.count && line.id >= *judge.count) {
      return Supervisor(
          Fail(BeyondTheCount("a report line for ", line.id, *judge.count)));
    }
    // A tick has ended, so the count is fixed, and it is at least 1: a tick
    // begins with philosopher 0's state line.
    if (judge.reported == *judge.count) {
      return Supervisor(Fail("a report line after the report had ended with " +
                             Philosopher(judge.reported - 1) + "'s"));
    }
    if (line.id != judge.reported) {
      return Supervisor(Fail("the report of " + Philosopher(line.id) +
                             " where " + Philosopher(judge.reported) +
                             "'s was due"));
    }
    if (line.value != 2) {
      return Supervisor(Fail("an eating count of " +
                             std::to_string(line.value) +
                             ", where every philosopher eats 2 meals"));
    }
    if (judge.reported == 0) {
      judge.reportLine = judge.lineNumber;
      for (std::size_t id = 0; id < judge.progress.size(); ++id) {
        if (MealsEaten(&judge.progress[id]) < 2) {
          return Supervisor(Fail("the report began before " +
                                 Philosopher(std::int32_t(id)) +
                                 "'s second meal"));
        }
      }
    }
    ++judge.reported;
    return Supervisor(true);
  }
};

// What is missing from a run that keeps the protocol so far; empty when
// nothing is.
std::string Missing(const TranscriptJudge& judge, std::int32_t count) {
  // The first philosopher, in id order, that has written none of its lines
  // or has not ended; those who wrote are few, the ids between them many.
  std::int32_t nextId = 0;
  for (const std::int32_t id : Writers(judge)) {
    if (id >= count || id != nextId) {
      break;
    }
    const int written = ProgressOf(judge, id)->written;
    if (written != kCycleLines) {
      return Philosopher(id) + " has not ended: its last line was '" +
             std::string(Name(kCycle[written - 1])) + "'";
    }
    ++nextId;
  }
  if (nextId < count) {
    return Philosopher(nextId) + " has written none of its lines";
  }
  if (judge.abandoned) {
    // REQUIRES: `count` is at least as many as the releases show started.
    const std::int64_t needed = 2 * std::int64_t{count} - 1;
    if (judge.released < needed) {
      return Plural(judge.released, "permit", "permits") + " released of the " +
             std::to_string(needed) + " the started philosophers need";
    }
    return "";
  }
  if (judge.inTick) {
    return "tick " + std::to_string(judge.ticks) + " lacks its released line";
  }
  if (judge.reported < count) {
    return judge.reported == 0
               ? std::string("no report yet")
               : "the report has " + std::to_string(judge.reported) + " of " +
                     std::to_string(count) + " lines";
  }
  return "";
}

// Whether the next line, if it is the state line due, passes every check of
// TakeState but those of TakeDueState.
bool DueStateLinesMayFollow(const TranscriptJudge& judge) {
  return judge.inTick && !judge.fault && !judge.abandoned &&
         judge.reported == 0 && judge.count && judge.nextState < *judge.count;
}

}  // namespace

std::string Plural(std::int64_t count, std::string_view one,
                   std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::vector<std::int32_t> Writers(const TranscriptJudge& judge) {
  std::vector<std::int32_t> ids;
  if (judge.count) {
    for (std::size_t id = 0; id < judge.progress.size(); ++id) {
      if (judge.progress[id].written > 0) {
        ids.push_back(std::int32_t(id));
      }
    }
    return ids;
  }
  for (const auto& [id, own] : judge.early) {
    if (own.written > 0) {
      ids.push_back(id);
    }
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string Counted(const Verdict& verdict) {
  const bool lowerBound =
      !verdict.countFixed && verdict.outcome != Outcome::kSound;
  return (lowerBound ? "at least " : "") +
         Plural(verdict.philosophers, "philosopher", "philosophers") + ", " +
         Plural(verdict.ticks, "tick", "ticks") + ", " +
         Plural(verdict.meals, "meal", "meals");
}

void JudgeLine(TranscriptJudge& judge, std::string_view text) {
  JudgeLongLine(judge, text, text.size());
}

void JudgeLongLine(TranscriptJudge& judge, std::string_view start,
                   std::size_t length) {
  if (!judge.fault) {
    Judging{judge, start, length}.Take();
  }
}

void JudgeUnfinishedLine(TranscriptJudge& judge, std::string_view start,
                         std::size_t length) {
  if (!judge.fault) {
    Judging judging{judge, start, length};
    judging.unfinished = true;
    judging.Take();
  }
}

std::size_t JudgeDueStateLines(TranscriptJudge& judge, std::string_view text) {
  if (!DueStateLinesMayFollow(judge)) {
    return 0;
  }
  // Of what DueStateLinesMayFollow checks, TakeDueState changes only these.
  const std::int32_t count = *judge.count;
  std::size_t used = 0;
  while (!judge.fault && judge.nextState < count) {
    // "Philosopher K state: S", before its newline: 22 to 31 bytes.
    const std::size_t length = judge.dueStateLine.size() + 1;
    if (text.size() - used <= length || text[used + length] != '\n') {
      break;
    }
    Judging judging{judge, text.substr(used, length)};
    const std::optional<Line> line = judging.DueStateLine();
    if (!line) {
      break;
    }
    ++judge.lineNumber;
    judging.TakeDueState(*line, judge.progress[std::size_t(line->id)]);
    used += length + 1;
  }
  return used;
}

bool CouldBeginALine(std::string_view text) {
  for (const std::string_view whole : {kWaitingLine, kReleasedLine}) {
    if (whole.starts_with(text)) {
      return true;
    }
  }
  if (text.size() <= kPhilosopher.size()) {
    return kPhilosopher.starts_with(text);
  }
  if (!text.starts_with(kPhilosopher) || NamesNoSuchPhilosopher(text)) {
    return false;
  }
  std::string_view rest = text.substr(kPhilosopher.size());
  const std::size_t digits = LeadingDigits(rest);
  if (digits == 0 || digits > kMostDigits || (digits > 1 && rest[0] == '0')) {
    return false;
  }
  rest.remove_prefix(digits);
  for (const std::string_view form : kPhilosopherForms) {
    if (form.starts_with(rest)) {
      return true;
    }
  }
  for (const std::string_view form : kValueForms) {
    if (form.starts_with(rest)) {
      return true;
    }
    if (rest.starts_with(form)) {
      const std::string_view value = rest.substr(form.size());
      return LeadingDigits(value) == value.size() &&
             value.size() <= kMostDigits &&
             (value.size() < 2 || value[0] != '0');
    }
  }
  return false;
}

namespace {

// The lowest id that is not in `seen` (ascending), is below `bound`, and
// whose decimal form is `digits`, or begins with them when `open`; none when
// there is no such id. The ids that begin so are ranges, one for each number
// of digits more, and in each the lowest unseen id is found by skipping the
// seen ones at its start: the steps grow with `seen`, never with the ids.
std::optional<std::int32_t> LowestUnseen(const std::vector<std::int32_t>& seen,
                                         std::string_view digits, bool open,
                                         std::int32_t bound) {
  if ((digits.empty() && !open) || digits.size() > kMostDigits ||
      (digits.size() > 1 && digits[0] == '0')) {
    return std::nullopt;
  }
  std::int64_t low = 0;
  for (const char digit : digits) {
    low = low * 10 + (digit - '0');
  }
  // No digits: every id. A leading 0 is the whole of id 0.
  std::int64_t high = digits.empty() ? std::int64_t{bound} : low + 1;
  const bool longer = open && low > 0;
  while (low < bound) {
    std::int64_t id = low;
    for (auto at = std::lower_bound(seen.begin(), seen.end(), low);
         at != seen.end() && *at == id; ++at) {
      ++id;
    }
    if (id < std::min(high, std::int64_t{bound})) {
      return std::int32_t(id);
    }
    if (!longer) {
      break;
    }
    low *= 10;
    high *= 10;
  }
  return std::nullopt;
}

// The lines a run could write next that begin with `text`: one of each kind
// the judge tells apart, which is enough to learn whether any is right.
// Among philosophers due the same line, the judge tells apart only those due
// to eat (by their hungry lines: the earliest has the most waiting lines to
// take) and those with no line yet (by id, where a lower one is never
// further beyond the first tick's state lines than a higher one).
std::vector<std::string> Completions(const TranscriptJudge& judge,
                                     std::string_view text) {
  std::vector<std::string> lines = {std::string(kWaitingLine),
                                    std::string(kReleasedLine)};
  const std::string_view afterName = text.size() > kPhilosopher.size()
                                         ? text.substr(kPhilosopher.size())
                                         : std::string_view();
  const std::string digits(afterName.substr(0, LeadingDigits(afterName)));
  // Whether `text` ends in the id, so that a longer one may follow.
  const bool open = digits.size() == afterName.size();
  const auto fits = [&](std::int32_t id) {
    const std::string number = std::to_string(id);
    return open ? number.starts_with(digits) : number == digits;
  };
  std::vector<std::int32_t> ids = {judge.nextState, judge.reported, 0};
  // Among the philosophers whose lines may begin so: one of each line due,
  // the earliest hungry of those due to eat.
  std::array<bool, kCycleLines + 1> dueSeen{};
  std::int64_t earliestHungry = 0;
  std::int32_t earliestEater = -1;
  const std::vector<std::int32_t> writers = Writers(judge);
  for (const std::int32_t id : writers) {
    if (!fits(id)) {
      continue;
    }
    const PhilosopherProgress& own = *ProgressOf(judge, id);
    const bool eats = own.written < kCycleLines &&
                      kCycle[std::size_t(own.written)] == Kind::kEating;
    if (eats && (earliestEater < 0 ||
                 own.at[std::size_t(own.written - 1)] < earliestHungry)) {
      earliestEater = id;
      earliestHungry = own.at[std::size_t(own.written - 1)];
    } else if (!eats &&
               !std::exchange(dueSeen[std::size_t(own.written)], true)) {
      ids.push_back(id);
    }
  }
  if (earliestEater >= 0) {
    ids.push_back(earliestEater);
  }
  // A philosopher with no line yet: the lowest id that may begin so.
  if (const auto unseen = LowestUnseen(
          writers, digits, open, judge.count.value_or(kMostPhilosophers))) {
    ids.push_back(*unseen);
  }
  for (const std::int32_t id : ids) {
    const std::string name = std::string(kPhilosopher) + std::to_string(id);
    const PhilosopherProgress* own = ProgressOf(judge, id);
    const int written = own == nullptr ? 0 : own->written;
    if (written < kCycleLines) {
      lines.push_back(name + std::string(Suffix(kCycle[std::size_t(written)])));
    }
    for (const char* value :
         {" state: 0", " state: 1", " state: 2", " eating count: 2"}) {
      lines.push_back(name + value);
    }
  }
  std::erase_if(
      lines, [&](const std::string& line) { return !line.starts_with(text); });
  return lines;
}

}  // namespace

void JudgeUnendedLine(TranscriptJudge& judge, std::string_view text) {
  if (judge.fault) {
    return;
  }
  // A run stopped in the middle of a line ends so: cut short, when some line
  // it could write next begins with what is there.
  for (const std::string& line : Completions(judge, text)) {
    TranscriptJudge trial = judge;
    JudgeLine(trial, line);
    if (!trial.fault) {
      judge.brokenOff = PlainText(text);
      return;
    }
  }
  if (ParseLine(text) || !CouldBeginALine(text)) {
    // A whole line but for its newline, or no line at all: what is wrong
    // with it as a line.
    JudgeLine(judge, text);
  }
  if (!judge.fault) {
    ++judge.lineNumber;
    Judging{judge, text}.Fail(
        "the last line breaks off, and no line a correct run could write "
        "next begins so");
  }
}

void Sample(SampledLines& lines, std::int64_t line) {
  if (lines.seen++ % lines.stride != 0) {
    return;
  }
  lines.kept.push_back(line);
  if (lines.kept.size() > kMostSampledLines) {
    std::size_t kept = 0;
    for (std::size_t at = 0; at < lines.kept.size(); at += 2) {
      lines.kept[kept++] = lines.kept[at];
    }
    lines.kept.resize(kept);
    lines.stride *= 2;
  }
}

int MealsEaten(const PhilosopherProgress* own) {
  const int written = own == nullptr ? 0 : own->written;
  return int(std::count_if(kEatingLines.begin(), kEatingLines.end(),
                           [&](int eating) { return eating < written; }));
}

const PhilosopherProgress* ProgressOf(const TranscriptJudge& judge,
                                      std::int32_t id) {
  if (judge.count) {
    return id < *judge.count ? &judge.progress[std::size_t(id)] : nullptr;
  }
  const auto found = judge.early.find(id);
  return found == judge.early.end() ? nullptr : &found->second;
}

Verdict JudgeEnd(TranscriptJudge& judge) {
  Verdict verdict = judge.fault.value_or(Verdict{});
  // Before the count is fixed: the philosophers any line names, or the first
  // tick's state lines so far.
  verdict.philosophers =
      judge.count.value_or(std::max(judge.highestId + 1, judge.nextState));
  if (judge.abandoned) {
    // K started philosophers need 2K - 1 releases: at least this many
    // started.
    verdict.philosophers =
        std::max(verdict.philosophers,
                 std::int32_t(std::min<std::int64_t>((judge.released + 2) / 2,
                                                     kMostPhilosophers - 1)));
  }
  verdict.countFixed = judge.count.has_value();
  verdict.abandoned = judge.abandoned;
  verdict.ticks = judge.ticks;
  verdict.meals = judge.eating;
  verdict.permitsGiven =
      judge.abandoned ? 1 + judge.released : 1 + std::int64_t{judge.ticks};
  if (judge.fault) {
    return verdict;
  }
  verdict.line = judge.lineNumber;
  std::string missing =
      !judge.abandoned && judge.ticks == 0 && judge.lineNumber > 0
          ? "the supervisor has written no line yet"
          : Missing(judge, verdict.philosophers);
  if (judge.brokenOff) {
    missing += (missing.empty() ? "" : "; ") + std::string("the next line ") +
               "breaks off after '" + *judge.brokenOff + "'";
  }
  if (!missing.empty()) {
    verdict.outcome = Outcome::kCutShort;
    verdict.what = missing;
  }
  return verdict;
}

std::string VerdictLine(const Verdict& verdict) {
  switch (verdict.outcome) {
    case Outcome::kSound: {
      std::string line =
          (verdict.abandoned ? "abandoned: " : "sound: ") + Counted(verdict) +
          ", " +
          Plural(verdict.permitsGiven - verdict.meals, "permit", "permits") +
          " left over";
      if (verdict.abandoned) {
        line += "; " + Philosopher(verdict.philosophers) +
                "'s thread could not start, so the supervisor released at "
                "once the " +
                Plural(verdict.permitsGiven - 1, "permit", "permits") +
                " the started philosophers still needed";
      }
      return line;
    }
    case Outcome::kCutShort:
      return "cut short after line " + std::to_string(verdict.line) + ": " +
             Counted(verdict) + " so far; " + verdict.what;
    case Outcome::kFault:
      return "fault at line " + std::to_string(verdict.line) + ": '" +
             verdict.quoted + "': " + verdict.what;
  }
  return "";
}

Verdict JudgeTranscript(std::string_view transcript) {
  TranscriptJudge judge;
  return JudgeTranscript(transcript, judge);
}

Verdict JudgeTranscript(std::string_view transcript, TranscriptJudge& judge) {
  while (!transcript.empty()) {
    const std::size_t end = transcript.find('\n');
    if (end == std::string_view::npos) {
      JudgeUnendedLine(judge, transcript);
      break;
    }
    JudgeLine(judge, transcript.substr(0, end));
    judge.rowReady = false;
    transcript.remove_prefix(end + 1);
  }
  return JudgeEnd(judge);
}

}  // namespace dining
