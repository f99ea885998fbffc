// A library to preload into dining-philosophers (LD_PRELOAD) that stamps the
// moment each line is begun and each stop signal arrives, so that a test can
// tell whether any line was begun after the signal.
//
// Every line of the program goes to standard output in one fwrite, once the
// writer holds the lines' lock and has found the lines not stopped; every
// stop signal reaches the handler the program installs with sigaction. The
// library wraps both: a record is written for each line as fwrite begins,
// and for each signal once the program's
// handler has returned. Records go, one write each, to the file that
// DINING_STAMPS names, as a LineStamp (line_stamps.h).

#include "line_stamps.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

int stamps_fd = -1;
std::array<void (*)(int), 65> program_handlers{};

// The file DINING_STAMPS names, read from the environment itself.
__attribute__((constructor)) void OpenStamps() {
  constexpr std::string_view kName = "DINING_STAMPS=";
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::string_view(*variable).starts_with(kName)) {
      stamps_fd = open(*variable + kName.size(),
                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
  }
}

void Stamp(std::int64_t signal) {
  if (stamps_fd < 0) {
    return;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const dining::LineStamp stamp{now.tv_sec * 1'000'000'000LL + now.tv_nsec,
                                signal};
  const ssize_t written = write(stamps_fd, &stamp, sizeof stamp);
  static_cast<void>(written);
}

void StampedHandler(int signal) {
  program_handlers[std::size_t(signal)](signal);
  Stamp(signal);
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The names C's header gives these parameters are reserved ones.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" std::size_t fwrite(const void* data, std::size_t size,
                              std::size_t count, FILE* stream) {
  static const auto next =
      Next<std::size_t (*)(const void*, std::size_t, std::size_t, FILE*)>(
          "fwrite");
  if (stream == stdout) {
    Stamp(0);
  }
  return next(data, size, count, stream);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int sigaction(int signal, const struct sigaction* action,
                         struct sigaction* previous) {
  static const auto next =
      Next<int (*)(int, const struct sigaction*, struct sigaction*)>(
          "sigaction");
  if (action == nullptr || (action->sa_flags & SA_SIGINFO) != 0 ||
      action->sa_handler == SIG_DFL || action->sa_handler == SIG_IGN ||
      signal <= 0 || std::size_t(signal) >= program_handlers.size()) {
    return next(signal, action, previous);
  }
  program_handlers[std::size_t(signal)] = action->sa_handler;
  struct sigaction stamped = *action;
  stamped.sa_handler = StampedHandler;
  return next(signal, &stamped, previous);
}
