#include "common/link_free.h"

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace dining {
namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// openat2 with RESOLVE_NO_SYMLINKS; -1 with ENOSYS where the kernel (or a
// filter of system calls) has no openat2.
int OpenByKernel(int at, const std::string& path) {
#if defined(SYS_openat2)
  open_how how{};
  how.flags = kFolderFlags;
  how.resolve = RESOLVE_NO_SYMLINKS;
  return int(syscall(SYS_openat2, at, path.c_str(), &how, sizeof how));
#else
  static_cast<void>(at);
  static_cast<void>(path);
  errno = ENOSYS;
  return -1;
#endif
}

// Opens the one component `name` of the folder `folder`, which must be a
// folder and no link.
int OpenComponent(int folder, const std::string& name) {
  const int fd = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  struct stat found {};
  int error = 0;
  if (fstat(fd, &found) != 0) {
    error = errno;
  } else if (S_ISLNK(found.st_mode)) {
    error = ELOOP;
  } else if (!S_ISDIR(found.st_mode)) {
    error = ENOTDIR;
  }
  if (error != 0) {
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int OpenEachComponent(int at, std::string_view path) {
  int folder = openat(at, path.starts_with('/') ? "/" : ".", kFolderFlags);
  while (folder >= 0 && !path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string name(path.substr(0, slash));
    path.remove_prefix(slash == std::string_view::npos ? path.size()
                                                       : slash + 1);
    if (name.empty()) {
      continue;
    }
    const int next = OpenComponent(folder, name);
    const int error = errno;
    close(folder);
    errno = error;
    folder = next;
  }
  return folder;
}

}  // namespace

Descriptor::~Descriptor() {
  if (fd >= 0) {
    close(fd);
  }
}

int OpenLinkFreeFolder(int at, std::string_view path, PathWalk walk) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (walk == PathWalk::kKernel) {
    const int fd = OpenByKernel(at, std::string(path));
    // A filter of system calls may refuse what it does not know with EPERM;
    // the walk then meets any real refusal again.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
      return fd;
    }
  }
  return OpenEachComponent(at, path);
}

PathEnd SplitLastComponent(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) {
    path.remove_suffix(1);
  }
  if (path == "/") {
    return {"/", "."};
  }
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return {".", std::string(path)};
  }
  std::string_view folder = path.substr(0, slash);
  while (folder.size() > 1 && folder.ends_with('/')) {
    folder.remove_suffix(1);
  }
  return {folder.empty() ? "/" : std::string(folder),
          std::string(path.substr(slash + 1))};
}

}  // namespace dining
