/*
 * Turns one run's output and box report into its result, in stages that share the Running record.
 * While the program runs, ReadStart moves the deadline onto the program's own start, StampBeats
 * dates complete lines and Spool shifts scanned bytes out of memory. Once the run has ended,
 * ReadReport must come before TakeEnd, since it replaces the wait status that TakeEnd decodes.
 * GraderShortage relies on the boxed flag and the error text those two set.
 */
#include "check/one_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "check/folders.h"
#include "check/sandbox.h"
#include "common/plain_text.h"
#include "common/reason.h"

namespace dining {
namespace {

// The whole output of `run`: its spool, then what it holds.
std::string WholeOutput(Running& run) {
  std::string whole;
  if (run.spooled) {
    // Writing left the file offset at the end, so without this the read would find nothing.
    lseek(run.spool, 0, SEEK_SET);
    whole = ReadToEnd(run.spool);
  } else if (run.spool >= 0) {
    // Opened, but no write succeeded: all the output is still in memory.
    close(run.spool);
  }
  run.spool = -1;
  return whole + run.child.outText;
}

}  // namespace

double SecondsSince(const Running& run, ChildClock::time_point moment) {
  return std::chrono::duration<double>(moment - run.child.began).count();
}

ChildClock::time_point Deadline(const Running& run) {
  return run.programStart.value_or(run.child.began) + run.request->deadline;
}

void ReadStart(Running& run) {
  if (run.report < 0 || run.programStart || run.reportEnded) {
    return;
  }
  // A timeout of 0 keeps the grader from waiting on one run; a start line that comes in pieces
  // gathers in `reported` over several calls.
  pollfd report{run.report, POLLIN, 0};
  std::array<char, 64> chunk{};
  if (poll(&report, 1, 0) == 1 && (report.revents & POLLIN) != 0) {
    const ssize_t got = read(run.report, chunk.data(), chunk.size());
    run.reported.append(chunk.data(), std::size_t(std::max<ssize_t>(got, 0)));
    run.reportEnded = got == 0;
  } else if ((report.revents & (POLLHUP | POLLERR)) != 0) {
    run.reportEnded = true;
  }
  if (const std::optional<std::int64_t> started = ParseBoxStart(run.reported)) {
    const ChildClock::time_point moment{std::chrono::nanoseconds(*started)};
    // A reported start outside the run is pulled to its nearest edge, so it can't push the
    // deadline later than a full allowance from now.
    run.programStart = std::clamp(moment, run.child.began, ChildClock::now());
  }
}

void Spool(Running& run) {
  std::string& out = run.child.outText;
  // StampBeats searches only what is in memory, so until the first report line is seen, an
  // unscanned tail must stay.
  const std::size_t movable = run.reportSeen ? out.size() : run.scanned;
  if (out.size() <= kHeldOutputBytes || movable == 0) {
    return;
  }
  if (run.spool < 0) {
    std::error_code error;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path(error);
    run.spool = open(error ? "/tmp" : folder.c_str(),
                     O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (run.spool < 0) {
      // Nothing was moved, so no output is lost, and the next call tries again.
      return;
    }
  }
  std::size_t written = 0;
  while (written < movable) {
    const ssize_t wrote =
        write(run.spool, out.data() + written, movable - written);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      break;  // what was not written stays in memory
    }
    written += std::size_t(wrote);
  }
  if (written > 0) {
    out.erase(0, written);
    // `scanned` indexes the shortened text. Once the report is seen, more may be moved than was
    // scanned: with 40 scanned and 100 written, the smaller is taken off, leaving 0 instead of
    // wrapping round.
    run.scanned -= std::min(run.scanned, written);
    run.spooled = true;
  }
}

void StampBeats(Running& run, double earliest) {
  const std::string& out = run.child.outText;
  // A line's arrival is known only to lie between these two moments, and all lines found in one
  // look share them.
  const SeenAt now{earliest, SecondsSince(run, ChildClock::now())};
  // With "a\nb" held, the first pass ends at 1 and sets `scanned` to 2; "b" waits there for its
  // newline. The step also runs after the report line, so that line counts as scanned before the
  // loop stops.
  for (std::size_t end;
       !run.reportSeen &&
       (end = out.find('\n', run.scanned)) != std::string::npos;
       run.scanned = end + 1) {
    const std::string_view line(out.data() + run.scanned, end - run.scanned);
    if (!run.result.wroteALine) {
      run.result.wroteALine = true;
      run.result.firstLine = now;
    }
    const Beat beat = BeatOf(line);
    if (beat != Beat::kNone) {
      run.result.beats.push_back(now);
      run.reportSeen = beat == Beat::kFirstReport;
    }
  }
}

void RemoveFolder(const std::string& folder) {
  if (!folder.empty()) {
    RemoveTree(folder);
  }
}

rlim_t CpuSeconds(std::chrono::milliseconds deadline) {
  // The division drops the fraction: 2500 ms gives 2 + 2 = 4 seconds.
  return rlim_t(deadline.count() / 1000 + 2);
}

std::string GraderShortage(const RunResult& run, const std::string& reported,
                           bool boxed) {
  // A run ended by its time or a cap already has its explanation, so the grader isn't blamed.
  if (!boxed || run.timedOut || run.tooMuchOutput || run.tooMuchError ||
      run.cpuCapReached || run.memoryCapReached || run.processCapReached) {
    return "";
  }
  // `boxed` is set only from a parsed report; without that test, a boxed program printing the same
  // prefix would pass for a failed box.
  if (!run.boxed && run.err.starts_with("bwrap: ")) {
    return "bwrap could not make its box: '" +
           PlainText(run.err.substr(
               0, std::min(run.err.find('\n'), std::size_t{200}))) +
           "'";
  }
  const std::optional<BoxReport> report = ParseBoxReport(reported);
  if (report && report->execError == EAGAIN) {
    return "the box could not start the program: " + run.startError;
  }
  return "";
}

void CloseReport(Running& run) {
  if (run.report >= 0) {
    close(run.report);
    run.report = -1;
  }
}

void ReadReport(Running& run, rlim_t addressSpace) {
  if (run.report < 0) {
    return;
  }
  // Appended, because ReadStart may already have taken the report's first bytes from the pipe.
  run.reported += ReadToEnd(run.report);
  const std::optional<BoxReport> report = ParseBoxReport(run.reported);
  if (!report) {
    return;
  }
  run.child.waitStatus = report->waitStatus;
  run.result.boxed = true;
  run.result.leftRunning = report->leftRunning;
  run.result.mostThreads = report->mostThreads;
  run.result.boxFellBehind = double(report->lateWakeUp) / 1e9;
  run.result.cpuUsed = double(report->cpuUsed) / 1e9;
  run.result.peakResident = std::uint64_t(report->peakResident);
  // The init's moments, on the clock the grader shares with the box,
  // taken only when they lie within the run as the grader saw it.
  const std::int64_t began = MonotonicNanoseconds(run.child.began);
  // A program reported 250,000,000 ns after `began` started at 0.25 seconds.
  const double started = double(report->startedAt - began) / 1e9;
  const double ended = double(report->endedAt - began) / 1e9;
  if (started >= 0 && ended <= SecondsSince(run, run.child.ended)) {
    run.result.timedByItsBox = true;
    run.result.programStarted = started;
    run.result.programEnded = ended;
  }
  if (addressSpace != 0) {
    run.result.addressSpace = addressSpace;
  }
  if (report->execError != 0) {
    run.result.startError = Reason(report->execError);
  }
}

void TakeEnd(Running& run) {
  ChildProcess& child = run.child;
  RunResult& result = run.result;
  result.out = WholeOutput(run);
  result.err = std::move(child.errText);
  result.exited = WIFEXITED(child.waitStatus);
  // The status and the signal exclude each other; whichever doesn't apply is 0.
  result.exitStatus = result.exited ? WEXITSTATUS(child.waitStatus) : 0;
  result.signal =
      WIFSIGNALED(child.waitStatus) ? WTERMSIG(child.waitStatus) : 0;
  // Measured on the whole child, so for a boxed run it includes the time spent setting up the box.
  result.seconds =
      std::chrono::duration<double>(child.ended - child.began).count();
}

}  // namespace dining
