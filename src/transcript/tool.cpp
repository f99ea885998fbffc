#include "transcript/tool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "plain_text.h"
#include "standard_output.h"
#include "transcript/judge.h"
#include "transcript/svg.h"
#include "transcript/table.h"

namespace dining {
namespace {

constexpr const char kUsage[] =
    "Usage: dining-transcript [--svg FILE] [TRANSCRIPT]\n"
    "       dining-transcript -h | --help\n"
    "       dining-transcript --version\n"
    "\n"
    "Judges the output of a run of dining-philosophers, read from TRANSCRIPT\n"
    "or, when it is absent or -, from standard input, line by line as it\n"
    "arrives. Prints one row per tick as soon as the tick is complete, then\n"
    "how fairly the meals fell, and last the verdict:\n"
    "  sound: ...                   a whole run the program could write (0)\n"
    "  cut short after line K: ...  every line right, the run unfinished (1)\n"
    "  fault at line K: ...         the first line no correct run holds (1)\n"
    "The exit status is in brackets; 2 means the command could not be\n"
    "carried out.\n"
    "\n"
    "      --svg FILE  also draw the run as an SVG timeline into FILE\n"
    "  -h, --help      print this help and exit\n"
    "      --version   print the version and exit\n"
    "\n"
    "Example: dining-philosophers 5 | dining-transcript --svg run.svg\n"
    "The manual, dining-transcript(1), explains every verdict.\n";

// The longest start of a line that is kept to judge; every line the program
// writes is far shorter, so a longer one is judged by its start alone.
constexpr std::size_t kKeptBytes = 4096;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int Trouble(const std::string& what) {
  std::fprintf(stderr, "dining-transcript: %s\n", what.c_str());
  return kExitTrouble;
}

std::string Reason(int error) { return std::generic_category().message(error); }

// REQUIRES: errno says why `path` could not be written.
int CannotWrite(const std::string& path) {
  return Trouble("cannot write '" + PlainText(path) + "': " + Reason(errno));
}

// Reads a transcript and feeds its lines to the judge, printing each tick's
// row as soon as its released line has been read.
struct Reading {
  TranscriptJudge& judge;
  std::string partial;  // the kept start of a line whose newline is to come
  std::size_t partialLength = 0;  // that line's length so far
  bool headWritten = false;
  bool unflushed = false;  // rows written since the last flush

  void Line(std::string_view text, std::size_t length) {
    JudgeLongLine(judge, text, length);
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

  void Take(std::string_view chunk) {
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
    }
  }

  void End() {
    if (partialLength > 0) {
      JudgeUnendedLine(judge, partial);
    }
  }
};

// Reads `fd` to its end, or to the first fault; false, with errno, when a
// read fails. The rows written are flushed before each read, which may wait
// for a live run's next lines, so that each row shows as soon as its tick is
// complete.
// A regular file is read through a mapping, a window at a time, each window
// given back once judged, so that no byte is copied and the memory the
// mapping takes stays that of one window.
bool MapTranscript(int fd, std::size_t size, Reading& reading) {
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) {
    return false;
  }
  madvise(mapped, size, MADV_SEQUENTIAL);
  const char* bytes = static_cast<const char*>(mapped);
  constexpr std::size_t kWindow = std::size_t{1} << 20;
  for (std::size_t at = 0; at < size && !reading.judge.fault; at += kWindow) {
    const std::size_t length = std::min(kWindow, size - at);
    reading.Take(std::string_view(bytes + at, length));
    madvise(const_cast<char*>(bytes) + at, length, MADV_DONTNEED);
  }
  munmap(mapped, size);
  reading.End();
  return true;
}

bool ReadTranscript(int fd, Reading& reading) {
  struct stat file {};
  if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_size > 0 &&
      MapTranscript(fd, std::size_t(file.st_size), reading)) {
    return true;
  }
  std::array<char, 65536> chunk;
  while (!reading.judge.fault) {
    if (std::exchange(reading.unflushed, false)) {
      std::fflush(stdout);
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

bool WriteAll(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

int Judge(const ToolInvocation& invocation) {
  const bool fromStandardInput =
      invocation.transcript.empty() || invocation.transcript == "-";
  const std::string name = fromStandardInput
                               ? std::string("standard input")
                               : "'" + PlainText(invocation.transcript) + "'";
  File svg;
  if (!invocation.svgPath.empty()) {
    svg.reset(std::fopen(invocation.svgPath.c_str(), "w"));
    if (!svg) {
      return CannotWrite(invocation.svgPath);
    }
  }
  const int fd = fromStandardInput ? STDIN_FILENO
                                   : open(invocation.transcript.c_str(),
                                          O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Trouble("cannot read " + name + ": " + Reason(errno));
  }
  TranscriptJudge judge;
  judge.keepTicks = svg != nullptr;
  Reading reading{judge, {}, 0, false, false};
  const bool read = ReadTranscript(fd, reading);
  const int readError = errno;
  if (!fromStandardInput) {
    close(fd);
  }
  if (!read) {
    return Trouble("cannot read " + name + ": " + Reason(readError));
  }
  const Verdict verdict = JudgeEnd(judge);
  std::fputs(FairnessSummary(judge, verdict.philosophers).c_str(), stdout);
  std::fputs((VerdictLine(verdict) + "\n").c_str(), stdout);
  if (svg) {
    errno = 0;
    if (!WriteAll(svg.get(), DrawSvg(judge, verdict)) ||
        std::fclose(svg.release()) != 0) {
      return CannotWrite(invocation.svgPath);
    }
  }
  return verdict.outcome == Outcome::kSound ? kExitSound : kExitNotSound;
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
    } else if (!optionsEnded && argument == "--svg") {
      if (i + 1 == argc) {
        invocation.error = "option '--svg' needs a file name";
      } else {
        invocation.svgPath = argv[++i];
      }
    } else if (!optionsEnded && argument.starts_with("--svg=")) {
      invocation.svgPath = argument.substr(6);
      if (invocation.svgPath.empty()) {
        invocation.error = "option '--svg' needs a file name";
      }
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
  if (invocation.error.empty() && !invocation.svgPath.empty() &&
      invocation.svgPath == invocation.transcript) {
    invocation.error = "the picture would overwrite the transcript";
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
  } else {
    status = Judge(invocation);
  }
  return FinishStandardOutput("dining-transcript") ? status : kExitTrouble;
}

}  // namespace dining
