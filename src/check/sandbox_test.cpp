// What the box's init reports, read back as the grader reads it: every
// report the init can write is read whole, and anything else is no report,
// so that a report cut short or garbled never passes for one. The grader's
// clock is the one the init stamps its moments on. And the bwrap command
// line of a box, built from settings made up here: what it shows, how, and
// what the init is given.

#include "check/sandbox.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/process.h"

namespace dining {
namespace {

TEST(BoxReportTest, ReadsBackWhatTheInitWrites) {
  const BoxReport written{9, 0, 2, 5000000000, 5020000000};
  const std::optional<BoxReport> read = ParseBoxReport(BoxReportText(written));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->waitStatus, 9);
  EXPECT_EQ(read->execError, 0);
  EXPECT_EQ(read->leftRunning, 2);
  EXPECT_EQ(read->startedAt, 5000000000);
  EXPECT_EQ(read->endedAt, 5020000000);
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  const std::optional<BoxReport> last = ParseBoxReport(
      "0 2 0 " + std::to_string(most) + " " + std::to_string(most) + "\n");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->execError, 2);
  EXPECT_EQ(last->endedAt, most);
}

class NoBoxReportTest : public testing::TestWithParam<const char*> {};

TEST_P(NoBoxReportTest, IsNotTakenForOne) {
  EXPECT_FALSE(ParseBoxReport(GetParam()).has_value()) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NoBoxReportTest,
    testing::Values("",
                    // Cut short, as by a box ended while it wrote.
                    "0 0 0 5000000000 50", "0 0 0 5000000000", "0 0 0\n",
                    // What an init before the moments were reported wrote.
                    "0 0 0 5000000000\n",
                    // One number too many, or more after the newline.
                    "0 0 0 1 2 3\n", "0 0 0 1 2\n0 0 0 1 2\n",
                    // Anything but decimal digits in a number.
                    "0 0 0 +1 2\n", "0 0 0 -1 2\n", "0 0 -1 1 2\n",
                    "0 0 0  1 2\n", "0 0 0 1 2 \n", " 0 0 0 1 2\n",
                    "0 0 0 0x1 2\n", "0 0 0 1 2\r\n", "0 0 0 1\t2\n",
                    // A number beyond its field.
                    "2147483648 0 0 1 2\n", "0 2147483648 0 1 2\n",
                    "0 0 0 9223372036854775808 9223372036854775808\n",
                    // An end before the start.
                    "0 0 0 2 1\n"));

// The init stamps its moments with clock_gettime(CLOCK_MONOTONIC); the
// grader's ChildClock, read between two such stamps, lies between them.
TEST(BoxReportTest, TheGradersClockIsTheInits) {
  timespec before{};
  timespec after{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  const ChildClock::time_point now = ChildClock::now();
  clock_gettime(CLOCK_MONOTONIC, &after);
  const auto nanoseconds = [](const timespec& stamp) {
    return std::int64_t(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
  };
  EXPECT_LE(nanoseconds(before), MonotonicNanoseconds(now));
  EXPECT_LE(MonotonicNanoseconds(now), nanoseconds(after));
}

// Where `words` stand together in `command`, or npos.
std::size_t Find(const std::vector<std::string>& command,
                 const std::vector<std::string>& words) {
  const auto found =
      std::search(command.begin(), command.end(), words.begin(), words.end());
  return found == command.end() ? std::string::npos
                                : std::size_t(found - command.begin());
}

class BoxedCommandTest : public testing::Test {
 protected:
  BoxedCommandTest() {
    settings.bwrap = "/opt/bwrap";
    settings.initBinary = "/build/dining-check";
    settings.shown = {{"/home/teacher/course", "/home/teacher/course"},
                      {"/grade/copy-1", "/home/student/philosophers"}};
    limits.addressSpace = rlim_t{512} << 20;
    limits.fileSize = rlim_t{64} << 20;
    limits.openFiles = 1024;
    limits.cpuSeconds = 9;
    limits.processes = 300;
    limits.folderBytes = rlim_t{128} << 20;
    command = BoxedCommand(settings, limits,
                           {"/home/student/philosophers", "--", "3"});
  }

  BoxSettings settings;
  BoxLimits limits;
  std::vector<std::string> command;
};

// Namespaces of its own, no new user namespace in them, no terminal, no
// capability, and an end with the grader's, all before anything is shown.
TEST_F(BoxedCommandTest, IsolatesTheBoxBeforeItShowsAnything) {
  ASSERT_FALSE(command.empty());
  EXPECT_EQ(command[0], "/opt/bwrap");
  const std::size_t firstShown = Find(command, {"--ro-bind"});
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"--unshare-all"},
                                             {"--unshare-user"},
                                             {"--disable-userns"},
                                             {"--die-with-parent"},
                                             {"--new-session"},
                                             {"--as-pid-1"},
                                             {"--cap-drop", "ALL"}}) {
    EXPECT_LT(Find(command, words), firstShown) << words[0];
  }
}

// The system's folders and what the settings show, read-only, over a fresh
// working folder of the tmpfs's size; then the init, and the root made
// read-only. Nothing is shown that the box may write.
TEST_F(BoxedCommandTest, ShowsWhatItShowsReadOnly) {
  const std::size_t tmpfs =
      Find(command, {"--size", "134217728", "--tmpfs", "/tmp"});
  ASSERT_NE(tmpfs, std::string::npos);
  EXPECT_LT(Find(command, {"--ro-bind", "/usr", "/usr"}), tmpfs);
  EXPECT_LT(Find(command, {"--ro-bind", "/etc", "/etc"}), tmpfs);
  EXPECT_LT(Find(command, {"--proc", "/proc", "--dev", "/dev"}), tmpfs);
  const std::size_t course = Find(
      command, {"--ro-bind", "/home/teacher/course", "/home/teacher/course"});
  const std::size_t copy = Find(
      command, {"--ro-bind", "/grade/copy-1", "/home/student/philosophers"});
  const std::size_t init =
      Find(command, {"--ro-bind", "/build/dining-check",
                     "/run/dining-check/init", "--remount-ro", "/"});
  EXPECT_GT(course, tmpfs);
  EXPECT_GT(copy, course);
  EXPECT_GT(init, copy);
  EXPECT_NE(init, std::string::npos);
  for (const char* writable :
       {"--bind", "--dev-bind", "--bind-try", "--dev-bind-try"}) {
    EXPECT_EQ(Find(command, {writable}), std::string::npos) << writable;
  }
}

// A cleared environment but for PATH, HOME, TMPDIR and LANG, in the working
// folder; then the init, the five limits in order, and the program with its
// arguments, whatever they are.
TEST_F(BoxedCommandTest, GivesTheInitTheLimitsAndTheProgram) {
  const std::size_t clear = Find(command, {"--chdir", "/tmp", "--clearenv"});
  ASSERT_NE(clear, std::string::npos);
  std::vector<std::string> set;
  for (std::size_t at = clear; at + 2 < command.size(); ++at) {
    if (command[at] == "--setenv") {
      set.push_back(command[at + 1]);
    }
    if (command[at] == "--") {
      break;
    }
  }
  EXPECT_EQ(set, (std::vector<std::string>{"PATH", "HOME", "TMPDIR", "LANG"}));
  EXPECT_NE(Find(command, {"--setenv", "HOME", "/tmp", "--setenv", "TMPDIR",
                           "/tmp", "--setenv", "LANG", "C.UTF-8"}),
            std::string::npos);
  const std::size_t end = Find(command, {"--"});
  ASSERT_GT(end, clear);
  EXPECT_EQ(std::vector<std::string>(command.begin() + std::ptrdiff_t(end),
                                     command.end()),
            (std::vector<std::string>{
                "--", "/run/dining-check/init", "536870912", "67108864", "1024",
                "9", "300", "/home/student/philosophers", "--", "3"}));
}

// What every box shows of the system is not shown again: a path in /usr or
// /etc, but not one that merely begins with their letters.
TEST(SystemPathTest, IsInWhatEveryBoxShowsOfTheSystem) {
  for (const char* shown : {"/usr", "/usr/bin/python3", "/etc", "/etc/"}) {
    EXPECT_TRUE(IsSystemPath(shown)) << shown;
  }
  for (const char* other :
       {"/usrx", "/usr.d/x", "/etcetera", "/home/usr", "/", "", "usr"}) {
    EXPECT_FALSE(IsSystemPath(other)) << other;
  }
}

}  // namespace
}  // namespace dining
