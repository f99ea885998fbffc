// Standard output and the standard streams, as both programs use them.
//
// WriteLine writes every line of a run: formatted first, then handed to the
// stream in one stdio call while the lines' own lock is held, so lines of
// different threads never mix. Into a pipe or a file the stream is fully
// buffered in pieces of PIPE_BUF bytes (UseWholeLinePieces), and a line that
// would not fit in what is left of the piece first has the piece written
// out: so every write the stream makes ends at the end of a line and is one
// that a pipe takes whole or not at all, and a process killed at any moment
// leaves its output ending at a line's end.
//
// Once StopLines has been called, no WriteLine begins a line: a writer that
// finds the stop blocks for good, and one that finds it under the lock keeps
// the lock, so that the writers queued behind it sleep on instead of each
// taking the lock in turn. DeliverLines, for whoever delivers the output
// (see interrupt.h), waits only for the line being written then, if any.
//
// Global state: the stop, a lock-free atomic set at most once per process,
// from a signal handler, that nothing clears; the lines' lock, whether a line
// is being written, and how much of the piece is used.
//
// Memory ordering. StopLines is a sequentially consistent store. Each writer
// sets its writing flag and then loads the stop, sequentially consistently,
// while it holds the lines' lock; DeliverLines loads the flag after the
// stop's store. So a writer either sees the stop and writes nothing, or
// DeliverLines sees it writing and waits; the clearing store of the flag,
// after the line is in the stream, happens before the flush that reads it.

#ifndef DINING_COMMON_STANDARD_OUTPUT_H_
#define DINING_COMMON_STANDARD_OUTPUT_H_

#include <limits.h>

#include <cstddef>
#include <string_view>

namespace dining {

// Writes one line, `format` and its arguments as printf takes them, with its
// newline, to standard output in one call under the stream's lock. Blocks
// for good instead, without writing, once StopLines has been called.
// REQUIRES: `format` ends with a newline.
void WriteLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The pieces the stream writes: the most a pipe takes whole.
inline constexpr std::size_t kWholePieceBytes = PIPE_BUF;

// Sets standard output, when it is not a terminal, fully buffered in pieces
// of kWholePieceBytes. A terminal keeps its line buffering.
// REQUIRES: nothing has been written to standard output yet.
void UseWholeLinePieces();

// Writes out the lines the stream holds, under the lines' lock, as the
// supervisor does once a tick so that a reader of a pipe sees each tick as
// it happens. Blocks for good instead once StopLines has been called.
void FlushLines();

// From now on no WriteLine begins a line. Async-signal-safe.
void StopLines();

// Waits until the line being written, if any, is in the stream, then writes
// out what the stream holds: whole lines, none begun after the stop.
// REQUIRES: StopLines has been called.
void DeliverLines();

// Holds the lines' lock while it lives: whatever a writer stored before a
// line it wrote is then seen.
struct LinesLock {
  LinesLock();
  ~LinesLock();
  LinesLock(const LinesLock&) = delete;
  LinesLock& operator=(const LinesLock&) = delete;
};

// Makes sure descriptors 0, 1 and 2 are open, before the program opens
// anything of its own: each one found closed is opened on /dev/null, so no
// pipe or file of the program's can take its number, and is named in a line
// "PROGRAM: standard input is closed" (or output, or error) on standard
// error. Returns false when any was closed.
bool StandardStreamsOpen(std::string_view program);

// Flushes standard output; returns false, after writing the line
// "PROGRAM: write error: REASON" on standard error, when that or any earlier
// write to it failed.
bool FinishStandardOutput(std::string_view program);

// Ends the process by `signal` as if nothing had caught it: restores its
// default action, unblocks it in the calling thread and raises it. Should
// the process outlive that, exits with 128 + `signal`, as a shell reports a
// death by that signal. Flushes nothing.
[[noreturn]] void EndBySignal(int signal);

}  // namespace dining

#endif  // DINING_COMMON_STANDARD_OUTPUT_H_
