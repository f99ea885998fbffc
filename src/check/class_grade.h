// A grade of a whole class (dining-check --class DIR): each entry of DIR is
// one student's submission, named after the student, in one of three forms:
//  - a folder holding an executable named `run` (a script or a program);
//  - a folder holding a one-line file named `command`: words separated by
//    blanks, run as they stand (no shell): the first a program of the
//    folder's (a name with a '/', from the folder) or of the system's
//    folders (a name found in PATH there, such as python3), each other word
//    that names a file of the folder made to name it from the root;
//  - an executable file (a script or a program) of its own.
// A folder's box shows that folder read-only; a file's, the file alone.
// An entry that is a symbolic link, a `run` or a program that is a link out
// of its folder, a `command` word that names a file outside its folder or
// the system's, and anything else are refused, not followed, with one line
// that says why; names beginning with '.' are no students. Names are shown
// as plain text (plain_text.h).
//
// Every student is graded through the same cases as one program (tool.h),
// in the order of the names, the cases of as many students at once as
// StudentsAtOnce allows, or of fewer with --jobs: the students by groups of
// that many, the longest cases of a group first, the next group's runs
// started as soon as there is room; a case not graded (the
// grader fell behind) is made again once the others have ended, one
// student's cases at a time. On a terminal, standard error shows a progress
// line. Each student's grade is kept as it ends in the journal
// (class_journal.h) given with --resume, and with --keep its runs' files and
// replay pages in a folder named after the student. A stop signal ends
// every run, reports the students graded, keeps their grades (in a new
// journal in the current folder when none was given) and says how to go
// on; the grader then ends by that signal.
//
// The class's reports (class_reports.h) follow: a line per student on
// standard output, then the class's; --csv, --junit, --html and --feedback.
//
// Exit status: 0 when every student passed every case, 1 when a student
// failed a case or was refused, 2 for a usage error, a report that cannot
// be written, the grader's own shortage or a case not graded when no
// student failed.
//
// Threads: the main thread's, as the grade of one program.

#ifndef DINING_CHECK_CLASS_GRADE_H_
#define DINING_CHECK_CLASS_GRADE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "check/command_line.h"

namespace dining {

// One entry of a class's folder.
struct Submission {
  std::string name;                  // the entry's name, as it is
  std::vector<std::string> command;  // what each run runs; empty: refused
  std::string refused;               // why it is not graded
  bool folder = false;               // a folder: its box shows it whole
};

// The entries of the class's folder `folder` (its real path), in the byte
// order of their names; with `error` when it cannot be read.
std::vector<Submission> Submissions(const std::string& folder,
                                    std::string& error);

// What the grader's measured margin allows: grade_bench held 25 grades at
// once on two cores (525 boxes, each held to 2 CPUs), beside busy loops too,
// with no case failed nor left not graded. A class takes a sixth of that: two
// students at once per core where each box may keep 2 CPUs busy, fewer where
// it may keep more.
inline constexpr std::size_t kStudentsPerCoreAndBoxCpu = 4;

// How many students' cases may run at once on `cores` cores, where each box
// may keep `boxCpus` CPUs busy (0: no cap, any number of cores): at least one.
std::size_t StudentsAtOnce(std::size_t cores, std::uint64_t boxCpus);

// The cores this process may run on.
std::size_t CoresHere();

// Grades the class `invocation` names and returns the exit status.
// REQUIRES: invocation.classFolder is not empty.
int GradeClass(const CheckInvocation& invocation);

}  // namespace dining

#endif  // DINING_CHECK_CLASS_GRADE_H_
