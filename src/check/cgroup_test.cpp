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
  EXPECT_EQ(place.cpuRate, system.root + "/grader");
  EXPECT_EQ(Got("grader/cgroup.subtree_control"), "+pids +memory +cpu");
}

TEST_F(FakeCgroups, LeavesEnabledControllersAsTheyAre) {
  V2Tree("unified", "memory pids cpu\n");
  const CgroupPlace place = FindCgroupPlace(system);
  ASSERT_EQ(place.kind, CgroupKind::kV2) << place.why;
  EXPECT_EQ(place.memory, system.root + "/unified/grader");
  EXPECT_EQ(Got("unified/grader/cgroup.subtree_control"), "memory pids cpu\n");
}

// Where the v2 tree offers no cpu controller, or the v1 cpu tree is not
// the grader's to write, the boxes have cgroups with no CPU quota, and the
// place says why.
TEST_F(FakeCgroups, GoesWithoutTheCpuControllerWhereThereIsNone) {
  Put("cgroup.controllers", "memory pids\n");
  Put("grader/cgroup.controllers", "memory pids\n");
  Put("grader/cgroup.subtree_control", "memory pids\n");
  Membership("0::/grader\n");
  CgroupPlace place = FindCgroupPlace(system);
  ASSERT_EQ(place.kind, CgroupKind::kV2) << place.why;
  EXPECT_EQ(place.cpuRate, "");
  EXPECT_EQ(place.whyNoCpuRate, "cgroup v2 offers no cpu controller");
  BoxCgroup cgroup;
  ASSERT_EQ(MakeBoxCgroup(place, "box", {300, 0, 2}, cgroup), "");
  EXPECT_FALSE(fs::exists(system.root + "/grader/box/cpu.max"));

  fs::remove_all(system.root);
  V1Trees();
  Membership("8:pids:/grader\n4:memory:/grader\n2:cpuacct:/grader\n");
  place = FindCgroupPlace(system);
  ASSERT_EQ(place.kind, CgroupKind::kV1) << place.why;
  EXPECT_EQ(place.cpuRate, "");
  EXPECT_EQ(place.whyNoCpuRate, "no cgroup v1 cpu controller");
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
      MakeBoxCgroup(FindCgroupPlace(system), "box", {300, 1 << 30, 2}, cgroup),
      "");
  EXPECT_EQ(Got("pids/grader/box/pids.max"), "300");
  EXPECT_EQ(Got("memory/grader/box/memory.limit_in_bytes"), "1073741824");
  EXPECT_EQ(Got("cpu/grader/box/cpu.cfs_period_us"), "100000");
  EXPECT_EQ(Got("cpu/grader/box/cpu.cfs_quota_us"), "200000");
  EXPECT_EQ(cgroup.procs.size(), 4U);
  EXPECT_EQ(cgroup.cpuTime, system.root + "/cpuacct/grader/box");
  EXPECT_EQ(cgroup.cpuRate, system.root + "/cpu/grader/box");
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
      MakeBoxCgroup(FindCgroupPlace(system), "box", {300, 1 << 30, 3}, cgroup),
      "");
  EXPECT_EQ(Got("grader/box/pids.max"), "300");
  EXPECT_EQ(Got("grader/box/memory.max"), "1073741824");
  EXPECT_EQ(Got("grader/box/cpu.max"), "300000 100000");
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
  Put("cpu/grader/box/cpu.stat",
      "nr_periods 30\nnr_throttled 2\nthrottled_time 900\n");
  Put("memory/grader/box/memory.failcnt", "0\n");
  Put("memory/grader/box/memory.oom_control",
      "oom_kill_disable 0\nunder_oom 0\noom_kill 1\n");
  const CgroupUsage one = ReadCgroupUsage(v1);
  EXPECT_DOUBLE_EQ(one.cpuSeconds, 2.5);
  EXPECT_TRUE(one.memoryCapReached);
  EXPECT_TRUE(one.processCapReached);
  EXPECT_TRUE(one.cpuRateReached);

  V2Tree("", "pids memory");
  BoxCgroup v2;
  ASSERT_EQ(MakeBoxCgroup(FindCgroupPlace(system), "box", {}, v2), "");
  Put("grader/box/pids.events", "max 0\n");
  Put("grader/box/cpu.stat",
      "usage_usec 1500000\nuser_usec 1000000\nnr_throttled 0\n");
  Put("grader/box/memory.events", "low 0\nhigh 0\nmax 4\noom 0\noom_kill 0\n");
  const CgroupUsage two = ReadCgroupUsage(v2);
  EXPECT_DOUBLE_EQ(two.cpuSeconds, 1.5);
  EXPECT_FALSE(two.memoryCapReached);
  EXPECT_FALSE(two.processCapReached);
  EXPECT_FALSE(two.cpuRateReached);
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

// Starts a child in `cgroup` that keeps a CPU busy until it is killed.
pid_t BusyChildIn(const BoxCgroup& cgroup) {
  const pid_t child = fork();
  if (child == 0) {
    for (const int fd : cgroup.procs) {
      if (write(fd, "0", 1) != 1) {
        _exit(1);
      }
    }
    static volatile int spinning = 1;
    while (spinning != 0) {
    }
  }
  return child;
}

// Removes `cgroup`, which kills what is in it, waiting for its processes
// to go; whether it went.
bool RemovedInTime(BoxCgroup& cgroup) {
  bool removed = RemoveBoxCgroup(cgroup);
  for (int round = 0; !removed && round < 1000; ++round) {
    usleep(10000);
    removed = RemoveBoxCgroup(cgroup);
  }
  return removed;
}

// Where this machine gives the grader the cpu controller: a box in its
// cgroup is held to its quota, and what it shows says so. The quota here is
// a hundredth of a CPU (written over the box's own), so that one busy
// process reaches it however loaded the machine is.
TEST(MachineCgroupTest, HoldsABusyBoxToItsQuota) {
  const CgroupPlace place = FindCgroupPlace({});
  if (place.kind == CgroupKind::kNone || place.cpuRate.empty()) {
    GTEST_SKIP() << "no cpu controller here: " << place.why
                 << place.whyNoCpuRate;
  }
  BoxCgroup cgroup;
  const std::string name = "dining-check-test-" + std::to_string(getpid());
  ASSERT_EQ(MakeBoxCgroup(place, name, {16, 0, 1}, cgroup), "");
  if (place.kind == CgroupKind::kV2) {
    std::ofstream(cgroup.cpuRate + "/cpu.max") << "1000 100000";
  } else {
    std::ofstream(cgroup.cpuRate + "/cpu.cfs_quota_us") << "1000";
  }
  const pid_t child = BusyChildIn(cgroup);
  ASSERT_GT(child, 0);
  bool reached = false;
  for (int round = 0; !reached && round < 2000; ++round) {
    usleep(10000);
    reached = ReadCgroupUsage(cgroup).cpuRateReached;
  }
  EXPECT_TRUE(reached);
  EXPECT_GT(ReadCgroupUsage(cgroup).cpuSeconds, 0.0);
  EXPECT_TRUE(RemovedInTime(cgroup));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(fs::exists(place.cpuRate + "/" + name));
}

// The cgroup v2 path on this machine's own v2 tree, even where that tree
// is not chosen for want of its pids and memory controllers (a machine
// that mounts v1 beside an empty v2 tree, whose controllers v1 holds): a
// box's cgroup made there, with no cap but what the tree offers, holds
// what joins it, counts its CPU time in cpu.stat, and is removed with it,
// cgroup.kill ending it where the kernel has that.
TEST(MachineCgroupTest, TheV2PathHoldsWhatJoinsItOnThisMachinesTree) {
  std::string mount = "/sys/fs/cgroup";
  if (!fs::exists(mount + "/cgroup.controllers")) {
    mount += "/unified";
  }
  std::ifstream membership("/proc/self/cgroup");
  std::string own;
  for (std::string line; std::getline(membership, line);) {
    if (line.starts_with("0::")) {
      own = line.substr(3);
    }
  }
  const std::string parent = own == "/" ? mount : mount + own;
  if (!fs::exists(mount + "/cgroup.controllers") || own.empty()) {
    GTEST_SKIP() << "no cgroup v2 tree here";
  }
  if (access(parent.c_str(), W_OK) != 0) {
    GTEST_SKIP() << "the v2 tree is not delegated to this user: cannot "
                    "write "
                 << parent;
  }
  CgroupPlace place;
  place.kind = CgroupKind::kV2;
  place.pids = place.memory = place.cpuTime = parent;
  BoxCgroup cgroup;
  const std::string name = "dining-check-test-" + std::to_string(getpid());
  ASSERT_EQ(MakeBoxCgroup(place, name, {}, cgroup), "");
  ASSERT_EQ(cgroup.procs.size(), 1U);
  const pid_t child = BusyChildIn(cgroup);
  ASSERT_GT(child, 0);
  double used = 0;
  for (int round = 0; used == 0 && round < 2000; ++round) {
    usleep(10000);
    used = ReadCgroupUsage(cgroup).cpuSeconds;
  }
  EXPECT_GT(used, 0.0);
  std::ifstream procs(parent + "/" + name + "/cgroup.procs");
  pid_t listed = 0;
  procs >> listed;
  EXPECT_EQ(listed, child);
  EXPECT_TRUE(RemovedInTime(cgroup));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(fs::exists(parent + "/" + name));
}

}  // namespace
}  // namespace dining
