#include "check/class_reports.h"

#include <array>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "common/plain_text.h"

namespace dining {
namespace {

// A reason or a note as it is when it is plain text already (a backslash
// aside, PlainText would leave it so), else through PlainText whole: so
// text that went through PlainText once is never escaped twice, and text
// that did not is.
std::string Plain(std::string_view text) {
  std::string probe(text);
  for (char& c : probe) {
    c = c == '\\' ? 'a' : c;
  }
  return PlainText(probe) == probe ? std::string(text) : PlainText(text);
}

std::string Decimals(double seconds, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
  return text;
}

// The student's first case that failed; null when none did.
const CaseOutcome* FirstFailing(const StudentOutcome& student) {
  for (const CaseOutcome& check : student.cases) {
    if (check.status == "FAIL") {
      return &check;
    }
  }
  return nullptr;
}

// "CASE: REASON", or "CASE" alone when there is no reason.
std::string CaseAndReason(const CaseOutcome& check) {
  return PlainText(check.name) +
         (check.reason.empty() ? "" : ": " + Plain(check.reason));
}

// "P passed, F failed", and ", K not graded" when some were not.
std::string Tally(const StudentOutcome& student) {
  std::string tally = std::to_string(student.passed) + " passed, " +
                      std::to_string(student.failed) + " failed";
  if (student.notGraded > 0) {
    tally += ", " + std::to_string(student.notGraded) + " not graded";
  }
  return tally;
}

// One field of a CSV row: a formula's first character disarmed, and
// quoted when it must be.
std::string CsvField(std::string_view text) {
  std::string field(text);
  const std::size_t first = field.find_first_not_of(' ');
  if (first != std::string::npos &&
      std::string_view("=+-@").find(field[first]) != std::string_view::npos) {
    field.insert(0, 1, '\'');
  }
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    return field;
  }
  std::string quoted = "\"";
  for (const char c : field) {
    quoted += c == '"' ? "\"\"" : std::string(1, c);
  }
  return quoted + "\"";
}

std::string CsvRow(std::initializer_list<std::string_view> fields) {
  std::string row;
  for (const std::string_view field : fields) {
    row += (row.empty() ? "" : ",") + CsvField(field);
  }
  return row + "\r\n";
}

// The counts a JUnit suite, or the whole, carries.
struct JUnitCounts {
  std::size_t tests = 0;
  int failures = 0;
  int errors = 0;
  int skipped = 0;
  double seconds = 0;
};

std::string JUnitCountsText(const JUnitCounts& counts) {
  return "tests=\"" + std::to_string(counts.tests) + "\" failures=\"" +
         std::to_string(counts.failures) + "\" errors=\"" +
         std::to_string(counts.errors) + "\" skipped=\"" +
         std::to_string(counts.skipped) + "\" time=\"" +
         Decimals(counts.seconds, 3) + "\"";
}

JUnitCounts CountsOf(const StudentOutcome& student) {
  if (!student.refused.empty()) {
    return {1, 0, 1, 0, student.seconds};
  }
  return {student.cases.size(), student.failed, 0, student.notGraded,
          student.seconds};
}

std::string JUnitCase(const std::string& classname, const CaseOutcome& check) {
  std::string xml = "    <testcase classname=\"" + classname + "\" name=\"" +
                    XmlEscaped(PlainText(check.name)) + "\" time=\"" +
                    Decimals(check.seconds, 3) + "\"";
  const std::string reason = XmlEscaped(Plain(check.reason));
  if (check.status == "FAIL") {
    return xml + ">\n      <failure message=\"" + reason + "\">" + reason +
           "</failure>\n    </testcase>\n";
  }
  if (check.status == "SKIP") {
    return xml + ">\n      <skipped message=\"" + reason +
           "\"/>\n    </testcase>\n";
  }
  return xml + (reason.empty()
                    ? "/>\n"
                    : "><system-out>" + reason + "</system-out></testcase>\n");
}

}  // namespace

std::string ClassSummaryLine(const StudentOutcome& student) {
  const std::string name = PlainText(student.name);
  if (!student.refused.empty()) {
    return name + ": refused: " + Plain(student.refused);
  }
  std::string line = name + ": " + Tally(student);
  if (const CaseOutcome* failing = FirstFailing(student)) {
    line += "; first failing: " + CaseAndReason(*failing);
  }
  return line;
}

std::string ClassCsv(const std::vector<StudentOutcome>& students) {
  std::string csv = CsvRow({"student", "case", "status", "reason", "seconds"});
  for (const StudentOutcome& student : students) {
    const std::string name = PlainText(student.name);
    if (!student.refused.empty()) {
      csv += CsvRow({name, "", "refused", Plain(student.refused), ""});
      continue;
    }
    for (const CaseOutcome& check : student.cases) {
      csv += CsvRow({name, PlainText(check.name), PlainText(check.status),
                     Plain(check.reason), Decimals(check.seconds, 3)});
    }
  }
  return csv;
}

std::string ClassJUnit(const std::vector<StudentOutcome>& students) {
  JUnitCounts all;
  std::string suites;
  for (const StudentOutcome& student : students) {
    const JUnitCounts counts = CountsOf(student);
    all.tests += counts.tests;
    all.failures += counts.failures;
    all.errors += counts.errors;
    all.skipped += counts.skipped;
    all.seconds += counts.seconds;
    const std::string name = XmlEscaped(PlainText(student.name));
    const std::string classname = "dining-check." + name;
    suites +=
        "  <testsuite name=\"" + name + "\" " + JUnitCountsText(counts) + ">\n";
    if (!student.refused.empty()) {
      const std::string why = XmlEscaped(Plain(student.refused));
      suites += "    <testcase classname=\"" + classname +
                "\" name=\"submission\" time=\"0.000\">\n";
      suites += "      <error message=\"" + why + "\">";
      suites += why;
      suites += "</error>\n    </testcase>\n";
    }
    for (const CaseOutcome& check : student.cases) {
      suites += JUnitCase(classname, check);
    }
    suites += "  </testsuite>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites "
         "name=\"dining-check\" " +
         JUnitCountsText(all) + ">\n" + suites + "</testsuites>\n";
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
