// The choice of cgroup kind and the files a box's cgroup is given, against
// folders made to look like the machine's cgroup trees (v1, v2 and mixes of
// them); and, where this machine offers a cgroup, one made, joined, and
// removed with what was in it.

#include "check/cgroup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/process.h"

namespace dining {
namespace {

namespace fs = std::filesystem;

// A folder that stands for /sys/fs/cgroup, with /proc/self/cgroup beside it.
class FakeCgroups : public testing::Test {
 protected:
  FakeCgroups() {
    std::string name = testing::TempDir() + "cgroup-test-XXXXXX";
    top = mkdtemp(name.data());
    system.root = top + "/root";
    system.membership = top + "/membership";
    fs::create_directories(system.root);
  }
  ~FakeCgroups() override {
    std::error_code ignored;
    fs::remove_all(top, ignored);
  }

  void Put(const std::string& path, const std::string& text) const {
    fs::create_directories(fs::path(system.root + "/" + path).parent_path());
    std::ofstream(system.root + "/" + path) << text;
  }
  std::string Got(const std::string& path) const {
    std::ifstream file(system.root + "/" + path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  void Membership(const std::string& text) const {
    std::ofstream(system.membership) << text;
  }
  // A v1 tree per controller, the grader in /grader of each; and an empty
  // v2 tree beside them, as on a machine that mounts both.
  void V1Trees() {
    for (const char* tree : {"pids", "memory", "cpu", "cpuacct"}) {
      fs::create_directories(system.root + "/" + tree + "/grader");
    }
    Put("unified/cgroup.controllers", "hugetlb\n");
    Membership(
        "8:pids:/grader\n4:memory:/grader\n2:cpuacct:/grader\n"
        "1:cpu:/grader\n0::/\n");
  }
  // One v2 tree at `mount`, offering the controllers, the grader in /grader.
  void V2Tree(const std::string& mount, const std::string& enabled) {
    const std::string at = mount.empty() ? "" : mount + "/";
    Put(at + "cgroup.controllers", "cpuset cpu io memory hugetlb pids\n");
    Put(at + "grader/cgroup.controllers", "cpuset cpu io memory pids\n");
    Put(at + "grader/cgroup.subtree_control", enabled);
    Membership("0::/grader\n");
  }

  std::string top;
  CgroupSystem system;
};

TEST_F(FakeCgroups, ChoosesV1WhereTheV2TreeOffersNothing) {
  V1Trees();
  const CgroupPlace place = FindCgroupPlace(system);
  ASSERT_EQ(place.kind, CgroupKind::kV1) << place.why;
  EXPECT_EQ(place.pids, system.root + "/pids/grader");
  EXPECT_EQ(place.memory, system.root + "/memory/grader");
  EXPECT_EQ(place.cpuTime, system.root + "/cpuacct/grader");
}

TEST_F(FakeCgroups, ChoosesV2AndEnablesItsControllers) {
  V2Tree("", "");
  V1Trees();
  Membership("0::/grader\n8:pids:/grader\n");
  const CgroupPlace place = FindCgroupPlace(system);
  ASSERT_EQ(place.kind, CgroupKind::kV2) << place.why;
  EXPECT_EQ(place.pids, system.root + "/grader");
  EXPECT_EQ(place.cpuTime, system.root + "/grader");
  EXPECT_EQ(Got("grader/cgroup.subtree_control"), "+pids +memory");
}

TEST_F(FakeCgroups, LeavesEnabledControllersAsTheyAre) {
  V2Tree("unified", "memory pids\n");
  const CgroupPlace place = FindCgroupPlace(system);
  ASSERT_EQ(place.kind, CgroupKind::kV2) << place.why;
  EXPECT_EQ(place.memory, system.root + "/unified/grader");
  EXPECT_EQ(Got("unified/grader/cgroup.subtree_control"), "memory pids\n");
}

TEST_F(FakeCgroups, SaysWhyThereIsNone) {
  Put("cgroup.controllers", "cpu memory\n");
  Put("grader/cgroup.controllers", "cpu memory\n");
  Membership("0::/grader\n");
  const CgroupPlace place = FindCgroupPlace(system);
  EXPECT_EQ(place.kind, CgroupKind::kNone);
  EXPECT_EQ(place.why,
            "cgroup v2: cgroup v2 offers no pids controller; cgroup v1: no "
            "cgroup v1 pids controller");
}

TEST_F(FakeCgroups, GivesAV1CgroupEachCap) {
  V1Trees();
  BoxCgroup cgroup;
  ASSERT_EQ(
      MakeBoxCgroup(FindCgroupPlace(system), "box", {300, 1 << 30}, cgroup),
      "");
  EXPECT_EQ(Got("pids/grader/box/pids.max"), "300");
  EXPECT_EQ(Got("memory/grader/box/memory.limit_in_bytes"), "1073741824");
  EXPECT_EQ(cgroup.procs.size(), 3U);
  EXPECT_EQ(cgroup.cpuTime, system.root + "/cpuacct/grader/box");
  // No cpu group: a box scheduled as one keeps worse time.
  EXPECT_FALSE(fs::exists(system.root + "/cpu/grader/box"));
}

TEST_F(FakeCgroups, MakesOneFolderForTreesMountedTogether) {
  V1Trees();
  fs::remove_all(system.root + "/memory");
  fs::remove_all(system.root + "/cpuacct");
  fs::create_directories(system.root + "/memory,cpuacct/grader");
  fs::create_directory_symlink("memory,cpuacct", system.root + "/memory");
  fs::create_directory_symlink("memory,cpuacct", system.root + "/cpuacct");
  Membership("8:pids:/grader\n4:memory,cpuacct:/grader\n");
  BoxCgroup cgroup;
  ASSERT_EQ(MakeBoxCgroup(FindCgroupPlace(system), "box", {300, 0}, cgroup),
            "");
  EXPECT_TRUE(fs::is_directory(system.root + "/memory,cpuacct/grader/box"));
  EXPECT_FALSE(
      fs::exists(system.root + "/memory,cpuacct/grader/box/memory.max"));
  EXPECT_EQ(cgroup.procs.size(), 2U);
}

TEST_F(FakeCgroups, GivesAV2CgroupEachCap) {
  V2Tree("", "");
  BoxCgroup cgroup;
  ASSERT_EQ(
      MakeBoxCgroup(FindCgroupPlace(system), "box", {300, 1 << 30}, cgroup),
      "");
  EXPECT_EQ(Got("grader/box/pids.max"), "300");
  EXPECT_EQ(Got("grader/box/memory.max"), "1073741824");
  EXPECT_EQ(cgroup.procs.size(), 1U);
}

TEST_F(FakeCgroups, SaysWhyACgroupCannotBeMade) {
  V1Trees();
  const CgroupPlace place = FindCgroupPlace(system);
  fs::create_directories(system.root + "/memory/grader/box");
  BoxCgroup cgroup;
  EXPECT_EQ(MakeBoxCgroup(place, "box", {300, 0}, cgroup),
            "cannot make the cgroup " + system.root +
                "/memory/grader/box: File exists");
  EXPECT_TRUE(cgroup.procs.empty());
  EXPECT_FALSE(fs::exists(system.root + "/pids/grader/box"));
}

TEST_F(FakeCgroups, ReadsWhatEachKindShowsOfItsUse) {
  V1Trees();
  BoxCgroup v1;
  ASSERT_EQ(MakeBoxCgroup(FindCgroupPlace(system), "box", {}, v1), "");
  Put("pids/grader/box/pids.events", "max 3\n");
  Put("cpuacct/grader/box/cpuacct.usage", "2500000000\n");
  Put("memory/grader/box/memory.failcnt", "0\n");
  Put("memory/grader/box/memory.oom_control",
      "oom_kill_disable 0\nunder_oom 0\noom_kill 1\n");
  const CgroupUsage one = ReadCgroupUsage(v1);
  EXPECT_DOUBLE_EQ(one.cpuSeconds, 2.5);
  EXPECT_TRUE(one.memoryCapReached);
  EXPECT_TRUE(one.processCapReached);

  V2Tree("", "pids memory");
  BoxCgroup v2;
  ASSERT_EQ(MakeBoxCgroup(FindCgroupPlace(system), "box", {}, v2), "");
  Put("grader/box/pids.events", "max 0\n");
  Put("grader/box/cpu.stat", "usage_usec 1500000\nuser_usec 1000000\n");
  Put("grader/box/memory.events", "low 0\nhigh 0\nmax 4\noom 0\noom_kill 0\n");
  const CgroupUsage two = ReadCgroupUsage(v2);
  EXPECT_DOUBLE_EQ(two.cpuSeconds, 1.5);
  EXPECT_FALSE(two.memoryCapReached);
  EXPECT_FALSE(two.processCapReached);
  Put("grader/box/memory.events", "max 9\noom 1\noom_kill 1\n");
  EXPECT_TRUE(ReadCgroupUsage(v2).memoryCapReached);
}

// Where this machine lets the grader make cgroups: a child that joins one
// as StartChild's child does is held to its cap of processes, and removing
// the cgroup kills it and leaves no folder.
TEST(MachineCgroupTest, HoldsWhatJoinsItAndIsRemovedWithIt) {
  const CgroupPlace place = FindCgroupPlace({});
  if (place.kind == CgroupKind::kNone) {
    GTEST_SKIP() << "no cgroup here: " << place.why;
  }
  BoxCgroup cgroup;
  const std::string name = "dining-check-test-" + std::to_string(getpid());
  ASSERT_EQ(MakeBoxCgroup(place, name, {4, 64 << 20}, cgroup), "");
  std::array<int, 2> started{-1, -1};
  ASSERT_EQ(pipe(started.data()), 0);
  const pid_t child = fork();
  if (child == 0) {
    for (const int fd : cgroup.procs) {
      if (write(fd, "0", 1) != 1) {
        _exit(1);
      }
    }
    // Of six more processes, three at most are let start: the cap counts
    // this one.
    int forked = 0;
    for (int i = 0; i < 6; ++i) {
      const pid_t one = fork();
      if (one == 0) {
        pause();
        _exit(0);
      }
      forked += one > 0 ? 1 : 0;
    }
    const char count = char('0' + forked);
    static_cast<void>(write(started[1], &count, 1));
    pause();
    _exit(0);
  }
  close(started[1]);
  char forked = 0;
  ASSERT_EQ(read(started[0], &forked, 1), 1);
  close(started[0]);
  // At most three more (a sanitizer's threads count too).
  EXPECT_GE(forked, '0');
  EXPECT_LE(forked, '3');
  EXPECT_TRUE(ReadCgroupUsage(cgroup).processCapReached);
  bool removed = RemoveBoxCgroup(cgroup);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  for (int round = 0; !removed && round < 1000; ++round) {
    usleep(10000);
    removed = RemoveBoxCgroup(cgroup);
  }
  EXPECT_TRUE(removed);
  EXPECT_FALSE(fs::exists(place.pids + "/" + name));
  EXPECT_FALSE(fs::exists(place.memory + "/" + name));
}

// A child started with the cgroup's cgroup.procs in its launch is in the
// cgroup from before it runs its program.
TEST(MachineCgroupTest, AChildJoinsItBeforeItsProgramRuns) {
  const CgroupPlace place = FindCgroupPlace({});
  if (place.kind == CgroupKind::kNone) {
    GTEST_SKIP() << "no cgroup here: " << place.why;
  }
  BoxCgroup cgroup;
  const std::string name = "dining-check-test-" + std::to_string(getpid());
  ASSERT_EQ(MakeBoxCgroup(place, name, {16, 0}, cgroup), "");
  ChildLaunch launch;
  launch.argv = {"cat", "/proc/self/cgroup"};
  launch.cgroupProcs = cgroup.procs;
  ChildProcess child;
  ASSERT_EQ(StartChild(launch, child), "");
  while (!ReapChild(child) || child.out >= 0) {
    ReadChild(child, 1 << 16, 1 << 16, 1 << 16);
    usleep(10000);
  }
  EXPECT_NE(child.outText.find("/" + name + "\n"), std::string::npos)
      << child.outText;
  bool removed = RemoveBoxCgroup(cgroup);
  for (int round = 0; !removed && round < 1000; ++round) {
    usleep(10000);
    removed = RemoveBoxCgroup(cgroup);
  }
  EXPECT_TRUE(removed);
}

}  // namespace
}  // namespace dining
