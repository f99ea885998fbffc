#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace dining {

bool FinishStandardOutput(std::string_view program) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int flushError = errno;
  if (flushed && std::ferror(stdout) == 0) {
    return true;
  }
  const std::string reason = flushed
                                 ? std::string("an earlier write failed")
                                 : std::generic_category().message(flushError);
  std::fprintf(stderr, "%.*s: write error: %s\n", int(program.size()),
               program.data(), reason.c_str());
  return false;
}

}  // namespace dining
