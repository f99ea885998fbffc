// A file of the test's own in the test's temporary folder, removed when the
// TemporaryFile goes.

#ifndef DINING_TEST_SUPPORT_TEMPORARY_FILE_H_
#define DINING_TEST_SUPPORT_TEMPORARY_FILE_H_

#include <string>
#include <string_view>

namespace dining {

struct TemporaryFile {
  std::string path;  // made, empty, when the TemporaryFile is

  TemporaryFile();
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
};

// The whole file at `path`.
std::string ReadFile(const std::string& path);

// Makes the file at `path` hold exactly `text`.
void WriteFile(const std::string& path, std::string_view text);

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_TEMPORARY_FILE_H_
