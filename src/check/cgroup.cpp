/*
 * Finds where in the cgroup tree boxes can be placed, makes one capped cgroup per box, reads what
 * it used and takes it down again. FindCgroupPlace picks the parent folders, v2 first and v1 as
 * the fallback, and MakeBoxCgroup builds on that place, leaving open cgroup.procs descriptors in
 * the BoxCgroup. Usage has to be read before RemoveBoxCgroup, as the kernel's counters go with the
 * folders. Failures come back as text, where an empty string means success. The kind field decides
 * which file names and units apply, since v1 and v2 differ in both.
 */
#include "check/cgroup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/process.h"
#include "common/reason.h"

namespace dining {
namespace {

std::string ReadFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return ReadToEnd(fd);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Writes `text` as a cgroup file takes it, in one write; false, with errno,
// when it is refused. (A cgroup's files exist once it is made; a folder
// that stands in for one in a test gets them made.)
bool WriteFile(const std::string& path, const std::string& text) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  const bool whole =
      write(fd, text.data(), text.size()) == ssize_t(text.size());
  // close may overwrite errno, and callers put errno into their messages, so the value left by
  // write is kept across it.
  const int error = errno;
  close(fd);
  errno = error;
  return whole;
}

// The words of `text`, split at blanks and newlines.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  while (!text.empty()) {
    const std::size_t start = text.find_first_not_of(" \n");
    if (start == std::string_view::npos) {
      break;
    }
    text.remove_prefix(start);
    // The last word may have no separator after it; find_first_of then gives npos, and the minimum
    // turns that into the rest of the text.
    const std::size_t end = std::min(text.find_first_of(" \n"), text.size());
    words.emplace_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return words;
}

bool Holds(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The number after `key` in a file of "KEY NUMBER" lines, or 0.
std::uint64_t KeyedNumber(const std::string& path, std::string_view key) {
  const std::vector<std::string> words = Words(ReadFile(path));
  // Stops one short of the end so that a key without a number after it gives 0. Words are compared
  // whole: in "oom 0\noom_kill 2", "oom" gives 0 and "oom_kill" gives 2.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == key) {
      return std::strtoull(words[i + 1].c_str(), nullptr, 10);
    }
  }
  return 0;
}

// The path of the grader's own cgroup in the tree whose controllers hold
// `controller` ("" for v2's, whose line names none), as /proc/self/cgroup
// gives it: "ID:CONTROLLERS:PATH" lines. False when there is no such line.
bool OwnPath(const std::string& membership, std::string_view controller,
             std::string& path) {
  std::string_view lines = membership;
  while (!lines.empty()) {
    const std::size_t end = std::min(lines.find('\n'), lines.size());
    const std::string_view line = lines.substr(0, end);
    // Steps over the newline as well, but not past the end when the last line has none.
    lines.remove_prefix(std::min(end + 1, lines.size()));
    const std::size_t first = line.find(':');
    // Only the first two colons split the line, so a path may hold colons itself. If there is no
    // first colon, first + 1 wraps to 0 and this search finds nothing either, which the check
    // below catches.
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) {
      continue;
    }
    std::string controllers(line.substr(first + 1, second - first - 1));
    // One v1 tree can carry several controllers. "4:cpu,cpuacct:/jobs" becomes the words "cpu" and
    // "cpuacct", so asking for "cpuacct" gives "/jobs", while "cpu" cannot match as a mere prefix
    // of it. For v2, "0::/jobs" matches because its middle field is empty.
    std::replace(controllers.begin(), controllers.end(), ',', ' ');
    const bool wanted = controller.empty()
                            ? controllers.empty()
                            : Holds(Words(controllers), controller);
    if (wanted) {
      path = line.substr(second + 1);
      return true;
    }
  }
  return false;
}

// A process in the root cgroup has the path "/", which would otherwise leave a trailing slash and
// a double one once a file name is added.
std::string Below(const std::string& mount, const std::string& path) {
  return path == "/" || path.empty() ? mount : mount + path;
}

// The v2 parent of the boxes' cgroups, or why there is none.
std::string FindV2(const CgroupSystem& system, const std::string& membership,
                   CgroupPlace& place) {
  std::string mount = system.root;
  if (!Exists(mount + "/cgroup.controllers")) {
    // Where v1 and v2 are mounted side by side, the v2 tree commonly sits in this subfolder.
    mount = system.root + "/unified";
    if (!Exists(mount + "/cgroup.controllers")) {
      return "no cgroup v2 tree";
    }
  }
  std::string path;
  if (!OwnPath(membership, "", path)) {
    return "the grader is in no cgroup v2";
  }
  const std::string parent = Below(mount, path);
  const std::vector<std::string> offered =
      Words(ReadFile(parent + "/cgroup.controllers"));
  const std::vector<std::string> enabled =
      Words(ReadFile(parent + "/cgroup.subtree_control"));
  // The cpu controller isn't asked for, because v2 keeps usage_usec in cpu.stat without it.
  for (const char* controller : {"pids", "memory"}) {
    if (!Holds(offered, controller)) {
      return "cgroup v2 offers no " + std::string(controller) + " controller";
    }
  }
  if (access(parent.c_str(), W_OK) != 0) {
    return "cannot write " + parent + ": " + Reason(errno);
  }
  // In v2 a child gets its pids and memory files only if the parent's subtree_control lists those
  // controllers. Nothing is written when both are on already. The kernel can refuse the write, for
  // instance with EBUSY when the parent itself holds processes, and the search then goes on to v1.
  if (!(Holds(enabled, "pids") && Holds(enabled, "memory")) &&
      !WriteFile(parent + "/cgroup.subtree_control", "+pids +memory")) {
    return "cannot enable the pids and memory controllers in " + parent + ": " +
           Reason(errno);
  }
  place.pids = place.memory = place.cpuTime = parent;
  return "";
}

// The v1 parents of the boxes' cgroups, or why there are none.
std::string FindV1(const CgroupSystem& system, const std::string& membership,
                   CgroupPlace& place) {
  // Each controller is paired with the field it fills, so the loop writes straight into place. A
  // failure at a later controller leaves the earlier fields set, and the caller has to discard
  // them.
  const std::array<std::pair<const char*, std::string*>, 3> trees = {
      {{"pids", &place.pids},
       {"memory", &place.memory},
       {"cpuacct", &place.cpuTime}}};
  for (const auto& [controller, parent] : trees) {
    std::string path;
    if (!OwnPath(membership, controller, path)) {
      return "no cgroup v1 " + std::string(controller) + " controller";
    }
    *parent = Below(system.root + "/" + controller, path);
    if (access(parent->c_str(), W_OK) != 0) {
      return "cannot write " + *parent + ": " + Reason(errno);
    }
  }
  return "";
}

// The folders of `cgroup`, each once: v2 has one for all, and in v1 trees
// may be mounted together.
std::vector<std::string> Folders(const BoxCgroup& cgroup) {
  const auto same = [](const std::filesystem::path& one,
                       const std::filesystem::path& other) {
    // The parents are compared, not the folders, because MakeBoxCgroup asks before the folders
    // exist. With cpu and cpuacct linked to one mount, two different paths to the same parent
    // count as one folder, which spares a second mkdir that would fail with EEXIST. An error in
    // the comparison counts as different.
    std::error_code error;
    return one == other || (one.filename() == other.filename() &&
                            std::filesystem::equivalent(
                                one.parent_path(), other.parent_path(), error));
  };
  std::vector<std::string> folders;
  for (const std::string* folder :
       {&cgroup.pids, &cgroup.memory, &cgroup.cpuTime}) {
    if (!folder->empty() && std::none_of(folders.begin(), folders.end(),
                                         [&](const std::string& seen) {
                                           return same(seen, *folder);
                                         })) {
      folders.push_back(*folder);
    }
  }
  return folders;
}

// The files that hold `cgroup` to `caps`, with what each is given, in the
// order they are written.
std::vector<std::pair<std::string, std::string>> CapFiles(
    const BoxCgroup& cgroup, const CgroupCaps& caps) {
  std::vector<std::pair<std::string, std::string>> files;
  const auto number = [](std::uint64_t value) { return std::to_string(value); };
  if (caps.processes != 0) {
    files.emplace_back(cgroup.pids + "/pids.max", number(caps.processes));
  }
  if (cgroup.kind == CgroupKind::kV2) {
    if (caps.memoryBytes != 0) {
      files.emplace_back(cgroup.memory + "/memory.max",
                         number(caps.memoryBytes));
      if (Exists(cgroup.memory + "/memory.swap.max")) {
        files.emplace_back(cgroup.memory + "/memory.swap.max", "0");
      }
    }
    return files;
  }
  if (caps.memoryBytes != 0) {
    files.emplace_back(cgroup.memory + "/memory.limit_in_bytes",
                       number(caps.memoryBytes));
    // This file limits memory and swap together, so giving it the same number as the memory limit
    // leaves no room for swap. It must come second: the kernel refuses a combined limit below the
    // memory limit, and lowering memory first avoids that.
    if (Exists(cgroup.memory + "/memory.memsw.limit_in_bytes")) {
      files.emplace_back(cgroup.memory + "/memory.memsw.limit_in_bytes",
                         number(caps.memoryBytes));
    }
  }
  return files;
}

void CloseAll(std::vector<int>& descriptors) {
  for (const int fd : descriptors) {
    close(fd);
  }
  descriptors.clear();
}

// Kills each process that `folder`'s cgroup.procs lists.
void KillListed(const std::string& folder) {
  for (const std::string& pid : Words(ReadFile(folder + "/cgroup.procs"))) {
    const long number = std::strtol(pid.c_str(), nullptr, 10);
    // strtol gives 0 for text that isn't a number, and kill with 0 or a negative number would
    // signal a whole process group, possibly the grader's own.
    if (number > 0) {
      kill(pid_t(number), SIGKILL);
    }
  }
}

}  // namespace

CgroupPlace FindCgroupPlace(const CgroupSystem& system) {
  const std::string membership = ReadFile(system.membership);
  CgroupPlace place;
  const std::string v2 = FindV2(system, membership, place);
  if (v2.empty()) {
    place.kind = CgroupKind::kV2;
    return place;
  }
  place = CgroupPlace{};
  const std::string v1 = FindV1(system, membership, place);
  if (v1.empty()) {
    place.kind = CgroupKind::kV1;
    return place;
  }
  // Drops whatever parents FindV1 filled in before it failed, so the result carries only the
  // reasons, one for each version.
  place = CgroupPlace{};
  place.why = "cgroup v2: " + v2 + "; cgroup v1: " + v1;
  return place;
}

BoxCgroup::BoxCgroup(BoxCgroup&& other) noexcept { *this = std::move(other); }

// Descriptors already held are closed before the other's are taken, and the other is left with
// none, so each descriptor has one owner and is closed once.
BoxCgroup& BoxCgroup::operator=(BoxCgroup&& other) noexcept {
  if (this != &other) {
    CloseAll(procs);
    kind = std::exchange(other.kind, CgroupKind::kNone);
    pids = std::move(other.pids);
    memory = std::move(other.memory);
    cpuTime = std::move(other.cpuTime);
    procs = std::exchange(other.procs, {});
  }
  return *this;
}

// Closes the descriptors only; the cgroup's folders stay until RemoveBoxCgroup is called.
BoxCgroup::~BoxCgroup() { CloseAll(procs); }

// Works in the order folders, caps, cgroup.procs descriptors, so the caps are in force before a
// process can join through them. After the first failure the later steps do nothing and that
// reason is kept. The place must be one that was found, as the name is joined to its paths
// unchecked.
std::string MakeBoxCgroup(const CgroupPlace& place, const std::string& name,
                          const CgroupCaps& caps, BoxCgroup& cgroup) {
  cgroup = BoxCgroup{};
  cgroup.kind = place.kind;
  cgroup.pids = place.pids + "/" + name;
  cgroup.memory = place.memory + "/" + name;
  cgroup.cpuTime = place.cpuTime + "/" + name;
  std::vector<std::string> made;
  std::string why;
  for (const std::string& folder : Folders(cgroup)) {
    // A folder that already exists is a failure too, and as it isn't added to made, the cleanup
    // below leaves it alone.
    if (mkdir(folder.c_str(), 0755) != 0) {
      why = "cannot make the cgroup " + folder + ": " + Reason(errno);
      break;
    }
    made.push_back(folder);
  }
  for (const auto& [file, value] : CapFiles(cgroup, caps)) {
    if (why.empty() && !WriteFile(file, value)) {
      why = "cannot write " + value;
      why += " into " + file + ": " + Reason(errno);
    }
  }
  for (const std::string& folder : made) {
    const std::string procs = folder + "/cgroup.procs";
    const int fd =
        why.empty() ? open(procs.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)
                    : -1;
    if (why.empty() && fd < 0) {
      why = "cannot open " + procs + ": " + Reason(errno);
    }
    if (fd >= 0) {
      cgroup.procs.push_back(fd);
    }
  }
  if (!why.empty()) {
    // Only what was made here, and nothing has joined it yet.
    CloseAll(cgroup.procs);
    for (const std::string& folder : made) {
      rmdir(folder.c_str());
    }
    cgroup = BoxCgroup{};
  }
  return why;
}

CgroupUsage ReadCgroupUsage(const BoxCgroup& cgroup) {
  CgroupUsage usage;
  // The "max" line counts the forks refused because of the cap, so any count above 0 means the box
  // ran into it.
  usage.processCapReached =
      KeyedNumber(cgroup.pids + "/pids.events", "max") > 0;
  // v2 gives CPU time in microseconds and v1 in nanoseconds: 2500000 here and 2500000000 below
  // both come to 2.5 seconds.
  if (cgroup.kind == CgroupKind::kV2) {
    usage.cpuSeconds =
        double(KeyedNumber(cgroup.cpuTime + "/cpu.stat", "usage_usec")) / 1e6;
    const std::string events = cgroup.memory + "/memory.events";
    usage.memoryCapReached =
        KeyedNumber(events, "oom") > 0 || KeyedNumber(events, "oom_kill") > 0;
    return usage;
  }
  usage.cpuSeconds =
      double(std::strtoull(ReadFile(cgroup.cpuTime + "/cpuacct.usage").c_str(),
                           nullptr, 10)) /
      1e9;
  // failcnt counts each time usage hit the limit, even if the kernel then freed enough to go on,
  // so this can be true with nothing killed.
  usage.memoryCapReached =
      std::strtoull(ReadFile(cgroup.memory + "/memory.failcnt").c_str(),
                    nullptr, 10) > 0 ||
      KeyedNumber(cgroup.memory + "/memory.oom_control", "oom_kill") > 0;
  return usage;
}

// Gives false while some folder can't be removed, for instance because killed processes haven't
// finished exiting. The paths are kept, so the call can be repeated until it succeeds.
bool RemoveBoxCgroup(BoxCgroup& cgroup) {
  CloseAll(cgroup.procs);
  const std::vector<std::string> folders = Folders(cgroup);
  // Where the kernel offers this file, one write kills the whole cgroup, including processes
  // forked meanwhile, which a pass over a pid list could miss.
  if (cgroup.kind == CgroupKind::kV2 && Exists(cgroup.pids + "/cgroup.kill")) {
    WriteFile(cgroup.pids + "/cgroup.kill", "1");
  }
  bool removed = true;
  for (const std::string& folder : folders) {
    KillListed(folder);
    // A folder that is already gone counts as removed, which lets a repeated call succeed. rmdir
    // stands before removed in the condition so that it is tried on each folder even after an
    // earlier one failed.
    removed = (rmdir(folder.c_str()) == 0 || errno == ENOENT) && removed;
  }
  return removed;
}

}  // namespace dining
