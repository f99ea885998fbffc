// The class outputs as text: the summary line, the CSV file and the JUnit
// file (well-formed to xmllint) and the feedback, for a small class whose
// names and output are hostile: control characters, bidi marks, a newline,
// XML's and a spreadsheet's own characters, U+FFFE and bytes that are no
// UTF-8. The page is tested in real browsers (class_page_browser_test.cpp).

#include "check/class_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_program.h"
#include "temporary_file.h"

namespace dining {
namespace {

CaseOutcome Case(std::string name, std::string status, std::string reason,
                 double seconds = 1) {
  CaseOutcome check;
  check.name = std::move(name);
  check.status = std::move(status);
  check.reason = std::move(reason);
  check.seconds = seconds;
  return check;
}

StudentOutcome Student(std::string name, std::vector<CaseOutcome> cases) {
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

StudentOutcome Refused(std::string name, std::string why) {
  StudentOutcome student;
  student.name = std::move(name);
  student.refused = std::move(why);
  return student;
}

// A fault the judge found at line 3 of a run.
CaseOutcome StateFault() {
  CaseOutcome check = Case("count 2, run 1", "FAIL",
                           "fault at line 3: 'Philosopher 0 state: 2': "
                           "philosopher 0 shown in state 2, which it could "
                           "not hold then: its lines allow 0 or 1",
                           3.01);
  check.lines = {"Philosopher 0 is thinking...", "Philosopher 0 is hungry...",
                 "Philosopher 0 state: 2"};
  check.faultyLine = 3;
  check.replay = "replays/count-2-run-1.html";
  return check;
}

// Names that must reach no output raw.
const std::vector<std::string> kHostileNames = {
    "esc\x1b[31mred",
    "right\u202Eto-left",
    "new\nline",
    "<b>&\"amp\"</b>",
    std::string("non\xef\xbf\xbe") + "char",
    std::string("bad\xff") + "byte",
    "=HYPERLINK(\"x\",1)",
    "tab\there",
};

bool HasRawControl(const std::string& text, std::string_view allowed) {
  return std::any_of(text.begin(), text.end(), [&](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 || byte == 0x7f) &&
           allowed.find(c) == std::string_view::npos;
  });
}

std::vector<StudentOutcome> HostileClass() {
  std::vector<StudentOutcome> students;
  students.reserve(kHostileNames.size() + 1);
  for (const std::string& name : kHostileNames) {
    students.push_back(
        Student(name, {Case("no argument", "pass", "in 0.00 s"), StateFault(),
                       Case(name, "SKIP", "not graded: " + name)}));
  }
  students.push_back(
      Refused("link\x1b]out", "a symbolic link\n: not followed"));
  return students;
}

struct SummaryCase {
  const char* what;
  StudentOutcome student;
  std::string line;
};

TEST(ClassSummaryLineTest, SaysTheTallyAndTheFirstFailure) {
  const std::vector<SummaryCase> cases = {
      {"all passed", Student("ada", {Case("no argument", "pass", "in 0.00 s")}),
       "ada: 1 passed, 0 failed"},
      {"the first failure of two, with a case not graded",
       Student("bo b", {Case("no argument", "pass", ""), StateFault(),
                        Case("count 3, run 1", "FAIL", "exit status 1"),
                        Case("count 5, run 1", "SKIP", "not graded: busy")}),
       "bo b: 1 passed, 2 failed, 1 not graded; first failing: count 2, run "
       "1: fault at line 3: 'Philosopher 0 state: 2': philosopher 0 shown in "
       "state 2, which it could not hold then: its lines allow 0 or 1"},
      {"a failure with no reason", Student("cy", {Case("count 0", "FAIL", "")}),
       "cy: 0 passed, 1 failed; first failing: count 0"},
      {"refused", Refused("dee", "not a submission: no executable 'run' in it"),
       "dee: refused: not a submission: no executable 'run' in it"},
      {"a hostile name, and a reason quoting what PlainText made already",
       Student("e\x1b[2J\u202E\nve",
               {Case("count 1, run 1", "FAIL",
                     "standard error: 'a\\x1b[0m \\\\'")}),
       "e\\x1b[2J\\xe2\\x80\\xae\\nve: 0 passed, 1 failed; first failing: "
       "count 1, run 1: standard error: 'a\\x1b[0m \\\\'"},
      {"a reason that is not plain text yet",
       Student("fay", {Case("count 1, run 1", "FAIL", "a\nb\\c")}),
       "fay: 0 passed, 1 failed; first failing: count 1, run 1: a\\nb\\\\c"},
  };
  for (const SummaryCase& one : cases) {
    EXPECT_EQ(ClassSummaryLine(one.student), one.line) << one.what;
  }
  for (const StudentOutcome& student : HostileClass()) {
    const std::string line = ClassSummaryLine(student);
    EXPECT_FALSE(HasRawControl(line, "")) << line;
    EXPECT_EQ(line.find("\u202E"), std::string::npos) << line;
  }
}

TEST(ClassCsvTest, HasAHeaderAndARowPerCaseQuotedAndDisarmed) {
  const std::string csv = ClassCsv(
      {Student("ada, \"the\" first",
               {Case("no argument", "pass", "in 0.00 s", 0.0041),
                Case("count 1, run 1", "FAIL", "=1+1, then \"2\"", 1.5)}),
       Refused("@bo", "-not a submission")});
  EXPECT_EQ(csv,
            "student,case,status,reason,seconds\r\n"
            "\"ada, \"\"the\"\" first\",no argument,pass,in 0.00 s,0.004\r\n"
            "\"ada, \"\"the\"\" first\",\"count 1, run 1\",FAIL,\"'=1+1, then "
            "\"\"2\"\"\",1.500\r\n"
            "'@bo,,refused,'-not a submission,\r\n");
}

TEST(ClassCsvTest, NoFieldOfAStudentsCanRunOrBreakARow) {
  struct Disarmed {
    std::string name;
    std::string field;
  };
  const std::vector<Disarmed> cases = {
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {" =1", "' =1"},
      {"a=1", "a=1"},
      {"tab\t=1", "tab\\t=1"},
      {"cr\r\n", "cr\\x0d\\n"},
  };
  for (const Disarmed& one : cases) {
    const std::string csv = ClassCsv({Refused(one.name, "no")});
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2), one.field + ",,refused,no,\r\n")
        << one.name;
  }
  const std::string csv = ClassCsv(HostileClass());
  // A row per case of each student, and one for the refused one.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'),
            std::ptrdiff_t(1 + 3 * kHostileNames.size() + 1));
  EXPECT_FALSE(HasRawControl(csv, "\r\n"));
}

std::string XmllintOf(const std::string& xml,
                      const std::vector<std::string>& arguments) {
  const TemporaryFile file;
  WriteFile(file.path, xml);
  ProgramStart start;
  start.program = DINING_XMLLINT;
  std::vector<std::string> all = arguments;
  all.push_back(file.path);
  const ProgramRun run = RunProgram(all, start);
  EXPECT_EQ(run.exitStatus, 0) << run.err << xml;
  // xpath's answer ends with a newline of xmllint's.
  return run.out.substr(0, run.out.find_last_not_of('\n') + 1);
}

TEST(ClassJUnitTest, IsWellFormedWithASuiteAndAClassnamePerStudent) {
  const std::vector<StudentOutcome> students = HostileClass();
  const std::string xml = ClassJUnit(students);
  XmllintOf(xml, {"--noout"});
  const auto count = [&](const std::string& path) {
    return XmllintOf(xml, {"--xpath", "count(" + path + ")"});
  };
  const std::string suites = std::to_string(students.size());
  EXPECT_EQ(count("/testsuites/testsuite"), suites);
  EXPECT_EQ(count("//testsuite[not(@name = preceding::testsuite/@name)]"),
            suites);
  // Each suite's cases carry its own classname, unlike any other suite's.
  EXPECT_EQ(count("//testcase[@classname != concat('dining-check.', "
                  "ancestor::testsuite/@name)]"),
            "0");
  EXPECT_EQ(count("//testsuite[testcase/@classname = "
                  "preceding::testsuite/testcase/@classname]"),
            "0");
  EXPECT_EQ(count("//failure"), std::to_string(kHostileNames.size()));
  EXPECT_EQ(count("//skipped"), std::to_string(kHostileNames.size()));
  EXPECT_EQ(count("//error"), "1");
  EXPECT_EQ(XmllintOf(xml, {"--xpath", "string(/testsuites/@tests)"}),
            std::to_string(3 * kHostileNames.size() + 1));
  EXPECT_EQ(XmllintOf(xml, {"--xpath", "string(//testsuite[5]/@name)"}),
            "non\\xef\\xbf\\xbechar");
  EXPECT_EQ(XmllintOf(xml, {"--xpath", "string(//testsuite[4]/@name)"}),
            "<b>&\"amp\"</b>");
  EXPECT_EQ(
      XmllintOf(xml, {"--xpath", "string(//testsuite[1]/testcase[2]/@time)"}),
      "3.010");
}

}  // namespace
}  // namespace dining
