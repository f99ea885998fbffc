// The class outputs as text: the summary line, the CSV file and the JUnit
// file (well-formed to xmllint) and the feedback, for a small class whose
// names and output are hostile: control characters, bidi marks, a newline,
// XML's and a spreadsheet's own characters, U+FFFE and bytes that are no
// UTF-8. The page is tested in real browsers (class_page_browser_test.cpp).

#include "check/class_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "class_outcomes.h"
#include "run_program.h"
#include "temporary_file.h"

namespace dining {
namespace {

// A fault the judge found at line 3 of a run.
CaseOutcome StateFault() {
  // The summary and feedback tests repeat this reason word for word in their expected text, so a
  // change here must be made there too. The 3 is the faulty line's number in the run and, as the
  // lines are held from the first, also the last one's place in the list.
  CaseOutcome check =
      Fault("count 2, run 1",
            "fault at line 3: 'Philosopher 0 state: 2': "
            "philosopher 0 shown in state 2, which it could "
            "not hold then: its lines allow 0 or 1",
            {"Philosopher 0 is thinking...", "Philosopher 0 is hungry...",
             "Philosopher 0 state: 2"},
            3);
  // Neither the summary line nor the feedback shows a replay path: both are compared in full
  // below, without it.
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

// True when the text holds a byte below 0x20 or the byte 0x7f that is not in `allowed`. Bytes from
// 0x80 up do not count, so a bidi mark in UTF-8 needs a check of its own.
bool HasRawControl(const std::string& text, std::string_view allowed) {
  return std::any_of(text.begin(), text.end(), [&](char c) {
    // Where char is signed, the byte 0xff would be -1, less than 0x20, and would count as a
    // control character without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 || byte == 0x7f) &&
           allowed.find(c) == std::string_view::npos;
  });
}

// Eight students, one per hostile name, each with a passed, a failed and an ungraded case, then
// one refused entry: nine students and 3 * 8 + 1 = 25 rows or test cases. The counts expected of
// the CSV and JUnit texts rest on this shape.
std::vector<StudentOutcome> HostileClass() {
  std::vector<StudentOutcome> students;
  students.reserve(kHostileNames.size() + 1);
  for (const std::string& name : kHostileNames) {
    // The hostile name serves as the student's name, as a case's name and inside a reason, so each
    // output has to escape it in all three places.
    students.push_back(
        Student(name, {Case("no argument", "pass", "in 0.00 s"), StateFault(),
                       Case(name, "SKIP", "not graded: " + name)}));
  }
  // The refused entry comes last so that the student at index i keeps the name kHostileNames[i],
  // which the JUnit test relies on when it picks suites by position.
  students.push_back(
      Refused("link\x1b]out", "a symbolic link\n: not followed"));
  return students;
}

// `what` only labels a failed comparison; `line` is the whole expected text, compared exactly.
struct SummaryCase {
  const char* what;
  StudentOutcome student;
  std::string line;
};

TEST(ClassSummaryLineTest, SaysTheTallyAndTheFirstFailure) {
  // The last two rows are a pair. A reason whose only special characters are backslashes is taken
  // as escaped already and stays as it is, since a second pass would double them. One with a raw
  // newline goes through PlainText whole, so its backslash is doubled too: a, newline, b\c comes
  // out as a\nb\\c.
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
    // Nothing is allowed here, not even a newline, because the summary must stay one line without
    // its end.
    EXPECT_FALSE(HasRawControl(line, "")) << line;
    // U+202E is the bytes e2 80 ae in UTF-8, which HasRawControl does not count, so it is searched
    // for by itself.
    EXPECT_EQ(line.find("\u202E"), std::string::npos) << line;
  }
}

TEST(ClassCsvTest, HasAHeaderAndARowPerCaseQuotedAndDisarmed) {
  // The first reason needs both defences: it starts with = and holds a comma and double quotes.
  // The apostrophe is put on first and the quoting goes around it, so the field opens with "'= and
  // not with '"=.
  const std::string csv = ClassCsv(
      {Student("ada, \"the\" first",
               {Case("no argument", "pass", "in 0.00 s", 0.0041),
                Case("count 1, run 1", "FAIL", "=1+1, then \"2\"", 1.5)}),
       Refused("@bo", "-not a submission")});
  // Seconds are rounded to three decimals: 0.0041 gives 0.004 and 1.5 gives 1.500. The refused row
  // leaves case and seconds empty but keeps their commas, so it has five fields like the others.
  EXPECT_EQ(csv,
            "student,case,status,reason,seconds\r\n"
            "\"ada, \"\"the\"\" first\",no argument,pass,in 0.00 s,0.004\r\n"
            "\"ada, \"\"the\"\" first\",\"count 1, run 1\",FAIL,\"'=1+1, then "
            "\"\"2\"\"\",1.500\r\n"
            "'@bo,,refused,'-not a submission,\r\n");
}

TEST(ClassCsvTest, NoFieldOfAStudentsCanRunOrBreakARow) {
  // `name` goes in as a refused student's name; `field` is what the first column must then hold.
  struct Disarmed {
    std::string name;
    std::string field;
  };
  // The apostrophe goes before any leading blank (" =1" becomes "' =1"), and an = further in, as
  // in a=1, is left alone. Tabs and line ends are turned into visible escapes, so the last row
  // needs no quotes: no line end is left in it.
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
    // One refused student gives the header and a single row, and the harmless reason "no" leaves
    // the name as the only part that varies.
    const std::string csv = ClassCsv({Refused(one.name, "no")});
    // The text after the first CRLF is compared to its end, so a name that broke its row in two
    // would fail as well.
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2), one.field + ",,refused,no,\r\n")
        << one.name;
  }
  // Counting newlines counts rows only because a field's own newline is escaped and not kept
  // inside quotes: one header, 24 cases and one refused entry make 26.
  const std::string csv = ClassCsv(HostileClass());
  // A row per case of each student, and one for the refused one.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'),
            std::ptrdiff_t(1 + 3 * kHostileNames.size() + 1));
  // CR and LF are allowed as the row ends, so a raw newline within a field would pass here; the
  // count above is what catches it.
  EXPECT_FALSE(HasRawControl(csv, "\r\n"));
}

// Writes the XML to a temporary file, runs xmllint on it with the arguments given and returns what
// it printed, without the newlines at its end. If it printed nothing, as with --noout,
// find_last_not_of gives npos, npos + 1 wraps to 0 and the result is empty.
std::string XmllintOf(const std::string& xml,
                      const std::vector<std::string>& arguments) {
  const TemporaryFile file;
  WriteFile(file.path, xml);
  ProgramStart start;
  start.program = DINING_XMLLINT;
  // The arguments are copied so that the file's path can be added after the options.
  std::vector<std::string> all = arguments;
  all.push_back(file.path);
  const ProgramRun run = RunProgram(all, start);
  // An EXPECT, since gtest's ASSERT macros return without a value and so cannot stand in a
  // function that returns a string. After a failure the caller still gets whatever was printed.
  EXPECT_EQ(run.exitStatus, 0) << run.err << xml;
  // xpath's answer ends with a newline of xmllint's.
  return run.out.substr(0, run.out.find_last_not_of('\n') + 1);
}

TEST(ClassJUnitTest, IsWellFormedWithASuiteAndAClassnamePerStudent) {
  const std::vector<StudentOutcome> students = HostileClass();
  const std::string xml = ClassJUnit(students);
  // The result is dropped on purpose: the check is the exit status that XmllintOf expects to be 0,
  // which xmllint gives only for a file it can parse.
  XmllintOf(xml, {"--noout"});
  // Runs xmllint anew for each count and returns the number as text, which is why the expected
  // values go through std::to_string.
  const auto count = [&](const std::string& path) {
    return XmllintOf(xml, {"--xpath", "count(" + path + ")"});
  };
  const std::string suites = std::to_string(students.size());
  EXPECT_EQ(count("/testsuites/testsuite"), suites);
  // Counts the suites whose name no earlier suite has. It equals the number of students only if
  // escaping has not made two different names alike.
  EXPECT_EQ(count("//testsuite[not(@name = preceding::testsuite/@name)]"),
            suites);
  // Each suite's cases carry its own classname, unlike any other suite's.
  EXPECT_EQ(count("//testcase[@classname != concat('dining-check.', "
                  "ancestor::testsuite/@name)]"),
            "0");
  // In XPath, = between two sets holds when any pair is equal, so this counts the suites that
  // share even one classname with an earlier suite.
  EXPECT_EQ(count("//testsuite[testcase/@classname = "
                  "preceding::testsuite/testcase/@classname]"),
            "0");
  // Each of the eight hostile students has one StateFault and one SKIP; the refused entry adds
  // neither, only the single error.
  EXPECT_EQ(count("//failure"), std::to_string(kHostileNames.size()));
  EXPECT_EQ(count("//skipped"), std::to_string(kHostileNames.size()));
  EXPECT_EQ(count("//error"), "1");
  // The total counts the refused entry's one case as a test: 3 * 8 + 1 = 25.
  EXPECT_EQ(XmllintOf(xml, {"--xpath", "string(/testsuites/@tests)"}),
            std::to_string(3 * kHostileNames.size() + 1));
  // XPath counts from 1, so suite 5 is kHostileNames[4], the one with U+FFFE. XML 1.0 cannot hold
  // that character even as a reference, so its bytes must appear as visible escapes.
  EXPECT_EQ(XmllintOf(xml, {"--xpath", "string(//testsuite[5]/@name)"}),
            "non\\xef\\xbf\\xbechar");
  // Markup characters, by contrast, come back from the parser exactly as they were in the name:
  // they are written as XML escapes, not as visible backslash ones.
  EXPECT_EQ(XmllintOf(xml, {"--xpath", "string(//testsuite[4]/@name)"}),
            "<b>&\"amp\"</b>");
  EXPECT_EQ(
      XmllintOf(xml, {"--xpath", "string(//testsuite[1]/testcase[2]/@time)"}),
      "3.010");
}

TEST(FeedbackTest, SaysCaseByCaseWhatFailedWhereAndWhatWasAsked) {
  // A fault of the same kind, told once.
  const CaseOutcome again =
      Fault("count 2, run 2",
            "fault at line 2: 'Philosopher 0 state: 1': philosopher 0 shown "
            "in state 1, which it could not hold then: its lines allow 0",
            {"Philosopher 0 is thinking...", "Philosopher 0 state: 1"}, 2);
  const CaseOutcome late =
      Fault("count 3, run 1",
            "fault at line 41: 'Philosopher 1 state: 2': the meal at line 38, "
            "'Philosopher 1 is eating...', had no permit, as this line "
            "shows: 3 meals, 2 permits given",
            {"A thread was released...", "Philosopher 1 \x1b[8mstate: 2"}, 41);
  const std::string feedback = Feedback(Student(
      "e\u202Eve",
      {Case("no argument", "pass", "in 0.00 s"), StateFault(), again, late,
       Case("count 5, run 1", "SKIP", "not graded: the grader fell behind")}));
  // The whole text is compared, so order and layout count: failed and ungraded cases come first
  // and passed ones last, whatever their place in the grade. The second state fault points back to
  // the first one's advice instead of repeating it, the permit fault gets its own, and the SKIP is
  // told that the program is not to blame.
  EXPECT_EQ(feedback,
            "dining-check: feedback for e\\xe2\\x80\\xaeve\n"
            "\n"
            "Of 5 cases, your program passed 1 and failed 3; 1 was not "
            "graded.\n"
            "\n"
            "FAIL  count 2, run 1\n"
            "  What happened: fault at line 3: 'Philosopher 0 state: 2': "
            "philosopher 0 shown in state 2, which it could not hold then: "
            "its lines allow 0 or 1\n"
            "  The run's first lines, the faulty one marked >>:\n"
            "     1  Philosopher 0 is thinking...\n"
            "     2  Philosopher 0 is hungry...\n"
            "  >> 3  Philosopher 0 state: 2\n"
            "  What the protocol asks here:\n"
            "    The stores in their order against the lines: write the "
            "thinking line,\n"
            "    then store state 0; store state 1, then write the hungry "
            "line; write the\n"
            "    eating line, then store state 2 and count the meal. The "
            "supervisor shows\n"
            "    each state as it reads it when it writes the state line, so a "
            "state\n"
            "    stored before its own line can show too early.\n"
            "\n"
            "FAIL  count 2, run 2\n"
            "  What happened: fault at line 2: 'Philosopher 0 state: 1': "
            "philosopher 0 shown in state 1, which it could not hold then: "
            "its lines allow 0\n"
            "  The run's first lines, the faulty one marked >>:\n"
            "     1  Philosopher 0 is thinking...\n"
            "  >> 2  Philosopher 0 state: 1\n"
            "  What the protocol asks here: as said at 'count 2, run 1' "
            "above.\n"
            "\n"
            "FAIL  count 3, run 1\n"
            "  What happened: fault at line 41: 'Philosopher 1 state: 2': "
            "the meal at line 38, 'Philosopher 1 is eating...', had no "
            "permit, as this line shows: 3 meals, 2 permits given\n"
            "  The run's first lines, the faulty one marked >>:\n"
            "     40  A thread was released...\n"
            "  >> 41  Philosopher 1 \\x1b[8mstate: 2\n"
            "  What the protocol asks here:\n"
            "    A meal only with a permit from the semaphore: one at the "
            "start, and one\n"
            "    more each tick, posted by the supervisor after the tick's "
            "state lines\n"
            "    and before its released line; each philosopher waits on the "
            "semaphore\n"
            "    between its waiting line and its eating line.\n"
            "\n"
            "SKIP  count 5, run 1\n"
            "  What happened: not graded: the grader fell behind\n"
            "  Not your program's doing: the grader could not run or time "
            "this case (a\n"
            "  busy machine, or something it lacked), so it counts neither "
            "way; grade it\n"
            "  again.\n"
            "\n"
            "Passed:\n"
            "  no argument\n");
}

// Reasons dining-check gives, each with a few words of what the protocol
// asks that the feedback must tell for it: the kind named first in the
// reason, not one a later hint or a quoted line names.
TEST(FeedbackTest, TellsWhatTheProtocolAsksForEachKindOfReason) {
  // `reason` is given to a failed case; `asks` is a piece of the advice that must come out for it.
  struct Told {
    const char* reason;
    const char* asks;
  };
  // Several rows hold words that belong to another kind. The hang quotes a state fault but must be
  // told that a run ends by itself; the early report line mentions buffered output but must be
  // told to sleep one second, while the run whose output came in one piece must be told to flush.
  const std::vector<Told> cases = {
      {"fault at line 16: 'Philosopher 1 is eating...': philosopher 1 eats "
       "a meal no permit allows: 3 meals, 2 permits given; it reached its "
       "box's cap of 258 processes and threads (--processes)",
       "A meal only with a permit"},
      {"fault at line 9: 'Philosopher 0 is eating...': philosopher 0 eats "
       "without having asked for a permit: no waiting line since its hungry "
       "line (line 5) is left for it",
       "then the waiting line"},
      {"fault at line 7: 'Philosopher 0 is eating...': philosopher 0 wrote "
       "'is eating' out of its cycle's order: 'is hungry' was due",
       "in one cycle"},
      {"fault at line 3: 'Philosopher 0 is thinking...\\r': not a line the "
       "program writes: it ends in a carriage return (CRLF line ends), and "
       "the program ends lines with a newline alone",
       "ended by a newline alone"},
      {"fault at line 30: 'Philosopher 2 state: 1': the state of "
       "philosopher 2 where philosopher 1's was due",
       "each tick whole"},
      {"fault at line 44: 'Philosopher 0 eating count: 2': a report line in "
       "the middle of a tick",
       "the report only after the last tick"},
      {"cut short after line 40: 2 philosophers, 3 ticks, 3 meals so far; "
       "philosopher 1 has not ended: its last line was 'is eating'",
       "a whole run"},
      {"3 ticks: its ticks lasted from 0.04 s to 1.00 s, 1.04 s in all, as "
       "its lines came, where a tick is a second (each from 0.50 s to "
       "1.90 s, in all from 1.60 s to 2.50 s)",
       "sleeps one second"},
      {"its first line came 6.00 s after its box's start, where start-up "
       "may take up to 5.00 s (--start-up)",
       "a first line soon after the start"},
      {"3 ticks in 0.01 s, where a tick is a second: 3.00 s was due (from "
       "2.80 s to 4.50 s); its output arrived in one piece at the end: flush "
       "after each line to be timed per tick",
       "flush standard output after each one"},
      {"3 ticks: its first report line came 0.40 s after its start, where a "
       "tick is a second: it is due no sooner than 2.55 s (buffered output "
       "comes late, never early)",
       "sleeps one second"},
      {"fault at line 50: 'Philosopher 1 eating count: 2': the report began "
       "before philosopher 1's second meal",
       "the report only after the last tick"},
      {"it never ran more than one thread at once: the philosophers must be "
       "threads (or processes) of their own",
       "a thread (or a process) of its own"},
      {"still running after 30 s: a hang, ended by dining-check; its "
       "output: fault at line 12: 'Philosopher 0 state: 2': philosopher 0 "
       "shown in state 2, which it could not hold then",
       "a run that ends by itself"},
      {"ended by SIGSEGV", "not by a signal"},
      {"exit status 1, where 0 was due; standard error: 'Too few "
       "arguments, exiting...'",
       "exit status 0 once the run is over"},
      {"line 1 is 'usage: phil N', where 'Too few arguments, exiting...' "
       "was due",
       "with no argument, exactly the line"},
      {"could not be started: exit status 127, as when the program or its "
       "interpreter is not found",
       "a program that starts"},
      {"ran 1 philosopher, where 2 were due", "read as C's %d reads it"},
      {"took 2.61 s, where a run of no philosophers ends within its "
       "start-up, 1.50 s (--start-up)",
       "a count of 0 prints nothing and ends at once"},
      {"left 2 processes running when it ended, ended with its box",
       "leaves nothing behind"},
  };
  for (const Told& one : cases) {
    // Each reason gets a student with this one case, so its advice is written out in full and
    // never shortened to a reference to an earlier case.
    const std::string feedback =
        Feedback(Student("ada", {Case("count 2, run 1", "FAIL", one.reason)}));
    // Cutting at the heading keeps words of the reason itself from matching. Without the heading,
    // find gives npos and substr throws std::out_of_range, which ends the test as failed.
    std::string asked = feedback.substr(feedback.find("asks here:\n"));
    // The advice is wrapped and indented, so a wanted phrase may run over a line's end. Newlines
    // become spaces here and the loop below keeps one space of each run, so the phrase is found
    // wherever the text wraps.
    std::replace(asked.begin(), asked.end(), '\n', ' ');
    std::string words;
    for (const char c : asked) {
      // The test for empty must come before back(), which is undefined on an empty string.
      if (c != ' ' || words.empty() || words.back() != ' ') {
        words += c;
      }
    }
    std::string wanted = one.asks;
    // Both sides are put in lower case so that a phrase matches whether or not it begins a
    // sentence in the advice.
    for (std::string* text : {&wanted, &words}) {
      for (char& c : *text) {
        // std::tolower is defined only for EOF and the values of an unsigned char, so a negative
        // char must be cast first.
        c = char(std::tolower(static_cast<unsigned char>(c)));
      }
    }
    EXPECT_NE(words.find(wanted), std::string::npos) << one.reason << "\n"
                                                     << feedback;
  }
}

TEST(FeedbackTest, SaysWhyARefusedEntryWasNotGraded) {
  // A refused entry gets no tally and no cases, only why and what a submission is. The newline in
  // the reason shows as \n, so the sentence is not broken in two.
  EXPECT_EQ(Feedback(Refused("bo\x1b", "a symbolic link:\nnot followed")),
            "dining-check: feedback for bo\\x1b\n\n"
            "Your submission could not be graded: a symbolic link:\\nnot "
            "followed\n"
            "A submission is a folder holding an executable named 'run' (a "
            "program, or a\n"
            "script with its #! line), or a single executable file.\n");
  for (const StudentOutcome& student : HostileClass()) {
    const std::string feedback = Feedback(student);
    // Newlines are allowed because the feedback itself has many lines; any other control character
    // from a name, a case or a run's line fails.
    EXPECT_FALSE(HasRawControl(feedback, "\n")) << feedback;
  }
}

}  // namespace
}  // namespace dining
