// A file written whole or not at all: what is written goes to a temporary
// file beside the target, renamed over it only once complete, so that a
// failure at any point leaves the target as it was and no temporary file
// behind. A target that exists and is no regular file (a pipe, a terminal,
// /dev/null) is written straight. Opened by its path, a target reached
// through a symbolic link is the file the link names: the link stays.
// Opened in a folder already open (OpenWholeFileIn), nothing goes through a
// link: a target that is one is refused, the temporary file is made in that
// folder and renamed there, so that whatever happens to the path meanwhile
// the file lands in the folder opened.
//
// Threads: a WholeFile belongs to the thread that opened it.

#ifndef DINING_COMMON_WHOLE_FILE_H_
#define DINING_COMMON_WHOLE_FILE_H_

#include <fcntl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace dining {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct WholeFile {
  int folder = AT_FDCWD;  // what the names below are relative to; its own
                          // descriptor when not AT_FDCWD
  std::string target;     // where the text goes, links resolved
  std::string temporary;  // the file being written; empty when straight
  std::unique_ptr<std::FILE, FileCloser> file;  // open until committed

  WholeFile() = default;
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  ~WholeFile();  // removes the temporary file of one not committed
};

// Opens `path` to be written whole; false, with errno, when it cannot be.
bool OpenWholeFile(const std::string& path, WholeFile& file);

// Opens `name`, a file of the folder open as `folder` (a descriptor that
// is duplicated, so the caller keeps its own), to be written whole; false,
// with errno, when it cannot be: ELOOP when `name` is a symbolic link. A
// pipe without a reader is refused (ENXIO), not waited for.
bool OpenWholeFileIn(int folder, const std::string& name, WholeFile& file);

// Writes `text`, closes the file and puts it in place; false, with errno,
// on any failure, the target then untouched.
bool CommitWholeFile(WholeFile& file, std::string_view text);

// OpenWholeFile and CommitWholeFile at once.
bool WriteWholeFile(const std::string& path, std::string_view text);

// Writes all of `text` to the descriptor `fd`, in one write unless the file
// takes only part of it (a terminal, a pipe, a full disk); false, with
// errno, when it cannot.
bool WriteAll(int fd, std::string_view text);

}  // namespace dining

#endif  // DINING_COMMON_WHOLE_FILE_H_
