/*
 * Gives each box a uid from a reserved range, and keeps graders that run at once from picking the
 * same one. The constructor settles whether this can work at all, and takes one snapshot of the
 * running users and subordinate ranges that later claims are tested against. A claim walks the
 * range from where the last one stopped and ends by locking the id's byte in the shared record.
 * The set of held ids and the locks change together, so a release undoes both.
 */
#include "check/box_users.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/reason.h"

namespace dining {
namespace {

constexpr const char* kRecordFolder = "/run/dining-check";
constexpr const char* kRecord = "/run/dining-check/box-users";

// The subordinate ranges of a file such as /etc/subuid: NAME:FIRST:COUNT.
std::vector<IdRange> SubordinateRanges(const char* path) {
  std::vector<IdRange> ranges;
  std::ifstream file(path);
  // A line without two colons is skipped, and a file that cannot be opened gives no ranges. For
  // "ann:100000:65536", strtoul stops at the second colon, giving first 100000 and count 65536.
  for (std::string line; std::getline(file, line);) {
    const std::size_t first = line.find(':');
    const std::size_t second =
        first == std::string::npos ? first : line.find(':', first + 1);
    if (second != std::string::npos) {
      ranges.push_back({std::strtoul(line.c_str() + first + 1, nullptr, 10),
                        std::strtoul(line.c_str() + second + 1, nullptr, 10)});
    }
  }
  return ranges;
}

bool InRanges(unsigned long id, const std::vector<IdRange>& ranges) {
  for (const IdRange& range : ranges) {
    // Subtracting, rather than adding first and count, cannot overflow; a count of 0 matches no
    // id.
    if (id >= range.first && id - range.first < range.count) {
      return true;
    }
  }
  return false;
}

// The users that processes on the machine run as: each of the real,
// effective, saved and file-system ids of each.
std::set<uid_t> UsersRunning() {
  std::set<uid_t> users;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error);
       !error && entry != std::filesystem::directory_iterator();
       entry.increment(error)) {
    const std::string name = entry->path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    // A process may end between the listing and this open; the read then yields no lines and it
    // adds no user.
    std::ifstream status("/proc/" + name + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("Uid:")) {
        std::istringstream ids(line.substr(4));
        for (unsigned long id = 0; ids >> id;) {
          users.insert(uid_t(id));
        }
        break;
      }
    }
  }
  return users;
}

// Whether the system's users (or, with `group`, its groups) have `id`.
bool SystemHas(unsigned long id, bool group) {
  std::array<char, 16384> buffer{};
  if (group) {
    struct group entry {};
    struct group* found = nullptr;
    // A lookup that fails counts as the id being taken, so an error can cost an id but never hand
    // out one in use.
    return getgrgid_r(gid_t(id), &entry, buffer.data(), buffer.size(),
                      &found) != 0 ||
           found != nullptr;
  }
  passwd entry{};
  passwd* found = nullptr;
  return getpwuid_r(uid_t(id), &entry, buffer.data(), buffer.size(), &found) !=
             0 ||
         found != nullptr;
}

bool Lock(int record, uid_t user, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  // The byte is the id's offset in the range: kBoxIdFirst + 5 locks byte 5. F_OFD_SETLK does not
  // wait, so an id locked through another open of the record fails at once.
  lock.l_start = off_t(user - kBoxIdFirst);
  lock.l_len = 1;
  return fcntl(record, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

BoxUsers::BoxUsers() {
  const gid_t group = Group();
  if (SystemHas(group, true) ||
      InRanges(group, SubordinateRanges("/etc/subgid"))) {
    unavailable = "the group " + std::to_string(group) +
                  " that the boxes would share is the system's";
    return;
  }
  struct stat folder {};
  // A folder left by an earlier run is fine; lstat, unlike stat, does not follow a symbolic link,
  // so a link fails the folder test below.
  if ((mkdir(kRecordFolder, S_IRWXU) != 0 && errno != EEXIST) ||
      lstat(kRecordFolder, &folder) != 0) {
    unavailable = std::string("no record of the boxes' users in ") +
                  kRecordFolder + ": " + Reason(errno);
    return;
  }
  if (!S_ISDIR(folder.st_mode) || folder.st_uid != 0 ||
      (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    unavailable = std::string(kRecordFolder) +
                  ", the record of the boxes' users, is not a folder that "
                  "root alone may write";
    return;
  }
  record = open(kRecord, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  running = UsersRunning();
  subordinate = SubordinateRanges("/etc/subuid");
  if (record < 0) {
    unavailable = std::string("no record of the boxes' users in ") + kRecord +
                  ": " + Reason(errno);
  }
}

BoxUsers::~BoxUsers() {
  if (record >= 0) {
    close(record);
  }
}

std::optional<Identity> BoxUsers::Claim() {
  // Also covers the constructor's early returns, which leave the record unopened.
  if (record < 0) {
    return std::nullopt;
  }
  // Each box takes the next id after the last one's, so that an id is not
  // taken again while the processes of the box that had it may still be
  // ending.
  constexpr uid_t kUsers = kBoxIds - 1;
  for (uid_t tried = 0; tried < kUsers; ++tried) {
    // With next at 65534, the first try is kBoxIdFirst + 65535, the last id; the second wraps to
    // kBoxIdFirst + 1, passing over the group's id.
    const uid_t user = kBoxIdFirst + 1 + (next + tried) % kUsers;
    // The held set must be asked too: a lock taken again through the same open file does not
    // conflict with itself, so Lock alone would grant an id twice. Lock comes last, so that no
    // rejected id stays locked.
    if (held.count(user) == 0 && running.count(user) == 0 &&
        !InRanges(user, subordinate) && !SystemHas(user, false) &&
        Lock(record, user, F_WRLCK)) {
      next = (next + tried + 1) % kUsers;
      held.insert(user);
      return Identity{user, Group()};
    }
  }
  return std::nullopt;
}

void BoxUsers::Release(uid_t user) {
  // An id not held here is ignored, and next stays put, so a released id is not the first one
  // tried again.
  if (held.erase(user) != 0) {
    Lock(record, user, F_UNLCK);
  }
}

}  // namespace dining
