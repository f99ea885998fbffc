// The reading of a transcript by dining-transcript: its bytes read from a
// descriptor as they arrive (ReadTranscript), or replayed at a pace
// (ReplayTranscript, --pace), fed line by line to the judge and the
// timeline, each tick's row printed as soon as its released line has been
// read, or the live view (--live) redrawn in place. The wait for input also
// keeps the live view's redraws due, redraws when the terminal's size changes
// (ResizeSignal) and ends the reading at a stop signal (StopSignals).
//
// A stop signal (SIGINT, SIGTERM, SIGHUP) while a transcript is read ends
// the reading: what was read is judged and drawn as it stands, and the
// process then ends by that signal (RunTool, tool.h). A second one ends it at
// once, after removing the temporary files of the picture and the page.
// Signals ignored at the start stay ignored.
//
// How. While a StopSignals lives the three are blocked, but for the moment
// the reader waits for input (ppoll), so that one cannot slip in between a
// look at the stop and a read that would block. Once stopped, they are
// unblocked, so that a second one lands at once. With --live, SIGWINCH is
// blocked in the same way while a ResizeSignal lives, and its handler only
// notes it.
//
// Threads: everything here belongs to the main thread, which reads the
// transcript; one StopSignals and one ResizeSignal at a time. The handlers
// run on it, only inside the wait, and reach nothing but the global state
// below.
//
// Global state: the first stop signal caught, the temporary files of the
// picture and the page, and whether the terminal's size changed since the
// live view last looked; lock-free atomics, which the handlers set and the
// main thread reads.
//
// Memory ordering: the handlers' stores and the main thread's loads are
// sequentially consistent and on that one thread, which the signals
// interrupt only inside ppoll; a signal that lands there ends the wait with
// EINTR, and the wait then sees its store.

#ifndef DINING_TRANSCRIPT_READING_H_
#define DINING_TRANSCRIPT_READING_H_

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/stop_signals.h"
#include "judge/judge.h"
#include "views/live.h"
#include "views/timeline.h"

namespace dining {

// The terminal standard output is, as --live draws for it.
LiveScreen ScreenHere(LiveLayout layout);

// Whether the terminal can take the live view's escapes.
bool TerminalDrawsInPlace();

// With --live: the screen, redrawn in place (live.h) at most once each
// kRedrawEvery, at once when the terminal's size changes, and once more as
// the reading ends. Each frame leaves in one write, so a terminal never
// paints half of one.
struct LiveView {
  LiveScreen screen;
  LiveBook book;
  std::vector<NumberedLine> latest;
  std::chrono::steady_clock::time_point drawn;
  bool dirty = false;  // lines read since the last redraw

  // Draws the frame that ends in `verdict`; with `clear`, clears the screen
  // first.
  void Draw(const TranscriptJudge& judge, const std::string& verdict,
            bool clear = false);

  // Draws the frame that ends in the verdict so far.
  void DrawSoFar(const TranscriptJudge& judge, bool clear = false);

  // Draws again for the terminal's size now.
  void Resize(const TranscriptJudge& judge);

  // How long until the next redraw is due, or none when none is.
  std::optional<std::chrono::nanoseconds> Due() const;
};

// Reads a transcript and feeds its lines to the judge, and the timeline from
// it, printing each tick's row as soon as its released line has been read,
// or redrawing the live view.
struct Reading {
  TranscriptJudge& judge;
  Timeline& timeline;
  LiveView* live = nullptr;
  std::string partial = {};  // the kept start of a line whose newline is to
                             // come
  std::size_t partialLength = 0;  // that line's length so far
  bool headWritten = false;
  std::int64_t rowsWritten = 0;
  bool unflushed = false;   // rows written since the last flush
  bool keepsStart = false;  // for the page: keeps the transcript's start
  std::string start = {};   // that start, up to kPageTranscriptBytes

  // Judges a whole line, `length` bytes long, of which `text` is the kept
  // start, and prints or takes the tick's row it completes.
  void Line(std::string_view text, std::size_t length);

  // Keeps the start of the line to come, up to kKeptBytes.
  void Keep(std::string_view bytes);

  // Judges at once the line begun so far when no line can begin so.
  void JudgeWhatCannotBeALine();

  // Takes the next bytes of the transcript, however they fall.
  void Take(std::string_view chunk);

  // Take, for the live view: keeps the latest lines and redraws when due.
  void TakeLive(std::string_view chunk);

  // Take, for the lines alone, up to the first fault.
  void TakeLines(std::string_view chunk);

  // Judges the line left without its newline at the transcript's end.
  void End();
};

// While it lives, the stop signals are caught and blocked, but while the
// reader waits for input.
struct StopSignals {
  StopSignalActions actions;
  sigset_t whileWaiting{};  // the mask while waiting for input
  sigset_t previousMask{};

  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // From now on a stop signal is handled at once.
  void Unblock() const;

  // The first stop signal caught, or 0.
  int Caught() const;

  // A second stop signal removes `temporary`, the picture's (slot 0) or the
  // page's (slot 1), until ForgetTemporaries. REQUIRES: slot < 2; `temporary`
  // lives until ForgetTemporaries.
  void RemoveOnSecond(std::size_t slot, const char* temporary) const;

  // A second stop signal removes no file.
  void ForgetTemporaries() const;
};

// While it lives, a change of the terminal's size (SIGWINCH) is blocked, but
// while the reader waits, and the wait then redraws the live view at once.
struct ResizeSignal {
  sigset_t resize{};
  struct sigaction previous {};

  ResizeSignal();
  ~ResizeSignal();
  ResizeSignal(const ResizeSignal&) = delete;
  ResizeSignal& operator=(const ResizeSignal&) = delete;
};

// Reads `fd` to its end, to the first fault or to a stop signal; false,
// with errno, when a read fails. Every byte is read, never mapped: a file
// that shrinks while it is read (a run writing it again) is judged as far as
// it could be read.
bool ReadTranscript(int fd, Reading& reading, const StopSignals& signals);

// Replays `fd` as ReadTranscript reads it, but each tick's lines spread over
// `tick` (live.h), a line at a time; a lab run's ticks end at its tick
// lines, found by a judge that reads ahead of the replay. It holds a tick's
// lines at a time, read ahead as far as the tick's end.
bool ReplayTranscript(int fd, Reading& reading, const StopSignals& signals,
                      std::chrono::nanoseconds tick);

}  // namespace dining

#endif  // DINING_TRANSCRIPT_READING_H_
