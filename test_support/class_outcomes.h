// Outcomes of a class's grades (check/class_reports.h), made by hand for
// the tests of the class outputs.

#ifndef DINING_TEST_SUPPORT_CLASS_OUTCOMES_H_
#define DINING_TEST_SUPPORT_CLASS_OUTCOMES_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "check/class_reports.h"

namespace dining {

inline CaseOutcome Case(std::string name, std::string status,
                        std::string reason, double seconds = 1) {
  CaseOutcome check;
  check.name = std::move(name);
  check.status = std::move(status);
  check.reason = std::move(reason);
  check.seconds = seconds;
  return check;
}

// A fault the judge found at the last of `lines`, line `faultyLine`.
inline CaseOutcome Fault(std::string name, std::string reason,
                         std::vector<std::string> lines,
                         std::size_t faultyLine) {
  CaseOutcome check = Case(std::move(name), "FAIL", std::move(reason), 3.01);
  check.lines = std::move(lines);
  check.faultyLine = faultyLine;
  return check;
}

// A student graded on `cases`, its tally theirs.
inline StudentOutcome Student(std::string name,
                              std::vector<CaseOutcome> cases) {
  StudentOutcome student;
  student.name = std::move(name);
  for (const CaseOutcome& check : cases) {
    student.passed += check.status == "pass" ? 1 : 0;
    student.failed += check.status == "FAIL" ? 1 : 0;
    student.notGraded += check.status == "SKIP" ? 1 : 0;
  }
  student.cases = std::move(cases);
  student.seconds = 9;
  return student;
}

// An entry of the class folder that could not be graded, and why.
inline StudentOutcome Refused(std::string name, std::string why) {
  StudentOutcome student;
  student.name = std::move(name);
  student.refused = std::move(why);
  return student;
}

}  // namespace dining

#endif  // DINING_TEST_SUPPORT_CLASS_OUTCOMES_H_
