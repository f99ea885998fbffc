/*
 * Makes, reads and writes files by path alone, keeping none open between calls.
 */
#include "temporary_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace dining {

TemporaryFile::TemporaryFile() {
  std::string name = testing::TempDir() + "dining-XXXXXX";
  // mkstemp puts its choice over the X's in `name` itself, so the path is copied only afterwards.
  const int fd = mkstemp(name.data());
  close(fd);
  path = name;
}

TemporaryFile::~TemporaryFile() { std::remove(path.c_str()); }

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as empty.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void WriteFile(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(text.data(), std::streamsize(text.size()));
}

}  // namespace dining
