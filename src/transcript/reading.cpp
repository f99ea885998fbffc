#include "transcript/reading.h"

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <utility>

#include "common/environment.h"
#include "common/standard_output.h"
#include "common/whole_file.h"
#include "views/html.h"
#include "views/table.h"

namespace dining {
namespace {

// The longest start of a line that is kept to judge; every line the program
// writes is far shorter, so a longer one is judged by its start alone.
constexpr std::size_t kKeptBytes = 4096;

// The live view's redraws are at least this far apart.
constexpr std::chrono::milliseconds kRedrawEvery{40};

// Writes all of `text` to standard output, in one write unless the terminal
// takes only part of it. False, with errno, when it cannot.
bool WriteAll(std::string_view text) {
  return dining::WriteAll(STDOUT_FILENO, text);
}

// The first stop signal caught and the temporary files of the picture and
// the page, the only things the stop handler can reach.
std::atomic<int> stop_signal{0};
std::array<std::atomic<const char*>, 2> drawn_temporaries{};  // picture, page
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<const char*>::is_always_lock_free);

// Only async-signal-safe calls.
void OnStopSignal(int signal) {
  int none = 0;
  if (stop_signal.compare_exchange_strong(none, signal)) {
    return;
  }
  for (const std::atomic<const char*>& drawn : drawn_temporaries) {
    if (const char* temporary = drawn.load()) {
      unlink(temporary);
    }
  }
  EndBySignal(signal);
}

// Whether the size changed since the live view last looked: the resize
// handler sets it, the wait clears it.
std::atomic<bool> resized{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Only async-signal-safe calls.
void OnResize(int /*signal*/) { resized.store(true); }

enum class Woken { kInput, kTime, kStop };

// Waits until `fd` has input (or its end, or an error), or, with `until`,
// until then; with no `fd` (-1), until then. Meanwhile redraws the live
// view, if any, when its redraw falls due, and at once when the terminal's
// size changes. Ends early, with kStop, once a stop signal has come.
//
// Memory ordering: the handlers' stores and the loads here are sequentially
// consistent and on this one thread, which the signals interrupt only
// inside ppoll; a signal that lands there ends the wait with EINTR, and the
// loop then sees its store.
Woken Wait(int fd, std::optional<std::chrono::steady_clock::time_point> until,
           const StopSignals& signals, Reading& reading) {
  pollfd input{fd, POLLIN, 0};
  while (stop_signal.load() == 0) {
    if (reading.live != nullptr && resized.exchange(false)) {
      reading.live->Resize(reading.judge);
    }
    std::optional<std::chrono::nanoseconds> wait;
    if (reading.live != nullptr) {
      wait = reading.live->Due();
    }
    bool timeIsUp = false;
    if (until) {
      const std::chrono::nanoseconds left = std::max(
          std::chrono::nanoseconds(0),
          std::chrono::nanoseconds(*until - std::chrono::steady_clock::now()));
      if (!wait || left <= *wait) {
        wait = left;
        timeIsUp = true;
      }
    }
    timespec timeout{};
    if (wait) {
      timeout.tv_sec = time_t(wait->count() / 1'000'000'000);
      timeout.tv_nsec = long(wait->count() % 1'000'000'000);
    }
    const int ready = ppoll(&input, fd < 0 ? 0 : 1, wait ? &timeout : nullptr,
                            &signals.whileWaiting);
    if (ready == 0 && timeIsUp) {
      return Woken::kTime;
    }
    if (ready == 0) {
      reading.live->DrawSoFar(reading.judge);
    } else if (ready > 0 || (errno != EINTR && errno != EAGAIN)) {
      return Woken::kInput;
    }
  }
  return Woken::kStop;
}

// Reads what `fd` holds next into `chunk`: the bytes read, 0 at its end, -1
// with errno when a read fails, or none once a stop signal has come. The rows
// written are flushed before the read, which may wait for a live run's next
// lines, so that each row shows as soon as its tick is complete.
std::optional<ssize_t> ReadSome(int fd, std::vector<char>& chunk,
                                Reading& reading, const StopSignals& signals) {
  for (;;) {
    if (std::exchange(reading.unflushed, false)) {
      std::fflush(stdout);
    }
    if (Wait(fd, std::nullopt, signals, reading) == Woken::kStop) {
      signals.Unblock();
      return std::nullopt;
    }
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

constexpr std::size_t kChunkBytes = std::size_t{1} << 17;

}  // namespace

LiveScreen ScreenHere(LiveLayout layout) {
  LiveScreen screen;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0) {
    screen.rows = size.ws_row;
    screen.columns = size.ws_col;
  }
  screen.colour = EnvironmentVariable("NO_COLOR").value_or("").empty();
  screen.layout = layout;
  return screen;
}

bool TerminalDrawsInPlace() { return EnvironmentVariable("TERM") != "dumb"; }

void LiveView::Draw(const TranscriptJudge& judge, const std::string& verdict,
                    bool clear) {
  std::fflush(stdout);
  const std::string frame = (clear ? "\x1b[2J" : "") +
                            LiveFrame(judge, book, screen, latest, verdict);
  // A terminal that takes nothing more shows nothing more; the reading,
  // and the verdict's exit status, go on.
  WriteAll(frame);
  book.shown = true;
  drawn = std::chrono::steady_clock::now();
  dirty = false;
}

void LiveView::DrawSoFar(const TranscriptJudge& judge, bool clear) {
  Draw(judge,
       judge.Fault() ? VerdictLine(*judge.Fault())
                     : "so far every line keeps the protocol (" +
                           Plural(judge.Lines(), "line", "lines") + ")",
       clear);
}

void LiveView::Resize(const TranscriptJudge& judge) {
  screen = ScreenHere(screen.layout);
  DrawSoFar(judge, true);
}

std::optional<std::chrono::nanoseconds> LiveView::Due() const {
  if (!dirty) {
    return std::nullopt;
  }
  return std::max(std::chrono::nanoseconds(0),
                  std::chrono::nanoseconds(drawn + kRedrawEvery -
                                           std::chrono::steady_clock::now()));
}

void Reading::Line(std::string_view text, std::size_t length) {
  JudgeLongLine(judge, text, length);
  Follow(timeline, judge);
  if (live != nullptr && judge.RowsDone() != rowsWritten) {
    rowsWritten = judge.RowsDone();
    TakeTick(live->book, judge.LatestRow());
  }
  if (judge.RowsDone() != rowsWritten) {
    rowsWritten = judge.RowsDone();
    if (!headWritten) {
      std::fputs(TableHead(judge.Philosophers()).c_str(), stdout);
      headWritten = true;
    }
    std::fputs(TableRow(judge.LatestRow()).c_str(), stdout);
    unflushed = true;
  }
}

void Reading::Keep(std::string_view bytes) {
  const std::size_t room =
      kKeptBytes > partial.size() ? kKeptBytes - partial.size() : 0;
  partial.append(bytes.substr(0, room));
  partialLength += bytes.size();
}

void Reading::JudgeWhatCannotBeALine() {
  if (partialLength > 0 && !judge.Fault() && !CouldBeginALine(partial)) {
    JudgeUnfinishedLine(judge, partial, partialLength);
    Follow(timeline, judge);
    partial.clear();
    partialLength = 0;
  }
}

void Reading::Take(std::string_view chunk) {
  if (keepsStart && start.size() < kPageTranscriptBytes) {
    start.append(chunk.substr(0, kPageTranscriptBytes - start.size()));
  }
  if (live != nullptr) {
    TakeLive(chunk);
    return;
  }
  TakeLines(chunk);
}

void Reading::TakeLive(std::string_view chunk) {
  const bool beginsALine = partialLength == 0;
  const std::int64_t linesBefore = judge.Lines();
  TakeLines(chunk);
  if (judge.Fault()) {
    // The lines before the faulty one, then it, marked.
    const std::int64_t faulty = judge.Fault()->line;
    KeepLatest(FirstLines(chunk, faulty - 1 - linesBefore), beginsALine,
               faulty - 1, live->latest);
    live->latest.push_back({faulty, judge.Fault()->quoted, true});
    if (live->latest.size() > kLatestLines) {
      live->latest.erase(live->latest.begin());
    }
  } else {
    KeepLatest(chunk, beginsALine, judge.Lines(), live->latest);
  }
  live->dirty = true;
  if (live->Due().value_or(std::chrono::nanoseconds(1)).count() == 0) {
    live->DrawSoFar(judge);
  }
}

void Reading::TakeLines(std::string_view chunk) {
  for (std::size_t end;
       !judge.Fault() && (end = chunk.find('\n')) != std::string_view::npos;) {
    if (partialLength == 0) {
      Line(chunk.substr(0, end), end);
    } else {
      Keep(chunk.substr(0, end));
      Line(partial, partialLength);
      partial.clear();
      partialLength = 0;
    }
    chunk.remove_prefix(end + 1);
    chunk.remove_prefix(JudgeDueStateLines(judge, chunk));
  }
  if (!judge.Fault()) {
    Keep(chunk);
    JudgeWhatCannotBeALine();
  }
}

void Reading::End() {
  if (partialLength > 0) {
    JudgeUnendedLine(judge, partial);
    Follow(timeline, judge);
  }
}

StopSignals::StopSignals() : actions(OnStopSignal) {
  pthread_sigmask(SIG_BLOCK, &actions.caught, &previousMask);
  whileWaiting = previousMask;
  for (const int signal : kStopSignals) {
    if (sigismember(&actions.caught, signal) == 1) {
      sigdelset(&whileWaiting, signal);
    }
  }
}

StopSignals::~StopSignals() {
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

void StopSignals::Unblock() const {
  pthread_sigmask(SIG_UNBLOCK, &actions.caught, nullptr);
}

int StopSignals::Caught() const { return stop_signal.load(); }

void StopSignals::RemoveOnSecond(std::size_t slot,
                                 const char* temporary) const {
  drawn_temporaries[slot].store(temporary);
}

void StopSignals::ForgetTemporaries() const {
  for (std::atomic<const char*>& drawn : drawn_temporaries) {
    drawn.store(nullptr);
  }
}

ResizeSignal::ResizeSignal() {
  sigemptyset(&resize);
  sigaddset(&resize, SIGWINCH);
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigfillset(&action.sa_mask);
  sigaction(SIGWINCH, &action, &previous);
  pthread_sigmask(SIG_BLOCK, &resize, nullptr);
}

ResizeSignal::~ResizeSignal() {
  sigaction(SIGWINCH, &previous, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &resize, nullptr);
}

bool ReadTranscript(int fd, Reading& reading, const StopSignals& signals) {
  std::vector<char> chunk(kChunkBytes);
  while (!reading.judge.Fault()) {
    const std::optional<ssize_t> got = ReadSome(fd, chunk, reading, signals);
    if (!got || *got == 0) {
      break;
    }
    if (*got < 0) {
      return false;
    }
    reading.Take(std::string_view(chunk.data(), std::size_t(*got)));
  }
  reading.End();
  return true;
}

namespace {

// The ticks of a replayed lab run, found by a judge of its own that reads
// the held lines ahead of the replay: a lab run has no released line, and
// its tick lines end its ticks. Any other run's ticks are NextPacedTick's.
struct TicksAhead {
  TranscriptJudge judge;
  std::size_t judged = 0;        // bytes of the held text judged so far
  std::deque<std::size_t> ends;  // where each tick's line ends in it

  // The bytes of `held` that the replay's next tick takes, as
  // NextPacedTick gives them.
  std::optional<std::size_t> Next(std::string_view held, bool whole) {
    for (std::size_t newline;
         !judge.Fault() &&
         (newline = held.find('\n', judged)) != std::string_view::npos;
         judged = newline + 1) {
      const std::int64_t ticks = judge.Ticks();
      JudgeLine(judge, held.substr(judged, newline - judged));
      if (judge.Ticks() != ticks) {
        ends.push_back(newline + 1);
      }
    }
    if (!judge.IsLab()) {
      return NextPacedTick(held, whole);
    }
    const std::string_view most = FirstLines(held, kMostPacedLines);
    const bool full = std::size_t(std::count(most.begin(), most.end(), '\n')) ==
                      kMostPacedLines;
    if (!ends.empty()) {
      return full ? std::min(ends.front(), most.size()) : ends.front();
    }
    if (full) {
      return most.size();
    }
    return whole ? std::optional(held.size()) : std::nullopt;
  }

  // The replay took the first `size` bytes of the held text.
  void Took(std::size_t size) {
    judged -= std::min(judged, size);
    while (!ends.empty() && ends.front() <= size) {
      ends.pop_front();
    }
    for (std::size_t& end : ends) {
      end -= size;
    }
  }
};

}  // namespace

bool ReplayTranscript(int fd, Reading& reading, const StopSignals& signals,
                      std::chrono::nanoseconds tick) {
  TicksAhead ahead;
  std::vector<char> chunk(kChunkBytes);
  std::string held;
  bool whole = false;
  ReplayPace pace{tick};
  const auto start = std::chrono::steady_clock::now();
  while (!reading.judge.Fault()) {
    const std::optional<std::size_t> size = ahead.Next(held, whole);
    if (!size) {
      const std::optional<ssize_t> got = ReadSome(fd, chunk, reading, signals);
      if (!got) {
        break;
      }
      if (*got < 0) {
        return false;
      }
      whole = *got == 0;
      held.append(chunk.data(), std::size_t(*got));
      continue;
    }
    if (*size == 0) {
      break;
    }
    const std::string_view lines(held.data(), *size);
    BeginPacedTick(pace,
                   std::size_t(std::count(lines.begin(), lines.end(), '\n')) +
                       (lines.back() == '\n' ? 0 : 1));
    for (std::string_view rest = lines;
         !rest.empty() && !reading.judge.Fault();) {
      const std::size_t end = std::min(rest.find('\n'), rest.size() - 1) + 1;
      if (Wait(-1, start + NextPacedLine(pace), signals, reading) ==
          Woken::kStop) {
        signals.Unblock();
        reading.End();
        return true;
      }
      reading.Take(rest.substr(0, end));
      rest.remove_prefix(end);
      if (std::exchange(reading.unflushed, false)) {
        std::fflush(stdout);
      }
    }
    held.erase(0, *size);
    ahead.Took(*size);
  }
  reading.End();
  return true;
}

}  // namespace dining
