// Runs a built program (dining-philosophers, or dining-transcript) as a child
// process, for end-to-end tests, through the product's runner (process.h):
// captures its standard output and standard error whole, its exit status and
// how long it ran, and adds what only tests need: a signal at a chosen
// moment, and readers that stop or read slowly. The child starts with no
// signal blocked and every signal at its default, whatever the test process
// was started with. A program that cannot be started (no pipe, no process)
// aborts the test, saying why.

#ifndef DINING_TEST_SUPPORT_RUN_PROGRAM_H_
#define DINING_TEST_SUPPORT_RUN_PROGRAM_H_

#include <sys/resource.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/process.h"

namespace dining {

// When an Interruption sends its signal.
enum class Moment {
  kAfterDelay,         // `delay` after the program started
  kWhenThreadsRun,     // once the program runs `threads` threads or more
  kWhenOutputAppears,  // once the first bytes of standard output arrive
  kWhenOutputHolds,    // once standard output holds `text`
};

// A signal sent to the running program.
struct Interruption {
  int signal = 0;  // none when 0
  Moment moment = Moment::kAfterDelay;
  std::chrono::milliseconds delay{0};  // with kAfterDelay
  long threads = 0;                    // with kWhenThreadsRun
  std::chrono::milliseconds again{0};  // when set, the signal is sent a
                                       // second time, this long after
  std::string text = {};               // with kWhenOutputHolds
};

// How the test reads the program's standard output, when it is a pipe. A
// reader that stops is given a pipe of one page, so that a run fills it soon.
enum class Reader {
  kReads,              // all along
  kStopsUntilSignal,   // not at all until the interruption's signal is sent
  kReadsOnlyAtTheEnd,  // not at all until the program has ended
  kReadsSlowly,        // all along, at most `readerBytesPerSecond`
};

// The built programs.
extern const char* const kDiningPhilosophers;
extern const char* const kDiningTranscript;

// How to start the program, beyond its arguments.
struct ProgramStart {
  const char* program = kDiningPhilosophers;  // the path of the program
  std::string standardInputPath;       // when set, input comes from this file,
                                       // else from /dev/null
  std::string standardOutputPath;      // when set, output goes to this file
  std::optional<rlim_t> addressSpace;  // when set, the child's RLIMIT_AS
  std::optional<rlim_t> openFiles;     // when set, the child's RLIMIT_NOFILE
  std::chrono::seconds deadline{120};  // killed when still running then
  Interruption interruption;           // sent while it runs, if any
  Reader reader = Reader::kReads;      // with output to a pipe
  long readerBytesPerSecond = 0;       // with kReadsSlowly
  std::vector<int> closedStreams;      // of 0, 1 and 2: closed at the start
  std::vector<std::string> environment;  // "NAME=VALUE", set in addition
  int ignoredSignal = 0;  // when set, ignored from the start, as nohup does;
                          // every other signal starts at its default
  std::string workingDirectory;     // when set, where the program starts
  std::string controllingTerminal;  // when set, the program's terminal
  std::vector<PassedDescriptor> descriptors;  // given to it beside its
                                              // standard streams
  std::optional<Identity> runAs;  // when set, its user and group (as root)
};

// What the program did.
struct ProgramRun {
  std::string out;      // standard output, when it went to a pipe
  std::string err;      // standard error
  int exitStatus = -1;  // -1 when it did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  std::chrono::duration<double> elapsed{};  // from start to end
  bool interrupted = false;  // the interruption's signal was sent
  std::chrono::duration<double> afterSignal{};  // from the signal to the end
  int signalsSent = 0;  // how often the interruption's signal was sent
};

// A start of dining-philosophers whose address space is `mebibytes`.
ProgramStart WithAddressSpace(rlim_t mebibytes);

// A sanitized binary reserves far more address space than any cap leaves:
// tests that cap it skip themselves in a sanitized build.
#if defined(DINING_SANITIZED)
#define SKIP_WHEN_SANITIZED() GTEST_SKIP() << "needs an unsanitized binary"
#else
#define SKIP_WHEN_SANITIZED() static_cast<void>(0)
#endif

// Starts the program with `arguments` (after the program name) as `start`
// says, and waits for it to end.
ProgramRun RunProgram(const std::vector<std::string>& arguments,
                      const ProgramStart& start = {});

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_RUN_PROGRAM_H_
