#include <algorithm>
#include <string>
#include <utility>

#include "common/plain_text.h"
#include "judge/judge.h"
#include "judge/lab_rules.h"
#include "judge/line_forms.h"
#include "judge/rules.h"

namespace dining {
namespace {

// The lines a run could write next that begin with `text`: one of each kind
// the judge tells apart, which is enough to learn whether any is right.
// Among philosophers due the same line, the judge tells apart only those due
// to eat (by their hungry lines: the earliest has the most waiting lines to
// take) and those with no line yet (by id, where a lower one is never
// further beyond the first tick's state lines than a higher one).
std::vector<std::string> Completions(const JudgeState& judge,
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
    for (const std::string_view value : kStateValues) {
      lines.push_back(name + std::string(kStateForm) + std::string(value));
    }
    lines.push_back(name + std::string(kReportForm) +
                    std::string(kReportValue));
  }
  std::erase_if(
      lines, [&](const std::string& line) { return !line.starts_with(text); });
  return lines;
}

}  // namespace

void JudgeUnendedLine(TranscriptJudge& judged, std::string_view text) {
  JudgeState& judge = JudgeRules::Of(judged);
  if (judge.fault) {
    return;
  }
  if (judge.kind == RunKind::kUndecided && !CouldBeginAPhilosophersLine(text) &&
      CouldBeginALine(text)) {
    judge.kind = RunKind::kLab;
    if (judge.labFault) {
      ++judge.lineNumber;
      judge.fault = judge.labFault;
      return;
    }
  }
  if (judge.kind == RunKind::kLab) {
    TakeUnendedLabLine(judge, text);
    return;
  }
  // A run stopped in the middle of a line ends so: cut short, when some line
  // it could write next begins with what is there.
  for (const std::string& line : Completions(judge, text)) {
    TranscriptJudge trial = judged;
    JudgeLine(trial, line);
    if (!trial.Fault()) {
      judge.brokenOff = PlainText(text);
      return;
    }
  }
  if (ParseLine(text) || !CouldBeginAPhilosophersLine(text)) {
    // A whole line but for its newline, or no line at all: what is wrong
    // with it as a line.
    JudgeLine(judged, text);
  }
  if (!judge.fault) {
    FailNextLine(judge, text,
                 "the last line breaks off, and no line a correct run could "
                 "write next begins so");
  }
}

}  // namespace dining
