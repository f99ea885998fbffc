#include "common/standard_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/reason.h"

namespace dining {
namespace {

std::atomic<bool> lines_stopped{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The lines' own lock, held for the whole of each line's write.
std::mutex line_lock;
// Whether a line, or a flush of the lines, is being written: set under
// line_lock before the stop is looked at, cleared when the write is done.
std::atomic<bool> line_writing{false};
// The bytes written to the stream since it was last flushed; guarded by
// line_lock.
std::size_t line_bytes_buffered = 0;

// The longest line WriteLine writes; the program's lines are far shorter.
constexpr std::size_t kLongestLine = 128;

// Parks a writer whose line came after the stop, until the process ends.
[[noreturn]] void BlockForGood() {
  for (;;) {
    pause();
  }
}

// Takes the lines' lock for a write; once the lines are stopped, blocks for
// good instead, keeping the lock, so that the writers queued behind sleep on
// and none of them takes it in turn.
std::mutex& BeginWriting() {
  if (lines_stopped.load()) {
    BlockForGood();
  }
  line_lock.lock();
  line_writing.store(true);
  if (lines_stopped.load()) {
    line_writing.store(false);
    line_writing.notify_all();
    BlockForGood();
  }
  return line_lock;
}

// The write begun by BeginWriting is done: DeliverLines may go on.
void EndWriting() {
  line_writing.store(false);
  line_writing.notify_all();
}

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

// A C variadic function, to forward to vsnprintf, so that the compiler checks
// every format against its arguments (the format attribute in the header).
// NOLINTNEXTLINE(cert-dcl50-cpp)
void WriteLine(const char* format, ...) {
  std::array<char, kLongestLine> line{};
  va_list arguments;
  va_start(arguments, format);
  const int formatted =
      std::vsnprintf(line.data(), line.size(), format, arguments);
  va_end(arguments);
  if (formatted <= 0) {
    return;
  }
  const std::size_t size = std::min(std::size_t(formatted), line.size() - 1);
  const std::lock_guard<std::mutex> held(BeginWriting(), std::adopt_lock);
  if (line_bytes_buffered + size > kWholePieceBytes) {
    std::fflush(stdout);
    line_bytes_buffered = 0;
  }
  std::fwrite(line.data(), 1, size, stdout);
  line_bytes_buffered += size;
  EndWriting();
}

void FlushLines() {
  const std::lock_guard<std::mutex> held(BeginWriting(), std::adopt_lock);
  std::fflush(stdout);
  line_bytes_buffered = 0;
  EndWriting();
}

void StopLines() { lines_stopped.store(true); }

void DeliverLines() {
  while (line_writing.load()) {
    line_writing.wait(true);
  }
  std::fflush(stdout);
}

void UseWholeLinePieces() {
  if (isatty(STDOUT_FILENO) == 0) {
    std::setvbuf(stdout, nullptr, _IOFBF, kWholePieceBytes);
  }
}

LinesLock::LinesLock() { line_lock.lock(); }

LinesLock::~LinesLock() { line_lock.unlock(); }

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
  const std::string reason =
      flushed ? std::string("an earlier write failed") : Reason(flushError);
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
