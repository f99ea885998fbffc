/*
 * Replaces a file's contents in one step: the text goes to a temporary file beside the target, and
 * a rename then puts it in the target's place. Opening chooses the target and the mode, committing
 * writes, closes and renames, and the destructor removes a temporary that was never committed. An
 * existing target that is not a regular file, such as a device, is written directly.
 */
#include "common/whole_file.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace dining {
namespace {

// The permission bits a new file gets here.
mode_t NewFileMode() {
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Six letters or digits, different each call.
std::string RandomSuffix() {
  constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<unsigned char, 6> bytes{};
  if (getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) !=
      ssize_t(bytes.size())) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    auto mixed =
        std::uint64_t(now.tv_nsec) * 2654435761U ^ std::uint64_t(getpid());
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(mixed);
      mixed >>= 8U;
    }
  }
  std::string suffix;
  for (const unsigned char byte : bytes) {
    suffix += kLetters[byte % kLetters.size()];
  }
  return suffix;
}

// Makes the temporary file beside `file.target`, in `file.folder`, with
// the permission bits `mode`.
bool OpenTemporary(WholeFile& file, mode_t mode) {
  constexpr int kTries = 100;
  int fd = -1;
  std::string name;
  for (int tried = 0; fd < 0 && tried < kTries; ++tried) {
    name = file.target + "." + RandomSuffix();
    // O_EXCL refuses a name already in use, and the loop then tries another suffix. Mode 0600
    // keeps other users out until fchmod sets the final bits, which the umask does not touch.
    fd = openat(file.folder, name.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      return false;
    }
  }
  if (fd < 0) {
    return false;
  }
  // Recorded before fdopen, so the destructor removes the file even if that fails.
  file.temporary = name;
  fchmod(fd, mode);
  file.file.reset(fdopen(fd, "w"));
  if (file.file == nullptr) {
    close(fd);
    return false;
  }
  return true;
}

}  // namespace

// The unlink comes first because the temporary's name is relative to the folder. AT_FDCWD is
// negative, so it is never closed.
WholeFile::~WholeFile() {
  if (!temporary.empty()) {
    unlinkat(folder, temporary.c_str(), 0);
  }
  if (folder >= 0) {
    close(folder);
  }
}

bool OpenWholeFile(const std::string& path, WholeFile& file) {
  struct stat existing {};
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    file.file.reset(std::fopen(path.c_str(), "w"));
    return file.file != nullptr;
  }
  file.target = path;
  if (exists) {
    // Resolves symbolic links, so the rename replaces the file linked to and not the link.
    std::unique_ptr<char, decltype(&std::free)> real(
        realpath(path.c_str(), nullptr), &std::free);
    if (real != nullptr) {
      file.target = real.get();
    }
  }
  return OpenTemporary(file, exists ? existing.st_mode & 07777 : NewFileMode());
}

bool OpenWholeFileIn(int folder, const std::string& name, WholeFile& file) {
  file.folder = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (file.folder < 0) {
    file.folder = AT_FDCWD;
    return false;
  }
  struct stat existing {};
  const bool exists =
      fstatat(file.folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISLNK(existing.st_mode)) {
    errno = ELOOP;
    return false;
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    // O_NONBLOCK keeps the open from waiting, as on a FIFO without a reader; clearing the flags
    // afterwards makes writes block again.
    const int fd =
        openat(file.folder, name.c_str(),
               O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || fcntl(fd, F_SETFL, 0) != 0) {
      const int error = errno;
      if (fd >= 0) {
        close(fd);
      }
      errno = error;
      return false;
    }
    file.file.reset(fdopen(fd, "w"));
    if (file.file == nullptr) {
      close(fd);
    }
    return file.file != nullptr;
  }
  file.target = name;
  return OpenTemporary(file, exists ? existing.st_mode & 07777 : NewFileMode());
}

bool CommitWholeFile(WholeFile& file, std::string_view text) {
  errno = 0;
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file.file.get()) == text.size();
  // Closing flushes the buffer, so a late write error shows up here, before the target is touched.
  if (std::fclose(file.file.release()) != 0 || !written) {
    return false;
  }
  if (file.temporary.empty()) {
    return true;
  }
  if (renameat(file.folder, file.temporary.c_str(), file.folder,
               file.target.c_str()) != 0) {
    return false;
  }
  // The temporary's name no longer exists, so the destructor must not unlink it.
  file.temporary.clear();
  return true;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      return false;
    }
    // A write may take only part of the text; the rest goes in the next round.
    text.remove_prefix(std::size_t(wrote));
  }
  return true;
}

bool WriteWholeFile(const std::string& path, std::string_view text) {
  WholeFile file;
  return OpenWholeFile(path, file) && CommitWholeFile(file, text);
}

}  // namespace dining
