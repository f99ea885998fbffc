// What every box of a grade shows read-only besides the system's folders
// (sandbox.h): the program's own folder, when it is the program's own, else
// the program file alone; the files and folders its arguments name; the
// folders asked for with --read-only; and dining-check's own binary, the
// box's init. A folder is the program's own unless it is the root folder,
// one that others may write or that is sticky (such as /tmp), a home
// folder, or the folder of a class (class_grade.h), which holds every
// student's submission: a box shows none of those whole.
//
// As root, whose boxes run as users of their own (box_users.h), everything
// shown must be readable to such a user: a file that is not is shown as a
// copy the grader makes in the grade's folder (folders.h), and a folder
// that is not is refused, saying how to mend it.
//
// Threads: ShowReadOnly only reads the file system (and forks to test what
// a box's user may read) and writes the copies.

#ifndef DINING_CHECK_BOX_SHOWN_H_
#define DINING_CHECK_BOX_SHOWN_H_

#include <optional>
#include <string>
#include <vector>

#include "check/sandbox.h"
#include "common/process.h"

namespace dining {

// Sets what `box` shows for the runs of `command` (RunnableCommand,
// program.h), with the folders `readOnly` asked for, as `user` (when set)
// may read it: `box.shown`, and `box.initBinary` to what the box runs as
// its init, the copy made in `grade` when `user` cannot read it. `note`
// says what a box does not show that a user may expect, as a line of the
// report. False, with `error`, when a folder asked for does not exist or
// cannot be read, or a copy cannot be made. `classFolder`, when given, is
// the real path of a class's folder, never shown whole.
bool ShowReadOnly(const std::vector<std::string>& command,
                  const std::vector<std::string>& readOnly,
                  const std::optional<Identity>& user, const std::string& grade,
                  BoxSettings& box, std::string& note, std::string& error,
                  const std::string& classFolder = "");

}  // namespace dining

#endif  // DINING_CHECK_BOX_SHOWN_H_
