// dining-check's command line: `dining-check [OPTIONS] [--] PROGRAM
// [ARG...]`, or `dining-check [OPTIONS] --class DIR` for a class, its options
// each read as --name VALUE or --name=VALUE, and the usage that --help prints.
// Reading it does nothing else: what it asks for is carried out by RunCheck
// (tool.h).
//
// Threads: any; ParseCheckCommandLine reads only its arguments.

#ifndef DINING_CHECK_COMMAND_LINE_H_
#define DINING_CHECK_COMMAND_LINE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/cases.h"

namespace dining {

// What one invocation of dining-check asks for.
struct CheckInvocation {
  bool showHelp = false;     // --help or -h
  bool showVersion = false;  // --version
  std::string error;         // a usage error, as one line without a prefix
  std::vector<std::string> program;  // PROGRAM and its ARGs
  std::string classFolder;   // --class: each entry one student's submission
                             // (class_grade.h); then no PROGRAM
  std::string resumePath;    // --class --resume: the class's journal
  std::string csvPath;       // --class --csv
  std::string htmlPath;      // --class --html
  std::string feedbackPath;  // --class --feedback: a folder
  std::vector<std::int32_t> counts = {1, 2, 3, 5};  // --counts
  int repeat = 3;                                   // --repeat
  std::size_t jobs = 0;   // --jobs; 0: every run at once, or with --class
                          // as many students as the machine can time
  std::string junitPath;  // --junit
  std::string keepPath;   // --keep
  bool boxed = true;      // not --no-sandbox
  std::vector<std::string> readOnly;              // --read-only, each
  std::uint64_t memory = std::uint64_t{1} << 30;  // --memory, in bytes;
                                                  // 0: no cap
  std::uint64_t processes = 0;   // --processes; 0: kProcessesBesides more
                                 // than the count each case runs
  std::uint64_t cpuSeconds = 0;  // --cpu; 0: each case's deadline and two
                                 // seconds
  std::uint64_t cpus = 0;        // --cpus; 0: kBoxCpus (runs.h)
  std::chrono::milliseconds startUp = kStartUp;  // --start-up
};

// By default, the processes and threads a box may hold at once besides one
// for each philosopher of its case.
inline constexpr std::uint64_t kProcessesBesides = 256;

// What --help prints, whole.
extern const char kCheckUsage[];

// The options first, up to "--" or the first argument that is none, then
// PROGRAM and its ARGs. The first thing wrong is the invocation's error: an
// unknown option, an option without its value or with a value it does not
// take, no PROGRAM (unless --help, --version or --class is asked for), a
// PROGRAM beside --class, or an option of a class without --class.
// REQUIRES: argv holds argc strings, the program name first.
CheckInvocation ParseCheckCommandLine(int argc, const char* const argv[]);

}  // namespace dining

#endif  // DINING_CHECK_COMMAND_LINE_H_
