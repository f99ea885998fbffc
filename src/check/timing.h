// How the grade of a run holds its time against the ticks it shows, by the
// rules cases.h states: a run of philosophers line by line or in blocks,
// and a run of no philosophers, which must end at once. A rule fails a run
// only when every moment its beats' spans allow breaks it; when only some
// do, the run passes if the grader read on time (kOnTime), and is not
// graded otherwise. Part of the grading of cases.cpp; pure, as it is.
//
// Threads: any; each function reads only its arguments.

#ifndef DINING_CHECK_TIMING_H_
#define DINING_CHECK_TIMING_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "check/cases.h"

namespace dining {

// `seconds` as a reason shows it: "1.25 s".
std::string ShownSeconds(double seconds);

// Whether `run`'s box was kept from a CPU longer than its timing can bear,
// through no doing of its own (see kBusyBox).
bool Starved(const RunResult& run);

// No grade for `run`, whose box was starved (Starved), where it `seen`.
Grade NotGradedStarved(const RunResult& run, const std::string& seen);

// A grade that failed, for `reason`.
Grade Failed(std::string reason);

// The grade of `run`, whose output is a sound run of `ticks` ticks, from
// its time alone: a pass whose note says how its ticks came, a failure that
// says which rule its time broke, or no grade when the grader fell behind
// too far to tell.
// Its start-up, to its first line, may take up to `startUp`.
Grade GradeTicks(const RunResult& run, std::int64_t ticks,
                 std::chrono::milliseconds startUp);

// The grade of `run`, of `check`, a case of no philosophers that wrote what
// it should (`passed`, whose note says how long it took), from how soon it
// ended: within its start-up (CheckCase::startUp), else not graded, since a
// busy machine may have slowed it, or failed when it is `check`'s run made
// again. Timed from the program's own start, its time holds what the program
// did alone; else the box's start-up with it.
Grade GradeQuickEnd(const CheckCase& check, const RunResult& run, Grade passed);

}  // namespace dining

#endif  // DINING_CHECK_TIMING_H_
