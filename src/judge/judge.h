// Judges a transcript, the standard output of one run of dining-philosophers
// (or of any program written to the same line protocol) or of dining-lab, one
// line at a time, as the lines arrive. A run of dining-lab is told apart by
// its first line that only dining-lab writes and judged by rules of its own
// (lab_rules.h); until then the lines both write are judged both ways. What
// follows is about runs of dining-philosophers. It works out the philosopher
// count from the transcript itself and holds memory in proportion to the
// philosophers that wrote lines, never to the transcript's length or to a
// number a line names.
//
// The verdict is a property of prefixes. A prefix of lines is valid when
// some correct run can write it: some interleaving of the N philosopher
// threads and the supervisor, each taking its steps in the code's order,
// for some N and, in a run whose thread K could not start, some K. The
// judge stops at the first line whose prefix is not valid (the fault); a
// valid transcript is sound when a run can also end there, and cut short
// otherwise. A last line without its newline is cut short when some line a
// run could write next begins with it, and otherwise a fault.
//
// The rules the judge applies, each exact (necessary and sufficient, given
// the ones before it), so that the first line that breaks one is the first
// no run could hold:
//  - every line is one of the program's line forms;
//  - each philosopher's own lines come in the fixed order of its cycle
//    (thinking, hungry, eating, putting forks down, twice over, then thinking
//    and ate twice): each thread writes exactly these, in this order;
//  - each waiting line has a hungry philosopher before it who has not eaten
//    since (no prefix holds more waiting than hungry lines), and each meal
//    has a waiting line of its own between its hungry and eating lines: the
//    waiting line carries no id, and the meals take waiting lines greedily,
//    in eating-line order, the earliest that fits (see TakeEating for why
//    that is exact);
//  - the supervisor's lines are T ticks, each the N state lines in index
//    order and then the released line, followed by the N report lines in
//    index order, each with an eating count of 2, and no line names a
//    philosopher beyond N; the first tick's state lines fix N, and until
//    they do, no line names philosopher kMostPhilosophers (ids are below a
//    count, and no count is larger);
//  - meals never outrun the permits: one at the start, one more each time a
//    tick has written its state lines (the post comes before the released
//    line). While the count is not fixed, a meal the permits allow only if
//    the first tick's release has happened is held open, and settled at the
//    first line that shows whether it had: a state line of that tick after
//    the meal, a line of a philosopher beyond the tick's state lines before
//    the meal, or the tick's released line. That line is the fault when the
//    release had not happened;
//  - every state line shows a value the philosopher's state could hold while
//    the supervisor read it. Each line takes the stream's lock, so the read
//    sees every store made before a line written before the supervisor's
//    previous line, and none made after a line written after the state line;
//    between those, any store in order. In particular an ended philosopher
//    shows 0;
//  - a tick begins only while some philosopher may still lack a meal (not
//    every one has put its forks down after its second meal before the
//    latest release), and the report only once every philosopher has eaten
//    twice.
// A run whose philosopher K could not start writes no state or report line:
// philosophers 0 to K - 1 write their whole cycles and the supervisor
// releases the 2K - 1 permits they still need, one released line each. Its
// first released line comes before any state line, which tells the two
// kinds of run apart.
//
// The tests hold the judge against a reference that searches the runs
// themselves (test_support/reference_judge.h), on every single edit of real
// transcripts.
//
//
// A judge is fed with JudgeLine and its kin, and closed by JudgeEnd. What it
// has read so far is its read side, its const members: the philosophers,
// the ticks, the permits, each philosopher's state after its own lines and
// the rows of the ticks; and of a lab run, the forks' holders, the waits and
// the deadlock's cycle. The rules' state is private to src/judge.
//
// Threads: a judge belongs to the thread that feeds it.

#ifndef DINING_JUDGE_JUDGE_H_
#define DINING_JUDGE_JUDGE_H_

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "judge/lab_state.h"

namespace dining {

// What a transcript shows, as far as it has been read.
enum class Outcome {
  kSound,     // a whole run the program could have written (when the
              // verdict is `abandoned`, one whose thread could not start)
  kCutShort,  // every line keeps the protocol, but the run is not finished
  kFault,     // a line that no correct run could hold
};

// The largest count a run can have: its ids are below it, so no line names
// philosopher kMostPhilosophers.
inline constexpr std::int32_t kMostPhilosophers =
    std::numeric_limits<std::int32_t>::max();

// A philosopher's own lines: thinking, hungry, eating, putting forks down,
// twice over, then thinking and ate twice. Waiting lines carry no id.
inline constexpr int kCycleLines = 10;

// Where each meal's eating line stands in the cycle.
inline constexpr std::array<int, 2> kEatingLines = {2, 6};

// A philosopher's state: what its own lines leave it doing, or what a state
// line shows of it. In the order the views stack them, no line last.
enum class PhilosopherState {
  kThinking,
  kHungry,  // and waiting for a permit
  kEating,  // also while it puts its forks down
  kEnded,   // it wrote its ate-twice line
  kNoLine,  // it has written no line yet
};
inline constexpr std::size_t kPhilosopherStates = 5;

// The state each of a philosopher's own lines leaves it in, in cycle order.
inline constexpr std::array<PhilosopherState, kCycleLines> kStateAfter = {
    PhilosopherState::kThinking, PhilosopherState::kHungry,
    PhilosopherState::kEating,   PhilosopherState::kEating,
    PhilosopherState::kThinking, PhilosopherState::kHungry,
    PhilosopherState::kEating,   PhilosopherState::kEating,
    PhilosopherState::kThinking, PhilosopherState::kEnded,
};

// "thinking", "hungry", "eating", "ended", "no line yet".
std::string_view StateName(PhilosopherState state);

// 'T', 'H', 'E', '-', '.': a state in one letter, as the table and the live
// view show it.
char StateLetter(PhilosopherState state);

// One tick as the supervisor wrote it, complete once its released line has
// been read.
struct TickRow {
  std::int64_t tick = 0;                 // from 1
  std::vector<PhilosopherState> states;  // one per philosopher, in index
                                         // order: never kNoLine
  std::vector<std::int32_t> ate;  // who ate since the previous released line
  std::int64_t permitsLeft = 0;   // Permits::left at its released line
};

// The semaphore's permits, as far as the lines show them. The supervisor
// posts a permit before it writes the released line that shows it, so a
// meal may come before that line: a meal the released lines do not yet
// account for shows a permit given all the same. `given` is therefore the
// first permit, one per released line, and one more while the meals so far
// need it; `left` is never negative.
struct Permits {
  std::int64_t given = 1;  // max(1 + released lines, used)
  std::int64_t used = 0;   // eating lines
  std::int64_t left = 1;   // given - used
};

// The judgement of a transcript.
struct Verdict {
  Outcome outcome = Outcome::kSound;
  std::int64_t line = 0;  // kFault: the faulty line; else the last line read
  std::string quoted;     // kFault: that line, as plain text
  std::string what;       // kFault: what is wrong; kCutShort: what is missing
  std::int32_t philosophers = 0;  // the count, or those started or seen
  bool countFixed = false;  // a first tick was complete and fixed the count
  bool abandoned = false;   // philosopher `philosophers` could not start
  std::int64_t ticks = 0;   // ticks begun
  std::int64_t meals = 0;   // eating lines
  std::int64_t permitsGiven = 1;           // Permits::given
  bool lab = false;                        // a run of dining-lab
  LabEnding labEnding = LabEnding::kNone;  // lab, kSound: how it ended
  std::int64_t endingLine = 0;  // lab, kSound: the wait that closed the
                                // deadlock's cycle, or the livelock's line
};

// What one philosopher has written so far. The fields every state line reads
// come first, so that a tick's sweep through the philosophers touches one
// cache line of each.
struct PhilosopherProgress {
  int written = 0;          // own lines, at most kCycleLines
  int earliestStore = 0;    // the earliest state store a state line may show
  std::int64_t latest = 0;  // the line number of its latest own line
  std::array<std::int64_t, kCycleLines> at{};  // the line number of each
};

// A meal that the permits allow only if a release happened that the
// transcript has not settled yet: before the first supervisor line (a run
// whose drain has begun may have released one), or in the first tick before
// its state lines are known to be all (the count is not fixed yet).
struct PendingMeal {
  std::int64_t line = 0;              // its eating line
  std::string quoted;                 // that line, as plain text
  std::int64_t meal = 0;              // its number among all meals
  std::int64_t permits = 0;           // given, if the release did not happen
  std::int32_t stateLinesBefore = 0;  // of the first tick, when in it
  bool beforeAnyTick = false;         // no supervisor line came before it
};

// Which program's run a transcript is, as far as its lines show.
enum class RunKind {
  kUndecided,     // only lines both programs write, so far
  kPhilosophers,  // a line only dining-philosophers writes
  kLab,           // a line only dining-lab writes
};

// The state the rules keep, private to src/judge (see TranscriptJudge).
struct JudgeState {
  RunKind kind = RunKind::kUndecided;
  LabState lab;                       // while undecided and in a lab run
  std::optional<Verdict> labFault;    // undecided: the lab's first fault
  std::optional<std::int32_t> count;  // fixed by the first tick
  bool abandoned = false;  // a released line came before any state line
  // Before the count is fixed a line may name any philosopher; after it,
  // progress is indexed by id.
  std::unordered_map<std::int32_t, PhilosopherProgress> early;
  std::vector<PhilosopherProgress> progress;
  std::int32_t highestId = -1;     // the highest id any line named
  std::int32_t latestWriter = -1;  // whose own line came last, if any
  std::int64_t lineNumber = 0;     // of the line being judged, from 1
  std::int64_t hungry = 0;         // hungry lines so far
  std::int64_t waiting = 0;        // waiting lines so far
  std::int64_t eating = 0;         // eating lines so far
  std::int64_t released = 0;       // released lines so far
  std::int64_t ticks = 0;          // ticks begun
  bool inTick = false;         // the latest tick still lacks its released line
  std::int32_t nextState = 0;  // in a tick: the next state line due
  std::string dueStateLine;    // in a tick: that line up to its value
  std::int32_t reported = 0;   // report lines so far
  std::int64_t lastSupervisorLine = 0;  // 0 before the first
  std::int32_t doneEating = 0;  // philosophers past their second meal's lines
  std::int32_t doneEatingAtRelease = 0;     // doneEating at the latest release
  std::optional<PendingMeal> pending;       // the first meal yet to be settled
  std::set<std::int64_t> unmatchedWaiting;  // waiting lines no meal took yet
  std::optional<std::string> brokenOff;     // a last line without its newline,
                                         // as plain text, that a line the run
                                         // could write next begins with
  std::vector<std::int32_t> ateSinceRelease;  // eaters since the latest one
  TickRow row;                   // the tick being written, or the latest one
  std::int64_t rowsDone = 0;     // rows complete
  std::optional<Verdict> fault;  // the first fault, once found
};

// A judge of one transcript. Its const members are the read side: what the
// lines read so far show of the run, right after each line.
class TranscriptJudge {
 public:
  // Lines read so far.
  std::int64_t Lines() const { return state.lineNumber; }
  // The count once the first tick fixed it; before, at least those that
  // any line named, that the first tick's state lines showed, or that the
  // releases of a run whose thread could not start show started.
  std::int32_t Philosophers() const;
  bool CountFixed() const {
    return IsLab() ? state.lab.count.has_value() : state.count.has_value();
  }
  // A released line came before any state line: a thread could not start.
  bool Abandoned() const { return state.abandoned; }
  std::int64_t Ticks() const;                               // begun
  std::int64_t Released() const { return state.released; }  // lines
  std::int32_t Reported() const { return state.reported; }  // report lines
  Permits PermitsSoFar() const;
  // The first fault, once found: then nothing more is read.
  const std::optional<Verdict>& Fault() const { return state.fault; }

  // The philosophers that have written a line, in id order: as many as
  // wrote, however high an id a line names.
  std::vector<std::int32_t> Writers() const;
  // Philosopher `id`'s state after its own lines so far.
  PhilosopherState StateOf(std::int32_t id) const;
  // The meals its lines show: 0, 1 or 2.
  int MealsOf(std::int32_t id) const;
  // The line number of each of its own lines so far, in cycle order.
  std::span<const std::int64_t> OwnLines(std::int32_t id) const;
  // The philosopher whose own line the latest line is, if it is one.
  std::optional<std::int32_t> LatestWriter() const;

  // The rows of the ticks: how many are complete; the latest tick's row,
  // complete from its released line on (its states fill in as its state
  // lines come, and it keeps the previous tick's `ate` and `permitsLeft`
  // until then); and who ate since the latest released line.
  std::int64_t RowsDone() const { return state.rowsDone; }
  const TickRow& LatestRow() const { return state.row; }
  const std::vector<std::int32_t>& AteSinceRelease() const {
    return state.ateSinceRelease;
  }

  // A lab run's: the lines so far show a run of dining-lab. Its
  // philosophers' states, writers and meals are read by the members above;
  // its forks by these. Forks are numbered as philosophers are: fork F lies
  // between philosophers F - 1 and F, philosopher P's forks are P (left)
  // and (P + 1) mod N (right).
  bool IsLab() const { return state.kind == RunKind::kLab; }
  // The forks, as many as philosophers once the first tick fixed the
  // count; before, the philosophers any line named (Philosophers()).
  int Forks() const { return Philosophers(); }
  // Who holds fork `fork` after the lines read so far, if anyone.
  std::optional<int> HolderOf(int fork) const;
  // The fork philosopher `philosopher` waits for, if it waits: the fork of
  // its "waits for" line until it picks it up; under hygienic, the first of
  // its forks it asked for and has not been handed.
  std::optional<int> AwaitedFork(int philosopher) const;
  // The deadlock's cycle, from its lowest-numbered philosopher, each waiting
  // for a fork the next one holds, once its report's first line is read;
  // else empty.
  std::vector<int> DeadlockCycle() const;
  // The strategies the lines so far allow, as LabStrategy bits.
  unsigned LabStrategies() const { return state.lab.strategies; }

 private:
  friend struct JudgeRules;  // src/judge reaches the state through it
  JudgeState state;
};

// Judges the next line, `text` without its newline. Does nothing once a
// fault has been found. When the line completes a tick, RowsDone grows.
void JudgeLine(TranscriptJudge& judge, std::string_view text);

// Judges a line of `length` bytes of which only `start` was kept: a line
// longer than any the program writes.
void JudgeLongLine(TranscriptJudge& judge, std::string_view start,
                   std::size_t length);

// Judges a line whose newline has not come yet, of which `length` bytes
// have been read and `start` kept: a line that no line form begins so
// (CouldBeginALine is false) is a fault whatever follows, and a reader need
// not wait for the rest of it.
void JudgeUnfinishedLine(TranscriptJudge& judge, std::string_view start,
                         std::size_t length);

// Judges the state lines due next in the tick being written that `text`
// begins with, each with its newline, as JudgeLine would; returns the bytes
// they take. Most lines of a large run are these, and this reads them
// without looking for each newline. None of them begins a tick, releases or
// is a philosopher's own line.
std::size_t JudgeDueStateLines(TranscriptJudge& judge, std::string_view text);

// Judges a last line that has no newline: the run was cut short in the
// middle of a line when some line it could write next begins with `text`
// (its transcript is then that of a correct run, stopped there), and
// otherwise `text` is a fault, judged as a line. It tries one line of each
// kind the rules tell apart; for a philosopher with no line yet, the lowest
// id below the count (any, while the count is open) whose decimal form
// begins as `text` has it, in steps that grow with the philosophers that
// wrote, never with the ids passed over.
void JudgeUnendedLine(TranscriptJudge& judge, std::string_view text);

// Whether `text` is the start of one of the line forms, whatever the lines
// before it: a reader need not wait for the newline of a line that cannot
// be one.
bool CouldBeginALine(std::string_view text);

// The verdict on everything fed so far, taken as the whole transcript.
Verdict JudgeEnd(TranscriptJudge& judge);

// "1 tick", "3 ticks": the count and the word that goes with it.
std::string Plural(std::int64_t count, std::string_view one,
                   std::string_view many);

// What a verdict counts: "N philosophers, T ticks, M meals", or "at least N
// philosophers" while no tick has fixed the count.
std::string Counted(const Verdict& verdict);

// The verdict as one line of text, without a newline: "sound: ...",
// "abandoned: ..." (a whole run whose thread could not start),
// "cut short after line K: ..." or "fault at line K: ...".
std::string VerdictLine(const Verdict& verdict);

// Judges a whole transcript held in memory.
Verdict JudgeTranscript(std::string_view transcript);

// The same, with `judge` left holding what it read, and `afterEachLine`
// (when given) called with it after each line is judged, as a view that
// keeps its own record of the run is.
template <typename AfterEachLine>
Verdict JudgeTranscript(std::string_view transcript, TranscriptJudge& judge,
                        AfterEachLine afterEachLine) {
  while (!transcript.empty() && !judge.Fault()) {
    const std::size_t end = transcript.find('\n');
    if (end == std::string_view::npos) {
      JudgeUnendedLine(judge, transcript);
      afterEachLine(judge);
      break;
    }
    JudgeLine(judge, transcript.substr(0, end));
    afterEachLine(judge);
    transcript.remove_prefix(end + 1);
  }
  return JudgeEnd(judge);
}

Verdict JudgeTranscript(std::string_view transcript, TranscriptJudge& judge);

}  // namespace dining

#endif  // DINING_JUDGE_JUDGE_H_
