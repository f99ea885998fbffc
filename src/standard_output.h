// Standard output and the standard streams, as both programs use them.
//
// WriteLine writes every line of a run: one stdio call holding the stream's
// lock for the whole line, so lines of different threads never mix. Once
// StopLines has been called, no WriteLine begins a line: a writer that finds
// the stop under the lock gives the lock back and blocks for good, so the
// lock passes to whoever delivers the output (see interrupt.h), however many
// writers queue for it.
//
// Global state: the stop, a lock-free atomic set at most once per process,
// from a signal handler; nothing clears it.
//
// Memory ordering. StopLines is a sequentially consistent store, and each
// WriteLine loads the stop, sequentially consistently, while it holds the
// stream lock: a line whose load comes after the store in that order is
// not begun.

#ifndef DINING_STANDARD_OUTPUT_H_
#define DINING_STANDARD_OUTPUT_H_

#include <string_view>

namespace dining {

// Writes one line, `format` and its arguments as printf takes them, with its
// newline, to standard output in one call under the stream's lock. Blocks
// for good instead, without writing, once StopLines has been called.
// REQUIRES: `format` ends with a newline.
void WriteLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// From now on no WriteLine begins a line. Async-signal-safe.
void StopLines();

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

#endif  // DINING_STANDARD_OUTPUT_H_
