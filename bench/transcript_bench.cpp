// How fast dining-transcript judges a large transcript, against `wc -l` on
// the same file, and whether its memory stays put when the transcript grows
// and the count does not.
//
//   build/release/transcript_bench
//
// The transcripts are real runs of kCount philosophers, made by the library
// with short ticks into files: one of about two million lines, and one about
// ten times longer with the same count, for which the last philosopher sleeps
// before its cycle begins while the supervisor ticks on without a pause. Each
// command runs kRuns times, alternately, each in a fresh child process whose
// standard output is /dev/null; the table shows the medians. A last row
// judges and draws (--svg) a one-line transcript that names philosopher
// 2147483646: its cost must not grow with the number in it. The last two
// draw (--svg) one philosopher who waits hungry through many ticks, and
// through ten times as many: the peak memory and the picture must stay the
// same size. And --live, onto a pseudo-terminal drained as fast as it
// comes, against --svg on the shorter transcript: a live view must cost
// about what a picture does.

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "simulation/simulation.h"

namespace dining {
namespace {

using std::chrono::steady_clock;

constexpr std::int32_t kCount = 1000;
constexpr std::chrono::microseconds kShortTick(100);
constexpr int kRuns = 5;
constexpr double kTargetSpeedRatio = 5.0;     // of wc -l's time
constexpr double kTargetHighIdSeconds = 0.1;  // the one-line transcript
constexpr long kTargetHighIdKibibytes = 20L * 1024;
constexpr double kTargetMemoryRatio = 1.1;  // of the shorter one's peak
constexpr double kLengthRatio = 10.0;       // how much longer the long one is
constexpr long kFewTicks = 200'000;         // of the shorter long wait drawn
constexpr double kTargetLiveRatio = 1.5;    // of --svg's time

// What one run of a command cost.
struct Cost {
  bool ran = false;  // it exited with 0 or 1
  double seconds = 0;
  long peakKibibytes = 0;
};

// Runs `argv` with standard output on `output` and measures it; when
// `drain` is open, reads it to its end meanwhile (the other end of a
// pseudo-terminal, drained as a terminal's screen would be).
Cost Measure(const std::vector<std::string>& argv,
             const char* output = "/dev/null", int drain = -1) {
  const auto began = steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    dup2(open(output, O_WRONLY | O_NOCTTY), STDOUT_FILENO);
    std::vector<char*> arguments;
    arguments.reserve(argv.size() + 1);
    for (const std::string& argument : argv) {
      arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    execvp(arguments[0], arguments.data());
    _exit(127);
  }
  if (child < 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0].c_str());
    return {false, 0, 0};
  }
  char screen[65536];
  while (drain >= 0 && read(drain, screen, sizeof screen) > 0) {
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> took = steady_clock::now() - began;
  const bool ran = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
  if (!ran) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
  }
  return {ran, took.count(), usage.ru_maxrss};
}

// Runs `argv` with standard output on a pseudo-terminal whose screen is
// drained as fast as it comes, and measures it.
Cost MeasureOnATerminal(const std::vector<std::string>& argv) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::array<char, 128> slave{};
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, slave.data(), slave.size()) != 0) {
    std::fprintf(stderr, "no pseudo-terminal\n");
    return {false, 0, 0};
  }
  const Cost cost = Measure(argv, slave.data(), master);
  close(master);
  return cost;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A philosopher that sleeps before its cycle, so the supervisor ticks on.
struct SlowStart {
  PhilosopherRecord* record;
  std::chrono::milliseconds sleep;
};

void* RunSlowly(void* argument) {
  const auto* slow = static_cast<SlowStart*>(argument);
  std::this_thread::sleep_for(slow->sleep);
  Philosopher(slow->record);
  return nullptr;
}

// Runs kCount philosophers with the library into `path`; the last one starts
// its cycle `lateBy` late. Returns the lines written.
long WriteTranscript(const std::string& path, std::chrono::microseconds tick,
                     std::chrono::milliseconds lateBy) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(file, STDOUT_FILENO);
  close(file);
  RunSettings settings = WithTick(tick);
  SlowStart slow{nullptr, lateBy};
  settings.startThread = [&](PhilosopherRecord& record) {
    if (record.id != kCount - 1 || lateBy.count() == 0) {
      return StartPhilosopherThread(record);
    }
    slow.record = &record;
    return pthread_create(&record.thread, nullptr, RunSlowly, &slow);
  };
  PhilosopherInit(kCount, settings);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  long lines = 0;
  std::FILE* written = std::fopen(path.c_str(), "r");
  for (int c; (c = std::getc(written)) != EOF;) {
    lines += c == '\n' ? 1 : 0;
  }
  std::fclose(written);
  return lines;
}

// One philosopher who waits hungry for its second meal through `ticks`
// ticks, written to `path`.
void WriteLongWait(const std::string& path, long ticks) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  std::fputs(
      "Philosopher 0 is thinking...\nPhilosopher 0 is hungry...\n"
      "A thread was put into waiting...\nPhilosopher 0 is eating...\n"
      "Philosopher 0 is putting forks down...\nPhilosopher 0 is thinking...\n"
      "Philosopher 0 is hungry...\nA thread was put into waiting...\n",
      file);
  for (long tick = 0; tick < ticks; ++tick) {
    std::fputs("Philosopher 0 state: 1\nA thread was released...\n", file);
  }
  std::fputs(
      "Philosopher 0 is eating...\nPhilosopher 0 is putting forks down...\n"
      "Philosopher 0 is thinking...\nPhilosopher 0 ate twice...\n"
      "Philosopher 0 state: 0\nA thread was released...\n"
      "Philosopher 0 eating count: 2\n",
      file);
  std::fclose(file);
}

// The peak memory and the picture's size of drawing a long wait.
struct Drawn {
  long peakKibibytes = 0;
  long pictureBytes = 0;
};

Drawn DrawLongWait(const std::string& folder, long ticks) {
  const std::string transcript = folder + "/dining-transcript-bench-wait.txt";
  const std::string picture = folder + "/dining-transcript-bench-wait.svg";
  WriteLongWait(transcript, ticks);
  Drawn drawn;
  std::vector<double> peaks;
  peaks.reserve(kRuns);
  for (int run = 0; run < kRuns; ++run) {
    peaks.push_back(
        double(Measure({DINING_TRANSCRIPT_BINARY, "--svg", picture, transcript})
                   .peakKibibytes));
  }
  drawn.peakKibibytes = long(Median(peaks));
  struct stat written {};
  drawn.pictureBytes =
      stat(picture.c_str(), &written) == 0 ? long(written.st_size) : 0;
  std::remove(transcript.c_str());
  std::remove(picture.c_str());
  return drawn;
}

struct Figures {
  bool ran = true;  // every command ran
  double judge = 0;
  double count = 0;
  long judgePeak = 0;
};

Figures Compare(const std::string& path) {
  std::vector<double> judge;
  std::vector<double> count;
  std::vector<double> peaks;
  bool ran = true;
  for (int run = 0; run < kRuns; ++run) {
    const Cost judged = Measure({DINING_TRANSCRIPT_BINARY, path});
    const Cost counted = Measure({"wc", "-l", path});
    ran = ran && judged.ran && counted.ran;
    judge.push_back(judged.seconds);
    peaks.push_back(double(judged.peakKibibytes));
    count.push_back(counted.seconds);
  }
  return {ran, Median(judge), Median(count), long(Median(peaks))};
}

}  // namespace
}  // namespace dining

int main() {
  using namespace dining;
  const auto began = steady_clock::now();
  const std::string folder = "/tmp";
  const std::string shorter = folder + "/dining-transcript-bench-1.txt";
  const std::string longer = folder + "/dining-transcript-bench-10.txt";

  const long shortLines =
      WriteTranscript(shorter, kShortTick, std::chrono::milliseconds(0));
  // Without a pause the supervisor ticks at a steady pace, for as long as
  // the last philosopher sleeps: a first try measures the pace, and the
  // second sleeps as long as ten times the lines take.
  const auto trial = std::chrono::milliseconds(500);
  const auto trying = steady_clock::now();
  const long trialLines =
      WriteTranscript(longer, std::chrono::microseconds(0), trial);
  const std::chrono::duration<double, std::milli> trialTook =
      steady_clock::now() - trying;
  const auto late =
      std::chrono::milliseconds(long(kLengthRatio * double(shortLines) /
                                     (double(trialLines) / trialTook.count())));
  long longLines = WriteTranscript(longer, std::chrono::microseconds(0), late);
  // Writing to the page cache keeps no steady pace: one correction, in
  // proportion, brings the lines near ten times.
  const double wanted = kLengthRatio * double(shortLines);
  if (double(longLines) > 1.5 * wanted || double(longLines) < wanted) {
    longLines = WriteTranscript(
        longer, std::chrono::microseconds(0),
        std::chrono::milliseconds(
            long(double(late.count()) * 1.05 * wanted / double(longLines))));
  }

  const Figures shortFigures = Compare(shorter);
  const Figures longFigures = Compare(longer);
  std::vector<double> liveSeconds;
  std::vector<double> drawnSeconds;
  const std::string drawnPicture = folder + "/dining-transcript-bench.svg";
  for (int run = 0; run < kRuns; ++run) {
    liveSeconds.push_back(
        MeasureOnATerminal({DINING_TRANSCRIPT_BINARY, "--live", shorter})
            .seconds);
    drawnSeconds.push_back(
        Measure({DINING_TRANSCRIPT_BINARY, "--svg", drawnPicture, shorter})
            .seconds);
  }
  std::remove(drawnPicture.c_str());
  const double liveTook = Median(liveSeconds);
  const double drawnTook = Median(drawnSeconds);
  std::remove(shorter.c_str());
  std::remove(longer.c_str());
  const std::string highId = folder + "/dining-transcript-bench-high-id.txt";
  const std::string picture = folder + "/dining-transcript-bench-high-id.svg";
  std::FILE* line = std::fopen(highId.c_str(), "w");
  std::fputs("Philosopher 2147483646 is thinking...\n", line);
  std::fclose(line);
  std::vector<double> highIdSeconds;
  long highIdPeak = 0;
  for (int run = 0; run < kRuns; ++run) {
    const Cost drawn =
        Measure({DINING_TRANSCRIPT_BINARY, "--svg", picture, highId});
    highIdSeconds.push_back(drawn.seconds);
    highIdPeak = std::max(highIdPeak, drawn.peakKibibytes);
  }
  std::remove(highId.c_str());
  std::remove(picture.c_str());
  const Drawn fewTicks = DrawLongWait(folder, kFewTicks);
  const Drawn manyTicks = DrawLongWait(folder, long(kLengthRatio) * kFewTicks);
  if (!shortFigures.ran || !longFigures.ran) {
    return 2;
  }
  const double highIdTook = Median(highIdSeconds);
  const double speedRatio = shortFigures.judge / shortFigures.count;
  const double memoryRatio =
      double(longFigures.judgePeak) / double(shortFigures.judgePeak);

  std::printf("dining-transcript against wc -l: median of %d runs of each\n",
              kRuns);
  std::printf("transcripts of %d philosophers: %ld and %ld lines\n\n", kCount,
              shortLines, longLines);
  std::printf("%-40s %12s %12s\n", "", "shorter", "longer");
  std::printf("%-40s %10.1f ms %10.1f ms\n", "dining-transcript",
              shortFigures.judge * 1e3, longFigures.judge * 1e3);
  std::printf("%-40s %10.1f ms %10.1f ms\n", "wc -l", shortFigures.count * 1e3,
              longFigures.count * 1e3);
  std::printf("%-40s %11.2fx %11.2fx\n", "ratio",
              shortFigures.judge / shortFigures.count,
              longFigures.judge / longFigures.count);
  std::printf("%-40s %9ld KiB %9ld KiB\n", "dining-transcript peak memory",
              shortFigures.judgePeak, longFigures.judgePeak);
  std::printf("\n%-40s %10.1f ms %9ld KiB\n",
              "one line naming philosopher 2147483646", highIdTook * 1e3,
              highIdPeak);
  std::printf("%-40s %10.1f ms\n", "--live onto a terminal", liveTook * 1e3);
  std::printf("%-40s %10.1f ms\n", "--svg", drawnTook * 1e3);
  std::printf("\none philosopher waiting through %ld and %ld ticks\n",
              kFewTicks, long(kLengthRatio) * kFewTicks);
  std::printf("%-40s %9ld KiB %9ld KiB\n", "--svg peak memory",
              fewTicks.peakKibibytes, manyTicks.peakKibibytes);
  std::printf("%-40s %9ld B   %9ld B\n", "  the picture", fewTicks.pictureBytes,
              manyTicks.pictureBytes);
  const double ticksMemoryRatio =
      double(manyTicks.peakKibibytes) / double(fewTicks.peakKibibytes);
  const bool flatInTicks =
      ticksMemoryRatio <= kTargetMemoryRatio &&
      double(manyTicks.pictureBytes) <=
          kTargetMemoryRatio * double(fewTicks.pictureBytes) &&
      fewTicks.pictureBytes > 0;
  const bool fast = speedRatio <= kTargetSpeedRatio;
  const bool liveAsFast = liveTook <= kTargetLiveRatio * drawnTook;
  const bool flat = memoryRatio <= kTargetMemoryRatio;
  const bool bounded = highIdTook <= kTargetHighIdSeconds &&
                       highIdPeak <= kTargetHighIdKibibytes;
  std::printf("\ntargets:\n");
  std::printf("  within %.0fx of wc -l on %ld lines: %.2fx, %s\n",
              kTargetSpeedRatio, shortLines, speedRatio,
              fast ? "met" : "MISSED");
  std::printf("  peak memory for %.0fx the lines within %.1fx: %.2fx, %s\n",
              double(longLines) / double(shortLines), kTargetMemoryRatio,
              memoryRatio, flat ? "met" : "MISSED");
  std::printf(
      "  one line naming philosopher 2147483646, judged and drawn, "
      "within %.0f ms and %ld MiB: %s\n",
      kTargetHighIdSeconds * 1e3, kTargetHighIdKibibytes / 1024,
      bounded ? "met" : "MISSED");
  std::printf(
      "  --svg of %.0fx the ticks within %.1fx, in memory and picture: "
      "%.2fx, %s\n",
      kLengthRatio, kTargetMemoryRatio, ticksMemoryRatio,
      flatInTicks ? "met" : "MISSED");
  std::printf("  --live within %.1fx of --svg on the shorter: %.2fx, %s\n",
              kTargetLiveRatio, liveTook / drawnTook,
              liveAsFast ? "met" : "MISSED");
  const std::chrono::duration<double> took = steady_clock::now() - began;
  std::printf("\ntook %.1f s\n", took.count());
  return fast && flat && bounded && flatInTicks && liveAsFast ? EXIT_SUCCESS
                                                              : EXIT_FAILURE;
}
