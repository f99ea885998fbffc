#include "judge/rules.h"

#include <algorithm>
#include <string>
#include <utility>

#include "judge/judge.h"
#include "judge/lab_rules.h"
#include "judge/line_forms.h"

namespace dining {
namespace {

// The values a philosopher stores to `state`, in order, the first being the
// value its record is filled with: think, hungry, eat, think, hungry, eat,
// think.
constexpr std::array<std::int32_t, 8> kStores = {0, 0, 1, 2, 0, 1, 2, 0};
// kLastStoreBefore[k]: the last store made before line k of kCycle is written;
// the entry past the end is the last store of all.
constexpr std::array<int, kCycleLines + 1> kLastStoreBefore = {0, 2, 2, 3, 3, 5,
                                                               5, 6, 6, 7, 7};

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

// The judge's work on one line. Keeps the first fault in `judge.fault`.
struct Judging {
  JudgeState& judge;
  std::string_view text;
  std::size_t length = text.size();  // of the whole line, of which `text` may
                                     // be only the start
  bool unfinished = false;           // its newline is still to come

  // Keeps `what` as the fault of this line; false, so that a check can
  // return it.
  bool Fail(const std::string& what) {
    return FailAt(judge.lineNumber, Quoted(text, length, unfinished), what);
  }

  // Keeps `what` as the fault of line `line`, quoted as `quoted`.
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

  // Judges the line; false when it is the fault.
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

  // Why the line is none of the line forms, with what it looks like.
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

  // The permits given by now, if no release happened that the lines have
  // not shown yet.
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

  // "3 meals, 2 permits given".
  static std::string Permits(std::int64_t meal, std::int64_t permits) {
    return Plural(meal, "meal", "meals") + ", " +
           Plural(permits, "permit", "permits") + " given";
  }

  // Why meal number `meal`, philosopher `id`'s, had no permit.
  static std::string NoPermit(std::int32_t id, std::int64_t meal,
                              std::int64_t permits) {
    return Philosopher(id) +
           " eats a meal no permit allows: " + Permits(meal, permits);
  }

  // A philosopher's own line: next in its cycle, and what its kind needs.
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
    judge.latestWriter = line.id;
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
        return true;
      case Kind::kEating:
        return TakeEating(line.id, own->at[std::size_t(own->written - 2)]);
      case Kind::kPuttingDown:
        judge.doneEating += own->written == kSecondPuttingDown + 1 ? 1 : 0;
        return true;
      default:
        return true;
    }
  }

  // Which of `own`'s lines was due next, in a fault's words.
  static std::string Due(const PhilosopherProgress& own) {
    if (own.written == kCycleLines) {
      return "it had already ended";
    }
    return "'" + std::string(Name(kCycle[own.written])) + "' was due";
  }

  // Settles the pending meal, if any, at this line, the first to show
  // whether its release happened: a fault when it had not.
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

  // A tick's first state line: the tick may begin only while some
  // philosopher may still lack a meal.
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
        std::string(kPhilosopher) + "0" + std::string(kStateForm);
    judge.row.tick = judge.ticks;
    judge.row.states.clear();
    return true;
  }

  // Whether every philosopher had put its forks down after its second
  // meal before the latest release.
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

  // The values of the stores from `lowest` (or `earliest`) to `highest`,
  // each once: "0 or 1".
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

  // A state line: due in a tick, in index order, showing a state the
  // philosopher could hold then.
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
      return Supervisor(
          Fail("the state of " + Philosopher(line.id) + " where philosopher " +
               std::to_string(judge.nextState) + "'s" +
               (mayEnd ? ", or the tick's released line," : "") + " was due"));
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
    CountUp(judge.dueStateLine, kPhilosopher.size(), kStateForm.size());
    const bool ended = own.written == kCycleLines;
    if (!CheckState(line, own)) [[unlikely]] {
      return Supervisor(false);
    }
    // A state CheckState allows is one of kStores: 0, 1 or 2.
    constexpr std::array<PhilosopherState, 3> kShownFor = {
        PhilosopherState::kThinking, PhilosopherState::kHungry,
        PhilosopherState::kEating};
    judge.row.states.push_back(ended ? PhilosopherState::kEnded
                                     : kShownFor[std::size_t(line.value)]);
    return Supervisor(true);
  }

  // Notes the line as the supervisor's latest; returns `sound`.
  bool Supervisor(bool sound) {
    judge.lastSupervisorLine = judge.lineNumber;
    return sound;
  }

  // At the first tick's released line: its state lines fix the count, unless
  // a philosopher beyond them has written.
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

  // A released line: a tick's last, or one of a drain's when it comes
  // before any tick.
  bool TakeReleased() {
    ++judge.released;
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
    // The tick's permit is given now: it has its released line.
    judge.row.permitsLeft = 1 + judge.released - judge.eating;
    judge.row.ate.swap(judge.ateSinceRelease);
    judge.ateSinceRelease.clear();
    ++judge.rowsDone;
    return Supervisor(true);
  }

  // A report line: after the last tick, in index order, once everyone ate
  // twice.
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
                             " where philosopher " +
                             std::to_string(judge.reported) + "'s was due"));
    }
    if (line.value != 2) {
      return Supervisor(Fail("an eating count of " +
                             std::to_string(line.value) +
                             ", where every philosopher eats 2 meals"));
    }
    if (judge.reported == 0) {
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

// Whether the next line, if it is the state line due, passes every check of
// TakeState but those of TakeDueState.
bool DueStateLinesMayFollow(const JudgeState& judge) {
  return judge.inTick && !judge.fault && !judge.abandoned &&
         judge.reported == 0 && judge.count && judge.nextState < *judge.count;
}

}  // namespace

void FailNextLine(JudgeState& judge, std::string_view text,
                  const std::string& what) {
  ++judge.lineNumber;
  Judging{judge, text}.Fail(what);
}

void JudgeLine(TranscriptJudge& judge, std::string_view text) {
  JudgeLongLine(judge, text, text.size());
}

namespace {

// Judges a line as dining-philosophers' or dining-lab's, whichever run the
// lines so far show the transcript to be. Until a line shows it, the lines
// both programs write are judged as both, and a lab run's first fault among
// them is kept for the line that shows the run a lab run.
void JudgeEitherLine(JudgeState& state, std::string_view start,
                     std::size_t length, bool unfinished) {
  if (state.fault) {
    return;
  }
  if (state.kind == RunKind::kUndecided) {
    const LabForm form = LabFormOf(start);
    if (form == LabForm::kLabOnly && length == start.size()) {
      state.kind = RunKind::kLab;
      if (state.labFault) {
        ++state.lineNumber;
        state.fault = state.labFault;
        return;
      }
    } else {
      if (form == LabForm::kNone && ParseLine(start)) {
        state.kind = RunKind::kPhilosophers;
        state.lab = LabState{};
        state.labFault.reset();
      }
      Judging judging{state, start, length};
      judging.unfinished = unfinished;
      judging.Take();
      if (state.kind == RunKind::kUndecided && !state.labFault) {
        TakeLabLine(state, state.lab, state.labFault, start, length,
                    unfinished);
      }
      return;
    }
  }
  if (state.kind == RunKind::kPhilosophers) {
    Judging judging{state, start, length};
    judging.unfinished = unfinished;
    judging.Take();
    return;
  }
  ++state.lineNumber;
  TakeLabLine(state, state.lab, state.fault, start, length, unfinished);
}

}  // namespace

void JudgeLongLine(TranscriptJudge& judge, std::string_view start,
                   std::size_t length) {
  JudgeEitherLine(JudgeRules::Of(judge), start, length, false);
}

void JudgeUnfinishedLine(TranscriptJudge& judge, std::string_view start,
                         std::size_t length) {
  JudgeEitherLine(JudgeRules::Of(judge), start, length, true);
}

std::size_t JudgeDueStateLines(TranscriptJudge& judged, std::string_view text) {
  JudgeState& judge = JudgeRules::Of(judged);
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

}  // namespace dining
