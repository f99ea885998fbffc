#include "transcript/tool.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/environment.h"
#include "common/options.h"
#include "common/plain_text.h"
#include "common/reason.h"
#include "common/standard_output.h"
#include "common/stop_signals.h"
#include "common/whole_file.h"
#include "judge/judge.h"
#include "views/html.h"
#include "views/live.h"
#include "views/svg.h"
#include "views/table.h"

namespace dining {
namespace {

constexpr const char kUsage[] =
    "Usage: dining-transcript [--live] [--svg FILE] [--html FILE] "
    "[TRANSCRIPT]\n"
    "       dining-transcript -h | --help\n"
    "       dining-transcript --version\n"
    "\n"
    "Judges the output of a run of dining-philosophers, read from TRANSCRIPT\n"
    "or, when it is absent or -, from standard input, line by line as it\n"
    "arrives. Prints one row per tick as soon as the tick is complete, then\n"
    "how fairly the meals fell, and last the verdict:\n"
    "  sound: ...                   a whole run the program could write (0)\n"
    "  abandoned: ...               a whole run whose thread could not start\n"
    "                               (1)\n"
    "  cut short after line K: ...  every line right, the run unfinished (1)\n"
    "  fault at line K: ...         the first line no correct run holds (1)\n"
    "The exit status is in brackets; 2 means the command could not be\n"
    "carried out.\n"
    "\n"
    "      --live      on a terminal, one screen redrawn as lines arrive\n"
    "      --svg FILE  also draw the run as an SVG timeline into FILE\n"
    "      --html FILE also write a page that replays the run, offline\n"
    "  -h, --help      print this help and exit\n"
    "      --version   print the version and exit\n"
    "      --          end the options: what follows is the transcript\n"
    "\n"
    "Example: dining-philosophers 5 | dining-transcript --svg run.svg\n"
    "The manual, dining-transcript(1), explains every verdict.\n";

// The longest start of a line that is kept to judge; every line the program
// writes is far shorter, so a longer one is judged by its start alone.
constexpr std::size_t kKeptBytes = 4096;

int Trouble(const std::string& what) {
  std::fprintf(stderr, "dining-transcript: %s\n", what.c_str());
  return kExitTrouble;
}

// REQUIRES: errno says why `path` could not be written.
int CannotWrite(const std::string& path) {
  return Trouble("cannot write '" + PlainText(path) + "': " + Reason(errno));
}

// The live view's redraws are at least this far apart.
constexpr std::chrono::milliseconds kRedrawEvery{40};

// With --live: the screen, redrawn in place (live.h) at most once each
// kRedrawEvery, and once more as the reading ends.
struct LiveView {
  LiveScreen screen;
  std::vector<NumberedLine> latest;
  std::chrono::steady_clock::time_point drawn;
  bool dirty = false;  // lines read since the last redraw

  void Draw(const TranscriptJudge& judge, const std::string& verdict) {
    std::fputs(LiveFrame(judge, screen, latest, verdict).c_str(), stdout);
    std::fflush(stdout);
    drawn = std::chrono::steady_clock::now();
    dirty = false;
  }

  void DrawSoFar(const TranscriptJudge& judge) {
    Draw(judge, judge.fault
                    ? VerdictLine(*judge.fault)
                    : "so far every line keeps the protocol (" +
                          Plural(judge.lineNumber, "line", "lines") + ")");
  }

  // How long until the next redraw is due, or none when none is.
  std::optional<std::chrono::nanoseconds> Due() const {
    if (!dirty) {
      return std::nullopt;
    }
    return std::max(std::chrono::nanoseconds(0),
                    std::chrono::nanoseconds(drawn + kRedrawEvery -
                                             std::chrono::steady_clock::now()));
  }
};

// The terminal standard output is, as --live draws for it.
LiveScreen ScreenHere() {
  LiveScreen screen;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0) {
    screen.rows = size.ws_row;
    screen.columns = size.ws_col;
  }
  screen.colour = EnvironmentVariable("NO_COLOR").value_or("").empty();
  return screen;
}

// Whether the terminal can take the live view's escapes.
bool TerminalDrawsInPlace() { return EnvironmentVariable("TERM") != "dumb"; }

// Reads a transcript and feeds its lines to the judge, printing each tick's
// row as soon as its released line has been read, or redrawing the live
// view.
struct Reading {
  TranscriptJudge& judge;
  LiveView* live = nullptr;
  std::string partial = {};  // the kept start of a line whose newline is to
                             // come
  std::size_t partialLength = 0;  // that line's length so far
  bool headWritten = false;
  bool unflushed = false;   // rows written since the last flush
  bool keepsStart = false;  // for the page: keeps the transcript's start
  std::string start = {};   // that start, up to kPageTranscriptBytes

  void Line(std::string_view text, std::size_t length) {
    JudgeLongLine(judge, text, length);
    if (judge.rowReady && live != nullptr) {
      judge.rowReady = false;
    }
    if (judge.rowReady) {
      judge.rowReady = false;
      if (!headWritten) {
        std::fputs(TableHead(*judge.count).c_str(), stdout);
        headWritten = true;
      }
      std::fputs(TableRow(judge.row).c_str(), stdout);
      unflushed = true;
    }
  }

  void Keep(std::string_view bytes) {
    const std::size_t room =
        kKeptBytes > partial.size() ? kKeptBytes - partial.size() : 0;
    partial.append(bytes.substr(0, room));
    partialLength += bytes.size();
  }

  // Judges at once the line begun so far when no line can begin so.
  void JudgeWhatCannotBeALine() {
    if (partialLength > 0 && !judge.fault && !CouldBeginALine(partial)) {
      JudgeUnfinishedLine(judge, partial, partialLength);
      partial.clear();
      partialLength = 0;
    }
  }

  void Take(std::string_view chunk) {
    if (keepsStart && start.size() < kPageTranscriptBytes) {
      start.append(chunk.substr(0, kPageTranscriptBytes - start.size()));
    }
    if (live != nullptr) {
      TakeLive(chunk);
      return;
    }
    TakeLines(chunk);
  }

  void TakeLive(std::string_view chunk) {
    const bool beginsALine = partialLength == 0;
    TakeLines(chunk);
    if (judge.fault) {
      live->latest.push_back({judge.fault->line, judge.fault->quoted});
    } else {
      KeepLatest(chunk, beginsALine, judge.lineNumber, live->latest);
    }
    live->dirty = true;
    if (live->Due().value_or(std::chrono::nanoseconds(1)).count() == 0) {
      live->DrawSoFar(judge);
    }
  }

  void TakeLines(std::string_view chunk) {
    for (std::size_t end;
         !judge.fault && (end = chunk.find('\n')) != std::string_view::npos;) {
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
    if (!judge.fault) {
      Keep(chunk);
      JudgeWhatCannotBeALine();
    }
  }

  void End() {
    if (partialLength > 0) {
      JudgeUnendedLine(judge, partial);
    }
  }
};

// A stop signal (SIGINT, SIGTERM, SIGHUP) while a transcript is read ends
// the reading: what was read is judged and drawn as it stands, and the
// process then ends by that signal. A second one ends it at once, after
// removing the temporary files of the picture and the page. Signals ignored at
// the start stay ignored.
//
// How. While a StopSignals lives the three are blocked, but for the moment
// the reader waits for input (ppoll), so that one cannot slip in between a
// look at the stop and a read that would block. Once stopped, they are
// unblocked, so that a second one lands at once.
//
// Global state: the first stop signal caught and the temporary files of the
// picture and the page, the only things the handler can reach; lock-free
// atomics.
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

struct StopSignals {
  StopSignalActions actions{OnStopSignal};
  sigset_t whileWaiting{};  // the mask while waiting for input
  sigset_t previousMask{};

  StopSignals() {
    pthread_sigmask(SIG_BLOCK, &actions.caught, &previousMask);
    whileWaiting = previousMask;
    for (const int signal : kStopSignals) {
      if (sigismember(&actions.caught, signal) == 1) {
        sigdelset(&whileWaiting, signal);
      }
    }
  }
  ~StopSignals() { pthread_sigmask(SIG_SETMASK, &previousMask, nullptr); }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // From now on a stop signal is handled at once.
  void Unblock() const {
    pthread_sigmask(SIG_UNBLOCK, &actions.caught, nullptr);
  }
};

// Waits until `fd` has input (or its end, or an error), redrawing the live
// view, if any, when its redraw falls due meanwhile; false once a stop
// signal has come.
bool WaitForInput(int fd, const StopSignals& signals, Reading& reading) {
  pollfd input{fd, POLLIN, 0};
  while (stop_signal.load() == 0) {
    std::optional<std::chrono::nanoseconds> due;
    if (reading.live != nullptr) {
      due = reading.live->Due();
    }
    timespec timeout{};
    if (due) {
      timeout.tv_sec = time_t(due->count() / 1'000'000'000);
      timeout.tv_nsec = long(due->count() % 1'000'000'000);
    }
    const int ready =
        ppoll(&input, 1, due ? &timeout : nullptr, &signals.whileWaiting);
    if (ready == 0) {
      reading.live->DrawSoFar(reading.judge);
    } else if (ready > 0 || (errno != EINTR && errno != EAGAIN)) {
      return true;
    }
  }
  return false;
}

// Reads `fd` to its end, to the first fault or to a stop signal; false,
// with errno, when a read fails. The rows written are flushed before each
// read, which may wait for a live run's next lines, so that each row shows
// as soon as its tick is complete. Every byte is read, never mapped: a file
// that shrinks while it is read (a run writing it again) is judged as far as
// it could be read.
bool ReadTranscript(int fd, Reading& reading, const StopSignals& signals) {
  std::vector<char> chunk(std::size_t{1} << 17);
  while (!reading.judge.fault) {
    if (std::exchange(reading.unflushed, false)) {
      std::fflush(stdout);
    }
    if (!WaitForInput(fd, signals, reading)) {
      signals.Unblock();
      break;
    }
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      break;
    }
    reading.Take(std::string_view(chunk.data(), std::size_t(got)));
  }
  reading.End();
  return true;
}

// Whether `a` and `b` are one file.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Closes the transcript it owns when it is not standard input.
struct Input {
  int fd = -1;
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
    if (fd > STDIN_FILENO) {
      close(fd);
    }
  }
};

// `path` from the root with its links, '.' and '..' resolved as far as it
// exists, for telling two names of one file apart.
std::string ResolvedPath(const std::string& path) {
  std::error_code error;
  return std::filesystem::weakly_canonical(path, error);
}

// Opens what --svg or --html draws into, unless `path` is empty; refuses
// the transcript itself. Returns the exit status of a refusal, or 0.
int OpenDrawing(const char* what, const std::string& path,
                const struct stat& transcript, WholeFile& drawing,
                std::size_t slot) {
  if (path.empty()) {
    return 0;
  }
  struct stat target {};
  if (stat(path.c_str(), &target) == 0 && SameFile(target, transcript)) {
    return Trouble(std::string(what) + " '" + PlainText(path) +
                   "' would overwrite the transcript");
  }
  if (!OpenWholeFile(path, drawing)) {
    return CannotWrite(path);
  }
  if (!drawing.temporary.empty()) {
    drawn_temporaries[slot].store(drawing.temporary.c_str());
  }
  return 0;
}

int Judge(const ToolInvocation& invocation, const StopSignals& signals) {
  const bool fromStandardInput =
      invocation.transcript.empty() || invocation.transcript == "-";
  const std::string name = fromStandardInput
                               ? std::string("standard input")
                               : "'" + PlainText(invocation.transcript) + "'";
  Input input;
  input.fd = fromStandardInput
                 ? STDIN_FILENO
                 : open(invocation.transcript.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat transcript {};
  if (input.fd < 0 || fstat(input.fd, &transcript) != 0) {
    return Trouble("cannot read " + name + ": " + Reason(errno));
  }
  if (!invocation.svgPath.empty() && !invocation.htmlPath.empty() &&
      ResolvedPath(invocation.svgPath) == ResolvedPath(invocation.htmlPath)) {
    return Trouble("the picture and the page would be one file, '" +
                   PlainText(invocation.svgPath) + "'");
  }
  WholeFile picture;
  WholeFile page;
  if (const int refused = OpenDrawing("the picture", invocation.svgPath,
                                      transcript, picture, 0);
      refused != 0) {
    return refused;
  }
  if (const int refused =
          OpenDrawing("the page", invocation.htmlPath, transcript, page, 1);
      refused != 0) {
    return refused;
  }
  // The handler never sees the names once the files are renamed or removed.
  struct Forget {
    ~Forget() {
      for (std::atomic<const char*>& drawn : drawn_temporaries) {
        drawn.store(nullptr);
      }
    }
  } forget;
  TranscriptJudge judge;
  judge.keepTicks = picture.file != nullptr || page.file != nullptr;
  std::optional<LiveView> live;
  if (invocation.live && TerminalDrawsInPlace()) {
    live.emplace();
    live->screen = ScreenHere();
    std::fputs("\x1b[2J\x1b[?25l", stdout);
  }
  Reading reading{judge};
  reading.live = live ? &*live : nullptr;
  reading.keepsStart = page.file != nullptr;
  const bool read = ReadTranscript(input.fd, reading, signals);
  const int readError = errno;
  const Verdict verdict = JudgeEnd(judge);
  if (live) {
    live->Draw(judge, VerdictLine(verdict));
    std::fputs("\x1b[?25h", stdout);
  }
  if (!read) {
    return Trouble("cannot read " + name + ": " + Reason(readError));
  }
  if (reading.headWritten) {
    std::fputs(TableEnd(judge).c_str(), stdout);
  }
  // The live view's last frame ends in the verdict, and stays on the
  // screen.
  if (!live) {
    std::fputs(FairnessSummary(judge, verdict.philosophers).c_str(), stdout);
    std::fputs((VerdictLine(verdict) + "\n").c_str(), stdout);
  }
  if (picture.file && !CommitWholeFile(picture, DrawSvg(judge, verdict))) {
    return CannotWrite(invocation.svgPath);
  }
  if (page.file &&
      !CommitWholeFile(page, DrawHtml(judge, verdict, reading.start))) {
    return CannotWrite(invocation.htmlPath);
  }
  return verdict.outcome == Outcome::kSound && !verdict.abandoned
             ? kExitSound
             : kExitNotSound;
}

}  // namespace

namespace {

// Whether argv[i] is option `name` (alone, its file name next, or with
// "=FILE"); if so takes its file name into `path`, or says in `error` that
// it has none.
bool TakeFileName(int argc, const char* const argv[], int& i,
                  std::string_view name, std::string& path,
                  std::string& error) {
  const OptionValue option = ReadOptionValue(argc, argv, i, name);
  if (!option.named) {
    return false;
  }
  if (option.value) {
    path = *option.value;
  }
  if (!option.value || (option.attached && path.empty())) {
    error = "option '" + std::string(name) + "' needs a file name";
  }
  return true;
}

}  // namespace

ToolInvocation ParseToolCommandLine(int argc, const char* const argv[]) {
  ToolInvocation invocation;
  bool optionsEnded = false;
  bool haveTranscript = false;
  for (int i = 1; i < argc && invocation.error.empty(); ++i) {
    const std::string_view argument = argv[i];
    if (!optionsEnded && (argument == "--help" || argument == "-h")) {
      invocation.showHelp = true;
    } else if (!optionsEnded && argument == "--version") {
      invocation.showVersion = true;
    } else if (!optionsEnded &&
               (TakeFileName(argc, argv, i, "--svg", invocation.svgPath,
                             invocation.error) ||
                TakeFileName(argc, argv, i, "--html", invocation.htmlPath,
                             invocation.error))) {
      // Taken, with its file name.
    } else if (!optionsEnded && argument == "--live") {
      invocation.live = true;
    } else if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.size() > 1 &&
               argument.starts_with('-')) {
      invocation.error = "unknown option '" + PlainText(argument) + "'";
    } else if (haveTranscript) {
      invocation.error = "more than one transcript given";
    } else {
      invocation.transcript = argument;
      haveTranscript = true;
    }
  }
  return invocation;
}

int RunTool(const ToolInvocation& invocation) {
  int status = kExitSound;
  if (!invocation.error.empty()) {
    return Trouble(invocation.error + " (see dining-transcript --help)");
  }
  if (invocation.showHelp) {
    std::fputs(kUsage, stdout);
  } else if (invocation.showVersion) {
    std::fputs("dining-transcript " DINING_VERSION "\n", stdout);
  } else if (invocation.live && isatty(STDOUT_FILENO) == 0) {
    return Trouble(
        "--live draws on a terminal, and standard output is none (without "
        "--live the table is written as the lines arrive)");
  } else {
    const StopSignals signals;
    status = Judge(invocation, signals);
    const bool finished = FinishStandardOutput("dining-transcript");
    // A stop signal pending since the reading ended lands here.
    signals.Unblock();
    if (const int signal = stop_signal.load(); signal != 0) {
      EndBySignal(signal);
    }
    return finished ? status : kExitTrouble;
  }
  return FinishStandardOutput("dining-transcript") ? status : kExitTrouble;
}

}  // namespace dining
