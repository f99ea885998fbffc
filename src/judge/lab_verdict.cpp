// The verdict on a lab run (lab_rules.h): how it ended, with the
// strategies its lines allow and its report's figures.

#include <algorithm>
#include <string>
#include <vector>

#include "judge/judge.h"
#include "judge/lab_line_forms.h"
#include "judge/lab_rules.h"

namespace dining {

// Turns the state of a judged lab run into a verdict, and that verdict into one line of text.
// EndLabRun first copies the figures that hold for every outcome, and stops there when a fault is
// already kept. Otherwise it takes the run as sound, downgrades it to cut short if something is
// still owed, and only then writes the summary. LabVerdictLine reads the fields filled here, so it
// comes second.
void EndLabRun(const JudgeState& judge, Verdict& verdict) {
  const LabState& lab = judge.lab;
  verdict.lab = true;
  verdict.labEnding = lab.ending;
  // A deadlock is dated to the line that closed the cycle of waits, not to a later line that
  // reports it.
  verdict.endingLine =
      lab.ending == LabEnding::kDeadlock ? lab.cycleLine : lab.endingLine;
  // Until the count is known, ids stand in for it: a highest id of 4 gives 5 philosophers.
  verdict.philosophers = lab.count.value_or(lab.highestId + 1);
  verdict.countFixed = lab.count.has_value();
  verdict.ticks = lab.ticks;
  verdict.meals = lab.meals;
  if (judge.fault) {
    return;
  }
  verdict.outcome = Outcome::kSound;
  verdict.line = judge.lineNumber;
  std::string missing;
  // Only the first gap that applies is named, so a missing deadlock report hides a due line or an
  // unwritten report.
  if (!lab.cycle.empty() && !lab.cycleReported) {
    missing = "the wait at line " + std::to_string(lab.cycleLine) +
              " closed a cycle of waits, and its deadlock report is missing";
  } else if (lab.dueNext < lab.due.size()) {
    missing = "the supervisor's line '" + lab.due[lab.dueNext] + "' is missing";
  } else if (!lab.reportWritten) {
    missing = judge.lineNumber == 0 ? "no line yet"
                                    : "the run has not ended: no report yet";
  }
  // A torn last line alone makes the run cut short; after another gap it is joined with "; ".
  if (judge.brokenOff) {
    missing += (missing.empty() ? "" : "; ") + std::string("the next line ") +
               "breaks off after '" + *judge.brokenOff + "'";
  }
  if (!missing.empty()) {
    verdict.outcome = Outcome::kCutShort;
    verdict.what = missing;
    return;
  }
  std::string summary = "strategy " + StrategyNames(lab.strategies) + "; ";
  if (lab.ending == LabEnding::kDeadlock) {
    summary +=
        "a cycle of " +
        Plural(std::int64_t(lab.cycle.size()), "philosopher", "philosophers") +
        ": ";
    // The cycle's lines, as the report has them.
    for (std::size_t i = 0; i < lab.cycle.size(); ++i) {
      // A copy, so changing its first letter leaves `lab.due` as it was. This relies on `due`
      // holding at least one non-empty line for each member of the cycle.
      std::string line = lab.due[i];
      line[0] = 'p';
      summary += line + (i + 1 == lab.cycle.size() ? "; " : ", ");
    }
  } else if (lab.ending == LabEnding::kLivelock) {
    std::vector<std::int32_t> starving;
    for (const auto& [id, own] : lab.philosophers) {
      if (own.step == LabStep::kHungry) {
        starving.push_back(id);
      }
    }
    // Puts the ids in ascending order, whatever order the loop met them in.
    std::sort(starving.begin(), starving.end());
    summary += "no philosopher has eaten for " +
               Plural(lab.stalled, "tick", "ticks") + " while " +
               Philosophers(starving) +
               (starving.size() == 1 ? " is" : " are") + " hungry; ";
  }
  verdict.what = summary + lab.figures;
}

std::string LabVerdictLine(const Verdict& verdict) {
  const std::string counted = "a lab run of " + Counted(verdict);
  switch (verdict.outcome) {
    case Outcome::kSound:
      switch (verdict.labEnding) {
        case LabEnding::kDeadlock:
          return "deadlock at line " + std::to_string(verdict.endingLine) +
                 ": " + counted + "; " + verdict.what;
        case LabEnding::kLivelock:
          return "livelock at line " + std::to_string(verdict.endingLine) +
                 ": " + counted + "; " + verdict.what;
        default:
          return "sound: " + counted + "; " + verdict.what;
      }
    case Outcome::kCutShort:
      return "cut short after line " + std::to_string(verdict.line) + ": " +
             counted + " so far; " + verdict.what;
    // Leaves the switch for the return below, the one text that quotes the line.
    case Outcome::kFault:
      break;
  }
  return "fault at line " + std::to_string(verdict.line) + ": '" +
         verdict.quoted + "': " + verdict.what;
}

}  // namespace dining
