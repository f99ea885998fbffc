#include "check/class_reports.h"

#include "common/plain_text.h"

namespace dining {

std::string ClassSummaryLine(const StudentOutcome& student) {
  if (!student.refused.empty()) {
    return PlainText(student.name) +
           ": not graded: " + PlainText(student.refused);
  }
  std::string line = PlainText(student.name) + ": " +
                     std::to_string(student.passed) + " passed, " +
                     std::to_string(student.failed) + " failed";
  if (student.notGraded > 0) {
    line += ", " + std::to_string(student.notGraded) + " not graded";
  }
  for (const CaseOutcome& check : student.cases) {
    if (check.status == "FAIL") {
      line += "; first failing: " + PlainText(check.name);
      if (!check.reason.empty()) {
        line += ": " + PlainText(check.reason);
      }
      break;
    }
  }
  return line;
}

std::string ClassCsv(const std::vector<StudentOutcome>& /*students*/) {
  return "student,case,status,reason,seconds\r\n";
}

std::string ClassJUnit(const std::vector<StudentOutcome>& /*students*/) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n"
         "</testsuites>\n";
}

std::string ClassPage(const std::vector<StudentOutcome>& /*students*/,
                      const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta "
         "charset=\"utf-8\">\n<title>" +
         XmlEscaped(PlainText(title)) +
         "</title>\n</head>\n<body>\n</body>\n</html>\n";
}

std::string Feedback(const StudentOutcome& student) {
  return ClassSummaryLine(student) + "\n";
}

}  // namespace dining
