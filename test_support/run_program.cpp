#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace dining {
namespace {

using Clock = std::chrono::steady_clock;

// How often a pending interruption looks whether its moment has come.
constexpr std::chrono::milliseconds kWatchPeriod{1};

}  // namespace

const char* const kDiningPhilosophers = DINING_PHILOSOPHERS_BINARY;
const char* const kDiningTranscript = DINING_TRANSCRIPT_BINARY;

namespace {

// In the child: wires the descriptors, applies the limit and runs the program.
[[noreturn]] void ExecChild(std::vector<std::string> arguments,
                            const ProgramStart& start, int outWrite,
                            int errWrite) {
  if (!start.standardOutputPath.empty()) {
    outWrite = open(start.standardOutputPath.c_str(), O_WRONLY);
  }
  dup2(outWrite, STDOUT_FILENO);
  dup2(errWrite, STDERR_FILENO);
  const std::string input = start.standardInputPath.empty()
                                ? std::string("/dev/null")
                                : start.standardInputPath;
  dup2(open(input.c_str(), O_RDONLY), STDIN_FILENO);
  for (const int fd : start.closedStreams) {
    close(fd);
  }
  for (const std::string& variable : start.environment) {
    putenv(const_cast<char*>(variable.c_str()));
  }
  // What the test process was started with (a background job of a script
  // ignores SIGINT) must not change what the program does.
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    std::signal(signal, signal == start.ignoredSignal ? SIG_IGN : SIG_DFL);
  }
  if (start.addressSpace) {
    const rlimit limit{*start.addressSpace, *start.addressSpace};
    setrlimit(RLIMIT_AS, &limit);
  }
  std::vector<char*> argv;
  std::string program = start.program;
  argv.push_back(program.data());
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

// The number of threads process `pid` runs, or 0 once it has gone.
long ThreadsOf(pid_t pid) {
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
[[noreturn]] void CannotRun(const char* what, const char* program) {
  const std::string reason = std::generic_category().message(errno);
  std::fprintf(stderr, "%s %s: %s\n", what, program, reason.c_str());
  std::abort();
}

long FileSize(const std::string& path) {
  struct stat file {};
  return stat(path.c_str(), &file) == 0 ? long(file.st_size) : 0;
}

// One child, watched from the start until both its pipes have closed.
struct Session {
  const ProgramStart& start;
  pid_t child = 0;
  Clock::time_point began;
  ProgramRun& run;
  Clock::time_point signalled;

  bool InterruptionDue() const {
    const Interruption& interruption = start.interruption;
    switch (interruption.moment) {
      case Moment::kAfterDelay:
        return Clock::now() >= began + interruption.delay;
      case Moment::kWhenThreadsRun:
        return ThreadsOf(child) >= interruption.threads;
      case Moment::kWhenOutputAppears:
        return !run.out.empty() || (!start.standardOutputPath.empty() &&
                                    FileSize(start.standardOutputPath) > 0);
    }
    return false;
  }

  void InterruptWhenDue() {
    const Interruption& interruption = start.interruption;
    if (interruption.signal == 0) {
      return;
    }
    if (!run.interrupted && InterruptionDue()) {
      kill(child, interruption.signal);
      signalled = Clock::now();
      run.interrupted = true;
      run.signalsSent = 1;
    } else if (run.interrupted && run.signalsSent == 1 &&
               interruption.again.count() > 0 &&
               Clock::now() >= signalled + interruption.again) {
      kill(child, interruption.signal);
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

  // How many bytes a slow reader may take now.
  std::size_t Allowance() const {
    if (start.reader != Reader::kReadsSlowly) {
      return std::size_t{1} << 16;
    }
    const std::chrono::duration<double> reading = Clock::now() - began;
    const auto due =
        static_cast<long>(reading.count() * double(start.readerBytesPerSecond));
    return due > long(run.out.size()) ? std::size_t(due) - run.out.size() : 0;
  }

  bool ReadsOutputNow() const {
    switch (start.reader) {
      case Reader::kReads:
        return true;
      case Reader::kStopsUntilSignal:
        return run.interrupted;
      case Reader::kReadsOnlyAtTheEnd:
        return false;
      case Reader::kReadsSlowly:
        return Allowance() > 0;
    }
    return true;
  }

  // Reads both pipes to their ends, or until the deadline passes.
  bool Drain(int outRead, int errRead) {
    std::array<int, 2> fds = {outRead, errRead};
    std::array<std::string*, 2> sinks = {&run.out, &run.err};
    const Clock::time_point deadline = began + start.deadline;
    while (fds[1] >= 0 ||
           (fds[0] >= 0 &&
            (ReadsOutputNow() || start.reader == Reader::kReadsSlowly))) {
      InterruptWhenDue();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - Clock::now());
      if (left.count() <= 0) {
        return false;
      }
      const bool reads = ReadsOutputNow();
      const bool waits = Watching() || (!reads && fds[0] >= 0 &&
                                        start.reader == Reader::kReadsSlowly);
      std::array<pollfd, 2> polled = {
          {{reads ? fds[0] : -1, POLLIN, 0}, {fds[1], POLLIN, 0}}};
      const int timeout =
          int(waits ? std::min(left, kWatchPeriod).count() : left.count());
      if (poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
        return false;
      }
      for (std::size_t i = 0; i < polled.size(); ++i) {
        if (polled[i].fd >= 0 && polled[i].revents != 0 &&
            !ReadChunk(fds[i], *sinks[i], i == 0 ? Allowance() : kChunk)) {
          fds[i] = -1;
        }
      }
    }
    return true;
  }

  static constexpr std::size_t kChunk = 65536;

  // Appends what the pipe holds, at most `most` bytes; false at its end.
  static bool ReadChunk(int fd, std::string& sink, std::size_t most = kChunk) {
    char chunk[kChunk];
    const ssize_t got = read(fd, chunk, std::min(most, sizeof chunk));
    if (got > 0) {
      sink.append(chunk, std::size_t(got));
    }
    return got > 0 || (got < 0 && errno == EINTR);
  }
};

}  // namespace

ProgramStart WithAddressSpace(rlim_t mebibytes) {
  ProgramStart start;
  start.addressSpace = mebibytes << 20;
  return start;
}

ProgramRun RunProgram(const std::vector<std::string>& arguments,
                      const ProgramStart& start) {
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    CannotRun("no pipe for", start.program);
  }
  if (start.reader != Reader::kReads) {
    fcntl(outPipe[0], F_SETPIPE_SZ, 4096);
  }
  ProgramRun run;
  Session session{start, 0, Clock::now(), run, {}};
  session.child = fork();
  if (session.child == 0) {
    ExecChild(arguments, start, outPipe[1], errPipe[1]);
  }
  if (session.child < 0) {
    // Going on with a child of -1 would signal and reap every process there
    // is.
    CannotRun("cannot start", start.program);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (!session.Drain(outPipe[0], errPipe[0])) {
    kill(session.child, SIGKILL);
  }
  int status = 0;
  waitpid(session.child, &status, 0);
  const Clock::time_point ended = Clock::now();
  run.elapsed = ended - session.began;
  if (run.interrupted) {
    run.afterSignal = ended - session.signalled;
  }
  // What a reader that stopped reading finds in the pipe afterwards.
  while (Session::ReadChunk(outPipe[0], run.out)) {
  }
  close(outPipe[0]);
  close(errPipe[0]);
  if (WIFEXITED(status)) {
    run.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  return run;
}

}  // namespace dining
