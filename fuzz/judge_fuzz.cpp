// Fuzzes the judge, and what the tool prints, draws and pages of what it
// judged: any bytes at all, fed line by line, must give a verdict without a
// crash, a hang or a sanitizer's report, the verdict must be one line of
// text, and what is printed, drawn and paged must grow with the input, never
// with a number written in it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "judge/judge.h"
#include "views/html.h"
#include "views/svg.h"
#include "views/table.h"

namespace {

void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using dining::TranscriptJudge;
  std::string_view transcript(reinterpret_cast<const char*>(data), size);
  TranscriptJudge judge;
  dining::Timeline timeline;
  std::size_t rowsSize = 0;
  std::int64_t rows = 0;
  while (!transcript.empty() && !judge.Fault()) {
    const std::size_t end = transcript.find('\n');
    if (end == std::string_view::npos) {
      dining::JudgeUnendedLine(judge, transcript);
      dining::Follow(timeline, judge);
      break;
    }
    dining::JudgeLine(judge, transcript.substr(0, end));
    dining::Follow(timeline, judge);
    if (judge.RowsDone() != rows) {
      rows = judge.RowsDone();
      rowsSize += dining::TableRow(judge.LatestRow()).size();
    }
    transcript.remove_prefix(end + 1);
  }
  const dining::Verdict verdict = dining::JudgeEnd(judge);
  const std::string line = dining::VerdictLine(verdict);
  Require(line.find('\n') == std::string::npos, "the verdict is one line");
  Require(line.starts_with("sound: ") || line.starts_with("abandoned: ") ||
              line.starts_with("cut short after") ||
              line.starts_with("fault at line ") ||
              line.starts_with("deadlock at line ") ||
              line.starts_with("livelock at line "),
          "the verdict starts with its word");
  // A lab run's read side: each writer's wait is for one of its own forks,
  // whose holder, if any, is another philosopher that wrote; a cycle holds
  // at most the philosophers.
  if (judge.IsLab()) {
    for (const std::int32_t id : judge.Writers()) {
      const std::optional<int> fork = judge.AwaitedFork(id);
      Require(!fork || *fork == id ||
                  (judge.CountFixed() && *fork == (id + 1) % judge.Forks()),
              "a philosopher waits only for its own forks");
      Require(!judge.HolderOf(id) || *judge.HolderOf(id) >= 0,
              "a fork's holder is a philosopher");
    }
    Require(judge.DeadlockCycle().size() <= std::size_t(judge.Forks()),
            "a cycle holds at most the philosophers");
  }
  const std::string summary =
      dining::TableEnd(judge) +
      dining::FairnessSummary(judge, timeline, verdict.philosophers);
  const std::string svg = dining::DrawSvg(judge, timeline, verdict);
  Require(svg.ends_with("</svg>\n"), "the picture is whole");
  const std::string page = dining::DrawHtml(
      judge, timeline, verdict,
      std::string_view(reinterpret_cast<const char*>(data), size));
  Require(page.ends_with("</html>\n"), "the page is whole");
  // A picture of a few hundred rows, or of the bands, and the summary, for
  // any input; rows, releases and ticks in proportion to the lines.
  constexpr std::size_t kFixedBytes = std::size_t{1} << 20;
  constexpr std::size_t kBytesPerInputByte = 64;
  Require(rowsSize + summary.size() + svg.size() <=
              kFixedBytes + kBytesPerInputByte * size,
          "what is printed and drawn is in proportion to the input");
  Require(page.size() <= 2 * kFixedBytes + (kBytesPerInputByte + svg.size()) +
                             kBytesPerInputByte * size,
          "the page is in proportion to the input and the picture");
  return 0;
}
