#include "common/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace dining {
namespace {

int OpenProcFile(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

TEST(ReadToEndTest, ReadsAWholeFile) {
  int fd = OpenProcFile(getpid(), "stat");
  ASSERT_GE(fd, 0);
  const std::string stat = ReadToEnd(fd);
  EXPECT_EQ(stat.rfind(std::to_string(getpid()) + " (", 0), 0U) << stat;
  EXPECT_EQ(stat.back(), '\n');
  EXPECT_EQ(fd, -1);
}

// The listing of adopted processes reads the /proc files of every process
// on the machine, and any of them may end and be collected meanwhile.
TEST(ReadToEndTest, AProcessCollectedAfterItsFileWasOpenedReadsAsEmpty) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    _exit(0);
  }
  int fd = OpenProcFile(child, "stat");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_EQ(ReadToEnd(fd), "");
  EXPECT_EQ(fd, -1);
}

// The listing holds this process and a child that has ended but is not
// yet collected, and nothing but processes ("self" and the like are not).
TEST(ListedProcessesTest, ListsEveryProcessAndNothingElse) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    _exit(0);
  }
  const std::vector<pid_t> listed = ListedProcesses();
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_NE(std::find(listed.begin(), listed.end(), getpid()), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), child), listed.end());
  EXPECT_TRUE(std::all_of(listed.begin(), listed.end(),
                          [](pid_t pid) { return pid > 0; }));
}

// Runs `launch` to its end; what it wrote on standard output.
std::string OutputOf(const ChildLaunch& launch) {
  ChildProcess child;
  EXPECT_EQ(StartChild(launch, child), "");
  while (!ReapChild(child) || child.out >= 0) {
    pollfd pipe{child.out, POLLIN, 0};
    poll(&pipe, 1, 100);
    ReadChild(child, 65536, 65536, 65536);
  }
  return child.outText;
}

// The child has its standard streams and the descriptors passed to it, at
// the numbers asked for, even where a number asked for is another passed
// descriptor's own; every other descriptor of the caller's, close-on-exec
// or not, is closed.
TEST(StartChildTest, PassesTheDescriptorsAskedForAndNoOther) {
  const int kept = open("/dev/null", O_RDONLY);  // not close-on-exec
  std::array<int, 2> first{};
  std::array<int, 2> second{};
  ASSERT_EQ(pipe(first.data()), 0);
  ASSERT_EQ(pipe(second.data()), 0);
  ChildLaunch launch;
  launch.argv = {"/bin/sh", "-c",
                 "echo one >&" + std::to_string(first[1]) +
                     "; echo two >&9; for fd in 3 4 5 6 7 8 9 10 11 12; do "
                     "if { true >&$fd; } 2>/dev/null; then echo $fd; fi; "
                     "done"};
  // The first pipe's write end keeps its number; the second's becomes 9.
  launch.passed = {{second[1], 9}, {first[1], first[1]}};
  const std::string listed = OutputOf(launch);
  close(first[1]);
  close(second[1]);
  EXPECT_EQ(listed, std::to_string(first[1]) + "\n9\n");
  EXPECT_EQ(ReadToEnd(first[0]), "one\n");
  EXPECT_EQ(ReadToEnd(second[0]), "two\n");
  close(kept);
}

}  // namespace
}  // namespace dining
