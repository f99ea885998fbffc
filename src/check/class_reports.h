// What dining-check reports of a whole class (--class): a line per student
// on standard output, a CSV file for a spreadsheet or a gradebook, JUnit XML
// with one test suite per student, one offline HTML page for the class, and
// a plain-text feedback file per student.
//
// Each function only builds text from the outcomes it is given: it writes
// no file and touches nothing else, so any thread may call it. Every name
// and every line of a run in an outcome is untrusted (a student's folder
// name, what a student's program printed) and is taken as it is, raw: each
// output shows it so that it can neither act on a terminal, nor break the
// file's form, nor run in a spreadsheet or a browser (PlainText, then the
// format's own escapes). A reason or a note is the report line's, plain
// text already (what it quotes of a run went through PlainText); one that
// holds anything PlainText would escape but a backslash is shown through
// PlainText whole.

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
                                   // the faulty one and those before it),
                                   // raw, without their newlines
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
// or "NAME: refused: WHY" for an entry that could not be graded: one line,
// without its newline, no raw control character in it.
std::string ClassSummaryLine(const StudentOutcome&);

// RFC 4180, lines ended by CRLF: the header row "student,case,status,
// reason,seconds", then a row for each case of each student in turn
// (seconds with three decimals), and for a refused student one row with no
// case, the status "refused", why and no seconds. A field is quoted when it
// holds a comma, a double quote (doubled) or a line's end; one whose first
// character after any blanks is = + - or @ gets a ' before it, so that no
// spreadsheet takes it for a formula.
std::string ClassCsv(const std::vector<StudentOutcome>&);

// JUnit XML: one <testsuites name="dining-check"> holding one <testsuite
// name="STUDENT"> per student, in turn, whose test cases have the classname
// "dining-check.STUDENT" (so that merged reports never collide) and the case
// as their name; a FAIL is a <failure>, a SKIP <skipped>, and a refused
// student a suite of one case, "submission", in <error>.
std::string ClassJUnit(const std::vector<StudentOutcome>&);

// One offline HTML page for the class, titled `title`: no request of any
// kind (its content security policy forbids them), its style and script
// inline. A table of the students, sortable by each column (a click on its
// heading: name, passed, failed, not graded, first failure), each student
// opening (a click on its name) to its cases, each failing one with its
// reason, the first lines of its run with the faulty one marked, and a link
// to its replay page when it has one.
std::string ClassPage(const std::vector<StudentOutcome>&,
                      const std::string& title);

// One student's plain-text feedback: the tally, then each case that failed
// or was not graded with why, the first lines of its run with the faulty
// one marked, and what the protocol asks of a program there; then the
// cases passed. For a refused entry, why and what a submission is.
std::string Feedback(const StudentOutcome&);

}  // namespace dining

#endif  // DINING_CHECK_CLASS_REPORTS_H_
