// Runs the built program and compares its standard output, standard error and
// exit status whole.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "line_stamps.h"
#include "run_program.h"
#include "temporary_file.h"
#include "transcript_check.h"

namespace dining {
namespace {

struct MessageCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string out;
  std::string err;
  int exitStatus;
};

class MessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(MessageTest, WritesExactlyThis) {
  const MessageCase& expected = GetParam();
  const ProgramRun run = RunProgram(expected.arguments);
  EXPECT_EQ(run.out, expected.out);
  EXPECT_EQ(run.err, expected.err);
  EXPECT_EQ(run.exitStatus, expected.exitStatus);
}

std::string Invalid(const std::string& shown) {
  return "dining-philosophers: invalid philosopher count '" + shown +
         "': expected a whole number from 0 to 2147483647\n";
}

std::string InvalidTick(const std::string& shown) {
  return "dining-philosophers: invalid tick '" + shown +
         "': expected seconds from 0.01 to 60, such as 0.2\n";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, MessageTest,
    testing::Values(
        MessageCase{"NoArgument", {}, "Too few arguments, exiting...\n", "", 0},
        MessageCase{"TwoArguments",
                    {"1", "2"},
                    "Too many arguments, exiting...\n",
                    "",
                    0},
        MessageCase{"ThreeArguments",
                    {"--help", "x", "y"},
                    "Too many arguments, exiting...\n",
                    "",
                    0},
        MessageCase{"ZeroPhilosophers", {"0"}, "", "", 0},
        MessageCase{"Version",
                    {"--version"},
                    "dining-philosophers " DINING_VERSION "\n",
                    "",
                    0},
        MessageCase{"Empty", {""}, "", Invalid(""), 1},
        MessageCase{"Word", {"many"}, "", Invalid("many"), 1},
        MessageCase{"SignOnly", {"+"}, "", Invalid("+"), 1},
        MessageCase{"Negative", {"-3"}, "", Invalid("-3"), 1},
        MessageCase{
            "UnknownOption", {"--count=3"}, "", Invalid("--count=3"), 1},
        MessageCase{
            "AboveTheRange", {"2147483648"}, "", Invalid("2147483648"), 1},
        MessageCase{"FarAboveTheRange",
                    {"123456789012345678901234567890"},
                    "",
                    Invalid("123456789012345678901234567890"),
                    1},
        MessageCase{"MinusZero", {"-0"}, "", "", 0},
        // The argument is shown as one line of plain text.
        MessageCase{"ControlCharacters",
                    {"two\nlines\t\x1b[31m\x7f"},
                    "",
                    Invalid("two\\nlines\\t\\x1b[31m\\x7f"),
                    1},
        MessageCase{"C1Controls",
                    {"\xc2\x9b"
                     "2J\xc2\x85"},
                    "",
                    Invalid("\\xc2\\x9b"
                            "2J\\xc2\\x85"),
                    1},
        MessageCase{"LineAndParagraphSeparators",
                    {"a\xe2\x80\xa8"
                     "b\xe2\x80\xa9"},
                    "",
                    Invalid("a\\xe2\\x80\\xa8"
                            "b\\xe2\\x80\\xa9"),
                    1},
        MessageCase{"BidirectionalControlsAndByteOrderMark",
                    {"\xe2\x80\xae"
                     "1\xe2\x81\xa6"
                     "2\xef\xbb\xbf"},
                    "",
                    Invalid("\\xe2\\x80\\xae"
                            "1\\xe2\\x81\\xa6"
                            "2\\xef\\xbb\\xbf"),
                    1},
        MessageCase{"InvalidUtf8",
                    {"\xff|\xe2\x80|\xc0\xaf|\xed\xa0\x80|\xf4\x90\x80\x80"},
                    "",
                    Invalid("\\xff|\\xe2\\x80|\\xc0\\xaf|\\xed\\xa0\\x80|"
                            "\\xf4\\x90\\x80\\x80"),
                    1},
        MessageCase{"LiteralBackslash", {"a\\nb"}, "", Invalid("a\\\\nb"), 1},
        // The tick: a bad one is refused as a bad count is; without a count
        // the argument-count lines stand.
        MessageCase{"TickTooShort",
                    {"--tick", "0.001", "3"},
                    "",
                    InvalidTick("0.001"),
                    1},
        MessageCase{
            "TickTooLong", {"--tick=61", "3"}, "", InvalidTick("61"), 1},
        MessageCase{"TickNotANumber",
                    {"--tick", "fast\n", "3"},
                    "",
                    InvalidTick("fast\\n"),
                    1},
        MessageCase{"TickWithoutSeconds",
                    {"3", "--tick"},
                    "",
                    "dining-philosophers: option '--tick' needs seconds, from "
                    "0.01 to 60\n",
                    1},
        MessageCase{"TickWithoutCount",
                    {"--tick", "0.5"},
                    "Too few arguments, exiting...\n",
                    "",
                    0},
        MessageCase{"TickAndTwoCounts",
                    {"--tick", "0.5", "1", "2"},
                    "Too many arguments, exiting...\n",
                    "",
                    0},
        MessageCase{"TickAndZeroPhilosophers", {"--tick=0.5", "0"}, "", "", 0},
        MessageCase{"ReadableUtf8",
                    {"tr\xc3\xaas \xe2\x82\xac \xf0\x9f\x8d\x9d"},
                    "",
                    Invalid("tr\xc3\xaas \xe2\x82\xac \xf0\x9f\x8d\x9d"),
                    1}),
    [](const testing::TestParamInfo<MessageCase>& info) {
      return info.param.name;
    });

TEST(HelpTest, PrintsUsageOnStandardOutput) {
  for (const char* option : {"--help", "-h"}) {
    const ProgramRun run = RunProgram({option});
    EXPECT_EQ(
        run.out.rfind("Usage: dining-philosophers [--tick SECONDS] COUNT\n", 0),
        0U)
        << option << ": " << run.out;
    EXPECT_NE(run.out.find("--version"), std::string::npos) << option;
    EXPECT_EQ(run.err, "") << option;
    EXPECT_EQ(run.exitStatus, 0) << option;
  }
}

TEST(ZeroPhilosophersTest, EndAtOnceWithoutATick) {
  const ProgramRun run = RunProgram({"0"});
  EXPECT_EQ(CheckTranscript(run.out, 0).fault, "") << run.out;
  EXPECT_EQ(run.exitStatus, 0);
  // No tick shows in the transcript, so none slept; only a hang takes this
  // long.
  EXPECT_LT(run.elapsed.count(), 30.0);
}

struct SimulationCase {
  const char* argument;
  std::int32_t count;
};

class SimulationTest : public testing::TestWithParam<SimulationCase> {};

// A run paced by the real one-second tick: the loop needs 2N - 1 releases, each
// followed by a full second of sleep.
TEST_P(SimulationTest, KeepsTheProtocolAtOnePermitPerSecond) {
  const SimulationCase& simulation = GetParam();
  const ProgramRun run = RunProgram({simulation.argument});

  EXPECT_EQ(CheckTranscript(run.out, simulation.count).fault, "") << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_GE(run.elapsed.count(), 2.0 * simulation.count - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, SimulationTest,
    testing::Values(SimulationCase{"1", 1}, SimulationCase{"2", 2},
                    SimulationCase{"3", 3},
                    SimulationCase{" +2 philosophers", 2}),
    [](const testing::TestParamInfo<SimulationCase>& info) {
      return "Count" + std::to_string(info.param.count) +
             (info.param.argument[0] == ' ' ? "WithText" : "");
    });

// A short tick keeps the protocol, and paces the run as the long one does:
// at least 2N - 1 ticks of sleep.
TEST(SimulationTest, KeepsTheProtocolAtAShortTick) {
  const ProgramRun run = RunProgram({"--tick", "0.05", "6"});
  EXPECT_EQ(CheckTranscript(run.out, 6).fault, "") << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_GE(run.elapsed.count(), 0.05 * (2 * 6 - 1));
}

TEST(SimulationTest, OnePhilosopherWritesFifteenLines) {
  const ProgramRun run = RunProgram({"1"});
  EXPECT_EQ(CheckTranscript(run.out, 1).fault, "") << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 15) << run.out;
}

struct WriteErrorCase {
  const char* name;
  std::vector<std::string> arguments;
};

class WriteErrorTest : public testing::TestWithParam<WriteErrorCase> {};

TEST_P(WriteErrorTest, IsReportedAndFails) {
  ProgramStart toFullDevice;
  toFullDevice.standardOutputPath = "/dev/full";
  const ProgramRun run = RunProgram(GetParam().arguments, toFullDevice);
  EXPECT_EQ(run.err,
            "dining-philosophers: write error: No space left on device\n");
  EXPECT_EQ(run.exitStatus, 1);
}

INSTANTIATE_TEST_SUITE_P(
    FullDevice, WriteErrorTest,
    testing::Values(WriteErrorCase{"Simulation", {"1"}},
                    WriteErrorCase{"Complaint", {}},
                    WriteErrorCase{"Version", {"--version"}}),
    [](const testing::TestParamInfo<WriteErrorCase>& info) {
      return info.param.name;
    });

// Far more philosophers than the capped address space has room for: the run
// stops at the first thread that cannot start, gives the started ones their
// meals at once and ends within a moment, every line whole.
class ThreadLimitTest : public testing::TestWithParam<rlim_t> {};

TEST_P(ThreadLimitTest, ThreadThatCannotStartEndsTheRunAtOnce) {
  SKIP_WHEN_SANITIZED();
  const ProgramRun run = RunProgram({"30000"}, WithAddressSpace(GetParam()));

  std::smatch failed;
  ASSERT_TRUE(std::regex_match(
      run.err, failed,
      std::regex("dining-philosophers: cannot start philosopher ([0-9]+): "
                 "Resource temporarily unavailable\n")))
      << run.err;
  const std::int32_t started = std::stoi(failed[1]);
  EXPECT_GT(started, 0);
  EXPECT_EQ(CheckAbandonedTranscript(run.out, started).fault, "");
  EXPECT_EQ(run.exitStatus, 1);
  // A run that ticked would take 2 * started - 1 seconds, 99 or more.
  EXPECT_LT(run.elapsed.count(), 30.0);
}

// Room for about 50 and about 2000 thread stacks.
INSTANTIATE_TEST_SUITE_P(AddressSpace, ThreadLimitTest,
                         testing::Values(rlim_t{512}, rlim_t{16} << 10),
                         [](const testing::TestParamInfo<rlim_t>& info) {
                           return std::to_string(info.param) + "MiB";
                         });

// Where standard output goes in an interruption test.
enum class Output { kFile, kPipe };

// When the signal comes.
enum class When { kThreadsStarting, kMidRun, kAfterTheReport };

// A run of many philosophers is still starting threads when the signal comes.
#if defined(DINING_SANITIZED)
constexpr const char* kManyPhilosophers = "2000";
constexpr long kThreadsBeforeSignal = 200;
#else
constexpr const char* kManyPhilosophers = "20000";
constexpr long kThreadsBeforeSignal = 1000;
#endif

// Only a hang takes this long from the signal to the end.
constexpr double kHangSeconds = 10.0;

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "Int";
    case SIGTERM:
      return "Term";
    default:
      return "Hup";
  }
}

class InterruptTest
    : public testing::TestWithParam<std::tuple<int, Output, When>> {};

std::string InterruptCaseName(
    const testing::TestParamInfo<InterruptTest::ParamType>& info) {
  const char* const moments[] = {"ThreadsStarting", "MidRun", "AfterTheReport"};
  return SignalName(std::get<0>(info.param)) +
         (std::get<1>(info.param) == Output::kFile ? "ToFile" : "ToPipe") +
         moments[static_cast<int>(std::get<2>(info.param))];
}

// A run stopped by a signal delivers every line written until then, whole,
// and ends by that signal.
TEST_P(InterruptTest, DeliversEveryLineWholeAndEndsByTheSignal) {
  const auto [signal, output, when] = GetParam();
  ProgramStart start;
  start.interruption.signal = signal;
  std::vector<std::string> arguments;
  std::int32_t count = 0;
  switch (when) {
    case When::kThreadsStarting:
      arguments = {kManyPhilosophers};
      start.interruption.moment = Moment::kWhenThreadsRun;
      start.interruption.threads = kThreadsBeforeSignal;
      break;
    case When::kMidRun:
      // Ticks begin at about 0 s and 1 s; the signal comes at 2.5 s.
      arguments = {"3"};
      start.interruption.delay = std::chrono::milliseconds(2500);
      break;
    case When::kAfterTheReport:
      // The report reaches the stream only in the flush as the program
      // ends.
      arguments = {"1"};
      start.interruption.moment = Moment::kWhenOutputHolds;
      start.interruption.text = "eating count: 2\n";
      break;
  }
  count = std::stoi(arguments[0]);
  const TemporaryFile file;
  if (output == Output::kFile) {
    start.standardOutputPath = file.path;
  }

  const ProgramRun run = RunProgram(arguments, start);
  const std::string out =
      output == Output::kFile ? ReadFile(file.path) : run.out;

  EXPECT_EQ(run.err, "");
  EXPECT_LT(run.afterSignal.count(), kHangSeconds);
  const TranscriptCheck verdict = CheckCutShortTranscript(out, count);
  EXPECT_EQ(verdict.fault, "") << out;
  switch (when) {
    case When::kThreadsStarting:
      // On a busy core the threads may not have written a line yet.
      EXPECT_TRUE(run.interrupted);
      EXPECT_EQ(run.signal, signal);
      break;
    case When::kMidRun:
      EXPECT_TRUE(run.interrupted);
      EXPECT_EQ(run.signal, signal);
      EXPECT_GE(verdict.ticks, 2) << out;
      break;
    case When::kAfterTheReport:
      // The signal may come as the program exits, or after it has: either way
      // nothing is lost.
      EXPECT_TRUE(run.signal == signal || run.exitStatus == 0);
      EXPECT_TRUE(verdict.complete) << out;
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptTest,
    testing::Combine(testing::Values(SIGINT, SIGTERM, SIGHUP),
                     testing::Values(Output::kFile, Output::kPipe),
                     testing::Values(When::kThreadsStarting, When::kMidRun,
                                     When::kAfterTheReport)),
    InterruptCaseName);

// A reader that stopped reading leaves the program blocked on a full pipe,
// a philosopher holding the stream's lock. The signal still ends it.
TEST(InterruptTest, EndsWhileTheReaderHasStoppedReading) {
  ProgramStart start;
  start.reader = Reader::kReadsOnlyAtTheEnd;
  start.interruption.signal = SIGTERM;
  start.interruption.delay = std::chrono::milliseconds(1000);

  const ProgramRun run = RunProgram({kManyPhilosophers}, start);

  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_LT(run.afterSignal.count(), kHangSeconds);
}

// A reader that reads again at the signal gets whole lines: the lines queued
// on the lock are written, and then the watcher's flush. (Two hundred
// philosophers fill the one-page pipe of a stopped reader while they start.)
TEST(InterruptTest, DeliversWholeLinesToAReaderThatReadsAgain) {
  ProgramStart start;
  start.reader = Reader::kStopsUntilSignal;
  start.interruption.signal = SIGTERM;
  start.interruption.delay = std::chrono::milliseconds(1000);

  const ProgramRun run = RunProgram({"200"}, start);

  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_GT(run.out.size(), 4096U);
  EXPECT_EQ(CheckCutShortTranscript(run.out, 200).fault, "");
}

// A signal ignored when the run begins (nohup, a background job of a script)
// stays ignored: the run goes on to its end.
TEST(InterruptTest, SignalIgnoredFromTheStartIsIgnored) {
  ProgramStart start;
  start.ignoredSignal = SIGHUP;
  start.interruption.signal = SIGHUP;
  start.interruption.delay = std::chrono::milliseconds(500);

  const ProgramRun run = RunProgram({"2"}, start);

  EXPECT_TRUE(run.interrupted);
  EXPECT_EQ(CheckTranscript(run.out, 2).fault, "") << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 0);
}

// A reader that is slow but still reading, one signal or two: from the signal
// on no line is begun, the run ends by it with every line whole, and a second
// signal while it delivers changes nothing.
struct SlowReaderCase {
  const char* name;
  const char* count;
  long bytesPerSecond;
  std::chrono::milliseconds again;  // the second signal, if any, this late
};

class SlowReaderTest : public testing::TestWithParam<SlowReaderCase> {};

TEST_P(SlowReaderTest, NoLineIsBegunAfterTheSignal) {
  SKIP_WHEN_SANITIZED();  // a sanitizer's runtime must be loaded first
  const SlowReaderCase& slow = GetParam();
  const TemporaryFile stamps;
  ProgramStart start;
  start.reader = Reader::kReadsSlowly;
  start.readerBytesPerSecond = slow.bytesPerSecond;
  start.interruption.signal = SIGINT;
  start.interruption.delay = std::chrono::milliseconds(1500);
  start.interruption.again = slow.again;
  start.environment = {std::string("LD_PRELOAD=") + kLineStampsLibrary,
                       "DINING_STAMPS=" + stamps.path};

  const ProgramRun run = RunProgram({slow.count}, start);
  const std::vector<LineStamp> moments = ReadLineStamps(stamps.path);

  EXPECT_EQ(run.signal, SIGINT);
  EXPECT_LT(run.afterSignal.count(), kHangSeconds);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(CheckCutShortTranscript(run.out, std::stoi(slow.count)).fault, "");
  ASSERT_TRUE(std::any_of(moments.begin(), moments.end(),
                          [](const LineStamp& m) { return m.signal != 0; }))
      << "the stamps show no signal: was the library loaded?";
  // The one line that held the stream's lock as the signal came may be begun
  // a moment after the handler stopped the lines.
  EXPECT_LE(LinesBegunAfterTheSignal(moments), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, SlowReaderTest,
    testing::Values(SlowReaderCase{"ThreeThousandAt50kB", "3000", 50'000, {}},
                    SlowReaderCase{"ThreeThousandAt50kBTwoSignals", "3000",
                                   50'000, std::chrono::milliseconds(5)},
                    SlowReaderCase{"ThreeThousandAt50kBTwoSignalsApart", "3000",
                                   50'000, std::chrono::milliseconds(300)},
                    SlowReaderCase{
                        "ManyAt400kB", kManyPhilosophers, 400'000, {}},
                    SlowReaderCase{"ManyAt400kBTwoSignals", kManyPhilosophers,
                                   400'000, std::chrono::milliseconds(5)}),
    [](const testing::TestParamInfo<SlowReaderCase>& info) {
      return info.param.name;
    });

// A standard stream that is closed is named, and the program stops before it
// opens anything that could take the stream's number.
struct ClosedStreamsCase {
  const char* program;
  std::vector<std::string> arguments;
  std::string name;  // as its messages begin
  int exitStatus;
};

class ClosedStreamsTest
    : public testing::TestWithParam<std::tuple<ClosedStreamsCase, int>> {};

TEST_P(ClosedStreamsTest, AreNamedAndFail) {
  const auto& [program, closedMask] = GetParam();
  ProgramStart start;
  start.program = program.program;
  std::string err;
  const char* const names[] = {"input", "output", "error"};
  for (int fd = 0; fd < 3; ++fd) {
    if ((closedMask & (1 << fd)) != 0) {
      start.closedStreams.push_back(fd);
      err += program.name + ": standard " + names[fd] + " is closed\n";
    }
  }
  const ProgramRun run = RunProgram(program.arguments, start);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, (closedMask & 4) != 0 ? "" : err);
  EXPECT_EQ(run.exitStatus, program.exitStatus);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ClosedStreamsTest,
    testing::Combine(
        testing::Values(
            ClosedStreamsCase{
                kDiningPhilosophers, {"1"}, "dining-philosophers", 1},
            ClosedStreamsCase{kDiningTranscript, {}, "dining-transcript", 2}),
        testing::Range(1, 8)),
    [](const testing::TestParamInfo<ClosedStreamsTest::ParamType>& info) {
      const int mask = std::get<1>(info.param);
      return std::get<0>(info.param).name.substr(7) + "Closed" +
             ((mask & 1) != 0 ? "In" : "") + ((mask & 2) != 0 ? "Out" : "") +
             ((mask & 4) != 0 ? "Err" : "");
    });

TEST(ResourceTest, TableThatDoesNotFitIsRefused) {
  SKIP_WHEN_SANITIZED();
  const ProgramRun run = RunProgram({"2147483647"}, WithAddressSpace(512));

  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "dining-philosophers: no memory for a table of 2147483647 "
            "philosophers\n");
  EXPECT_EQ(run.exitStatus, 1);
}

// Under a tight data limit (ulimit -d) the program either cannot be loaded
// at all, or says what it cannot do in its own words: it never aborts. From
// 200 KiB, where the loader itself finds no room, to 320 KiB.
struct TightMemoryCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> errs;  // the lines it may write, one of them
};

class TightMemoryTest : public testing::TestWithParam<TightMemoryCase> {};

TEST_P(TightMemoryTest, SaysWhatItCannotDo) {
  SKIP_WHEN_SANITIZED();
  const TightMemoryCase& tight = GetParam();
  const std::string loaderFails =
      "cannot allocate TLS data structures for initial thread\n";
  bool reachedItsOwnLine = false;
  for (int kibibytes = 200; kibibytes <= 320; kibibytes += 8) {
    SCOPED_TRACE(testing::Message() << "ulimit -d " << kibibytes);
    ProgramStart start;
    start.program = "/bin/sh";
    std::vector<std::string> arguments = {
        "-c", "ulimit -d \"$1\" && shift && exec \"$@\"", "sh",
        std::to_string(kibibytes), kDiningPhilosophers};
    arguments.insert(arguments.end(), tight.arguments.begin(),
                     tight.arguments.end());
    const ProgramRun run = RunProgram(arguments, start);

    EXPECT_EQ(run.out, "");
    if (run.err == loaderFails) {
      EXPECT_EQ(run.exitStatus, 127);
      continue;
    }
    EXPECT_NE(std::find(tight.errs.begin(), tight.errs.end(), run.err),
              tight.errs.end())
        << run.err;
    EXPECT_EQ(run.exitStatus, 1);
    reachedItsOwnLine = reachedItsOwnLine || run.err == tight.errs.front();
  }
  EXPECT_TRUE(reachedItsOwnLine);
}

const std::string kLongArgument(3000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Memory, TightMemoryTest,
    testing::Values(
        TightMemoryCase{"Run",
                        {"1"},
                        {"dining-philosophers: cannot start philosopher 0: "
                         "Resource temporarily unavailable\n",
                         "dining-philosophers: no memory for a table of 1 "
                         "philosophers\n"}},
        TightMemoryCase{"RunWithTick",
                        {"--tick", "0.01", "1"},
                        {"dining-philosophers: cannot start philosopher 0: "
                         "Resource temporarily unavailable\n",
                         "dining-philosophers: no memory for a table of 1 "
                         "philosophers\n"}},
        TightMemoryCase{"RunWithTickJoined",
                        {"--tick=0.01", "1"},
                        {"dining-philosophers: cannot start philosopher 0: "
                         "Resource temporarily unavailable\n",
                         "dining-philosophers: no memory for a table of 1 "
                         "philosophers\n"}},
        TightMemoryCase{"InvalidCount",
                        {"abc"},
                        {"dining-philosophers: invalid philosopher count "
                         "'abc': expected a whole number from 0 to "
                         "2147483647\n"}},
        TightMemoryCase{"InvalidTick",
                        {"--tick", "99", "1"},
                        {"dining-philosophers: invalid tick '99': expected "
                         "seconds from 0.01 to 60, such as 0.2\n"}},
        TightMemoryCase{"TickWithoutSeconds",
                        {"1", "--tick"},
                        {"dining-philosophers: option '--tick' needs "
                         "seconds, from 0.01 to 60\n"}},
        TightMemoryCase{"LongInvalidCount",
                        {kLongArgument},
                        {"dining-philosophers: invalid philosopher count '" +
                             kLongArgument +
                             "': expected a whole number from 0 to "
                             "2147483647\n",
                         "dining-philosophers: no memory\n"}}),
    [](const testing::TestParamInfo<TightMemoryCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace dining
