/*
 * Answers questions about a run from the state the judge has built up while reading lines, without
 * changing that state. Most members first ask IsLab: a lab run is answered from `state.lab`, any
 * other from the fields beside it. For the latter, ProgressOf is the one lookup of a philosopher,
 * and states, meals and line numbers are all derived from how many own lines it has written. The
 * JudgeTranscript overloads at the end do feed a judge, by way of the header's template.
 */
#include "judge/judge.h"

#include <algorithm>

#include "judge/rules.h"

namespace dining {

std::string_view StateName(PhilosopherState state) {
  // Indexed by the enumerator's value, so the order must stay that of PhilosopherState.
  constexpr std::array<std::string_view, kPhilosopherStates> kNames = {
      "thinking", "hungry", "eating", "ended", "no line yet"};
  return kNames[std::size_t(state)];
}

char StateLetter(PhilosopherState state) {
  constexpr std::array<char, kPhilosopherStates> kLetters = {'T', 'H', 'E', '-',
                                                             '.'};
  return kLetters[std::size_t(state)];
}

std::vector<std::int32_t> Writers(const JudgeState& judge) {
  std::vector<std::int32_t> ids;
  if (judge.count) {
    // Once the count is fixed, a philosopher without a line still has an entry, hence the test of
    // `written`; walking by index gives id order.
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
  // The map has no order of its own.
  std::sort(ids.begin(), ids.end());
  return ids;
}

int MealsEaten(const PhilosopherProgress* own) {
  const int written = own == nullptr ? 0 : own->written;
  // `written` is a count and kEatingLines holds indices from 0, so a meal counts once its eating
  // line is in: 2 lines give 0 meals, 3 give 1, 7 give 2.
  return int(std::count_if(kEatingLines.begin(), kEatingLines.end(),
                           [&](int eating) { return eating < written; }));
}

const PhilosopherProgress* ProgressOf(const JudgeState& judge,
                                      std::int32_t id) {
  if (judge.count) {
    // The range check keeps an id such as -1, the value before anyone has written, from indexing
    // the vector.
    return id >= 0 && id < *judge.count ? &judge.progress[std::size_t(id)]
                                        : nullptr;
  }
  const auto found = judge.early.find(id);
  return found == judge.early.end() ? nullptr : &found->second;
}

std::int32_t TranscriptJudge::Philosophers() const {
  if (IsLab()) {
    return state.lab.count.value_or(
        std::max(state.lab.highestId + 1, state.lab.nextState));
  }
  // Before the count is fixed: the philosophers any line names, or the first
  // tick's state lines so far.
  std::int32_t philosophers =
      state.count.value_or(std::max(state.highestId + 1, state.nextState));
  // The division rounds up: 3 releases give (3 + 2) / 2 = 2 philosophers, 4 give 3. The cap is
  // applied in 64 bits, so the cast cannot overflow.
  if (state.abandoned) {
    // K started philosophers need 2K - 1 releases: at least this many
    // started.
    philosophers = std::max(
        philosophers, std::int32_t(std::min<std::int64_t>(
                          (state.released + 2) / 2, kMostPhilosophers - 1)));
  }
  return philosophers;
}

std::int64_t TranscriptJudge::Ticks() const {
  return IsLab() ? state.lab.ticks : state.ticks;
}

std::optional<int> TranscriptJudge::HolderOf(int fork) const {
  const auto found = state.lab.forks.find(fork);
  // Lab state is also kept while the kind of run is undecided, so a fork found there is not
  // reported until IsLab holds.
  if (!IsLab() || found == state.lab.forks.end() ||
      found->second.holder == kLabNobody) {
    return std::nullopt;
  }
  return found->second.holder;
}

std::optional<int> TranscriptJudge::AwaitedFork(int philosopher) const {
  const LabState& lab = state.lab;
  const auto found = lab.philosophers.find(philosopher);
  if (!IsLab() || found == lab.philosophers.end()) {
    return std::nullopt;
  }
  if (found->second.awaited != kLabNobody) {
    return found->second.awaited;
  }
  // With no fork recorded as awaited, the wait is read from the forks' requesters. This needs the
  // count, because the right fork wraps round: of 5 philosophers, number 4 has forks 4 and 0.
  if (found->second.step != LabStep::kHungry || !lab.count) {
    return std::nullopt;
  }
  for (const int fork : {philosopher, (philosopher + 1) % *lab.count}) {
    const auto asked = lab.forks.find(fork);
    if (asked != lab.forks.end() && asked->second.requester == philosopher) {
      return fork;
    }
  }
  return std::nullopt;
}

std::vector<int> TranscriptJudge::DeadlockCycle() const {
  if (!IsLab() || !state.lab.cycleReported) {
    return {};
  }
  return {state.lab.cycle.begin(), state.lab.cycle.end()};
}

Permits TranscriptJudge::PermitsSoFar() const {
  Permits permits;
  permits.used = state.eating;
  // With 2 releases and 1 meal, 3 permits are given and 2 left; with 2 releases and 4 meals, the
  // maximum raises given to 4, so left is 0 and not negative.
  permits.given = std::max(1 + state.released, permits.used);
  permits.left = permits.given - permits.used;
  return permits;
}

std::vector<std::int32_t> TranscriptJudge::Writers() const {
  if (IsLab()) {
    std::vector<std::int32_t> ids;
    for (const auto& [id, own] : state.lab.philosophers) {
      if (own.step != LabStep::kNoLine) {
        ids.push_back(id);
      }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // Qualified because the member's name hides the free function.
  return dining::Writers(state);
}

namespace {

PhilosopherState LabStateOf(const LabState& lab, std::int32_t id) {
  const auto found = lab.philosophers.find(id);
  switch (found == lab.philosophers.end() ? LabStep::kNoLine
                                          : found->second.step) {
    case LabStep::kNoLine:
      return PhilosopherState::kNoLine;
    case LabStep::kStarting:
    case LabStep::kThinking:
      return PhilosopherState::kThinking;
    case LabStep::kHungry:
      return PhilosopherState::kHungry;
    case LabStep::kEating:
    case LabStep::kPuttingDown:
      return PhilosopherState::kEating;
    case LabStep::kDone:
      return PhilosopherState::kEnded;
  }
  // Reached only by a value that no case names.
  return PhilosopherState::kNoLine;
}

}  // namespace

PhilosopherState TranscriptJudge::StateOf(std::int32_t id) const {
  if (IsLab()) {
    return LabStateOf(state.lab, id);
  }
  const PhilosopherProgress* own = ProgressOf(state, id);
  // The test for 0 comes first because the index is `written - 1`: 3 lines read entry 2, eating.
  return own == nullptr || own->written == 0
             ? PhilosopherState::kNoLine
             : kStateAfter[std::size_t(own->written - 1)];
}

int TranscriptJudge::MealsOf(std::int32_t id) const {
  if (IsLab()) {
    const auto found = state.lab.philosophers.find(id);
    return found == state.lab.philosophers.end()
               ? 0
               : int(std::min<std::int64_t>(found->second.meals,
                                            std::numeric_limits<int>::max()));
  }
  return MealsEaten(ProgressOf(state, id));
}

std::span<const std::int64_t> TranscriptJudge::OwnLines(std::int32_t id) const {
  const PhilosopherProgress* own = ProgressOf(state, id);
  if (own == nullptr) {
    return {};
  }
  // The span points into the judge's own storage and covers just the entries filled so far.
  return std::span<const std::int64_t>(own->at).first(
      std::size_t(own->written));
}

std::optional<std::int32_t> TranscriptJudge::LatestWriter() const {
  if (IsLab()) {
    const auto found = state.lab.philosophers.find(state.lab.latestWriter);
    // `latestWriter` keeps its value through lines that are nobody's own, so the line numbers must
    // agree: if its last line was 7 and the latest is 8, there is no writer.
    if (found == state.lab.philosophers.end() ||
        found->second.latest != state.lineNumber) {
      return std::nullopt;
    }
    return state.lab.latestWriter;
  }
  const PhilosopherProgress* own = ProgressOf(state, state.latestWriter);
  if (own == nullptr || own->latest != state.lineNumber) {
    return std::nullopt;
  }
  return state.latestWriter;
}

Verdict JudgeTranscript(std::string_view transcript) {
  TranscriptJudge judge;
  return JudgeTranscript(transcript, judge);
}

Verdict JudgeTranscript(std::string_view transcript, TranscriptJudge& judge) {
  // The empty callback selects the template; a judge that has already read lines carries on from
  // them.
  return JudgeTranscript(transcript, judge, [](const TranscriptJudge&) {});
}

}  // namespace dining
