#include "standard_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <system_error>

namespace dining {
namespace {

std::atomic<bool> lines_stopped{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Parks a writer whose line came after the stop, until the process ends.
[[noreturn]] void BlockForGood() {
  for (;;) {
    pause();
  }
}

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

// A C variadic function, to forward to vfprintf, so that the compiler checks
// every format against its arguments (the format attribute in the header).
// NOLINTNEXTLINE(cert-dcl50-cpp)
void WriteLine(const char* format, ...) {
  flockfile(stdout);
  if (lines_stopped.load()) {
    funlockfile(stdout);
    BlockForGood();
  }
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stdout, format, arguments);
  va_end(arguments);
  funlockfile(stdout);
}

void StopLines() { lines_stopped.store(true); }

bool StandardStreamsOpen(std::string_view program) {
  constexpr std::array<const char*, 3> kNames = {"input", "output", "error"};
  std::array<bool, 3> closed{};
  for (int fd = 0; fd < 3; ++fd) {
    if (!IsOpen(fd)) {
      closed[std::size_t(fd)] = true;
      // The lowest free number: this one, since those below it are open.
      open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
  }
  for (std::size_t fd = 0; fd < closed.size(); ++fd) {
    if (closed[fd]) {
      std::fprintf(stderr, "%.*s: standard %s is closed\n", int(program.size()),
                   program.data(), kNames[fd]);
    }
  }
  return closed == std::array<bool, 3>{};
}

bool FinishStandardOutput(std::string_view program) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int flushError = errno;
  if (flushed && std::ferror(stdout) == 0) {
    return true;
  }
  const std::string reason = flushed
                                 ? std::string("an earlier write failed")
                                 : std::generic_category().message(flushError);
  std::fprintf(stderr, "%.*s: write error: %s\n", int(program.size()),
               program.data(), reason.c_str());
  return false;
}

void EndBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace dining
