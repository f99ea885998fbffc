// Runs the built dining-transcript on transcripts, real and broken, and
// compares its verdict, its messages and its exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "broken_transcripts.h"
#include "common/process.h"
#include "pseudo_terminal.h"
#include "run_program.h"
#include "temporary_file.h"

namespace dining {
namespace {

using std::string_view_literals::operator""sv;

// The last line of `out`, without its newline.
std::string LastLine(const std::string& out) {
  // An empty output has no last line. Returning here also keeps the unsigned subtractions below
  // from wrapping round.
  if (out.empty()) {
    return "";
  }
  // The search starts at the byte before the closing newline, so it finds the newline that ends
  // the line before. For "a\nbc\n", five bytes long, it starts at 3 and finds 1.
  const std::size_t start = out.rfind('\n', out.size() - 2);
  // The last line starts one past the newline found, or at 0 when there is a single line. In the
  // example that is substr(2, 5 - 2 - 1), "bc". The final byte is dropped unseen, so `out` has to
  // end in a newline.
  return out.substr(
      start == std::string::npos ? 0 : start + 1,
      out.size() - (start == std::string::npos ? 0 : start + 1) - 1);
}

// Runs dining-transcript on `transcript`, given as its standard input.
ProgramRun JudgeWithTheTool(const std::string& transcript,
                            const std::vector<std::string>& arguments = {}) {
  // Lives until the function returns, and so through the whole run that reads it by its path.
  const TemporaryFile input;
  WriteFile(input.path, transcript);
  ProgramStart start;
  start.program = kDiningTranscript;
  // With no path among the arguments, Judge falls back to standard input. It is a plain file here,
  // so the tool meets its end without anyone closing a pipe.
  start.standardInputPath = input.path;
  return RunProgram(arguments, start);
}

// Shared by two instantiations, Broken and BadInput. The body expects exit status 1, so a
// transcript with a sound verdict has no place in either.
class ToolVerdictTest : public testing::TestWithParam<BrokenTranscript> {};

TEST_P(ToolVerdictTest, EndsWithTheVerdictAndFails) {
  const ProgramRun run = JudgeWithTheTool(GetParam().transcript);
  EXPECT_EQ(LastLine(run.out), GetParam().verdict);
  // A faulty transcript is a result, not trouble: the verdict goes to standard output, and
  // standard error stays empty. Only trouble, with exit status 2, is told on standard error.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 1);
}

// Google Test needs these names to be unique within an instantiation and made of letters, digits
// and underscores, which a new BrokenTranscript has to respect.
std::string TranscriptName(
    const testing::TestParamInfo<BrokenTranscript>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Broken, ToolVerdictTest,
                         testing::ValuesIn(BrokenTranscripts()),
                         TranscriptName);

// One run of the real program and what the tool must say of its transcript. `verdictStart` is a
// prefix, so a case can leave open what it does not fix, such as the tick count of three
// philosophers.
struct RealRunCase {
  const char* name;
  std::vector<std::string> arguments;  // of dining-philosophers
  ProgramStart start;
  // False for the run under a limited address space: sanitizers such as AddressSanitizer reserve
  // large ranges of addresses for themselves, so an instrumented binary may not even start there.
  bool sanitizedBinaryCanRun;
  std::string verdictStart;
  int exitStatus;
};

// Sets the signal and its delay and leaves the rest of the start at its defaults, so the run is
// otherwise an ordinary one.
ProgramStart StoppedAfter(int signal, std::chrono::milliseconds delay) {
  ProgramStart start;
  start.interruption.signal = signal;
  start.interruption.delay = delay;
  return start;
}

class RealRunTest : public testing::TestWithParam<RealRunCase> {};

// Chains two processes: the program runs to its end, then its whole output becomes the tool's
// standard input. The program's own exit status is not looked at, since the transcript alone has
// to tell how the run ended.
TEST_P(RealRunTest, IsJudgedAsItEnded) {
  const RealRunCase& real = GetParam();
  if (!real.sanitizedBinaryCanRun) {
    SKIP_WHEN_SANITIZED();
  }
  // The cases leave `start.program` unset, so RunProgram's default is run, and the arguments are
  // written for that program.
  const ProgramRun program = RunProgram(real.arguments, real.start);
  const ProgramRun tool = JudgeWithTheTool(program.out);
  // rfind with position 0 can match at the very start or not at all, so a result of 0 means that
  // the line begins with `verdictStart`. This does not search the rest of the line.
  EXPECT_EQ(LastLine(tool.out).rfind(real.verdictStart, 0), 0U)
      << LastLine(tool.out);
  EXPECT_EQ(tool.err, "");
  EXPECT_EQ(tool.exitStatus, real.exitStatus);
}

// The exit statuses follow the last statement of Judge: 0 needs a sound outcome that is not
// abandoned. So the three runs left to finish give 0, while the stopped run and the one whose
// thread could not start give 1.
INSTANTIATE_TEST_SUITE_P(
    Runs, RealRunTest,
    testing::Values(
        RealRunCase{
            "None", {"0"}, {}, true, "sound: 0 philosophers, 0 ticks", 0},
        RealRunCase{"One", {"1"}, {}, true, "sound: 1 philosopher, 1 tick", 0},
        RealRunCase{"Three", {"3"}, {}, true, "sound: 3 philosophers, ", 0},
        RealRunCase{"StoppedBySignal",
                    {"3"},
                    StoppedAfter(SIGTERM, std::chrono::milliseconds(1500)),
                    true,
                    "cut short after line ",
                    1},
        RealRunCase{"ThreadStartFailed",
                    {"30000"},
                    WithAddressSpace(512),
                    false,
                    "abandoned: ",
                    1}),
    [](const testing::TestParamInfo<RealRunCase>& info) {
      return info.param.name;
    });

// dining-lab's runs: each ending, judged as it ended, with the lab's
// fairness figures in the verdict and no table.
struct LabRunCase {
  const char* name;
  std::vector<std::string> arguments;  // of dining-lab
  // Compared with the start of the whole output rather than of its last line, because nothing may
  // come before a lab run's verdict.
  std::string verdictStart;
};

class LabRunTest : public testing::TestWithParam<LabRunCase> {};

// Works like the test of real runs, but on dining-lab, whose path the build passes in as
// DINING_LAB_BINARY.
TEST_P(LabRunTest, IsJudgedAsItEnded) {
  ProgramStart start;
  start.program = DINING_LAB_BINARY;
  const ProgramRun lab = RunProgram(GetParam().arguments, start);
  const ProgramRun tool = JudgeWithTheTool(lab.out);
  EXPECT_EQ(tool.out.rfind(GetParam().verdictStart, 0), 0U) << tool.out;
  // One newline in all means one line in all: neither a table nor the separate fairness summary,
  // which Judge leaves out when the judge says the run is a lab run.
  EXPECT_EQ(std::count(tool.out.begin(), tool.out.end(), '\n'), 1);
  EXPECT_EQ(tool.err, "");
  // Holds for the deadlock and the livelock too. The exit status judges the transcript, and one
  // that tells correctly of a run that got stuck is still sound.
  EXPECT_EQ(tool.exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lab, LabRunTest,
    testing::Values(
        // The default seed deadlocks naive 5 at tick 3, and livelocks
        // polite 3, whatever the schedule: the ticks are in lockstep.
        LabRunCase{
            "Deadlock", {"--tick", "0.01", "naive", "5"}, "deadlock at line "},
        LabRunCase{
            "Livelock", {"--tick", "0.01", "polite", "3"}, "livelock at line "},
        LabRunCase{"AllAte",
                   {"--tick", "0.01", "hygienic", "7"},
                   "sound: a lab run of 7 philosophers, "}),
    [](const testing::TestParamInfo<LabRunCase>& info) {
      return info.param.name;
    });

// Reads a kept transcript instead of running the lab, so the line number, the waits and the
// figures can be compared to the letter. Google Test registers the parameterised cases as
// Lab/LabRunTest, so this plain TEST may share their name.
TEST(LabRunTest, KeptDeadlockGivesItsCycleAndFiguresExactly) {
  const ProgramRun tool = JudgeWithTheTool(
      ReadFile(std::string(DINING_TESTDATA) + "/lab_naive_five.txt"));
  // The cycle is told from philosopher 0 round to where it closes: each philosopher p holds fork p
  // and waits for fork (p + 1) mod 5, so philosopher 4 waits for fork 0, the one philosopher 0
  // holds.
  EXPECT_EQ(tool.out,
            "deadlock at line 38: a lab run of 5 philosophers, 3 ticks, 0 "
            "meals; strategy naive; a cycle of 5 philosophers: philosopher 0 "
            "holds fork 0 and waits for fork 1, held by philosopher 1, "
            "philosopher 1 holds fork 1 and waits for fork 2, held by "
            "philosopher 2, philosopher 2 holds fork 2 and waits for fork 3, "
            "held by philosopher 3, philosopher 3 holds fork 3 and waits for "
            "fork 4, held by philosopher 4, philosopher 4 holds fork 4 and "
            "waits for fork 0, held by philosopher 0; each ate 0 meals, the "
            "longest wait 1 tick (philosopher 0, hungry at tick 2), fairness "
            "index over meals none\n");
  EXPECT_EQ(tool.err, "");
  EXPECT_EQ(tool.exitStatus, 0);
}

// Makes a fault by taking one line out of a sound run: without its second pickup, philosopher 3
// goes on to eat with fork 3 alone.
TEST(LabRunTest, FaultNamesItsLineAndFails) {
  std::string run =
      ReadFile(std::string(DINING_TESTDATA) + "/lab_ordered_five.txt");
  const std::string meal = "Philosopher 3 picks up fork 4...\n";
  // Removes the first such line. If the kept file no longer holds it, find gives npos and erase
  // throws std::out_of_range, so the test fails instead of judging an unchanged run. The lines
  // after it move up by one, and the verdict counts them as they then stand.
  run.erase(run.find(meal), meal.size());
  const ProgramRun tool = JudgeWithTheTool(run);
  EXPECT_EQ(tool.out,
            "fault at line 61: 'Philosopher 3 is eating...': philosopher 3 "
            "eats holding only fork 3: it eats with forks 3 and 4\n");
  EXPECT_EQ(tool.exitStatus, 1);
}

// Repeats the run of the ThreadStartFailed case to look inside the verdict. It searches for the
// words after the name, so the test does not depend on whose thread was the first to fail.
TEST(RealRunTest, ThreadStartFailureIsNamedInTheVerdict) {
  SKIP_WHEN_SANITIZED();
  const ProgramRun program = RunProgram({"30000"}, WithAddressSpace(512));
  const ProgramRun tool = JudgeWithTheTool(program.out);
  EXPECT_NE(LastLine(tool.out).find("'s thread could not start"),
            std::string::npos)
      << LastLine(tool.out);
}

// Input that is no transcript at all gets a clear verdict too.
INSTANTIATE_TEST_SUITE_P(
    BadInput, ToolVerdictTest,
    testing::Values(
        BrokenTranscript{
            "BinaryJunk",
            std::string("\x7f"
                        "ELF\x02\x01\x01\0\xff\xfe\n"sv),
            "fault at line 1: '\\x7fELF\\x02\\x01\\x01\\x00\\xff\\xfe': "
            "not a line the program writes"},
        BrokenTranscript{
            "NulByte", std::string("Philosopher 0 is\0 thinking...\n"sv),
            "fault at line 1: 'Philosopher 0 is\\x00 thinking...': not "
            "a line the program writes"},
        BrokenTranscript{
            "CrlfLineEnds", "Philosopher 0 is thinking...\r\n",
            "fault at line 1: 'Philosopher 0 is thinking...\\x0d': not "
            "a line the program writes: it ends in a carriage return "
            "(CRLF line ends), and the program ends lines with a "
            "newline alone"},
        BrokenTranscript{
            "ByteOrderMark", "\xef\xbb\xbfPhilosopher 0 is thinking...\n",
            "fault at line 1: '\\xef\\xbb\\xbfPhilosopher 0 is thinking...': "
            "not a line the program writes: it begins with a byte-order mark "
            "(U+FEFF), which the program never writes; an editor or a tool "
            "that saved the transcript may have added it"},
        BrokenTranscript{"BidirectionalControl",
                         "Philosopher 0 is \xe2\x80\xaethinking...\n",
                         "fault at line 1: 'Philosopher 0 is "
                         "\\xe2\\x80\\xaethinking...': not a line the program "
                         "writes"},
        BrokenTranscript{"OneMebibyteLine", std::string(1 << 20, 'x') + "\n",
                         "fault at line 1: '" + std::string(100, 'x') +
                             "... (at least 131072 bytes)': not a line the "
                             "program writes"},
        BrokenTranscript{"OnlyALineWithoutItsNewline",
                         "Philosopher 0 is thinking...",
                         "cut short after line 0: at least 0 philosophers, 0 "
                         "ticks, 0 meals so far; the next line breaks off "
                         "after 'Philosopher 0 is thinking...'"}),
    TranscriptName);

// `err` is the whole of standard error, newline included, so a second message or a changed word
// fails the case.
struct TroubleCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string err;
};

class TroubleTest : public testing::TestWithParam<TroubleCase> {};

// None of the cases needs a transcript on standard input: each is refused from its arguments, or
// fails at opening or reading what they name. UnwritablePicture is refused too, because Judge
// opens the drawings before it reads.
TEST_P(TroubleTest, SaysWhatIsWrongOnStandardError) {
  ProgramStart start;
  start.program = kDiningTranscript;
  const ProgramRun run = RunProgram(GetParam().arguments, start);
  // Empty even when the failure comes during the reading: without --live, Judge checks for a
  // failed read before it prints the end of the table or the verdict.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, GetParam().err);
  EXPECT_EQ(run.exitStatus, 2);
}

// Folder fails later than UnreadablePath. A directory can be opened for reading and passes fstat,
// and it is read() that fails, with EISDIR. Judge saves errno right after the reading, so that
// judging the end cannot change the reason given.
INSTANTIATE_TEST_SUITE_P(
    Commands, TroubleTest,
    testing::Values(
        TroubleCase{"UnreadablePath",
                    {"/nonexistent/run.txt"},
                    "dining-transcript: cannot read '/nonexistent/run.txt': "
                    "No such file or directory\n"},
        TroubleCase{"Folder",
                    {"/"},
                    "dining-transcript: cannot read '/': Is a directory\n"},
        TroubleCase{"UnknownOption",
                    {"--colour"},
                    "dining-transcript: unknown option '--colour' (see "
                    "dining-transcript --help)\n"},
        TroubleCase{"SvgWithoutFile",
                    {"--svg"},
                    "dining-transcript: option '--svg' needs a file name (see "
                    "dining-transcript --help)\n"},
        TroubleCase{"PaceWithoutSeconds",
                    {"--live", "--pace"},
                    "dining-transcript: option '--pace' needs seconds, from "
                    "0.01 to 60 (see dining-transcript --help)\n"},
        TroubleCase{"PaceEmpty",
                    {"--live", "--pace="},
                    "dining-transcript: option '--pace' needs seconds, from "
                    "0.01 to 60 (see dining-transcript --help)\n"},
        TroubleCase{"PaceNotSeconds",
                    {"--live", "--pace", "1s"},
                    "dining-transcript: invalid pace '1s': expected seconds "
                    "from 0.01 to 60, such as 0.5 (see dining-transcript "
                    "--help)\n"},
        TroubleCase{"PaceTooShort",
                    {"--live", "--pace=0.009"},
                    "dining-transcript: invalid pace '0.009': expected "
                    "seconds from 0.01 to 60, such as 0.5 (see "
                    "dining-transcript --help)\n"},
        TroubleCase{"PaceTooLong",
                    {"--pace", "60.5", "--live"},
                    "dining-transcript: invalid pace '60.5': expected "
                    "seconds from 0.01 to 60, such as 0.5 (see "
                    "dining-transcript --help)\n"},
        TroubleCase{"PaceWithoutLive",
                    {"--pace", "1", "run.txt"},
                    "dining-transcript: option '--pace' replays on the live "
                    "view: give --live too (see dining-transcript --help)\n"},
        TroubleCase{"RoundTableWithoutLive",
                    {"--round-table"},
                    "dining-transcript: option '--round-table' draws the "
                    "live view: give --live too (see dining-transcript "
                    "--help)\n"},
        TroubleCase{"TwoTranscripts",
                    {"a.txt", "b.txt"},
                    "dining-transcript: more than one transcript given (see "
                    "dining-transcript --help)\n"},
        TroubleCase{"UnwritablePicture",
                    {"--svg", "/nonexistent/run.svg"},
                    "dining-transcript: cannot write '/nonexistent/run.svg': "
                    "No such file or directory\n"}),
    [](const testing::TestParamInfo<TroubleCase>& info) {
      return info.param.name;
    });

// A line whose first bytes no line can begin with is judged at once, not
// when its newline comes: /dev/zero has none.
TEST(ToolTest, JudgesALineThatCannotBeOneWithoutWaitingForItsEnd) {
  // The run can end only if the judge stops at the line's start. A tool that waited for a newline
  // or for the end of the input would read /dev/zero for ever.
  ProgramStart start;
  start.program = kDiningTranscript;
  const ProgramRun run = RunProgram({"/dev/zero"}, start);
  std::string zeros;
  // The verdict quotes the first 100 bytes, and each zero byte is written as the four characters
  // \x00, which makes 400 characters here.
  for (int i = 0; i < 100; ++i) {
    zeros += "\\x00";
  }
  // "At least", because the line's end was not reached. The OneMebibyteLine case gives the same
  // 131072 for a line of 1048576 bytes: the number tells how much had been taken when the line was
  // judged, not how long it is.
  EXPECT_EQ(LastLine(run.out), "fault at line 1: '" + zeros +
                                   "... (at least 131072 bytes)': not a "
                                   "line the program writes");
  EXPECT_EQ(run.exitStatus, 1);
}

TEST(ToolTest, PrintsItsVersion) {
  ProgramStart start;
  start.program = kDiningTranscript;
  const ProgramRun run = RunProgram({"--version"}, start);
  // DINING_VERSION is a string literal that the preprocessor puts in place on both sides, so the
  // test and the tool have to be built with the same definition.
  EXPECT_EQ(run.out, "dining-transcript " DINING_VERSION "\n");
  EXPECT_EQ(run.exitStatus, 0);
}

// Writes all of `text` to `fd`.
void WriteAll(int fd, const std::string& text) {
  // write() may take just a part of what it is given, so the loop goes on from the first byte not
  // yet taken. Empty text writes nothing.
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t wrote = write(fd, text.data() + at, text.size() - at);
    // A fatal assertion returns from the function it stands in, which is why WriteAll returns
    // void. It ends this helper, not the test that called it. It also keeps a result of -1 out of
    // the sum below.
    ASSERT_GT(wrote, 0);
    at += std::size_t(wrote);
  }
}

// Reads from `fd` until `out` holds `wanted`, the pipe ends or a minute
// passes; true when it holds it.
bool ReadUntil(int fd, const std::string& wanted, std::string& out) {
  // A steady clock, so that a change of the system's time neither shortens nor stretches the
  // minute.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // `out` is searched before anything is read and keeps what earlier calls gathered, so text that
  // came in together with an earlier match is still found.
  while (out.find(wanted) == std::string::npos) {
    pollfd polled{fd, POLLIN, 0};
    // poll() gives up after a second, so the deadline is looked at again even while nothing
    // arrives. The wait can therefore overrun the minute by about a second.
    if (std::chrono::steady_clock::now() > deadline ||
        poll(&polled, 1, 1000) < 0) {
      return false;
    }
    char chunk[4096];
    // After a timeout `revents` is 0 and nothing is read, since a read from a silent pipe would
    // block past the deadline.
    const ssize_t got = polled.revents != 0 ? read(fd, chunk, sizeof chunk) : 0;
    // A closed pipe sets POLLHUP, so `revents` is not 0 and read() returns 0: the end came before
    // the text wanted.
    if (polled.revents != 0 && got <= 0) {
      return false;
    }
    out.append(chunk, std::size_t(std::max<ssize_t>(got, 0)));
  }
  return true;
}

// A transcript written to break the picture and the page: characters that
// no XML may hold, characters that hide or reorder text, and markup. Both
// show them escaped; the picture stays well-formed XML.
TEST(ToolTest, DrawsAHostileTranscriptEscaped) {
  // Besides the odd bytes, the line carries "]]>", end tags and the start of a comment. Copied
  // unescaped, these could close the element that holds the text, or the whole picture, and hide
  // what follows.
  const std::string hostile =
      "Philosopher 0 is thinking...\x01\x0b\r\xef\xbf\xbe\xef\xbf\xbf"
      "\xed\xa0\x80\xff\xe2\x80\xae]]></text></svg><!--\n";
  const TemporaryFile picture;
  const TemporaryFile page;
  const ProgramRun run =
      JudgeWithTheTool(hostile, {"--svg", picture.path, "--html", page.path});
  // Status 1 means that the transcript was judged faulty and both drawings were written. With 2
  // they might not be there, and the checks below would say nothing.
  ASSERT_EQ(run.exitStatus, 1) << run.err;
  const std::string xmllint = FindProgram("xmllint");
  ASSERT_FALSE(xmllint.empty()) << "xmllint (libxml2-utils) is needed";
  ProgramStart lint;
  lint.program = xmllint.c_str();
  // --noout makes xmllint parse without printing the document, and it exits with a status other
  // than 0 when the XML is not well formed. The page is HTML and is not put to this check.
  const ProgramRun linted = RunProgram({"--noout", picture.path}, lint);
  EXPECT_EQ(linted.exitStatus, 0) << linted.err;
  const std::string shown =
      "thinking...\\x01\\x0b\\x0d\\xef\\xbf\\xbe\\xef\\xbf\\xbf"
      "\\xed\\xa0\\x80\\xff\\xe2\\x80\\xae]]&gt;&lt;/text&gt;";
  // One expected text serves both files: the odd bytes as backslash escapes, then the markup as
  // entities, so that ">" becomes "&gt;" and "<" becomes "&lt;".
  for (const std::string& path : {picture.path, page.path}) {
    const std::string drawn = ReadFile(path);
    EXPECT_NE(drawn.find(shown), std::string::npos) << drawn;
    for (const std::string_view raw :
         {"\x01"sv, "\x0b"sv, "\r"sv, "\xef\xbf\xbe"sv, "\xef\xbf\xbf"sv,
          "\xed\xa0\x80"sv, "\xff"sv, "\xe2\x80\xae"sv}) {
      // Searches the whole file, not just the verdict in it. The page is also given the start of
      // the transcript itself, so that copy has to be escaped as well.
      EXPECT_EQ(drawn.find(raw), std::string::npos) << path;
    }
  }
}

// A meal after the last released line is shown in a last row of its own.
TEST(ToolTest, ShowsTheMealsAfterTheLastRelease) {
  const ProgramRun run = JudgeWithTheTool(Join(kTwoPhilosophers));
  // Row 3 is printed during the reading, the "end" row by TableEnd after it, and the empty line
  // sets the table off from the summary. The spaces are part of the comparison, so a change of
  // column widths shows here.
  EXPECT_NE(run.out.find("    3  -H     1\n  end         0  1\n\n"),
            std::string::npos)
      << run.out;
}

// A tick's row comes out as soon as its released line is in, while the rest
// of the run is still to come.
TEST(ToolTest, PrintsEachTickAsItsReleasedLineArrives) {
  int input[2];
  int output[2];
  // Close-on-exec keeps the pipes' original descriptors out of the tool. Otherwise it would hold
  // the write end of its own standard input and would not see the input end when the test closes
  // its copy.
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::generic_category().message(errno);
  // The child only rewires its descriptors and calls exec. The copies made by dup2 do not inherit
  // close-on-exec, so they stay open in the tool as descriptors 0 and 1.
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    execl(kDiningTranscript, kDiningTranscript, static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit leaves without running the test process's exit handlers
    // or flushing its copied buffers, and the status 127 then fails the check at the end.
    _exit(127);
  }
  close(input[0]);
  // The parent's copy of the write end has to go, or reading the output would not come to an end
  // after the tool has exited.
  close(output[1]);
  const std::string whole = Join(kTwoPhilosophers);
  // 25 is the length of the released line with its newline, so the first part ends exactly where
  // the first tick does.
  const std::size_t firstTick = whole.find("A thread was released...\n") + 25;

  WriteAll(input[1], whole.substr(0, firstTick));
  std::string out;
  // The input pipe is still open here, so the row can arrive only if the tool flushes it while
  // waiting for more.
  EXPECT_TRUE(ReadUntil(output[0], "    1  HH", out)) << out;
  EXPECT_EQ(out.find("    2  "), std::string::npos) << out;
  WriteAll(input[1], whole.substr(firstTick));
  // Closing the last write end is what ends the transcript. The verdict awaited below is not given
  // before that.
  close(input[1]);
  EXPECT_TRUE(ReadUntil(output[0], "sound: 2 philosophers", out)) << out;
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // WEXITSTATUS has a meaning only when WIFEXITED holds, hence the order of the two.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A folder of the test's own, holding a sound transcript "run.txt" and an
// older picture "keep.svg"; removed with everything in it when it goes.
struct PictureFolder {
  std::string path;

  PictureFolder() {
    // mkdtemp writes the name it chose over the six X's, so it needs a buffer it may change, not a
    // constant string.
    std::string name = testing::TempDir() + "dining-picture-XXXXXX";
    path = mkdtemp(name.data());
    WriteFile(In("run.txt"), Join(kTwoPhilosophers));
    WriteFile(In("keep.svg"), "keep");
  }
  ~PictureFolder() {
    // rmdir removes only an empty folder, so the files go first. Names() has finished listing
    // before the first is unlinked, and unlinking a link removes the link, not the file it leads
    // to. A subfolder would not be removed this way.
    for (const std::string& name : Names()) {
      unlink(In(name).c_str());
    }
    rmdir(path.c_str());
  }
  // A copy would remove the folder when it goes, while the original still uses it.
  PictureFolder(const PictureFolder&) = delete;
  PictureFolder& operator=(const PictureFolder&) = delete;

  // Joins the two as they stand: "./run.txt" keeps its "./", which the cases that name one file by
  // two paths depend on.
  std::string In(const std::string& name) const { return path + "/" + name; }

  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
      names.push_back(entry.path().filename());
    }
    // A directory iterator promises no order, and two listings are compared as whole vectors.
    std::sort(names.begin(), names.end());
    return names;
  }
};

struct PictureCase {
  const char* name;
  std::vector<std::string> arguments;  // names in the folder but options
  std::string standardInput;           // a name in the folder, or none
  // "@" stands for the folder's path, which is not known before the run.
  std::string err;                     // after "dining-transcript: "
  int exitStatus;
};

class PictureTest : public testing::TestWithParam<PictureCase> {};

// A picture that cannot be drawn costs no file: neither the transcript nor
// an older picture is touched, and no temporary file is left behind.
TEST_P(PictureTest, CostsNoFile) {
  const PictureCase& picture = GetParam();
  const PictureFolder folder;
  // Two more ways to reach the transcript. stat() follows the symbolic link, and a hard link is
  // the same inode, so SameFile, which compares device and inode, recognises both where comparing
  // names would not.
  symlink(folder.In("run.txt").c_str(), folder.In("link.txt").c_str());
  link(folder.In("run.txt").c_str(), folder.In("hard.txt").c_str());
  // Taken after the links are made, so that whatever the tool adds or removes shows as a
  // difference.
  const std::vector<std::string> before = folder.Names();
  ProgramStart start;
  start.program = kDiningTranscript;
  if (!picture.standardInput.empty()) {
    start.standardInputPath = folder.In(picture.standardInput);
  }
  std::vector<std::string> arguments;
  // Options pass unchanged, and every other argument becomes a path in the folder. A case
  // therefore cannot give an option a value that is not a file name.
  for (const std::string& argument : picture.arguments) {
    arguments.push_back(argument.starts_with("--") ? argument
                                                   : folder.In(argument));
  }

  const ProgramRun run = RunProgram(arguments, start);

  std::string err = picture.err;
  // Replaces the first "@" alone, which is enough as no case has two.
  if (const std::size_t at = err.find('@'); at != std::string::npos) {
    err.replace(at, 1, folder.path);
  }
  err = err.empty() ? "" : "dining-transcript: " + err + "\n";
  EXPECT_EQ(run.err, err);
  EXPECT_EQ(run.exitStatus, picture.exitStatus);
  EXPECT_EQ(ReadFile(folder.In("run.txt")), Join(kTwoPhilosophers));
  // Holds for the successful case as well: the new picture takes the old one's name, and the
  // temporary file is gone.
  EXPECT_EQ(folder.Names(), before);
  const std::string kept = ReadFile(folder.In("keep.svg"));
  // Checks both directions at once: after a refusal with status 2 the older picture is still
  // "keep", and after a success it must have changed. The message shows just its first 40 bytes.
  EXPECT_EQ(kept == "keep", picture.exitStatus == 2) << kept.substr(0, 40);
}

// The refusals depend on the order in Judge: the transcript is opened first, then the two output
// names are compared, and only then is a drawing opened. The names are compared with "." and ".."
// resolved, so "keep.svg" and "./keep.svg" count as one file.
INSTANTIATE_TEST_SUITE_P(
    Svg, PictureTest,
    testing::Values(
        PictureCase{"MissingTranscript",
                    {"--svg", "keep.svg", "missing.txt"},
                    "",
                    "cannot read '@/missing.txt': No such file or directory",
                    2},
        PictureCase{"TranscriptByAnotherPath",
                    {"--svg", "./run.txt", "run.txt"},
                    "",
                    "the picture '@/./run.txt' would overwrite the transcript",
                    2},
        PictureCase{"TranscriptThroughASymbolicLink",
                    {"--svg", "link.txt", "run.txt"},
                    "",
                    "the picture '@/link.txt' would overwrite the transcript",
                    2},
        PictureCase{"TranscriptThroughAHardLink",
                    {"--svg", "hard.txt", "run.txt"},
                    "",
                    "the picture '@/hard.txt' would overwrite the transcript",
                    2},
        PictureCase{"TranscriptOnStandardInput",
                    {"--svg", "run.txt"},
                    "run.txt",
                    "the picture '@/run.txt' would overwrite the transcript",
                    2},
        PictureCase{"PageOverTheTranscript",
                    {"--html", "run.txt", "run.txt"},
                    "",
                    "the page '@/run.txt' would overwrite the transcript",
                    2},
        PictureCase{"PictureAndPageOneFile",
                    {"--svg", "keep.svg", "--html", "./keep.svg", "run.txt"},
                    "",
                    "the picture and the page would be one file, '@/keep.svg'",
                    2},
        PictureCase{"OlderPictureReplacedWhole",
                    {"--svg", "keep.svg", "run.txt"},
                    "",
                    "",
                    0}),
    [](const testing::TestParamInfo<PictureCase>& info) {
      return info.param.name;
    });

// A stop signal while a live run is read: what was read is judged and
// drawn, the picture put in place and no temporary file left, and the tool
// ends by the signal. The run is a pipe that stays open, its writer the
// test, and the signal comes once the first rows are out.
struct StopCase {
  const char* name;
  int signal;
  std::chrono::milliseconds again;  // a second signal this long after, or 0
};

class StopSignalTest : public testing::TestWithParam<StopCase> {};

TEST_P(StopSignalTest, GivesWhatWasReadAndEndsByTheSignal) {
  const PictureFolder folder;
  const std::string fifo = folder.In("run.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // On Linux, opening a FIFO for both reading and writing does not wait for another process. It
  // also keeps a writer in place, so the tool does not see the end of its input and the signal has
  // to end the reading.
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // Twenty whole lines and the start of the next one, so the verdict has to count 20 lines and
  // quote the unfinished one apart.
  const Lines lines(kTwoPhilosophers.begin(), kTwoPhilosophers.begin() + 20);
  const std::string read = Join(lines) + "Philosopher 1 is ea";
  // Nothing reads the FIFO yet, so the text has to fit in the pipe's buffer, or this write would
  // block.
  ASSERT_EQ(write(writer, read.data(), read.size()), ssize_t(read.size()));
  ProgramStart start;
  start.program = kDiningTranscript;
  start.standardInputPath = fifo;
  start.interruption = {
      GetParam().signal, Moment::kWhenOutputAppears, {}, 0, GetParam().again};

  const ProgramRun run = RunProgram(
      {"--svg", folder.In("live.svg"), "--html", folder.In("live.html")},
      start);
  // Closed only after the run. Closed earlier, the FIFO could end the transcript before the signal
  // does.
  close(writer);

  // The tool died by the signal and did not merely exit: once the output is finished, RunTool
  // passes the signal it caught to EndBySignal, which a parent process sees as a death by that
  // signal.
  EXPECT_EQ(run.signal, GetParam().signal);
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> names = folder.Names();
  // A temporary file has something after the extension, as in "live.svg." and more, while the
  // finished "live.svg" and "keep.svg" end there and pass.
  EXPECT_TRUE(std::all_of(names.begin(), names.end(),
                          [](const std::string& name) {
                            return name.find(".svg.") == std::string::npos &&
                                   name.find(".html.") == std::string::npos;
                          }))
      << "a temporary file is left";
  // With a second signal a millisecond later, the tool may be ended at any point of judging or
  // drawing. What it had written by then is open, so that case checks the signal, standard error
  // and the temporary files alone.
  if (GetParam().again.count() == 0) {
    EXPECT_EQ(LastLine(run.out),
              "cut short after line 20: 2 philosophers, 2 ticks, 2 meals so "
              "far; philosopher 1 has not ended: its last line was 'hungry'; "
              "the next line breaks off after 'Philosopher 1 is ea'");
    // The closing tag at the very end shows that the drawing was written whole, although the
    // transcript was not.
    EXPECT_TRUE(ReadFile(folder.In("live.svg")).ends_with("</svg>\n"));
    EXPECT_TRUE(ReadFile(folder.In("live.html")).ends_with("</html>\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         testing::Values(StopCase{"Interrupt", SIGINT, {}},
                                         StopCase{"Terminate", SIGTERM, {}},
                                         StopCase{"HangUp", SIGHUP, {}},
                                         StopCase{
                                             "TwoInARow", SIGINT,
                                             std::chrono::milliseconds(1)}),
                         [](const testing::TestParamInfo<StopCase>& info) {
                           return info.param.name;
                         });

// --live on a terminal: the test's pseudo-terminal, whose master a thread of
// the test drains while the tool draws.
struct LiveCase {
  // The tests below compare each sign of colour or redrawing with these flags for equality, so a
  // case also proves that what it switches off is absent.
  const char* name;
  std::vector<std::string> environment;
  bool coloured;  // the cells carry their colours
  bool inPlace;   // the screen is redrawn in place
};

class LiveViewTest : public testing::TestWithParam<LiveCase> {};

TEST_P(LiveViewTest, EndsOnTheFinalScreenAndVerdict) {
  const PseudoTerminal terminal;
  ASSERT_FALSE(terminal.slave.empty());
  // Held open until the tool has ended, so that the master reads to the
  // tool's last byte, and then its end.
  const int held = open(terminal.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  // This assertion stands before the thread is started: returning from the test with a thread not
  // yet joined would end the whole process.
  ASSERT_GE(held, 0);
  // Written by the draining thread and read here after join(), which orders the two, so it needs
  // no lock.
  std::string screen;
  // Drained while the tool runs, because a terminal holds a limited amount of unread output and
  // the tool would block once it is full.
  std::thread drain([&] { screen = terminal.ReadToTheEnd(); });
  const TemporaryFile transcript;
  WriteFile(transcript.path, Join(kTwoPhilosophers));
  ProgramStart start;
  start.program = kDiningTranscript;
  start.standardInputPath = transcript.path;
  start.standardOutputPath = terminal.slave;
  start.environment = GetParam().environment;
  const ProgramRun run = RunProgram({"--live"}, start);
  // Has to come before the join: the master's end arrives when the last descriptor of the slave is
  // closed, so with `held` still open the thread would go on waiting.
  close(held);
  drain.join();

  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(screen.find("sound: 2 philosophers, 3 ticks, 4 meals, 0 permits "
                        "left over"),
            std::string::npos)
      << screen;
  // Both ate in the ticks the last frame shows, the whole transcript read
  // at once.
  const std::string ended =
      GetParam().coloured ? "\x1b[102;30m0 -2*\x1b[0m" : "0 -2*";
  EXPECT_EQ(screen.find(ended) != std::string::npos, GetParam().inPlace)
      << screen;
  // ESC [ H moves the cursor to the top left corner, the mark of a screen drawn over again.
  EXPECT_EQ(screen.find("\x1b[H") != std::string::npos, GetParam().inPlace);
  EXPECT_EQ(screen.find("\x1b[0m") != std::string::npos, GetParam().coloured);
  EXPECT_EQ(screen.find("permits: 4 given, 4 used") != std::string::npos,
            GetParam().inPlace)
      << screen;
  // On a terminal that cannot redraw, the table as without --live.
  EXPECT_EQ(screen.find("Each row is one tick") != std::string::npos,
            !GetParam().inPlace);
}

// NO_COLOR takes away the colours and leaves the redrawing. With TERM=dumb, TerminalDrawsInPlace
// is expected to say no, and Judge then makes no LiveView and prints the table and the summary.
INSTANTIATE_TEST_SUITE_P(
    Terminals, LiveViewTest,
    testing::Values(LiveCase{"Colour", {"TERM=xterm"}, true, true},
                    LiveCase{
                        "NoColour", {"TERM=xterm", "NO_COLOR=1"}, false, true},
                    LiveCase{"Dumb", {"TERM=dumb"}, false, false}),
    [](const testing::TestParamInfo<LiveCase>& info) {
      return info.param.name;
    });

// The helper's run does not write to a terminal, so RunTool refuses --live from isatty, before the
// transcript is looked at.
TEST(LiveViewTest, IsRefusedOffATerminal) {
  const ProgramRun run = JudgeWithTheTool(Join(kTwoPhilosophers), {"--live"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "dining-transcript: --live draws on a terminal, and standard "
            "output is none (without --live the table is written as the "
            "lines arrive)\n");
  EXPECT_EQ(run.exitStatus, 2);
}

// A transcript that shrinks while it is read is judged as far as it could be
// read, never a crash. The tool is held in the middle of its reading by its
// own output: the test reads none of it until the file has shrunk, and its
// first row comes only once its first read is in.
TEST(ToolTest, TranscriptThatShrinksWhileReadIsJudgedAsFarAsRead) {
  const TemporaryFile transcript;
  std::string ticks;
  // A tick is 23 + 25 = 48 bytes, which makes 9,600,000 bytes in all: far more rows than the pipe
  // can hold, so the tool is still blocked on its output when the file shrinks.
  for (int tick = 0; tick < 200'000; ++tick) {
    ticks += "Philosopher 0 state: 0\nA thread was released...\n";
  }
  WriteFile(transcript.path, ticks);
  int output[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  // Makes the pipe as small as one common page, so that it fills after a few rows.
  fcntl(output[0], F_SETPIPE_SZ, 4096);
  const pid_t child = fork();
  ASSERT_GE(child, 0) << std::generic_category().message(errno);
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    execl(kDiningTranscript, kDiningTranscript, transcript.path.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(output[1]);
  // Its output fills the pipe long before the first read is judged.
  pollfd full{output[0], POLLIN, 0};
  // Waits for the first output without reading it. Reading here would free space in the pipe and
  // let the tool run on.
  ASSERT_EQ(poll(&full, 1, 60'000), 1);
  // The tool has already read past byte 1000, so its next read() finds the end of the file. Had
  // the file been mapped, touching a page beyond the new end would raise SIGBUS.
  ASSERT_EQ(truncate(transcript.path.c_str(), 1000), 0);

  std::string out;
  char chunk[65536];
  // Emptying the pipe lets the tool go on, and the loop ends when it exits. Calling waitpid first
  // would wait for a tool that is itself waiting for room in the pipe.
  for (ssize_t got; (got = read(output[0], chunk, sizeof chunk)) > 0;) {
    out.append(chunk, std::size_t(got));
  }
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // Tells a crash, which ends the process by a signal, from an ordinary exit. WTERMSIG is
  // evaluated only when the assertion fails, where it has a meaning.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The first read ended inside a line, now the transcript's last.
  const std::string verdict = LastLine(out);
  // The test does not fix where the first read stops, and that decides whether the broken line is
  // the start of a right one or counts as a fault, so both verdicts pass.
  EXPECT_TRUE(verdict.starts_with("cut short after line ") ||
              verdict.starts_with("fault at line "))
      << verdict;
}

}  // namespace
}  // namespace dining
