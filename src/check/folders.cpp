/*
 * Makes the temporary folder that a grading works in, puts run folders and copied files inside it,
 * and removes it all when its GradeFolder is destroyed. MakeGradeFolder comes first, as the run
 * folders and copies are made under its path. It reports failure as text and success as an empty
 * string, while MakeRunFolder and StagedCopy return an empty path on failure. RemoveTree walks by
 * open descriptors, not by growing paths.
 */
#include "check/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/reason.h"

namespace dining {
namespace {

constexpr mode_t kOwnerAll = S_IRWXU;

// Opens the folder `name` in `parent` after making it the owner's to read,
// write and search, never through a link; -1 when it cannot be.
int OpenToEmpty(int parent, const char* name) {
  struct stat info {};
  if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(info.st_mode)) {
    return -1;
  }
  // Entries cannot be listed or unlinked without these bits, and a run may have left a folder
  // without them: 0500 becomes 0700, and 0055 becomes 0755.
  if ((info.st_mode & kOwnerAll) != kOwnerAll) {
    // When it cannot be made so, it is opened as it is, where it can be.
    const int changed =
        fchmodat(parent, name, (info.st_mode & 07777) | kOwnerAll, 0);
    static_cast<void>(changed);
  }
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes every entry of the folder open as `fd` but its folders, whose
// names it returns. Clears `whole` when an entry stays.
std::vector<std::string> RemoveAllButFolders(int fd, bool& whole) {
  std::vector<std::string> folders;
  // closedir closes the descriptor it was given, so the listing gets a duplicate and `fd` stays
  // open for unlinkat and the caller. Both share one read position, hence the rewind below.
  const int listed = dup(fd);
  DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    if (listed >= 0) {
      close(listed);
    }
    whole = false;
    return folders;
  }
  rewinddir(listing);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the listing is this call's own
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    struct stat info {};
    // Some file systems do not report a type, and only then is the entry looked up. A link to a
    // folder is not a folder here: the link itself is unlinked.
    const bool folder =
        entry->d_type == DT_DIR ||
        (entry->d_type == DT_UNKNOWN &&
         fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(info.st_mode));
    if (folder) {
      folders.push_back(name);
    } else if (unlinkat(fd, name.c_str(), 0) != 0) {
      whole = false;
    }
  }
  closedir(listing);
  return folders;
}

}  // namespace

GradeFolder::~GradeFolder() {
  if (!path.empty()) {
    RemoveTree(path);
  }
}

std::string TemporaryFolder() {
  std::error_code error;
  const std::filesystem::path temporary =
      std::filesystem::temp_directory_path(error);
  return error ? "/tmp" : temporary.string();
}

std::string MakeGradeFolder(GradeFolder& folder, const std::string& base,
                            std::optional<gid_t> group) {
  std::string name = std::filesystem::path(base) / "dining-check-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) {
    return "cannot make a folder for the runs: " + Reason(errno);
  }
  // Stored before the group is set, so that the destructor removes the folder even when that step
  // fails.
  folder.path = name;
  // The owner stays as it is (-1). The group gets search alone, mode 0710: it can reach a name it
  // knows but cannot list the folder.
  if (group && (chown(name.c_str(), uid_t(-1), *group) != 0 ||
                chmod(name.c_str(), S_IRWXU | S_IXGRP) != 0)) {
    return "cannot give the folder for the runs to the boxes' group: " +
           Reason(errno);
  }
  return "";
}

std::string MakeRunFolder(const std::string& grade, std::size_t index,
                          const std::optional<Identity>& owner) {
  std::string path = grade + "/run-" + std::to_string(index);
  if (mkdir(path.c_str(), S_IRWXU) != 0) {
    return "";
  }
  if (owner && chown(path.c_str(), owner->uid, owner->gid) != 0) {
    // rmdir may change errno, so the reason chown failed is kept across it.
    const int error = errno;
    rmdir(path.c_str());
    errno = error;
    return "";
  }
  return path;
}

std::string StagedCopy(const std::string& grade, const std::string& source,
                       std::optional<gid_t> group) {
  const std::string stage = grade + "/copies";
  // Only the call that creates the folder sets its group; later calls find it there and go on. Any
  // other mkdir failure shows when the copy cannot be created.
  if (mkdir(stage.c_str(), S_IRWXU) == 0 && group &&
      (chown(stage.c_str(), uid_t(-1), *group) != 0 ||
       chmod(stage.c_str(), S_IRWXU | S_IRGRP | S_IXGRP) != 0)) {
    return "";
  }
  const int from = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (from < 0 || fstat(from, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = from >= 0 ? EINVAL : errno;
    if (from >= 0) {
      close(from);
    }
    errno = error;
    return "";
  }
  std::string path = stage + "/copy-XXXXXX";
  const int to = mkostemp(path.data(), O_CLOEXEC);
  bool copied = to >= 0;
  std::array<char, 65536> chunk{};
  for (ssize_t got = 0;
       copied && (got = read(from, chunk.data(), chunk.size())) != 0;) {
    // A read error or a short write ends the loop as a failure; a read of 0 is the end of the
    // file.
    copied = got > 0 && write(to, chunk.data(), std::size_t(got)) == got;
  }
  // mkostemp creates the file as 0600, for its owner alone. Any execute bit on the source makes
  // the copy 0755, otherwise it is 0644, so 0700 gives 0755 and 0640 gives 0644.
  const mode_t mode = (info.st_mode & 0111) != 0 ? 0755 : 0644;
  copied = copied && fchmod(to, mode) == 0;
  const int error = errno;
  close(from);
  if (to >= 0 && close(to) != 0) {
    copied = false;
  }
  if (!copied) {
    if (to >= 0) {
      unlink(path.c_str());
    }
    errno = error;
    return "";
  }
  return path;
}

bool RemoveTree(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT;
  }
  if (!S_ISDIR(info.st_mode)) {
    return unlink(path.c_str()) == 0;
  }
  int fd = OpenToEmpty(AT_FDCWD, path.c_str());
  if (fd < 0) {
    return false;
  }
  // Depth first, one descriptor held: each level's folders still to
  // remove, and its own name in the level above.
  struct Level {
    std::vector<std::string> folders;
    std::string name;
  };
  bool whole = true;
  std::vector<Level> levels;
  levels.push_back({RemoveAllButFolders(fd, whole), ""});
  while (!levels.empty()) {
    Level& here = levels.back();
    if (!here.folders.empty()) {
      // Taken out before the push_back below, which may move the levels and leave `here` dangling.
      std::string name = std::move(here.folders.back());
      here.folders.pop_back();
      const int inner = OpenToEmpty(fd, name.c_str());
      if (inner < 0) {
        whole = whole && unlinkat(fd, name.c_str(), 0) == 0;
        continue;
      }
      close(fd);
      fd = inner;
      levels.push_back({RemoveAllButFolders(fd, whole), std::move(name)});
      continue;
    }
    const std::string name = std::move(here.name);
    levels.pop_back();
    if (levels.empty()) {
      break;
    }
    // The outer descriptor was closed on the way down, so depth costs no descriptors; ".." leads
    // back to it.
    const int outer = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = outer;
    if (fd < 0) {
      return false;
    }
    // The removal stands first so that it is tried even after an earlier failure.
    whole = unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0 && whole;
  }
  close(fd);
  return rmdir(path.c_str()) == 0 && whole;
}

}  // namespace dining
