#include "check/timing.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "common/plain_text.h"

namespace dining {
namespace {

// What a rule says of a run, given the spans of its moments.
enum class Holds {
  kYes,    // for every moment in the spans
  kDoubt,  // for some of them only
  kNo,     // for none of them
};

Holds Worst(Holds one, Holds other) { return std::max(one, other); }

// Whether a time known to lie from `least` to `most` lies from `low` to
// `high`.
Holds Within(double least, double most, double low, double high) {
  if (most < low || least > high) {
    return Holds::kNo;
  }
  return least >= low && most <= high ? Holds::kYes : Holds::kDoubt;
}

// What the timing rules made of a run: the reason when it broke them, else
// what was seen.
struct Timing {
  Holds holds = Holds::kYes;
  std::string said;
};

bool SameRead(const SeenAt& one, const SeenAt& other) {
  return one.latest == other.latest && one.earliest == other.earliest;
}

// The moments that time a run, from its start (see cases.h).
struct Times {
  double seconds = 0;         // from its start to its end
  double endedAfter = 0;      // it ended after this
  double startedWithin = 0;   // its start took this long
  std::vector<SeenAt> beats;  // as RunResult's
  bool own = false;           // from the program's own start, which its box's
                              // init gave: the box's start-up counts not
  double startUp = 0;         // then: what the box's start-up took
  SeenAt firstLine{};         // when its first line came, if it came
};

// What a run whose output came in one piece is told: its ticks could not
// be timed one by one.
constexpr const char* kOnePiece =
    "its output arrived in one piece at the end: flush after each line to be "
    "timed per tick";

// Whether `run`'s output came in one piece: its first line and its last
// beat in one read.
bool OnePiece(const RunResult& run) {
  return run.wroteALine && run.beats.size() >= 2 &&
         run.firstLine.latest == run.beats.back().latest &&
         run.firstLine.earliest == run.beats.back().earliest;
}

Times TimesOf(const RunResult& run) {
  Times times{run.seconds, run.endedAfter, run.startedWithin, run.beats};
  times.firstLine = run.firstLine;
  if (!run.timedByItsBox) {
    return times;
  }
  // The init saw the program's start and end: both are exact. Whatever
  // the grader read it wrote by its end.
  const double start = run.programStarted;
  times.seconds = RunSeconds(run);
  times.endedAfter = times.seconds;
  times.startedWithin = 0;
  const auto shift = [&](SeenAt& moment) {
    moment.earliest = std::clamp(moment.earliest - start, 0.0, times.seconds);
    moment.latest = std::clamp(moment.latest - start, 0.0, times.seconds);
  };
  shift(times.firstLine);
  for (SeenAt& beat : times.beats) {
    shift(beat);
  }
  times.own = true;
  times.startUp = start;
  return times;
}

// The widest doubt on any moment of a run: how far the grader fell behind.
double WidestDoubt(const Times& run) {
  double widest = std::max(run.startedWithin, run.seconds - run.endedAfter);
  for (const SeenAt& beat : run.beats) {
    widest = std::max(widest, beat.latest - beat.earliest);
  }
  return widest;
}

// Line by line (see cases.h): the ticks to a second each, and in all.
Timing LineByLine(const std::vector<SeenAt>& beats, const std::string& ticks) {
  if (beats.size() < 2) {
    return {Holds::kYes, ticks};
  }
  Holds holds = Holds::kYes;
  double shortest = beats[1].latest - beats[0].latest;
  double longest = shortest;
  for (std::size_t i = 1; i < beats.size(); ++i) {
    const double gap = beats[i].latest - beats[i - 1].latest;
    shortest = std::min(shortest, gap);
    longest = std::max(longest, gap);
    holds = Worst(holds, Within(beats[i].earliest - beats[i - 1].latest,
                                beats[i].latest - beats[i - 1].earliest,
                                kShortestTick, kLongestTick));
  }
  const auto gaps = double(beats.size() - 1);
  const double span = beats.back().latest - beats.front().latest;
  const double least = gaps * kShortestMeanTick - kBeatJitter;
  const double most = gaps * kLongestMeanTick + kBeatJitter;
  holds = Worst(
      holds, Within(beats.back().earliest - beats.front().latest,
                    beats.back().latest - beats.front().earliest, least, most));
  if (holds != Holds::kNo) {
    return {holds, ticks + ", one each " + ShownSeconds(span / gaps) +
                       " as its lines came"};
  }
  return {holds, ticks + ": its ticks lasted from " + ShownSeconds(shortest) +
                     " to " + ShownSeconds(longest) + ", " +
                     ShownSeconds(span) +
                     " in all, as its lines came, where a tick is a second "
                     "(each from " +
                     ShownSeconds(kShortestTick) + " to " +
                     ShownSeconds(kLongestTick) + ", in all from " +
                     ShownSeconds(least) + " to " + ShownSeconds(most) + ")"};
}

// "the 3rd", and so on.
std::string Ordinal(std::size_t number) {
  const std::size_t tens = number % 100;
  const char* suffix = tens >= 11 && tens <= 13 ? "th"
                       : number % 10 == 1       ? "st"
                       : number % 10 == 2       ? "nd"
                       : number % 10 == 3       ? "rd"
                                                : "th";
  return "the " + std::to_string(number) + suffix;
}

// The beat numbered `index` (from 0) of a run of `ticks` ticks.
std::string BeatName(std::size_t index, std::int64_t ticks) {
  return std::int64_t(index) >= ticks
             ? std::string("its first report line")
             : Ordinal(index + 1) + " '" + std::string(kReleasedLine) + "'";
}

// In blocks (see cases.h): the whole run's time, and each beat against the
// run's start and its end.
// `onePiece`: its output came in one piece, which its reason says. Its
// start-up cannot be told from its ticks then, and counts with them.
Timing InBlocks(const Times& run, std::int64_t ticks, const std::string& name,
                bool onePiece) {
  const auto due = double(ticks);
  const std::string timing = name + " in " + ShownSeconds(run.seconds);
  const std::string blocks =
      onePiece ? std::string("; ") + kOnePiece : std::string();
  const Holds whole = Within(run.endedAfter - run.startedWithin, run.seconds,
                             due - kEarlySeconds, due + kLateSeconds);
  if (whole == Holds::kNo) {
    return {whole, timing + ", where a tick is a second: " + ShownSeconds(due) +
                       " was due (from " + ShownSeconds(due - kEarlySeconds) +
                       " to " + ShownSeconds(due + kLateSeconds) + ")" +
                       blocks};
  }
  Holds holds = whole;
  for (std::size_t i = 0; i < run.beats.size(); ++i) {
    const SeenAt& beat = run.beats[i];
    const double soonest = double(i) * kShortestMeanTick - kBeatJitter;
    const Holds early = Within(beat.earliest, beat.latest, soonest,
                               std::numeric_limits<double>::max());
    if (early == Holds::kNo) {
      std::string said = name + ": " + BeatName(i, ticks) + " came " +
                         ShownSeconds(beat.latest) +
                         " after its start, where a tick is a second: it is "
                         "due no sooner than " +
                         ShownSeconds(soonest) +
                         " (buffered output comes late, never early)";
      said += blocks;
      return {early, said};
    }
    holds = Worst(holds, early);
    const std::int64_t left = ticks - std::int64_t(i);
    if (left < 1) {
      continue;
    }
    const double longest = double(left) * kLongestMeanTick + kBeatJitter;
    const Holds late =
        Within(run.endedAfter - beat.latest, run.seconds - beat.earliest,
               -std::numeric_limits<double>::max(), longest);
    if (late == Holds::kNo) {
      std::string said = name + ": it went on for " +
                         ShownSeconds(run.endedAfter - beat.latest) +
                         " after " + BeatName(i, ticks) +
                         " came, where a tick is a second: " +
                         Plural(left, "tick was", "ticks were") +
                         " left, due within " + ShownSeconds(longest);
      said += blocks;
      return {late, said};
    }
    holds = Worst(holds, late);
  }
  return {holds, timing + (onePiece ? std::string(" (") + kOnePiece + ")"
                                    : std::string(" (its output came in "
                                                  "blocks, so each tick "
                                                  "could not be timed)"))};
}

// Whether two beats came in one read: of less than kShortestTick, which the
// program wrote so; of more, which may be the grader's doing.
struct Reads {
  bool byTheProgram = false;
  bool byTheGrader = false;
};

Reads SharedReads(const std::vector<SeenAt>& beats) {
  Reads reads;
  for (std::size_t i = 1; i < beats.size(); ++i) {
    if (SameRead(beats[i - 1], beats[i])) {
      const bool narrow = beats[i].latest - beats[i].earliest < kShortestTick;
      reads.byTheProgram = reads.byTheProgram || narrow;
      reads.byTheGrader = reads.byTheGrader || !narrow;
    }
  }
  return reads;
}

Grade NotGraded(const Times& run) {
  Grade grade;
  grade.graded = false;
  grade.reason = "not graded: the grader fell behind by up to " +
                 ShownSeconds(WidestDoubt(run)) +
                 ", so its timing could not be checked (a busy machine: "
                 "grade it again when the machine is quieter)";
  return grade;
}

// What a rule's doubt comes to: a pass when the grader read on time, else
// no grade.
Grade Doubted(const Times& run, Grade passed) {
  return WidestDoubt(run) <= kOnTime ? std::move(passed) : NotGraded(run);
}

}  // namespace

bool Starved(const RunResult& run) {
  return run.boxFellBehind > kOnTime &&
         run.cpuUsed <= kBusyBox * std::max(RunSeconds(run), 1.0);
}

Grade NotGradedStarved(const RunResult& run, const std::string& seen) {
  Grade grade;
  grade.graded = false;
  grade.reason = "not graded: " + seen + ", but its box was kept from the " +
                 "CPU: its own wake-ups came up to " +
                 ShownSeconds(run.boxFellBehind) +
                 " late, so its timing could not be checked (a busy "
                 "machine: grade it again when the machine is quieter)";
  return grade;
}

std::string ShownSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

Grade Failed(std::string reason) {
  return {false, std::move(reason), "", true};
}

Grade GradeTicks(const RunResult& run, std::int64_t ticks,
                 std::chrono::milliseconds startUp) {
  const Times times = TimesOf(run);
  const std::string said = Plural(ticks, "tick", "ticks");
  const Reads reads = SharedReads(times.beats);
  const double mostStartUp = double(startUp.count()) / 1000;
  const bool onePiece = OnePiece(run);
  Timing timing;
  if (reads.byTheProgram) {
    timing = InBlocks(times, ticks, said, onePiece);
  } else {
    timing = LineByLine(times.beats, said);
    // Two beats in one read of the grader's that fell behind: they may have
    // been written together, or apart and read late. Apart, the gaps are in
    // doubt; together, they are in blocks, as they must be when the lines
    // could not have come apart as they did.
    if (reads.byTheGrader) {
      if (timing.holds == Holds::kNo) {
        timing = InBlocks(times, ticks, said, onePiece);
      } else {
        timing.holds = Holds::kDoubt;
      }
    }
  }
  // Its start-up, from its box's start to its first line, when that line
  // came before the rest: in one piece, it cannot be told from the ticks.
  if (run.wroteALine && !onePiece && timing.holds != Holds::kNo) {
    const SeenAt& first = run.firstLine;
    const Holds started = Within(first.earliest, first.latest, 0, mostStartUp);
    if (started == Holds::kNo) {
      timing = {started, "its first line came " + ShownSeconds(first.earliest) +
                             " after its box's start, where start-up may take "
                             "up to " +
                             ShownSeconds(mostStartUp) + " (--start-up)"};
    } else {
      timing.holds = Worst(timing.holds, started);
      timing.said +=
          "; start-up " + ShownSeconds(first.latest) + " (to its first line)";
    }
  }
  if (timing.holds == Holds::kNo) {
    return Starved(run) ? NotGradedStarved(run, timing.said)
                        : Failed(timing.said);
  }
  Grade grade{true, "", timing.said};
  return timing.holds == Holds::kYes ? grade : Doubted(times, grade);
}

Grade GradeQuickEnd(const CheckCase& check, const RunResult& run,
                    Grade passed) {
  const Times times = TimesOf(run);
  const std::string took = ShownSeconds(times.seconds);
  if (times.own) {
    passed.note += " from its start; its box took " +
                   ShownSeconds(times.startUp) + " to start it";
  }
  switch (Within(times.endedAfter - times.startedWithin, times.seconds, 0,
                 double(check.startUp.count()) / 1000)) {
    case Holds::kNo:
      if (Starved(run)) {
        return NotGradedStarved(run, "it took " + took);
      }
      if (!check.madeAgain) {
        Grade grade;
        grade.graded = false;
        grade.reason = "not graded: it took " + took +
                       ", where a run of no philosophers ends within its "
                       "start-up, " +
                       ShownSeconds(double(check.startUp.count()) / 1000) +
                       " (--start-up), but " +
                       (times.own ? "a busy machine may have slowed it"
                                  : "its box may have been slow to start on a "
                                    "busy machine");
        return grade;
      }
      return Failed("took " + took + (times.own ? " from its start" : "") +
                    ", where a run of no philosophers ends within its "
                    "start-up, " +
                    ShownSeconds(double(check.startUp.count()) / 1000) +
                    " (--start-up)");
    case Holds::kDoubt:
      return Doubted(times, std::move(passed));
    case Holds::kYes:
      break;
  }
  return passed;
}

}  // namespace dining
