/*
 * Runs code with standard output pointed at a temporary file, then restores the old descriptor and
 * returns the file's contents.
 */
#include "captured_output.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace dining {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
    text.append(chunk, got);
  }
  return text;
}

}  // namespace

std::string CaptureStandardOutput(const std::function<void()>& body) {
  const std::unique_ptr<std::FILE, FileCloser> capture(std::tmpfile());
  // Text buffered earlier has to leave now, or it would land in the capture.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(fileno(capture.get()), STDOUT_FILENO);
  body();
  // Must come before the descriptor is restored, or text still buffered would miss the file.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return ReadAll(capture.get());
}

}  // namespace dining
