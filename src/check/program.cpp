/*
 * Checks that the program can be started and rewrites its command line so that it still works from
 * another folder. RunnableCommand looks the program up, lets CannotRun turn a failed lookup or an
 * unsuitable file into a message, and only then makes the paths absolute. The program and its
 * arguments are treated differently: links are kept in the first and resolved in the others.
 */
#include "check/program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "common/plain_text.h"
#include "common/process.h"
#include "common/reason.h"

namespace dining {
namespace {

// Why `name`, which FindProgram did not find (errno says why) or found as
// `found`, cannot be run; empty when it can.
std::string CannotRun(const std::string& name, const std::string& found,
                      int error) {
  const std::string start = "cannot run '" + PlainText(name) + "': ";
  const std::string path = found.empty() ? name : found;
  struct stat file {};
  if (name.find('/') != std::string::npos || !found.empty()) {
    if (stat(path.c_str(), &file) == 0 && S_ISDIR(file.st_mode)) {
      return start + "it is a folder";
    }
    if (found.empty() && error == EACCES) {
      return start + "it is not executable (chmod +x " + PlainText(name) + ")";
    }
  } else if (error == ENOENT && access(name.c_str(), F_OK) == 0) {
    return start + "it is not in PATH; did you mean './" + PlainText(name) +
           "'?";
  }
  if (found.empty()) {
    return start + Reason(error);
  }
  std::array<char, 4> head{};
  const int fd = open(found.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t got = fd >= 0 ? read(fd, head.data(), head.size()) : -1;
  if (fd >= 0) {
    close(fd);
  }
  const std::string_view begins(head.data(),
                                std::size_t(std::max<ssize_t>(got, 0)));
  // A file that can't be read passes, since execute permission doesn't need read permission; an
  // empty one is refused. The literal is split because "E" is a hex digit and would join the
  // escape.
  if (got >= 0 && !begins.starts_with("#!") &&
      begins !=
          "\x7f"
          "ELF") {
    return start +
           "it begins with neither '#!' nor a program's header, so it is no "
           "script and no program";
  }
  return "";
}

// `path` from the root, '.' and '..' taken out as written, links kept.
std::string FromTheRootKeepingLinks(const std::string& path) {
  // Purely textual: '/a/link/../b' becomes '/a/b' wherever the link leads.
  return std::filesystem::absolute(path).lexically_normal();
}

}  // namespace

std::vector<std::string> RunnableCommand(const std::vector<std::string>& given,
                                         std::string& error) {
  const std::string found = FindProgram(given[0]);
  // errno is passed by value here, before the checks inside make calls that overwrite it.
  error = CannotRun(given[0], found, errno);
  if (!error.empty()) {
    return {};
  }
  std::vector<std::string> command = {FromTheRootKeepingLinks(found)};
  for (std::size_t i = 1; i < given.size(); ++i) {
    const std::string& argument = given[i];
    // Options and absolute paths pass unchanged. From /work, 'data.txt' becomes '/work/data.txt'
    // if it exists and is no link, while '5' stays '5' unless a file has that name.
    const bool names = !argument.empty() && argument[0] != '-' &&
                       argument[0] != '/' &&
                       access(argument.c_str(), F_OK) == 0;
    command.push_back(names ? RealPath(argument) : argument);
  }
  return command;
}

std::string RealPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result, which the caller must free.
  std::unique_ptr<char, decltype(&std::free)> real(
      realpath(path.c_str(), nullptr), &std::free);
  return real != nullptr ? std::string(real.get()) : path;
}

}  // namespace dining
