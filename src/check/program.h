// The program under test as every run gets it: found as a shell finds a
// command, checked to be something that can run, and made absolute, with
// each argument that names a file here, since each run has a working folder
// of its own.
//
// Threads: the functions here only read the file system and the
// environment.

#ifndef DINING_CHECK_PROGRAM_H_
#define DINING_CHECK_PROGRAM_H_

#include <string>
#include <vector>

namespace dining {

// `given`, the program and its arguments as the user gave them, as the runs
// get them: the program found (in PATH when its name holds no '/') and
// named from the root, links kept, since a link to a multi-call program
// names the program it stands for; and each argument that names an
// existing file relative to here named by its real path. Empty, with `error`,
// when the program cannot be run: missing, a folder, not executable, in the
// working folder but not in PATH, or neither a script nor a program.
// REQUIRES: `given` is not empty.
std::vector<std::string> RunnableCommand(const std::vector<std::string>& given,
                                         std::string& error);

// `path` from the root with every link, '.' and '..' resolved, as
// realpath gives it; `path` itself when it does not exist.
std::string RealPath(const std::string& path);

}  // namespace dining

#endif  // DINING_CHECK_PROGRAM_H_
