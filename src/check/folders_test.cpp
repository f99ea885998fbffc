#include "check/folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace dining {
namespace {

// A user no one of the machine is, to run as where the tests run as root:
// root removes whatever the modes say, the runs' owner does not.
constexpr uid_t kOwner = 61001;

// Runs `body` in a child, as kOwner when the test runs as root, with at
// most `descriptors` open; whether it returned true.
template <typename Body>
bool AsAnOwner(rlim_t descriptors, Body body) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{descriptors, descriptors};
    if ((geteuid() == 0 && (setgid(kOwner) != 0 || setuid(kOwner) != 0)) ||
        setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      _exit(2);
    }
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

class RemoveTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MakeGradeFolder(grade, testing::TempDir(), std::nullopt), "");
    if (geteuid() == 0) {
      ASSERT_EQ(chown(grade.path.c_str(), kOwner, kOwner), 0);
    }
  }

  GradeFolder grade;
};

// What a run may leave: a folder of mode 0 holding a file, a tree it may
// not write, a folder far deeper than its owner may hold descriptors, and
// a link out of the tree, which is removed and never followed.
TEST_F(RemoveTreeTest, RemovesWhatARunLeavesWhateverItsModes) {
  const std::string outside = grade.path + "-outside";
  ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
  close(open((outside + "/kept").c_str(), O_WRONLY | O_CREAT, 0644));
  const std::string run = grade.path + "/run-0";
  EXPECT_TRUE(AsAnOwner(64, [&] {
    if (mkdir(run.c_str(), 0700) != 0 || chdir(run.c_str()) != 0 ||
        mkdir("shut", 0700) != 0 ||
        close(open("shut/file", O_WRONLY | O_CREAT, 0600)) != 0 ||
        chmod("shut", 0) != 0 || mkdir("fixed", 0700) != 0 ||
        mkdir("fixed/inner", 0700) != 0 ||
        close(open("fixed/inner/file", O_WRONLY | O_CREAT, 0600)) != 0 ||
        chmod("fixed/inner", 0500) != 0 || chmod("fixed", 0500) != 0 ||
        symlink(outside.c_str(), "out") != 0) {
      return false;
    }
    for (int depth = 0; depth < 1000; ++depth) {
      if (mkdir("d", 0700) != 0 || chdir("d") != 0) {
        return false;
      }
    }
    return chdir("/") == 0 && chmod(run.c_str(), 0) == 0 && RemoveTree(run);
  }));
  EXPECT_FALSE(std::filesystem::exists(run));
  EXPECT_TRUE(std::filesystem::exists(outside + "/kept"));
  std::filesystem::remove_all(outside);
}

// The grade's folder is the grader's alone; with the boxes' group, that
// group may only pass through it.
TEST(GradeFolderTest, IsTheGradersAlone) {
  GradeFolder own;
  ASSERT_EQ(MakeGradeFolder(own, testing::TempDir(), std::nullopt), "");
  struct stat info {};
  ASSERT_EQ(stat(own.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700U);
  if (geteuid() != 0) {
    GTEST_SKIP() << "the tests do not run as root, to give the folder to a "
                    "group of the boxes'";
  }
  GradeFolder shared;
  ASSERT_EQ(MakeGradeFolder(shared, testing::TempDir(), gid_t(kOwner)), "");
  ASSERT_EQ(stat(shared.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0710U);
  EXPECT_EQ(info.st_gid, gid_t(kOwner));
}

}  // namespace
}  // namespace dining
