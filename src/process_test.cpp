#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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

}  // namespace
}  // namespace dining
