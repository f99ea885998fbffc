// A lab run's torn last line (lab_rules.h): the lines the run could write
// next that may begin with it, each judged whole on the state and put back.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/plain_text.h"
#include "judge/lab_judging.h"
#include "judge/lab_line_forms.h"
#include "judge/lab_rules.h"
#include "judge/line_forms.h"

namespace dining {
namespace {

// The ids of the lab philosophers whose lines may begin with `text`: the one
// it names whole, or those whose id begins with its digits (each that has
// written, and the lowest that has not).
std::vector<std::int32_t> NamedIds(const LabState& lab, std::string_view text) {
  constexpr std::string_view kName = "Philosopher ";
  if (!text.starts_with(kName) && !kName.starts_with(text)) {
    return {};
  }
  const std::string_view after =
      text.size() > kName.size() ? text.substr(kName.size()) : "";
  const std::string_view digits = after.substr(0, LeadingDigits(after));
  const bool open = digits.size() == after.size();
  if (digits.size() > kMostDigits || (digits.size() > 1 && digits[0] == '0')) {
    return {};
  }
  std::vector<std::int32_t> ids;
  if (!open) {
    std::int64_t id = 0;
    for (const char digit : digits) {
      id = id * 10 + (digit - '0');
    }
    if (!digits.empty() && id < kMostPhilosophers) {
      ids.push_back(std::int32_t(id));
    }
    return ids;
  }
  std::vector<std::int32_t> seen;
  for (const auto& [id, own] : lab.philosophers) {
    seen.push_back(id);
    if (std::to_string(id).starts_with(digits)) {
      ids.push_back(id);
    }
  }
  std::sort(seen.begin(), seen.end());
  if (const auto unseen = LowestUnseen(seen, digits, true,
                                       lab.count.value_or(kMostPhilosophers))) {
    ids.push_back(*unseen);
  }
  return ids;
}

// `name`, then `form` with its '#' as `number`.
std::string Filled(const std::string& name, std::string_view form,
                   const std::string& number) {
  const std::size_t at = form.find('#');
  std::string line = name;
  line += form.substr(0, at);
  line += number;
  line += form.substr(at + 1);
  return line;
}

template <typename Entry>
void PutBack(
    const std::vector<std::pair<std::int32_t, std::optional<Entry>>>& kept,
    std::unordered_map<std::int32_t, Entry>& map) {
  for (auto entry = kept.rbegin(); entry != kept.rend(); ++entry) {
    if (entry->second) {
      map[entry->first] = *entry->second;
    } else {
      map.erase(entry->first);
    }
  }
}

}  // namespace

std::vector<std::string> LabJudging::SupervisorLines() const {
  if (lab.reportWritten) {
    return {};
  }
  if (lab.dueNext < lab.due.size()) {
    return {lab.due[lab.dueNext]};
  }
  if (!lab.cycle.empty()) {
    return {DeadlockLine()};
  }
  std::vector<std::string> lines = {
      "Tick " + std::to_string(lab.ticks + 1) + " begins...",
      "Livelock at tick " + std::to_string(lab.ticks) +
          ": no philosopher has eaten for " +
          std::to_string(lab.ticks - lab.lastMealTick) +
          " ticks while some are hungry"};
  if (const auto next = lab.philosophers.find(lab.nextState);
      next != lab.philosophers.end()) {
    lines.push_back(StateLine(lab.nextState, next->second));
  }
  if (const auto first = lab.philosophers.find(0);
      lab.nextState == 0 && first != lab.philosophers.end()) {
    lines.push_back("Philosopher 0 eating count: " +
                    std::to_string(first->second.meals));
  }
  return lines;
}

std::vector<std::string> LabJudging::OwnLines(std::int32_t id) const {
  const std::string name = "Philosopher " + std::to_string(id);
  std::vector<std::string> lines;
  for (const char* own : {" is thinking...", " is hungry...", " is eating...",
                          " is putting forks down...", " ate its meals...",
                          " waits for the waiter..."}) {
    lines.push_back(name + own);
  }
  // Its forks, left and right, and its neighbours: with no count yet the
  // right fork is the next id's, or fork 0 when it is the last.
  std::vector<std::int32_t> forks = {id};
  std::vector<std::int32_t> neighbours;
  if (lab.count) {
    forks.push_back((id + 1) % Count());
    neighbours = {(id + Count() - 1) % Count(), (id + 1) % Count()};
  } else {
    forks.insert(forks.end(), {id + 1, 0});
    neighbours = {id - 1, id + 1};
  }
  for (const std::int32_t fork : forks) {
    const std::string named = std::to_string(fork);
    for (const std::string_view form :
         {" picks up fork #...", " waits for fork #...",
          " finds fork # taken...", " asks for fork #...",
          " puts down fork #..."}) {
      lines.push_back(Filled(name, form, named));
    }
    std::vector<std::int32_t> takers = neighbours;
    if (const auto found = lab.forks.find(fork); found != lab.forks.end()) {
      takers.push_back(found->second.requester);
    }
    for (const std::int32_t taker : takers) {
      lines.push_back(Filled(name, " hands fork # to philosopher ", named) +
                      std::to_string(taker) + "...");
    }
  }
  return lines;
}

namespace {

// Whether the run could write `line` next, judged whole on `judge` itself
// and then put back: its philosophers and forks as the line's undo keeps
// them, and the rest of its lab state copied aside while its two maps are
// moved out. The copy costs what `due`, `cycle`, `queue` and `reportMeals`
// hold: little before a philosopher's line (see OwnLinesMayFollow; under
// waiter at most one philosopher waits for the waiter while N - 1 reach),
// and the supervisor's lines are few.
bool CouldComeNext(JudgeState& judge, std::string_view line) {
  LabState& lab = judge.lab;
  auto philosophers = std::move(lab.philosophers);
  auto forks = std::move(lab.forks);
  LabState before = lab;
  lab.philosophers = std::move(philosophers);
  lab.forks = std::move(forks);
  std::optional<Verdict> fault;
  LabUndo undo;
  ++judge.lineNumber;
  LabJudging{judge, lab, fault, line, line.size(), false, &undo}.Take();
  --judge.lineNumber;
  PutBack(undo.philosophers, lab.philosophers);
  PutBack(undo.forks, lab.forks);
  before.philosophers = std::move(lab.philosophers);
  before.forks = std::move(lab.forks);
  lab = std::move(before);
  return !fault;
}

// Whether `text` is right as a whole line, or some line the run could write
// next begins with it: the supervisor's, or one of a philosopher `text` may
// name. Each line is judged on the state itself and put back, at a cost
// that grows with what the line touches, never with the philosophers.
bool SomeLineGoesOn(JudgeState& judge, std::string_view text) {
  const LabJudging next{judge,       judge.lab, judge.fault, text,
                        text.size(), false,     nullptr};
  const auto anyGoesOn = [&](const std::vector<std::string>& lines) {
    return std::ranges::any_of(lines, [&](const std::string& line) {
      return line.starts_with(text) && CouldComeNext(judge, line);
    });
  };
  if (ParseLabLine(text) && CouldComeNext(judge, text)) {
    return true;
  }
  if (anyGoesOn(next.SupervisorLines())) {
    return true;
  }
  if (!next.OwnLinesMayFollow()) {
    return false;
  }
  return std::ranges::any_of(NamedIds(judge.lab, text), [&](std::int32_t id) {
    return anyGoesOn(next.OwnLines(id));
  });
}

}  // namespace

void TakeUnendedLabLine(JudgeState& judge, std::string_view text) {
  // A run stopped in the middle of a line ends so: cut short, when the line
  // is right as it stands or some line it could write next begins with it.
  if (SomeLineGoesOn(judge, text)) {
    judge.brokenOff = PlainText(text);
    return;
  }
  ++judge.lineNumber;
  if (ParseLabLine(text) || !CouldBeginALabLine(text)) {
    // A whole line but for its newline, or no line at all: what is wrong
    // with it as a line.
    TakeLabLine(judge, judge.lab, judge.fault, text, text.size(), false);
  }
  if (!judge.fault) {
    LabJudging{judge, judge.lab, judge.fault, text, text.size(), false, nullptr}
        .Fail(
            "the last line breaks off, and no line the run could write next "
            "begins so");
  }
}

}  // namespace dining
