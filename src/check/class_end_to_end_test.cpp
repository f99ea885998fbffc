// Runs the built dining-check on a class: the folder of submissions kept in
// test_support/testdata/class (planted faults of broken_philosophers, and
// buggy scripts), with correct ones made here: the shell and Python
// programs of protocol_programs.h, as `run` and as a `command` file, and
// this project's own program copied in as a C submission of each form; and
// the entries a class folder must not let through made here too: a link, a
// `run` that is a link out of its folder, a `command` that names a file
// outside its folder, a name with a control character. It checks the
// class's summary and its files, the refusals before any run, and a stopped
// grade taken up again with --resume, graded as root and as a user of no
// privilege, who is refused before any run what it may not read or write.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "check/class_grade.h"
#include "check/class_journal.h"
#include "check/folders.h"
#include "check_runs.h"
#include "common/process.h"
#include "protocol_programs.h"
#include "pseudo_terminal.h"
#include "run_program.h"
#include "temporary_file.h"

namespace dining {
namespace {

namespace fs = std::filesystem;

const char* const kFixtures = DINING_TESTDATA "/class";

// The cases of a short grade: no argument, two, three, count 0, count 1
// once, ' +2', '2nd' and three bad counts.
const std::vector<std::string> kShort = {"--counts", "1", "--repeat", "1"};
constexpr int kShortCases = 10;

// A folder of the test's own, removed with what is in it.
struct Folder {
  std::string path;
  Folder() {
    std::string name = testing::TempDir() + "dining-class-XXXXXX";
    path = mkdtemp(name.data());
    // As root, the boxes run as users of their own, who must read the
    // class.
    chmod(path.c_str(), 0755);
  }
  // Whatever the modes of what it holds.
  ~Folder() { RemoveTree(path); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string In(const std::string& name) const { return path + "/" + name; }
};

void Copy(const std::string& from, const std::string& to) {
  fs::copy_file(from, to);
  chmod(to.c_str(), 0755);
}

// Writes `text` as the file `path` of mode `mode`.
void Write(const std::string& path, std::string_view text, mode_t mode) {
  WriteFile(path, text);
  chmod(path.c_str(), mode);
}

// Makes what the folder `path` holds readable to every user, whatever the
// umask its files were made or checked out with: the class's grader and
// its boxes' users read it, and search and run what its owner may.
void ReadableToAll(const std::string& path) {
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(path)) {
    if (entry.is_symlink()) {
      continue;
    }
    const fs::perms perms = entry.status().permissions();
    fs::perms added = fs::perms::group_read | fs::perms::others_read;
    if ((perms & fs::perms::owner_exec) != fs::perms::none) {
      added |= fs::perms::group_exec | fs::perms::others_exec;
    }
    fs::permissions(entry.path(), added, fs::perm_options::add);
  }
  chmod(path.c_str(), 0755);
}

// The fixtures' class, with the correct programs written in, the built
// ones copied in and the entries that must be refused made, in
// `folder`/class, which every user may read.
std::string ClassIn(const Folder& folder) {
  std::string path = folder.In("class");
  fs::copy(kFixtures, path, fs::copy_options::recursive);
  fs::create_directory(path + "/ada");
  Write(path + "/ada/run", kShellPhilosophers, 0755);
  fs::create_directory(path + "/bo");
  Write(path + "/bo/run",
        std::string("#!/usr/bin/env python3\n") + kPythonPhilosophers, 0755);
  Write(path + "/cy/philosophers.py", kPythonPhilosophers, 0644);
  for (const char* student : {"eve", "fay", "gus"}) {
    Copy(kBrokenPhilosophers, path + "/" + student + "/broken_philosophers");
  }
  Copy(kDiningPhilosophers, path + "/carmen");
  Copy(kDiningPhilosophers, path + "/Zoë Ånström/prog");
  fs::create_directory(path + "/tab\there");
  Copy(kDiningPhilosophers, path + "/tab\there/run");
  fs::create_symlink(kDiningPhilosophers, path + "/link");
  fs::create_directory(path + "/jay");
  fs::create_symlink(kDiningPhilosophers, path + "/jay/run");
  fs::create_directory(path + "/lee");
  WriteFile(path + "/lee/command", "python3 ../bo/run\n");
  ReadableToAll(path);
  return path;
}

// `out` without the lines a grade may begin with that say how its runs are
// boxed, where that differs from machine to machine.
std::string WithoutBoxLines(const std::string& out) {
  std::string kept;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = std::min(out.find('\n', at), out.size());
    const std::string_view line(out.data() + at, end - at);
    if (!line.starts_with("boxed ") && !line.starts_with("note: ")) {
      kept.append(line) += '\n';
    }
    at = end + 1;
  }
  return kept;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The summary's line of each student, by name.
std::map<std::string, std::string> ByStudent(const std::string& out) {
  std::map<std::string, std::string> lines;
  for (const std::string& line : Lines(out)) {
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos &&
        line.find(" students: ") == std::string::npos) {
      lines[line.substr(0, colon)] = line.substr(colon + 2);
    }
  }
  return lines;
}

// The records of an RFC 4180 text.
std::vector<std::vector<std::string>> CsvRecords(const std::string& text) {
  std::vector<std::vector<std::string>> records(1);
  std::string field;
  bool quoted = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (quoted) {
      if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') {
        field += '"';
        ++at;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      records.back().push_back(field);
      field.clear();
    } else if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
      records.back().push_back(field);
      field.clear();
      records.emplace_back();
      ++at;
    } else {
      field += c;
    }
  }
  records.pop_back();  // after the last record's line break
  return records;
}

// What xmllint makes of `expression` in `file`.
std::string XPath(const std::string& file, const std::string& expression) {
  ProgramStart start;
  const std::string xmllint = FindProgram("xmllint");
  start.program = xmllint.c_str();
  return RunProgram({"--xpath", expression, file}, start).out;
}

// The students the fixtures' class holds, correct and not, and those
// refused with why.
const std::vector<std::string> kCorrect = {"Zoë Ånström", "ada", "bo",
                                           "carmen",      "cy",  "tab\\there"};
const std::vector<std::string> kBuggy = {"eve", "fay", "gus", "hal", "ivy"};
const std::map<std::string, std::string> kRefused = {
    {"jay",
     "refused: its 'run' is a link out of its folder: refused, not "
     "followed"},
    {"kim",
     "refused: its folder holds neither an executable 'run' nor a "
     "'command' file"},
    {"lee",
     "refused: its command's '../bo/run' names a file outside its "
     "folder: refused, not followed"},
    {"link", "refused: a symbolic link: refused, not followed"},
};

// A class's grade, run by each grader: the folder that holds the class and
// the reports is the grader's.
class ClassGradeTest : public ByEachGrader {
 protected:
  void SetUp() override {
    ByEachGrader::SetUp();
    if (!IsSkipped()) {
      GiveToTheGrader(start, folder.path);
    }
  }

  const Folder folder;
};

TEST_P(ClassGradeTest, GradesEachSubmissionAndWritesTheClassReports) {
  const std::string path = ClassIn(folder);
  std::vector<std::string> arguments = kShort;
  for (const std::string option :
       {"--csv=class.csv", "--junit=class.xml", "--html=class.html",
        "--feedback=feedback", "--keep=runs"}) {
    const std::size_t equals = option.find('=');
    arguments.push_back(option.substr(0, equals));
    arguments.push_back(folder.In(option.substr(equals + 1)));
  }
  arguments.insert(arguments.end(), {"--class", path});
  const ProgramRun run = Check(arguments, start);
  if (RefusedForWantOfABox(run)) {
    GTEST_SKIP() << "no box can be made here";
  }
  // Not on a terminal: no progress line.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exitStatus, 1);
  const auto lines = ByStudent(WithoutBoxLines(run.out));
  EXPECT_EQ(lines.size(), kCorrect.size() + kBuggy.size() + kRefused.size())
      << run.out;
  // A busy machine may leave a case not graded; it never fails one.
  for (const std::string& student : kCorrect) {
    EXPECT_TRUE(lines.contains(student) &&
                lines.at(student).find(" passed, 0 failed") !=
                    std::string::npos)
        << student << " in\n"
        << run.out;
  }
  for (const std::string& student : kBuggy) {
    EXPECT_TRUE(lines.contains(student) &&
                lines.at(student).find("; first failing: ") !=
                    std::string::npos)
        << student << " in\n"
        << run.out;
  }
  for (const auto& [student, line] : kRefused) {
    EXPECT_EQ(lines.contains(student) ? lines.at(student) : "", line);
  }
  // Its fault's line number hangs on whether the supervisor's first lines
  // came before the philosopher's, which the machine's load decides.
  constexpr std::string_view kGusFault =
      "philosopher 0 wrote 'thinking' out of its cycle's order: 'putting "
      "forks down' was due";
  ASSERT_TRUE(lines.contains("gus"));
  EXPECT_TRUE(lines.at("gus").starts_with(
      "7 passed, 3 failed; first failing: count 1, run 1: fault at line "))
      << run.out;
  EXPECT_TRUE(lines.at("gus").ends_with(kGusFault)) << run.out;
  EXPECT_TRUE(run.out.ends_with(", 4 refused\n")) << run.out;
  EXPECT_TRUE(run.out.find("\n15 students: ") != std::string::npos) << run.out;

  // A row per student and case, one per refused entry, under a header.
  const auto records = CsvRecords(ReadFile(folder.In("class.csv")));
  ASSERT_FALSE(records.empty());
  std::map<std::string, int> rows;
  for (std::size_t i = 1; i < records.size(); ++i) {
    ++rows[records[i].empty() ? "" : records[i][0]];
  }
  for (const std::string& student : kCorrect) {
    EXPECT_EQ(rows[student], kShortCases) << student;
  }
  for (const auto& [student, line] : kRefused) {
    EXPECT_EQ(rows[student], 1) << student;
  }

  // Well-formed, one suite per student.
  ProgramStart lint;
  const std::string xmllint = FindProgram("xmllint");
  lint.program = xmllint.c_str();
  EXPECT_EQ(RunProgram({"--noout", folder.In("class.xml")}, lint).exitStatus,
            0);
  EXPECT_EQ(XPath(folder.In("class.xml"), "count(//testsuite)"), "15\n");
  EXPECT_EQ(
      XPath(folder.In("class.xml"), "count(//testsuite[@name='gus']/testcase)"),
      std::to_string(kShortCases) + "\n");

  // A feedback file per student, which names the fault and shows its line.
  for (const auto& [student, line] : lines) {
    const std::string name = student == "tab\\there" ? "tab\there" : student;
    EXPECT_TRUE(fs::is_regular_file(folder.In("feedback/" + name + ".txt")))
        << student;
  }
  const std::string feedback = ReadFile(folder.In("feedback/gus.txt"));
  EXPECT_TRUE(feedback.find(kGusFault) != std::string::npos) << feedback;
  EXPECT_TRUE(feedback.find("Philosopher 0 is thinking...") !=
              std::string::npos)
      << feedback;

  // The class's page, and each run's replay page kept beside its files.
  const std::string page = ReadFile(folder.In("class.html"));
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("href=\"./runs/gus/count-1-run-1.html\""),
            std::string::npos);
  EXPECT_TRUE(ReadFile(folder.In("runs/gus/count-1-run-1.html"))
                  .starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(fs::is_regular_file(folder.In("runs/carmen/count-1-run-1.out")));
  EXPECT_FALSE(fs::exists(folder.In("runs/jay")));
}

TEST(ClassTest, ShowsItsProgressOnATerminal) {
  const Folder folder;
  const std::string path = folder.In("class");
  fs::create_directory(path);
  for (const char* student : {"ada", "bo"}) {
    Copy(kDiningPhilosophers, path + "/" + student);
  }
  const PseudoTerminal terminal;
  ASSERT_GE(terminal.master, 0);
  ProgramStart start;
  start.program = "/bin/sh";
  std::vector<std::string> arguments = kShort;
  arguments.insert(arguments.end(), {"--jobs", "1", "--class", path});
  arguments = CheckArguments(arguments);
  arguments.insert(arguments.begin(),
                   {"-c", "exec \"$0\" \"$@\" 2>\"$T\"", kDiningCheck});
  start.environment = {"T=" + terminal.slave};
  const ProgramRun run = RunProgram(arguments, start);
  EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
  const std::string shown = terminal.ReadToTheEnd();
  for (const std::string line :
       {"\r0 of 2 students graded, 0 passed, time left unknown yet\x1b[K",
        "\r1 of 2 students graded, 1 passed, about ",
        "\r2 of 2 students graded, 2 passed, about 0 s left\x1b[K"}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << " in " << shown;
  }
  EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
}

// How many records of `student` the journal at `path` holds.
int RecordsOf(const std::string& path, const std::string& student) {
  int records = 0;
  for (const std::string& line : Lines(ReadFile(path))) {
    records += line.starts_with("student\t" + student + "\t") ? 1 : 0;
  }
  return records;
}

TEST_P(ClassGradeTest, StoppedKeepsWhatIsGradedAndResumesTheOthers) {
  const std::string path = folder.In("class");
  fs::create_directory(path);
  const std::vector<std::string> students = {"s1", "s2", "s3", "s4", "s5"};
  for (const std::string& student : students) {
    if (student != "s2") {
      Copy(kDiningPhilosophers, path + '/' += student);
    }
  }
  // s2's runs wait until its folder holds `go`, so that the grade, one
  // student at a time, is stopped after s1 however fast the machine runs
  // it: made only for the grade resumed.
  const std::string gated = path + "/s2";
  fs::create_directory(gated);
  chmod(gated.c_str(), 0755);
  Copy(kDiningPhilosophers, gated + "/dining-philosophers");
  Write(gated + "/run",
        "#!/bin/sh\n"
        "while [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.05; done\n"
        "exec \"$(dirname \"$0\")/dining-philosophers\" \"$@\"\n",
        0755);
  const std::string journal = folder.In("grades.journal");
  const std::string kept = folder.In("kept");
  std::vector<std::string> arguments = kShort;
  arguments.insert(arguments.end(), {"--jobs", "1", "--resume", journal,
                                     "--keep", kept, "--class", path});
  ChildLaunch launch;
  launch.argv = CheckArguments(arguments);
  launch.argv.insert(launch.argv.begin(), kDiningCheck);
  launch.runAs = start.runAs;
  ChildProcess grader;
  ASSERT_EQ(StartChild(launch, grader), "");
  // Stopped once the journal holds a grade, one student at a time.
  while (!ReapChild(grader) && RecordsOf(journal, "s1") == 0) {
    ReadChild(grader, 1 << 20, 1 << 20, 1 << 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(grader.pid, SIGTERM);
  while (!ReapChild(grader) || grader.out >= 0 || grader.err >= 0) {
    ReadChild(grader, 1 << 20, 1 << 20, 1 << 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WIFSIGNALED(grader.waitStatus)) << grader.outText;
  EXPECT_EQ(WTERMSIG(grader.waitStatus), SIGTERM);
  const std::vector<std::string> stopped =
      Lines(WithoutBoxLines(grader.outText));
  ASSERT_FALSE(stopped.empty());
  const std::size_t before = stopped.size() - 1;
  EXPECT_EQ(before, 1U) << grader.outText;
  EXPECT_EQ(stopped.back(),
            "stopped by SIGTERM: " + std::to_string(before) +
                " of 5 students graded; their grades are kept in '" + journal +
                "': the same command with --resume " + journal +
                " grades the others")
      << grader.outText;
  Write(gated + "/go", "", 0644);
  // A record cut short by a kill is dropped.
  {
    const int fd = open(journal.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "student\ts5\t1.0", 14), 14);
    close(fd);
  }
  // Runs kept of a student whose record did not make it give way to the
  // runs kept when it is graded again.
  fs::create_directories(kept + "/s5");
  WriteFile(kept + "/s5/stale", "from the stopped grade\n");
  GiveToTheGrader(start, kept + "/s5");
  GiveToTheGrader(start, kept + "/s5/stale");
  const ProgramRun resumed = Check(arguments, start);
  EXPECT_EQ(resumed.exitStatus, 0) << resumed.out << resumed.err;
  EXPECT_FALSE(fs::exists(kept + "/s5/stale"));
  for (const std::string& student : students) {
    EXPECT_FALSE(fs::is_empty(fs::path(kept) / student)) << student;
  }
  std::string whole;
  for (const std::string& student : students) {
    whole +=
        student + ": " + std::to_string(kShortCases) + " passed, 0 failed\n";
  }
  EXPECT_EQ(WithoutBoxLines(resumed.out),
            whole + "5 students: 5 passed, 0 failed\n");
  for (const std::string& student : students) {
    EXPECT_EQ(RecordsOf(journal, student), 1) << student;
  }
  // Run again once all are graded, it runs nothing and says nothing of
  // boxes.
  const ProgramRun again = Check(arguments, start);
  EXPECT_EQ(again.exitStatus, 0) << again.out << again.err;
  EXPECT_EQ(again.out, whole + "5 students: 5 passed, 0 failed\n");
}

INSTANTIATE_TEST_SUITE_P(Graders, ClassGradeTest, Graders(), GraderTestName);

// What is wrong before any run: one line on standard error, exit 2.
struct Refusal {
  const char* name;
  std::vector<std::string> arguments;  // CLASS: the class's folder; OUT: the
                                       // test's folder; and the test's own
  std::string error;                   // likewise
};

// Names in a Refusal's text, each with the path it stands for.
using Places = std::vector<std::pair<std::string, std::string>>;

// `text` with each name of `places` replaced by its path.
std::string Filled(std::string text, const Places& places) {
  for (const auto& [from, to] : places) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos;
         at += to.size()) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// Runs the grader, as `start` says, on `refusal`'s arguments after those of
// a short grade, and checks that it says why it refuses them and runs
// nothing.
void ExpectRefused(const Refusal& refusal, const Places& places,
                   const ProgramStart& start = {}) {
  std::vector<std::string> arguments = kShort;
  for (const std::string& argument : refusal.arguments) {
    arguments.push_back(Filled(argument, places));
  }
  const ProgramRun run = Check(arguments, start);
  EXPECT_EQ(run.err, "dining-check: " + Filled(refusal.error, places) + "\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.exitStatus, 2);
}

class RefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, SaysWhyAndRunsNothing) {
  const Folder folder;
  const std::string path = folder.In("class");
  fs::create_directory(path);
  Copy(kDiningPhilosophers, path + "/ada");
  fs::create_directory(folder.In("empty"));
  fs::create_symlink(folder.path, folder.In("link"));
  WriteFile(folder.In("other.journal"),
            "dining-check class journal 1\ncases\t7\t2\n");
  ExpectRefused(GetParam(), {{"CLASS", path}, {"OUT", folder.path}});
}

INSTANTIATE_TEST_SUITE_P(
    Class, RefusalTest,
    testing::Values(
        Refusal{"ProgramBesideClass",
                {"--class", "CLASS", "./a.out"},
                "--class grades the folder's submissions: give no PROGRAM "
                "('./a.out') beside it (see dining-check --help)"},
        Refusal{"CsvWithoutClass",
                {"--csv", "OUT/x.csv", "./a.out"},
                "option '--csv' goes with --class (see dining-check --help)"},
        Refusal{"NoSuchFolder",
                {"--class", "OUT/none"},
                "cannot read the class's folder 'OUT/none': No such file or "
                "directory"},
        Refusal{"EmptyFolder",
                {"--class", "OUT/empty"},
                "the class's folder 'OUT/empty' holds no submission"},
        Refusal{"ReportInTheClass",
                {"--csv", "CLASS/ada.csv", "--class", "CLASS"},
                "the CSV file 'CLASS/ada.csv' lies in the class's folder, "
                "which the runs are shown"},
        Refusal{"ReportThroughALink",
                {"--junit", "OUT/link/x.xml", "--class", "CLASS"},
                "the JUnit file 'OUT/link/x.xml' is a symbolic link or lies "
                "beyond one: no report is written through a link"},
        Refusal{"FeedbackNotEmpty",
                {"--feedback", "CLASS/..", "--class", "CLASS"},
                "the folder 'CLASS/..' for --feedback must be a new or an "
                "empty folder"},
        Refusal{"PageInAMissingFolder",
                {"--html", "OUT/none/class.html", "--class", "CLASS"},
                "cannot write 'OUT/none/class.html': No such file or "
                "directory"},
        Refusal{"JournalOfOtherCases",
                {"--resume", "OUT/other.journal", "--class", "CLASS"},
                "the journal 'OUT/other.journal' cannot be resumed: it holds "
                "the grades of other cases than these (other --counts or "
                "--repeat)"}),
    [](const testing::TestParamInfo<Refusal>& info) {
      return std::string(info.param.name);
    });

// What a grader of no privilege may not read or write, where root may:
// refused before any run, not found out once the whole class is graded.
// LOCKED is a folder it may read but not write, which holds an empty
// folder, `empty`, and a journal of these cases, `grades.journal`, that it
// may read but not write; PRIVATE is a class's folder it may not read.
class ForbiddenTest : public testing::TestWithParam<Refusal> {};

TEST_P(ForbiddenTest, IsRefusedBeforeAnyRun) {
  ProgramStart start;
  if (const std::string cannot = StartAs(Grader::kUnprivileged, start);
      !cannot.empty()) {
    GTEST_SKIP() << cannot;
  }
  const Folder folder;
  GiveToTheGrader(start, folder.path);
  const std::string path = folder.In("class");
  fs::create_directory(path);
  Copy(kDiningPhilosophers, path + "/ada");
  const std::string locked = folder.In("locked");
  fs::create_directories(locked + "/empty");
  Write(locked + "/grades.journal", JournalHeading({1}, 1), 0444);
  chmod((locked + "/empty").c_str(), 0555);
  chmod(locked.c_str(), 0555);
  const std::string hidden = folder.In("private");
  fs::create_directory(hidden);
  Copy(kDiningPhilosophers, hidden + "/ada");
  chmod(hidden.c_str(), 0300);
  ExpectRefused(GetParam(),
                {{"CLASS", path},
                 {"OUT", folder.path},
                 {"LOCKED", locked},
                 {"PRIVATE", hidden}},
                start);
}

INSTANTIATE_TEST_SUITE_P(
    Unprivileged, ForbiddenTest,
    testing::Values(
        Refusal{"CsvInAFolderItMayNotWrite",
                {"--csv", "LOCKED/class.csv", "--class", "CLASS"},
                "cannot write 'LOCKED/class.csv': Permission denied"},
        Refusal{"JUnitInAFolderItMayNotWrite",
                {"--junit", "LOCKED/class.xml", "--class", "CLASS"},
                "cannot write 'LOCKED/class.xml': Permission denied"},
        Refusal{"PageInAFolderItMayNotWrite",
                {"--html", "LOCKED/class.html", "--class", "CLASS"},
                "cannot write 'LOCKED/class.html': Permission denied"},
        Refusal{"KeptInAFolderItMayNotWrite",
                {"--keep", "LOCKED/runs", "--class", "CLASS"},
                "cannot write 'LOCKED/runs': Permission denied"},
        Refusal{"FeedbackInAFolderItMayNotWrite",
                {"--feedback", "LOCKED/empty", "--class", "CLASS"},
                "cannot write 'LOCKED/empty': Permission denied"},
        // Resumed, the --keep folder may hold the runs kept before.
        Refusal{"KeptFolderItMayNotWrite",
                {"--resume", "OUT/grades.journal", "--keep", "LOCKED",
                 "--class", "CLASS"},
                "cannot write 'LOCKED': Permission denied"},
        Refusal{"JournalInAFolderItMayNotWrite",
                {"--resume", "LOCKED/new.journal", "--class", "CLASS"},
                "cannot open the journal 'LOCKED/new.journal': Permission "
                "denied"},
        Refusal{"JournalItMayNotWrite",
                {"--resume", "LOCKED/grades.journal", "--class", "CLASS"},
                "cannot open the journal 'LOCKED/grades.journal': Permission "
                "denied"},
        Refusal{"ClassItMayNotRead",
                {"--class", "PRIVATE"},
                "cannot read the class's folder 'PRIVATE': Permission "
                "denied"}),
    [](const testing::TestParamInfo<Refusal>& info) {
      return std::string(info.param.name);
    });

TEST(StudentsAtOnceTest, FollowsTheCoresAndTheCpusOfEachBox) {
  struct Row {
    std::size_t cores;
    std::uint64_t boxCpus;
    std::size_t students;
  };
  for (const Row& row :
       {Row{2, 2, 4}, Row{15, 2, 30}, Row{1, 2, 2}, Row{4, 8, 2}, Row{2, 1, 8},
        Row{1, 1024, 1}, Row{2, 0, 4}}) {
    EXPECT_EQ(StudentsAtOnce(row.cores, row.boxCpus), row.students)
        << row.cores << " cores, " << row.boxCpus << " CPUs a box";
  }
}

}  // namespace
}  // namespace dining
