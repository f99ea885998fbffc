// Runs the built program as a child process, for end-to-end tests: captures
// its standard output and standard error whole, its exit status and how long
// it ran. Call from a single-threaded test process (it forks).

#ifndef DINING_RUN_PROGRAM_H_
#define DINING_RUN_PROGRAM_H_

#include <sys/resource.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dining {

// How to start the program, beyond its arguments.
struct ProgramStart {
  std::string standardOutputPath;      // when set, output goes to this file
  std::optional<rlim_t> addressSpace;  // when set, the child's RLIMIT_AS
  std::chrono::seconds deadline{120};  // killed when still running then
};

// What the program did.
struct ProgramRun {
  std::string out;      // standard output, when it went to a pipe
  std::string err;      // standard error
  int exitStatus = -1;  // -1 when it did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  std::chrono::duration<double> elapsed{};  // from start to end
};

// Starts the built dining-philosophers with `arguments` (after the program
// name) as `start` says, and waits for it to end.
ProgramRun RunProgram(const std::vector<std::string>& arguments,
                      const ProgramStart& start = {});

}  // namespace dining

#endif  // DINING_RUN_PROGRAM_H_
