#include "judge/judge.h"

#include <algorithm>

namespace dining {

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
