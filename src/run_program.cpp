/*
 * Forks a child that execs the program under test, while the parent gathers its output through two
 * pipes and then reaps it. Both pipes are polled together, since a child blocked on one full,
 * unread pipe would never finish. The parent closes its write ends before draining, because
 * end-of-file comes only once no write end is open.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace dining {
namespace {

// In the child: wires the descriptors, applies the limit and runs the program.
[[noreturn]] void ExecChild(std::vector<std::string> arguments,
                            const ProgramStart& start, int outWrite,
                            int errWrite) {
  if (!start.standardOutputPath.empty()) {
    outWrite = open(start.standardOutputPath.c_str(), O_WRONLY);
  }
  // The copies dup2 makes stay open across execv, while the O_CLOEXEC pipe ends close there.
  dup2(outWrite, STDOUT_FILENO);
  dup2(errWrite, STDERR_FILENO);
  const int devNull = open("/dev/null", O_RDONLY);
  dup2(devNull, STDIN_FILENO);
  if (start.addressSpace) {
    const rlimit limit{*start.addressSpace, *start.addressSpace};
    setrlimit(RLIMIT_AS, &limit);
  }
  // The pointers borrow from `program` and `arguments`, so both must stay alive and unchanged
  // until execv.
  std::vector<char*> argv;
  std::string program = DINING_PHILOSOPHERS_BINARY;
  argv.push_back(program.data());
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from the
  // parent.
  _exit(127);
}

// Reads both pipes to their ends, or until the deadline passes.
bool Drain(int outRead, int errRead, ProgramRun& run,
           std::chrono::steady_clock::time_point deadline) {
  std::array<pollfd, 2> fds = {{{outRead, POLLIN, 0}, {errRead, POLLIN, 0}}};
  std::array<std::string*, 2> sinks = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Whole milliseconds: with 0.9 ms left the count is 0, which ends the wait.
    if (left.count() <= 0) {
      return false;
    }
    if (poll(fds.data(), fds.size(), int(left.count())) < 0 && errno != EINTR) {
      return false;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      char chunk[65536];
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, std::size_t(got));
      } else if (got == 0 || errno != EINTR) {
        // poll skips a negative descriptor, so the other pipe can still be waited on.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return true;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& arguments,
                      const ProgramStart& start) {
  int outPipe[2];
  int errPipe[2];
  pipe2(outPipe, O_CLOEXEC);
  pipe2(errPipe, O_CLOEXEC);
  const auto began = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    ExecChild(arguments, start, outPipe[1], errPipe[1]);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  ProgramRun run;
  // A killed child is still reaped below, and shows up as `signal` SIGKILL with `exitStatus` -1.
  if (!Drain(outPipe[0], errPipe[0], run, began + start.deadline)) {
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  run.elapsed = std::chrono::steady_clock::now() - began;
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
