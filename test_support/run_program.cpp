/*
 * Runs one child from start to end and turns what its pipes and wait status tell into a
 * ProgramRun. RunProgram translates the ProgramStart into a ChildLaunch, then a Session loops over
 * poll, taking output at the pace the chosen reader allows and sending the signal once its moment
 * has come. The Session only borrows the start, the child and the run, so all three must outlive
 * it. Draining comes before waitpid, and the deadline is watched while draining: when it passes,
 * the child is killed and then waited for like any other.
 */
#include "run_program.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "common/process.h"

namespace dining {
namespace {

using Clock = ChildClock;

// How often a pending interruption looks whether its moment has come.
constexpr std::chrono::milliseconds kWatchPeriod{1};

// Everything a test's program writes is kept.
constexpr std::size_t kKeepAll = std::size_t(-1);

}  // namespace

const char* const kDiningPhilosophers = DINING_PHILOSOPHERS_BINARY;
const char* const kDiningTranscript = DINING_TRANSCRIPT_BINARY;

namespace {

// The number of threads process `pid` runs, or 0 once it has gone.
long ThreadsOf(pid_t pid) {
  // The count is the word after "Threads:". When the file cannot be opened the loop reads no word,
  // and the answer is 0.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string word; status >> word;) {
    if (word == "Threads:") {
      long threads = 0;
      status >> threads;
      return threads;
    }
  }
  return 0;
}

// A test that cannot even start its program stops here, saying why.
[[noreturn]] void CannotRun(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::abort();
}

long FileSize(const std::string& path) {
  struct stat file {};
  // A file that does not exist yet counts as empty, so output simply has not appeared.
  return stat(path.c_str(), &file) == 0 ? long(file.st_size) : 0;
}

// Whether the file at `path` holds `text`.
bool FileHolds(const std::string& path, const std::string& text) {
  std::ifstream file(path, std::ios::binary);
  // The whole file is read anew at each look, so a text the program wrote in two pieces is still
  // found.
  const std::string held((std::istreambuf_iterator<char>(file)),
                         std::istreambuf_iterator<char>());
  return held.find(text) != std::string::npos;
}

ChildLaunch LaunchOf(const std::vector<std::string>& arguments,
                     const ProgramStart& start) {
  ChildLaunch launch;
  launch.argv.emplace_back(start.program);
  launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
  if (!start.standardInputPath.empty()) {
    launch.standardInputPath = start.standardInputPath;
  }
  launch.standardOutputPath = start.standardOutputPath;
  launch.environment = start.environment;
  launch.closedStreams = start.closedStreams;
  launch.addressSpace = start.addressSpace;
  launch.openFiles = start.openFiles;
  launch.ignoredSignal = start.ignoredSignal;
  launch.controllingTerminal = start.controllingTerminal;
  launch.workingDirectory = start.workingDirectory;
  launch.passed = start.descriptors;
  launch.runAs = start.runAs;
  // The slow reader gets the small pipe too: the program soon has to wait for it instead of
  // running far ahead into the pipe's buffer.
  if (start.reader != Reader::kReads) {
    launch.outputPipeBytes = 4096;
  }
  return launch;
}

// One child, watched from the start until both its pipes have closed.
struct Session {
  const ProgramStart& start;
  ChildProcess& child;
  ProgramRun& run;
  // Set when the first signal is sent; it means nothing while run.interrupted is false.
  Clock::time_point signalled;

  bool InterruptionDue() const {
    const Interruption& interruption = start.interruption;
    switch (interruption.moment) {
      case Moment::kAfterDelay:
        return Clock::now() >= child.began + interruption.delay;
      case Moment::kWhenThreadsRun:
        return ThreadsOf(child.pid) >= interruption.threads;
      case Moment::kWhenOutputAppears:
        // With a pipe, this sees only what Drain has already taken in, so the moment needs a
        // reader that reads before the signal.
        return !child.outText.empty() ||
               (!start.standardOutputPath.empty() &&
                FileSize(start.standardOutputPath) > 0);
      case Moment::kWhenOutputHolds:
        return child.outText.find(interruption.text) != std::string::npos ||
               (!start.standardOutputPath.empty() &&
                FileHolds(start.standardOutputPath, interruption.text));
    }
    return false;
  }

  void InterruptWhenDue() {
    const Interruption& interruption = start.interruption;
    if (interruption.signal == 0) {
      return;
    }
    // One call sends at most one signal. The second is timed from when the first really went: sent
    // at 205 ms with `again` at 50, it is due at 255 ms.
    if (!run.interrupted && InterruptionDue()) {
      kill(child.pid, interruption.signal);
      signalled = Clock::now();
      run.interrupted = true;
      run.signalsSent = 1;
    } else if (run.interrupted && run.signalsSent == 1 &&
               interruption.again.count() > 0 &&
               Clock::now() >= signalled + interruption.again) {
      kill(child.pid, interruption.signal);
      run.signalsSent = 2;
    }
  }

  // Whether a signal is still to be sent.
  bool Watching() const {
    const Interruption& interruption = start.interruption;
    return interruption.signal != 0 &&
           (!run.interrupted ||
            (interruption.again.count() > 0 && run.signalsSent == 1));
  }

  // How many bytes of output the reader takes now.
  std::size_t Allowance() const {
    switch (start.reader) {
      case Reader::kReads:
        return kKeepAll;
      case Reader::kStopsUntilSignal:
        return run.interrupted ? kKeepAll : 0;
      case Reader::kReadsOnlyAtTheEnd:
        return 0;
      case Reader::kReadsSlowly: {
        const std::chrono::duration<double> reading =
            Clock::now() - child.began;
        // The allowance is reckoned from the child's start, so a late pass catches up. At 1000
        // bytes per second, 2.5 s in, 2500 are due; with 2200 taken, 300 may be read. The
        // comparison below keeps the unsigned difference from wrapping.
        const auto due = static_cast<std::size_t>(
            reading.count() * double(start.readerBytesPerSecond));
        return due > child.outBytes ? due - child.outBytes : 0;
      }
    }
    return kKeepAll;
  }

  // Whether the reader may yet read more of the output.
  bool ReaderWaits() const {
    return start.reader == Reader::kReadsSlowly ||
           (start.reader == Reader::kStopsUntilSignal && !run.interrupted);
  }

  // Reads both pipes to their ends, or until the deadline passes.
  bool Drain() {
    const Clock::time_point deadline = child.began + start.deadline;
    // Output that will not be read here must not hold the loop: with kReadsOnlyAtTheEnd it ends
    // once standard error closes, and RunProgram empties the output pipe later.
    while (child.err >= 0 ||
           (child.out >= 0 && (Allowance() > 0 || ReaderWaits()))) {
      InterruptWhenDue();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - Clock::now());
      if (left.count() <= 0) {
        return false;
      }
      const bool reads = Allowance() > 0;
      const bool waits =
          Watching() || (!reads && child.out >= 0 && ReaderWaits());
      // poll skips a negative descriptor. Were a pipe left unread on purpose still polled, its
      // waiting bytes would wake every call at once.
      std::array<pollfd, 2> polled = {
          {{reads ? child.out : -1, POLLIN, 0}, {child.err, POLLIN, 0}}};
      // A due signal or a new allowance wakes no descriptor, so those are looked for every
      // millisecond; otherwise poll may sleep for all the time left.
      const int timeout =
          int(waits ? std::min(left, kWatchPeriod).count() : left.count());
      if (poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
        return false;
      }
      ReadChild(child, Allowance(), kKeepAll, kKeepAll);
    }
    return true;
  }
};

}  // namespace

ProgramStart WithAddressSpace(rlim_t mebibytes) {
  ProgramStart start;
  // A shift by 20 turns mebibytes into bytes: 64 gives 67108864.
  start.addressSpace = mebibytes << 20;
  return start;
}

ProgramRun RunProgram(const std::vector<std::string>& arguments,
                      const ProgramStart& start) {
  ChildProcess child;
  if (const std::string error = StartChild(LaunchOf(arguments, start), child);
      !error.empty()) {
    CannotRun(error);
  }
  ProgramRun run;
  Session session{start, child, run, {}};
  if (!session.Drain()) {
    KillChild(child);
  }
  while (waitpid(child.pid, &child.waitStatus, 0) < 0 && errno == EINTR) {
  }
  // From here on the system may give the pid to another process, so it must not be signalled
  // again.
  child.reaped = true;
  // Taken before the leftover output is read, so that reading does not count as running time.
  const Clock::time_point ended = Clock::now();
  run.elapsed = ended - child.began;
  if (run.interrupted) {
    run.afterSignal = ended - session.signalled;
  }
  // What a reader that stopped reading finds in the pipe afterwards: every
  // writer has gone, so the pipe ends.
  while (child.out >= 0) {
    ReadChild(child, kKeepAll, kKeepAll, kKeepAll);
  }
  run.out = std::move(child.outText);
  run.err = std::move(child.errText);
  if (WIFEXITED(child.waitStatus)) {
    run.exitStatus = WEXITSTATUS(child.waitStatus);
  } else if (WIFSIGNALED(child.waitStatus)) {
    run.signal = WTERMSIG(child.waitStatus);
  }
  return run;
}

}  // namespace dining
