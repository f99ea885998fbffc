/*
 * Turns what a judge has gathered into a verdict, and a verdict into one line of text. JudgeEnd
 * starts from the recorded fault, if there is one, and adds the counts; without a fault it asks
 * Missing what the run still lacks, and any answer makes the run cut short. VerdictLine then words
 * the result. Lab runs branch off to their own functions in both steps. A torn last line has to go
 * through JudgeUnendedLine before JudgeEnd, which reads the brokenOff it leaves.
 */
#include <algorithm>
#include <string>

#include "judge/judge.h"
#include "judge/lab_rules.h"
#include "judge/line_forms.h"
#include "judge/rules.h"

namespace dining {
namespace {

// What is missing from a run that keeps the protocol so far; empty when
// nothing is.
std::string Missing(const JudgeState& judge, std::int32_t count) {
  // The first philosopher, in id order, that has written none of its lines
  // or has not ended; those who wrote are few, the ids between them many.
  std::int32_t nextId = 0;
  // Relies on the id order of Writers: nextId counts the unbroken row of ended philosophers from
  // 0. With writers 0, 1 and 3 of 5, the loop stops at 3 with nextId 2, and 2 is named as having
  // written nothing.
  for (const std::int32_t id : Writers(judge)) {
    if (id >= count || id != nextId) {
      break;
    }
    const int written = ProgressOf(judge, id)->written;
    // A writer has at least one line, so written - 1 is a valid index here.
    if (written != kCycleLines) {
      return Philosopher(id) + " has not ended: its last line was '" +
             std::string(Name(kCycle[written - 1])) + "'";
    }
    ++nextId;
  }
  if (nextId < count) {
    return Philosopher(nextId) + " has written none of its lines";
  }
  // With 5 philosophers started, 2 * 5 - 1 = 9 releases are needed. Both outcomes return here, so
  // an abandoned run is never asked for a released line or a report.
  if (judge.abandoned) {
    // REQUIRES: `count` is at least as many as the releases show started.
    const std::int64_t needed = 2 * std::int64_t{count} - 1;
    if (judge.released < needed) {
      return Plural(judge.released, "permit", "permits") + " released of the " +
             std::to_string(needed) + " the started philosophers need";
    }
    return "";
  }
  if (judge.inTick) {
    return "tick " + std::to_string(judge.ticks) + " lacks its released line";
  }
  if (judge.reported < count) {
    return judge.reported == 0
               ? std::string("no report yet")
               : "the report has " + std::to_string(judge.reported) + " of " +
                     std::to_string(count) + " lines";
  }
  return "";
}

}  // namespace

std::string Plural(std::int64_t count, std::string_view one,
                   std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string Counted(const Verdict& verdict) {
  const bool lowerBound =
      !verdict.countFixed && verdict.outcome != Outcome::kSound;
  return (lowerBound ? "at least " : "") +
         Plural(verdict.philosophers, "philosopher", "philosophers") + ", " +
         Plural(verdict.ticks, "tick", "ticks") + ", " +
         Plural(verdict.meals, "meal", "meals");
}

Verdict JudgeEnd(TranscriptJudge& judged) {
  const JudgeState& judge = JudgeRules::Of(judged);
  // A fault is itself a verdict, so its line, quoted text and reason are kept while the counts are
  // filled in around it.
  Verdict verdict = judge.fault.value_or(Verdict{});
  if (judge.kind == RunKind::kLab) {
    EndLabRun(judge, verdict);
    return verdict;
  }
  verdict.philosophers = judged.Philosophers();
  verdict.countFixed = judge.count.has_value();
  verdict.abandoned = judge.abandoned;
  verdict.ticks = judge.ticks;
  verdict.meals = judge.eating;
  verdict.permitsGiven = judged.PermitsSoFar().given;
  if (judge.fault) {
    return verdict;
  }
  verdict.line = judge.lineNumber;
  std::string missing =
      !judge.abandoned && judge.ticks == 0 && judge.lineNumber > 0
          ? "the supervisor has written no line yet"
          : Missing(judge, verdict.philosophers);
  // A torn line alone is enough to make the run cut short, even when nothing else is missing.
  if (judge.brokenOff) {
    missing += (missing.empty() ? "" : "; ") + std::string("the next line ") +
               "breaks off after '" + *judge.brokenOff + "'";
  }
  if (!missing.empty()) {
    verdict.outcome = Outcome::kCutShort;
    verdict.what = missing;
  }
  return verdict;
}

std::string VerdictLine(const Verdict& verdict) {
  if (verdict.lab) {
    return LabVerdictLine(verdict);
  }
  switch (verdict.outcome) {
    case Outcome::kSound: {
      std::string line =
          (verdict.abandoned ? "abandoned: " : "sound: ") + Counted(verdict) +
          ", " +
          Plural(verdict.permitsGiven - verdict.meals, "permit", "permits") +
          " left over";
      if (verdict.abandoned) {
        // Ids start at 0: with 3 started, 0 to 2, the count itself is the id of the one that could
        // not start.
        line += "; " + Philosopher(verdict.philosophers) +
                "'s thread could not start, so the supervisor released at "
                "once the " +
                Plural(verdict.permitsGiven - 1, "permit", "permits") +
                " the started philosophers still needed";
      }
      return line;
    }
    case Outcome::kCutShort:
      return "cut short after line " + std::to_string(verdict.line) + ": " +
             Counted(verdict) + " so far; " + verdict.what;
    case Outcome::kFault:
      return "fault at line " + std::to_string(verdict.line) + ": '" +
             verdict.quoted + "': " + verdict.what;
  }
  return "";
}

}  // namespace dining
