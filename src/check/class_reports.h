// What dining-check reports of a whole class (--class): a line per student
// on standard output, a CSV file for a spreadsheet or a gradebook, JUnit XML
// with one test suite per student, one offline HTML page for the class, and
// a plain-text feedback file per student.
//
// Each function only builds text from the outcomes it is given: it writes
// no file and touches nothing else, so any thread may call it. Every name,
// reason and line in an outcome is untrusted (a student's folder name, what
// a student's program printed): each output shows it so that it can neither
// act on a terminal, nor break the file's form, nor run in a spreadsheet or
// a browser.

#ifndef DINING_CHECK_CLASS_REPORTS_H_
#define DINING_CHECK_CLASS_REPORTS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace dining {

// One case of one student's grade, once its run has ended.
struct CaseOutcome {
  std::string name;    // the case's name, as the report line names it
  std::string status;  // "pass", "FAIL" or "SKIP"
  std::string reason;  // the report line's note or reason (may be empty)
  double seconds = 0;  // how long its run lasted
  std::vector<std::string> lines;  // for a FAIL the judge found in the
                                   // output: the run's first lines up to and
                                   // including the faulty one (at most 20:
                                   // the faulty one and those before it)
  std::size_t faultyLine = 0;      // that line's number (1-based); 0: none
  std::string replay;  // path of the run's replay page (dining-transcript
                       // --html), relative to the class page; empty: none
};

// One student's grade.
struct StudentOutcome {
  std::string name;     // the student: the class folder's entry name, as it is
  std::string refused;  // why the entry could not be graded (not a
                        // submission), as one line; empty: graded
  std::vector<CaseOutcome> cases;  // in the report's order
  int passed = 0, failed = 0, notGraded = 0;
  double seconds = 0;  // the student's grade's wall time
};

// "NAME: P passed, F failed[, K not graded][; first failing: CASE: REASON]",
// or "NAME: not graded: WHY" for a refused entry: one line, no newline at
// its end, no raw control character.
std::string ClassSummaryLine(const StudentOutcome&);

// RFC 4180: a header row, one row per student per case, one per refused
// student.
std::string ClassCsv(const std::vector<StudentOutcome>&);

// One <testsuite name=STUDENT> per student in one <testsuites>; classname
// per student so merged reports never collide.
std::string ClassJUnit(const std::vector<StudentOutcome>&);

// One offline HTML page for the class, titled `title`.
std::string ClassPage(const std::vector<StudentOutcome>&,
                      const std::string& title);

// One student's plain-text feedback file.
std::string Feedback(const StudentOutcome&);

}  // namespace dining

#endif  // DINING_CHECK_CLASS_REPORTS_H_
