// Lab runs of many philosophers whose last line breaks off where the id of
// a philosopher begins, for the judge's tests and its benchmark: the torn
// line may belong to any philosopher that wrote, and the judge must find
// in time linear in the run whether one of them could write it next.
//
// Both are the hygienic start of `count` philosophers (2 at least): each
// picks up the fork it starts with and thinks, the last with no fork.
//  - WhenOneStillStarts: philosopher 0 has picked up forks 0 and 1 and not
//    yet thought, and the run breaks off at "Philosopher ": only its
//    thinking line can come next, so the run is cut short there.
//  - WhenNoneMayGoOn: every philosopher thinks, and the run breaks off at
//    "Philosopher 1": the state line of philosopher 0 is due, every
//    philosopher whose id begins with 1 has its thinking line, and a new
//    one after the last would start with no fork, so the torn line is the
//    fault.
//
// Threads: pure functions.

#ifndef DINING_TEST_SUPPORT_LARGE_LAB_RUNS_H_
#define DINING_TEST_SUPPORT_LARGE_LAB_RUNS_H_

#include <cstdint>
#include <string>

namespace dining {

// The hygienic start of `count` philosophers; philosopher 0's thinking line
// only when `zeroThinks`.
inline std::string HygienicStart(std::int32_t count, bool zeroThinks) {
  std::string run =
      "Philosopher 0 picks up fork 0...\nPhilosopher 0 picks up fork 1...\n";
  if (zeroThinks) {
    run += "Philosopher 0 is thinking...\n";
  }
  for (std::int32_t id = 1; id + 1 < count; ++id) {
    const std::string name = "Philosopher " + std::to_string(id);
    run += name + " picks up fork " + std::to_string(id + 1) + "...\n";
    run += name + " is thinking...\n";
  }
  return run + "Philosopher " + std::to_string(count - 1) + " is thinking...\n";
}

inline std::string WhenOneStillStarts(std::int32_t count) {
  return HygienicStart(count, false) + "Philosopher ";
}

inline std::string WhenNoneMayGoOn(std::int32_t count) {
  return HygienicStart(count, true) + "Philosopher 1";
}

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_LARGE_LAB_RUNS_H_
