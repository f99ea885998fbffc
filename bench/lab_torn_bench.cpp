// What a lab run's torn last line costs the judge when it may belong to any
// of many philosophers (test_support/large_lab_runs.h): the hygienic start of
// N = 1,000, 10,000 and 100,000 philosophers, broken off at "Philosopher "
// (only philosopher 0 may go on) and at "Philosopher 1" (none may). Each
// transcript is judged in this process kRuns times, whole and without its
// torn line; the table shows the medians, and what the torn line adds.
//
//   build/release/lab_torn_bench
//
// Target: what the torn line adds, per philosopher, at the largest N within
// kTargetGrowth times what it adds at the smallest: the judge's time grows
// with the transcript, not with its square. Exits 0 when it is met.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "judge/judge.h"
#include "large_lab_runs.h"

namespace {

using std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr double kTargetGrowth = 2.0;

// The median time, in seconds, of judging `transcript`; 0 when the judge
// read no line of it.
double Judged(const std::string& transcript) {
  std::vector<double> seconds;
  for (int run = 0; run < kRuns; ++run) {
    const auto began = steady_clock::now();
    const dining::Verdict verdict = dining::JudgeTranscript(transcript);
    const std::chrono::duration<double> took = steady_clock::now() - began;
    if (verdict.line == 0) {
      return 0;
    }
    seconds.push_back(took.count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

}  // namespace

int main() {
  std::printf("a lab run's torn last line: median of %d runs of each\n\n",
              kRuns);
  std::printf("%-28s %8s %12s %12s %12s %14s\n", "broken off at", "N",
              "lines before", "with it", "it adds", "per philosopher");
  constexpr std::array<std::int32_t, 3> kCounts = {1'000, 10'000, 100'000};
  bool met = true;
  for (const bool someMay : {true, false}) {
    double smallest = 0;
    for (const std::int32_t count : kCounts) {
      const std::string torn = someMay ? dining::WhenOneStillStarts(count)
                                       : dining::WhenNoneMayGoOn(count);
      const double before = Judged(torn.substr(0, torn.rfind('\n') + 1));
      const double with = Judged(torn);
      if (before == 0 || with == 0) {
        std::fprintf(stderr, "the judge read no line\n");
        return 2;
      }
      const double added = with - before;
      const double each = added / double(count);
      smallest = count == kCounts.front() ? each : smallest;
      met = met && each <= kTargetGrowth * smallest;
      std::printf(
          "%-28s %8d %9.1f ms %9.1f ms %9.1f ms %11.2f us\n",
          someMay ? "'Philosopher ' (cut short)" : "'Philosopher 1' (a fault)",
          count, before * 1e3, with * 1e3, added * 1e3, each * 1e6);
    }
  }
  std::printf(
      "\ntarget: per philosopher, the torn line at N = %d within %.0fx of "
      "at N = %d: %s\n",
      kCounts.back(), kTargetGrowth, kCounts.front(), met ? "met" : "MISSED");
  return met ? EXIT_SUCCESS : EXIT_FAILURE;
}
