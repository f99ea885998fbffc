// A file written whole or not at all: what is written goes to a temporary
// file beside the target, renamed over it only once complete, so that a
// failure at any point leaves the target as it was and no temporary file
// behind. A target that exists and is no regular file (a pipe, a terminal,
// /dev/null) is written straight. A target reached through a symbolic link
// is the file the link names: the link stays.
//
// Threads: a WholeFile belongs to the thread that opened it.

#ifndef DINING_WHOLE_FILE_H_
#define DINING_WHOLE_FILE_H_

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace dining {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct WholeFile {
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

// Writes `text`, closes the file and puts it in place; false, with errno,
// on any failure, the target then untouched.
bool CommitWholeFile(WholeFile& file, std::string_view text);

// OpenWholeFile and CommitWholeFile at once.
bool WriteWholeFile(const std::string& path, std::string_view text);

}  // namespace dining

#endif  // DINING_WHOLE_FILE_H_
