// The front end of dining-check: runs any program written to the line
// protocol of dining-philosophers through the protocol's cases (cases.h),
// in parallel and safely (runs.h), and reports case by case on standard
// output, "pass" or "FAIL" and why, then "N passed, M failed" as the last
// line; also as JUnit XML (--junit) and as each run's output and picture in
// a folder (--keep). Runs on the main thread, which it makes a child
// subreaper; a stop signal ends every program it started before it ends by
// that signal itself.
//
// A case whose timing the grader could not check (it fell behind on a busy
// machine) is neither passed nor failed: "SKIP", not graded.
//
// Exit status: 0 when every case passed, 1 when one failed, 2 for a usage
// error, a program that cannot be run, or a case not graded when none
// failed, for the grader's own shortage or because it could not time the
// run (one "dining-check: ..." line on standard error).

#ifndef DINING_CHECK_TOOL_H_
#define DINING_CHECK_TOOL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dining {

inline constexpr int kExitAllPassed = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitCannotCheck = 2;

// What one invocation of dining-check asks for.
struct CheckInvocation {
  bool showHelp = false;     // --help or -h
  bool showVersion = false;  // --version
  std::string error;         // a usage error, as one line without a prefix
  std::vector<std::string> program;                 // PROGRAM and its ARGs
  std::vector<std::int32_t> counts = {1, 2, 3, 5};  // --counts
  int repeat = 3;                                   // --repeat
  std::size_t jobs = 0;               // --jobs; 0: every run at once
  std::string junitPath;              // --junit
  std::string keepPath;               // --keep
  bool boxed = true;                  // not --no-sandbox
  std::vector<std::string> readOnly;  // --read-only, each
  std::uint64_t memory = std::uint64_t{1} << 30;  // --memory, in bytes;
                                                  // 0: no cap
  std::uint64_t processes = 0;   // --processes; 0: kProcessesBesides more
                                 // than the count each case runs
  std::uint64_t cpuSeconds = 0;  // --cpu; 0: each case's deadline and two
                                 // seconds
  std::uint64_t cpus = 0;        // --cpus; 0: kBoxCpus (runs.h)
};

// By default, the processes and threads a box may hold at once besides one
// for each philosopher of its case.
inline constexpr std::uint64_t kProcessesBesides = 256;

// REQUIRES: argv holds argc strings, the program name first.
CheckInvocation ParseCheckCommandLine(int argc, const char* const argv[]);

// Carries out `invocation` and returns the exit status.
int RunCheck(const CheckInvocation& invocation);

}  // namespace dining

#endif  // DINING_CHECK_TOOL_H_
