#include "judge/judge.h"

#include <algorithm>

#include "judge/rules.h"

namespace dining {

std::string_view StateName(PhilosopherState state) {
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

int MealsEaten(const PhilosopherProgress* own) {
  const int written = own == nullptr ? 0 : own->written;
  return int(std::count_if(kEatingLines.begin(), kEatingLines.end(),
                           [&](int eating) { return eating < written; }));
}

const PhilosopherProgress* ProgressOf(const JudgeState& judge,
                                      std::int32_t id) {
  if (judge.count) {
    return id >= 0 && id < *judge.count ? &judge.progress[std::size_t(id)]
                                        : nullptr;
  }
  const auto found = judge.early.find(id);
  return found == judge.early.end() ? nullptr : &found->second;
}

std::int32_t TranscriptJudge::Philosophers() const {
  // Before the count is fixed: the philosophers any line names, or the first
  // tick's state lines so far.
  std::int32_t philosophers =
      state.count.value_or(std::max(state.highestId + 1, state.nextState));
  if (state.abandoned) {
    // K started philosophers need 2K - 1 releases: at least this many
    // started.
    philosophers = std::max(
        philosophers, std::int32_t(std::min<std::int64_t>(
                          (state.released + 2) / 2, kMostPhilosophers - 1)));
  }
  return philosophers;
}

Permits TranscriptJudge::PermitsSoFar() const {
  Permits permits;
  permits.used = state.eating;
  permits.given = std::max(1 + state.released, permits.used);
  permits.left = permits.given - permits.used;
  return permits;
}

std::vector<std::int32_t> TranscriptJudge::Writers() const {
  return dining::Writers(state);
}

PhilosopherState TranscriptJudge::StateOf(std::int32_t id) const {
  const PhilosopherProgress* own = ProgressOf(state, id);
  return own == nullptr || own->written == 0
             ? PhilosopherState::kNoLine
             : kStateAfter[std::size_t(own->written - 1)];
}

int TranscriptJudge::MealsOf(std::int32_t id) const {
  return MealsEaten(ProgressOf(state, id));
}

std::span<const std::int64_t> TranscriptJudge::OwnLines(std::int32_t id) const {
  const PhilosopherProgress* own = ProgressOf(state, id);
  if (own == nullptr) {
    return {};
  }
  return std::span<const std::int64_t>(own->at).first(
      std::size_t(own->written));
}

std::optional<std::int32_t> TranscriptJudge::LatestWriter() const {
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
  return JudgeTranscript(transcript, judge, [](const TranscriptJudge&) {});
}

}  // namespace dining
