#include "views/timeline.h"

namespace dining {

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

void Follow(Timeline& timeline, const TranscriptJudge& judge) {
  const std::int64_t line = judge.Lines();
  if (line == timeline.lines) {
    return;
  }
  timeline.lines = line;
  if (judge.Ticks() != timeline.ticks) {
    timeline.ticks = judge.Ticks();
    Sample(timeline.tickLines, line);
  }
  if (judge.Released() != timeline.released) {
    timeline.released = judge.Released();
    Sample(timeline.releaseLines, line);
  }
  if (timeline.reportLine == 0 && judge.Reported() > 0) {
    timeline.reportLine = line;
  }
  if (judge.IsLab()) {
    FollowForks(timeline.forks, judge, timeline.tickLines.kept);
    return;  // a lab philosopher's meals are the judge's own lines
  }
  const std::optional<std::int32_t> id = judge.LatestWriter();
  if (!id) {
    return;
  }
  const int step = int(judge.OwnLines(*id).size()) - 1;
  for (std::size_t meal = 0; meal < kEatingLines.size(); ++meal) {
    if (step == kEatingLines[meal] - 1) {  // its hungry line
      timeline.meals[*id].hungryTick = judge.Ticks();
    } else if (step == kEatingLines[meal]) {
      MealTimes& times = timeline.meals[*id];
      times.rows[meal] = judge.Released() + 1;
      times.waits[meal] = judge.Ticks() - times.hungryTick;
    }
  }
  if (step == kCycleLines - 1) {
    timeline.finished.push_back(*id);
  }
}

MealTimes MealTimesOf(const Timeline& timeline, std::int32_t id) {
  const auto found = timeline.meals.find(id);
  return found == timeline.meals.end() ? MealTimes{} : found->second;
}

Verdict JudgeAndFollow(std::string_view transcript, TranscriptJudge& judge,
                       Timeline& timeline) {
  return JudgeTranscript(transcript, judge, [&](const TranscriptJudge& read) {
    Follow(timeline, read);
  });
}

}  // namespace dining
