/*
 * Turns the judge's current view of a lab run into what the views draw, both as a snapshot and as
 * a history. ForkSceneOf copies holders, waits and the deadlock cycle into a ForkScene, which
 * WaitsLine and CycleLine then put into words without going back to the judge. FollowForks builds
 * the ForkHistory step by step: it looks only at the judge's latest line and that line's writer,
 * so it has to run after each line is read. It appends a change only where something differs from
 * the last one kept, and thins a list once it grows to kMostForkChanges.
 */
#include "views/forks.h"

#include <algorithm>

namespace dining {
namespace {

std::int32_t OrNobody(const std::optional<int>& id) {
  return id ? std::int32_t(*id) : kNobody;
}

}  // namespace

// Only the two philosophers beside the fork can wait for it, so asking those two is enough. If
// both wait, the later in the list, the one whose left fork it is, is the one kept.
ForkChange ForkNow(const TranscriptJudge& judge, std::int32_t fork,
                   std::int64_t line) {
  ForkChange now{line, OrNobody(judge.HolderOf(fork)), kNobody};
  const auto [right, left] = BesideFork(fork, judge.Forks());
  for (const std::int32_t id : {right, left}) {
    if (OrNobody(judge.AwaitedFork(id)) == fork) {
      now.waiter = id;
    }
  }
  return now;
}

ForkScene ForkSceneOf(const TranscriptJudge& judge) {
  ForkScene scene;
  // Until the count is fixed, the forks are as many as the highest id a line
  // named: a number in a line, not lines.
  if (!judge.IsLab() || !judge.CountFixed()) {
    return scene;
  }
  const std::int32_t forks = judge.Forks();
  scene.holder.reserve(std::size_t(forks));
  scene.awaited.reserve(std::size_t(forks));
  for (std::int32_t at = 0; at < forks; ++at) {
    scene.holder.push_back(OrNobody(judge.HolderOf(at)));
    scene.awaited.push_back(OrNobody(judge.AwaitedFork(at)));
  }
  for (const int id : judge.DeadlockCycle()) {
    scene.cycle.push_back(std::int32_t(id));
  }
  return scene;
}

std::pair<std::int32_t, std::int32_t> BesideFork(std::int32_t fork,
                                                 std::int32_t forks) {
  // Fork 0 wraps round: of 5 forks, it lies between philosophers 4 and 0, giving {4, 0}, while
  // fork 3 gives {2, 3}.
  return {fork == 0 ? forks - 1 : fork - 1, fork};
}

bool InCycle(const ForkScene& scene, std::int32_t id) {
  return std::find(scene.cycle.begin(), scene.cycle.end(), id) !=
         scene.cycle.end();
}

std::string WaitsLine(const ForkScene& scene, std::size_t columns) {
  std::vector<std::string> waits;
  for (std::size_t id = 0; id < scene.awaited.size(); ++id) {
    const std::int32_t fork = scene.awaited[id];
    if (fork == kNobody) {
      continue;
    }
    // An awaited fork with no entry in `holder` is shown as free rather than read out of range.
    const std::int32_t holder = std::size_t(fork) < scene.holder.size()
                                    ? scene.holder[std::size_t(fork)]
                                    : kNobody;
    waits.push_back(std::to_string(id) + " for f" + std::to_string(fork) +
                    (holder == kNobody
                         ? std::string(" (free)")
                         : " (held by " + std::to_string(holder) + ")"));
  }
  if (waits.empty()) {
    return "waits: none";
  }
  // Kept whole: a literal this short would be written into the program in
  // pieces, which lintian reads as misspelt words.
  static const std::string kMore = " more";
  std::string line = "waits:";
  for (std::size_t at = 0; at < waits.size(); ++at) {
    const std::string more =
        " and " + std::to_string(waits.size() - at) + kMore;
    const bool last = at + 1 == waits.size();
    // Room for the "and K more" tail is kept free before each entry but the last, so the tail
    // still fits after the entries already added when the next one does not. The 2 is for the ", "
    // separator.
    if (line.size() + 2 + waits[at].size() + (last ? 0 : more.size()) >
        columns) {
      return line + more;
    }
    line += (at > 0 ? ", " : " ") + waits[at];
  }
  return line;
}

std::string CycleLine(const ForkScene& scene) {
  if (scene.cycle.empty()) {
    return "";
  }
  std::string line = "deadlock:";
  for (const std::int32_t id : scene.cycle) {
    line += " " + std::to_string(id);
    if (std::size_t(id) < scene.awaited.size()) {
      line += " -f" + std::to_string(scene.awaited[std::size_t(id)]) + "->";
    }
  }
  // The first philosopher is repeated at the end to close the ring.
  return line + " " + std::to_string(scene.cycle.front());
}

// With 5 forks fixed, writer 4 gives {4, 0}; before that it gives {4, 5, 0}, as either of the last
// two may prove to be its right fork. Writer 0 gets just {0, 1}, since fork 0 is already its left
// one.
std::vector<std::int32_t> ForksOfWriter(const TranscriptJudge& judge,
                                        std::int32_t writer) {
  const std::int32_t forks = judge.Forks();
  if (judge.CountFixed()) {
    return {writer, (writer + 1) % forks};
  }
  if (writer == 0) {
    return {0, 1};
  }
  return {writer, writer + 1, 0};
}

std::vector<std::pair<std::int32_t, StateChange>> StatesBeforeLab(
    const TranscriptJudge& judge) {
  std::vector<std::pair<std::int32_t, StateChange>> changes;
  for (const std::int32_t id : judge.Writers()) {
    const std::span<const std::int64_t> own = judge.OwnLines(id);
    // A writer's n-th own line is paired with the n-th entry of kStateAfter; lines beyond that
    // table are left out.
    for (std::size_t at = 0; at < std::min(own.size(), kStateAfter.size());
         ++at) {
      changes.push_back({id, {own[at], kStateAfter[at], false}});
    }
  }
  // The changes were gathered writer by writer, but the history they feed must be in line order,
  // as thinning compares neighbouring entries.
  std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) {
    return a.second.line < b.second.line;
  });
  return changes;
}

namespace {

// Counts philosopher `id` in `state` from line `line` on.
void CountState(ForkHistory& history, std::int32_t id, PhilosopherState state,
                std::int64_t line, const std::vector<std::int64_t>& bounds) {
  const auto found = history.stateNow.find(id);
  const PhilosopherState before = found == history.stateNow.end()
                                      ? PhilosopherState::kNoLine
                                      : found->second;
  if (before == state) {
    return;
  }
  history.stateNow[id] = state;
  StatesCounted now =
      history.counts.empty() ? StatesCounted{} : history.counts.back();
  // A philosopher's first change is taken out of kNoLine, which starts at 0 and so goes negative:
  // after three have written it stands at -3 and the other states add up to 3.
  --now.counts[std::size_t(before)];
  ++now.counts[std::size_t(state)];
  now.line = line;
  // Changes at the same line share one entry, which holds the totals after the last of them.
  if (!history.counts.empty() && history.counts.back().line == line) {
    history.counts.back() = now;
  } else {
    history.counts.push_back(now);
  }
  // Thinning always keeps the final entry, so back() still holds the running totals for the next
  // change.
  if (history.counts.size() >= kMostForkChanges) {
    ThinChanges(history.counts, bounds);
  }
}

}  // namespace

void FollowForks(ForkHistory& history, const TranscriptJudge& judge,
                 const std::vector<std::int64_t>& bounds) {
  if (!judge.IsLab()) {
    return;
  }
  const std::int32_t forks = judge.Forks();
  if (forks > kMostForkRows) {
    // With the rows empty, the size checks below skip all per-fork and per-philosopher work, while
    // the state counts and the deadlock are still followed.
    history.rows.clear();
    history.states.clear();
    history.meals.clear();
  } else {
    // Until the count is fixed, a writer's right fork may be one past those
    // named.
    const std::size_t rows = std::size_t(forks) + (judge.CountFixed() ? 0 : 1);
    history.rows.resize(rows);
    history.states.resize(rows);
    history.meals.resize(rows);
  }
  if (!history.begun) {
    history.begun = true;
    for (const auto& [id, change] : StatesBeforeLab(judge)) {
      // The latest line is left to the writer's step below, which also knows whether it began a
      // meal.
      if (change.line >= judge.Lines()) {
        continue;
      }
      CountState(history, id, change.state, change.line, bounds);
      if (std::size_t(id) < history.states.size()) {
        history.states[std::size_t(id)].push_back(change);
      }
    }
  }
  // Only the first cycle seen is recorded, with the line at which it appeared; later calls leave
  // it alone.
  if (history.cycleLine == 0) {
    const std::vector<int> cycle = judge.DeadlockCycle();
    if (!cycle.empty()) {
      history.cycleLine = judge.Lines();
      history.cycle.assign(cycle.begin(), cycle.end());
    }
  }
  const std::optional<std::int32_t> writer = judge.LatestWriter();
  if (writer) {
    CountState(history, *writer, judge.StateOf(*writer), judge.Lines(), bounds);
  }
  if (writer && *writer >= 0 && std::size_t(*writer) < history.rows.size()) {
    const auto id = std::size_t(*writer);
    const int meals = judge.MealsOf(*writer);
    // The meal flag compares the judge's count with the one stored at the writer's previous line,
    // so it must be worked out before history.meals is updated.
    const StateChange state{judge.Lines(), judge.StateOf(*writer),
                            meals > history.meals[id]};
    history.meals[id] = meals;
    std::vector<StateChange>& states = history.states[id];
    // A line that leaves the state as it was is dropped unless it began a meal, which needs an
    // entry of its own.
    if (states.empty() || states.back().state != state.state || state.meal) {
      states.push_back(state);
      if (states.size() >= kMostForkChanges) {
        ThinChanges(states, bounds);
      }
    }
    // Only the writer's two forks change hands or waiters at its line.
    for (const std::int32_t fork : ForksOfWriter(judge, *writer)) {
      if (std::size_t(fork) >= history.rows.size()) {
        continue;
      }
      std::vector<ForkChange>& row = history.rows[std::size_t(fork)];
      const ForkChange now = ForkNow(judge, fork, judge.Lines());
      // An empty row counts as free and unawaited, so a fork gets its first entry only once it is
      // held or waited for. The line number is left out of the comparison, as it would differ at
      // every line.
      const ForkChange before = row.empty() ? ForkChange{} : row.back();
      if (now.holder != before.holder || now.waiter != before.waiter) {
        row.push_back(now);
        if (row.size() >= kMostForkChanges) {
          ThinChanges(row, bounds);
        }
      }
    }
  }
}

}  // namespace dining
