#include "whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace dining {
namespace {

// The permission bits a new file gets here.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

WholeFile::~WholeFile() {
  if (!temporary.empty()) {
    unlink(temporary.c_str());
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
    std::unique_ptr<char, decltype(&std::free)> real(
        realpath(path.c_str(), nullptr), &std::free);
    if (real != nullptr) {
      file.target = real.get();
    }
  }
  std::string name = file.target + ".XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    return false;
  }
  file.temporary = name;
  fchmod(fd, exists ? existing.st_mode & 07777 : NewFileMode());
  file.file.reset(fdopen(fd, "w"));
  if (file.file == nullptr) {
    close(fd);
    return false;
  }
  return true;
}

bool CommitWholeFile(WholeFile& file, std::string_view text) {
  errno = 0;
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file.file.get()) == text.size();
  if (std::fclose(file.file.release()) != 0 || !written) {
    return false;
  }
  if (file.temporary.empty()) {
    return true;
  }
  if (rename(file.temporary.c_str(), file.target.c_str()) != 0) {
    return false;
  }
  file.temporary.clear();
  return true;
}

bool WriteWholeFile(const std::string& path, std::string_view text) {
  WholeFile file;
  return OpenWholeFile(path, file) && CommitWholeFile(file, text);
}

}  // namespace dining
