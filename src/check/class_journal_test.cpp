/*
 * Checks that a journal's text is read back as it was written, and that damaged text is refused
 * with the right message. One awkward grade, built by Odd, serves both: unchanged in the round
 * trip, and with a single edit in each refusal. The error texts are compared whole, so rewording a
 * message in the reader means changing it here too.
 */
#include "check/class_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dining {
namespace {

// The cases and the heading are made from the same counts and repeat, since the records under a
// heading must hold its cases.
const std::vector<CheckCase> kCases = CheckCases({1}, 1);
const std::string kHeading = JournalHeading({1}, 1);

// A student's grade whose texts hold every byte a record must carry
// escaped.
StudentOutcome Odd(const std::string& name) {
  StudentOutcome student;
  student.name = name;
  student.seconds = 3.25;
  for (const CheckCase& check : kCases) {
    CaseOutcome one;
    one.name = check.name;
    one.status = "pass";
    // The record carries this as 50%25 %09 done%0D%0A%01%7F.
    one.reason = "50% \t done\r\n\x01\x7f";
    one.seconds = 1.5;
    student.cases.push_back(one);
  }
  student.cases[4].status = "FAIL";
  student.cases[4].faultyLine = 3;
  // The "%41" is literal text: it must come back as those three characters and not as "A", so its
  // '%' is written %25. The empty last line checks that an empty field is kept.
  student.cases[4].lines = {"Philosopher 0 is thinking...", "\t%41\n", ""};
  student.cases[4].replay = name + "/count-1-run-1.html";
  student.cases[5].status = "SKIP";
  return student;
}

void ExpectSame(const StudentOutcome& read, const StudentOutcome& written) {
  EXPECT_EQ(read.name, written.name);
  EXPECT_DOUBLE_EQ(read.seconds, written.seconds);
  // ASSERT leaves this function on a mismatch, before the loop could index past the shorter list.
  ASSERT_EQ(read.cases.size(), written.cases.size());
  for (std::size_t i = 0; i < read.cases.size(); ++i) {
    EXPECT_EQ(read.cases[i].name, written.cases[i].name);
    EXPECT_EQ(read.cases[i].status, written.cases[i].status);
    EXPECT_EQ(read.cases[i].reason, written.cases[i].reason);
    EXPECT_DOUBLE_EQ(read.cases[i].seconds, written.cases[i].seconds);
    EXPECT_EQ(read.cases[i].faultyLine, written.cases[i].faultyLine);
    EXPECT_EQ(read.cases[i].lines, written.cases[i].lines);
    EXPECT_EQ(read.cases[i].replay, written.cases[i].replay);
  }
}

TEST(JournalTest, ReadsBackWhatItWroteTheLatestRecordOfEachStanding) {
  const StudentOutcome zoe = Odd("Zo\xc3\xab \t\n%");
  StudentOutcome ada = Odd("ada");
  const std::string first = JournalRecord(ada);
  // The only newline is the last byte, though the texts hold newlines of their own.
  EXPECT_EQ(first.find('\n'), first.size() - 1);
  // The second record of ada differs by its seconds alone. It must replace the first and still
  // keep the first's place, ahead of zoe.
  ada.seconds = 9;
  const std::string text = kHeading + first + JournalRecord(zoe) +
                           JournalRecord(ada) + "student\tcut";
  const JournalRead read = ReadJournal(text, kHeading, kCases);
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.students.size(), 2U);
  ExpectSame(read.students[0], ada);
  ExpectSame(read.students[1], zoe);
  // The tally is counted from the statuses.
  EXPECT_EQ(read.students[0].passed, int(kCases.size()) - 2);
  // Of the ten cases Odd fails one and skips one, which leaves eight passed.
  EXPECT_EQ(read.students[0].failed, 1);
  EXPECT_EQ(read.students[0].notGraded, 1);
  // The record cut short is not among the whole lines.
  EXPECT_EQ(read.whole, text.size() - std::string("student\tcut").size());
}

// A journal that is refused, and the line that says why.
struct Bad {
  const char* name;
  std::string (*edit)(const std::string& record);  // of a sound record
  std::string error;
};

std::string Replaced(std::string text, const std::string& from,
                     const std::string& to) {
  // Only the first match is changed. Where nothing matches, the record stays sound and the test
  // fails for want of an error.
  const std::size_t at = text.find(from);
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

class BadJournalTest : public testing::TestWithParam<Bad> {};

TEST_P(BadJournalTest, IsRefusedWithTheLineAndWhy) {
  const std::string record = GetParam().edit(JournalRecord(Odd("ada")));
  const JournalRead read = ReadJournal(kHeading + record, kHeading, kCases);
  EXPECT_EQ(read.error, GetParam().error);
  EXPECT_TRUE(read.students.empty());
}

// Each edit relies on its text being the first match: the tabs around "ada" tell the student's
// name from the replay path, and 3.250 is the student's seconds, as the cases have 1.500.
INSTANTIATE_TEST_SUITE_P(
    Records, BadJournalTest,
    testing::Values(
        Bad{"NoStudent",
            [](const std::string& record) {
              return Replaced(record, "student", "x");
            },
            "line 3: it is no student's record"},
        Bad{"NameWithASlash",
            [](const std::string& record) {
              return Replaced(record, "\tada\t", "\t../ada\t");
            },
            "line 3: its student's name is none a folder's entry can have"},
        Bad{"BadEscape",
            [](const std::string& record) {
              return Replaced(record, "%25", "%2");
            },
            "line 3: its case's reason holds an escape that is not %HH"},
        Bad{"OtherCase",
            [](const std::string& record) {
              return Replaced(record, "no argument", "no arguments");
            },
            "line 3: its case 'no arguments' is not 'no argument', due there"},
        Bad{"OtherStatus",
            [](const std::string& record) {
              return Replaced(record, "\tFAIL\t", "\tfail\t");
            },
            "line 3: its status 'fail' is none of pass, FAIL and SKIP"},
        Bad{"NegativeSeconds",
            [](const std::string& record) {
              return Replaced(record, "\t3.250\t", "\t-3\t");
            },
            "line 3: its seconds is no number of seconds"},
        Bad{"TooManyLines",
            [](const std::string& record) {
              return Replaced(record, "\t3\tPhilosopher", "\t99\tPhilosopher");
            },
            "line 3: its count of lines is no whole number up to 20"},
        Bad{"FewerCases",
            [](const std::string& record) {
              return Replaced(record, "\t10\t", "\t9\t");
            },
            "line 3: it holds 9 cases, not 10"},
        Bad{"MoreFields",
            [](const std::string& record) {
              return Replaced(record, "\n", "\tmore\n");
            },
            "line 3: it goes on past its last case"},
        Bad{"CutWithinALine",
            [](const std::string& record) {
              // The added newline makes the half a whole line, which is read and refused; without
              // it the half would be dropped as a record cut short.
              return record.substr(0, record.size() / 2) + "\n";
            },
            "line 3: it ends before its lines"}),
    [](const testing::TestParamInfo<Bad>& info) {
      return std::string(info.param.name);
    });

TEST(JournalTest, RefusesAnotherFileAndOtherCases) {
  EXPECT_EQ(ReadJournal("#!/bin/sh\n", kHeading, kCases).error,
            "it is no journal of dining-check's");
  // The first line is the same here and only the counts differ, which selects the second message.
  EXPECT_EQ(ReadJournal(JournalHeading({1, 2}, 1), kHeading, kCases).error,
            "it holds the grades of other cases than these (other --counts or "
            "--repeat)");
}

}  // namespace
}  // namespace dining
