// Standard output for a measured run: a line-buffered stdio stream that
// passes every line on to a file descriptor (the benchmark's is /dev/null)
// and notes the moment at which each of a given number of threads has written
// its first waiting line. Line buffering hands every line to the watch in the
// thread that wrote it, while that thread holds the stream's lock, so the
// moment is exact and no thread needs to poll for it.
//
// Threads. The watch's count and moment are written by whichever thread
// writes a line, one thread at a time (the stream lock). AwaitStartUp may be
// called from any thread. The watch belongs to the caller, who keeps it alive
// for as long as the WatchedStandardOutput that feeds it.

#ifndef DINING_BENCH_START_UP_WATCH_H_
#define DINING_BENCH_START_UP_WATCH_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace dining {

// What the output has shown of a start-up.
struct StartUpWatch {
  std::int32_t threads = 0;  // how many waiting threads make a full start-up
  int descriptor = -1;       // where every line goes on
  std::atomic<std::int32_t> waiting{0};       // threads whose waiting line came
  std::atomic<bool> complete{false};          // all `threads` of them have
  std::chrono::steady_clock::time_point end;  // when the last of them came
};

// Makes `stdout` a line-buffered stream that feeds `watch` for as long as it
// lives, then flushes it and puts the previous `stdout` back.
// REQUIRES: no other thread uses `stdout` while the scope begins or ends.
struct WatchedStandardOutput {
  explicit WatchedStandardOutput(StartUpWatch& watch);
  ~WatchedStandardOutput();
  WatchedStandardOutput(const WatchedStandardOutput&) = delete;
  WatchedStandardOutput& operator=(const WatchedStandardOutput&) = delete;

  std::FILE* previous;  // the `stdout` to put back
  std::FILE* stream;    // the watching stream
};

// Blocks until `watch.threads` threads have each written a waiting line, and
// returns the moment the last of them did. Memory ordering: `end` is written
// before `complete` is set (release) and read after it is seen (acquire).
std::chrono::steady_clock::time_point AwaitStartUp(const StartUpWatch& watch);

}  // namespace dining

#endif  // DINING_BENCH_START_UP_WATCH_H_
