#include "transcript/tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "common/plain_text.h"
#include "common/reason.h"
#include "common/standard_output.h"
#include "common/whole_file.h"
#include "judge/judge.h"
#include "transcript/reading.h"
#include "views/html.h"
#include "views/live.h"
#include "views/svg.h"
#include "views/table.h"
#include "views/timeline.h"

namespace dining {
namespace {

// Says `what` went wrong, as one line on standard error; the exit status
// that goes with it.
int Trouble(const std::string& what) {
  std::fprintf(stderr, "dining-transcript: %s\n", what.c_str());
  return kExitTrouble;
}

// REQUIRES: errno says why `path` could not be written.
int CannotWrite(const std::string& path) {
  return Trouble("cannot write '" + PlainText(path) + "': " + Reason(errno));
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
                std::size_t slot, const StopSignals& signals) {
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
    signals.RemoveOnSecond(slot, drawing.temporary.c_str());
  }
  return 0;
}

// Judges the transcript `invocation` names and draws it as it asks; the exit
// status.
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
                                      transcript, picture, 0, signals);
      refused != 0) {
    return refused;
  }
  if (const int refused = OpenDrawing("the page", invocation.htmlPath,
                                      transcript, page, 1, signals);
      refused != 0) {
    return refused;
  }
  // The handler never sees the names once the files are renamed or removed.
  struct Forget {
    const StopSignals& signals;
    ~Forget() { signals.ForgetTemporaries(); }
  } forget{signals};
  TranscriptJudge judge;
  Timeline timeline;
  std::optional<LiveView> live;
  std::optional<ResizeSignal> resize;
  if (invocation.live && TerminalDrawsInPlace()) {
    live.emplace();
    live->screen = ScreenHere(invocation.roundTable ? LiveLayout::kRoundTable
                                                    : LiveLayout::kCells);
    resize.emplace();
    std::fputs("\x1b[2J\x1b[?25l", stdout);
  }
  Reading reading{judge, timeline};
  reading.live = live ? &*live : nullptr;
  reading.keepsStart = page.file != nullptr;
  const bool read =
      invocation.pace
          ? ReplayTranscript(input.fd, reading, signals, *invocation.pace)
          : ReadTranscript(input.fd, reading, signals);
  const int readError = errno;
  const Verdict verdict = JudgeEnd(judge);
  if (live) {
    // The meals after the last released line, before the report, are in
    // no tick's row: the last frame marks them as the next tick's.
    if (!judge.AteSinceRelease().empty()) {
      TakeTick(live->book,
               TickRow{judge.Ticks() + 1, {}, judge.AteSinceRelease(), 0});
    }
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
  // screen. A lab run's verdict carries its own fairness figures.
  if (!live) {
    if (!judge.IsLab()) {
      std::fputs(FairnessSummary(judge, timeline, verdict.philosophers).c_str(),
                 stdout);
    }
    std::fputs((VerdictLine(verdict) + "\n").c_str(), stdout);
  }
  if (picture.file &&
      !CommitWholeFile(picture, DrawSvg(judge, timeline, verdict))) {
    return CannotWrite(invocation.svgPath);
  }
  if (page.file && !CommitWholeFile(page, DrawHtml(judge, timeline, verdict,
                                                   reading.start))) {
    return CannotWrite(invocation.htmlPath);
  }
  return verdict.outcome == Outcome::kSound && !verdict.abandoned
             ? kExitSound
             : kExitNotSound;
}

}  // namespace

int RunTool(const ToolInvocation& invocation) {
  int status = kExitSound;
  if (!invocation.error.empty()) {
    return Trouble(invocation.error + " (see dining-transcript --help)");
  }
  if (invocation.showHelp) {
    std::fputs(kTranscriptUsage, stdout);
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
    if (const int signal = signals.Caught(); signal != 0) {
      EndBySignal(signal);
    }
    return finished ? status : kExitTrouble;
  }
  return FinishStandardOutput("dining-transcript") ? status : kExitTrouble;
}

}  // namespace dining
