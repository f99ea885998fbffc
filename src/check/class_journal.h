// The journal of a class's grade (--class --resume FILE): a text file that
// holds each student's grade as it ends, so that a grade stopped part of the
// way is taken up again where it stopped, grading only the students it does
// not hold.
//
// Its first line is kJournalFirstLine; its second names the cases the grades
// are of ("cases", the counts separated by commas and the repeat, a tab
// between two fields); then one line per student's grade, written whole by
// one write as the grade ends: "student", the student's name, the grade's
// seconds and its cases, then for each case its name, status, reason,
// seconds, faulty line, replay page (relative to the --keep folder) and its
// lines, their count first. Fields are separated by tabs; in each, '%', a tab,
// and every byte below 0x20 and 0x7f are written as %HH, so that a record
// is always one line, whatever a program printed. A later record of a student
// stands in place of an earlier one.
//
// The journal is read as untrusted input: a last line without its newline
// (a record cut short when the grader was killed) is dropped, and any other
// line that is not a whole record of the same cases makes the journal
// refused, with the line's number and what is wrong with it. The tally of
// each grade is counted again from its cases' statuses.
//
// Threads: the functions here only build or read text.

#ifndef DINING_CHECK_CLASS_JOURNAL_H_
#define DINING_CHECK_CLASS_JOURNAL_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "check/cases.h"
#include "check/class_reports.h"

namespace dining {

inline constexpr std::string_view kJournalFirstLine =
    "dining-check class journal 1";

// The journal's first two lines, for grades of `counts`, each `repeat`
// times.
std::string JournalHeading(const std::vector<std::int32_t>& counts, int repeat);

// `student`'s grade as one record, its newline at its end.
std::string JournalRecord(const StudentOutcome& student);

// What a journal holds.
struct JournalRead {
  std::vector<StudentOutcome> students;  // the latest record of each, in the
                                         // order of their first records
  std::size_t whole = 0;  // bytes up to the end of its last whole line
  std::string error;      // set: why the journal is refused
};

// Reads `text`, a journal that must begin with `heading` and whose records
// must each hold the cases `cases`, by name and in order.
JournalRead ReadJournal(std::string_view text, std::string_view heading,
                        const std::vector<CheckCase>& cases);

}  // namespace dining

#endif  // DINING_CHECK_CLASS_JOURNAL_H_
