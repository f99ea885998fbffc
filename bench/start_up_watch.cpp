/*
 * Swaps `stdout` for a cookie stream whose write callback looks for waiting lines before
 * forwarding the bytes. The thread that completes the count stamps the time and wakes whoever
 * blocks in AwaitStartUp.
 */
#include "start_up_watch.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace dining {
namespace {

constexpr std::string_view kWaitingLine = "A thread was put into waiting...\n";

// Called with each whole line, in the thread that wrote it, under the stream
// lock.
ssize_t WriteLine(void* cookie, const char* buffer, std::size_t size) {
  auto& watch = *static_cast<StartUpWatch*>(cookie);
  // Each thread counts once, at its first waiting line.
  static thread_local bool counted = false;
  // The flag belongs to the thread, not the watch: a thread already counted adds nothing to a
  // later watch.
  if (!counted && std::string_view(buffer, size).find(kWaitingLine) !=
                      std::string_view::npos) {
    counted = true;
    // fetch_add returns the old value: with `threads` at 5, the fifth thread gets 4, and 4 + 1
    // matches. Relaxed suffices, since the release store below publishes `end`.
    if (watch.waiting.fetch_add(1, std::memory_order_relaxed) + 1 ==
        watch.threads) {
      watch.end = std::chrono::steady_clock::now();
      watch.complete.store(true, std::memory_order_release);
      watch.complete.notify_all();
    }
  }
  return ::write(watch.descriptor, buffer, size);
}

std::FILE* OpenWatchingStream(StartUpWatch& watch) {
  cookie_io_functions_t functions{};
  functions.write = WriteLine;
  std::FILE* stream = fopencookie(&watch, "w", functions);
  if (stream == nullptr) {
    std::perror("scale_bench: cannot open the watching stream");
    std::abort();
  }
  // Must come before any output on the stream; with full buffering, waiting lines would arrive
  // late and in batches.
  std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
  return stream;
}

}  // namespace

WatchedStandardOutput::WatchedStandardOutput(StartUpWatch& watch)
    : previous(stdout), stream(OpenWatchingStream(watch)) {
  stdout = stream;
}

WatchedStandardOutput::~WatchedStandardOutput() {
  stdout = previous;
  // Closing flushes leftover text through WriteLine, so the watch and its descriptor must still be
  // usable here.
  std::fclose(stream);
}

std::chrono::steady_clock::time_point AwaitStartUp(const StartUpWatch& watch) {
  // Returns at once if `complete` is already true, so a late caller misses nothing.
  watch.complete.wait(false, std::memory_order_acquire);
  return watch.end;
}

}  // namespace dining
