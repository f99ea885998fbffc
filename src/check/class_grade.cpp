#include "check/class_grade.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "check/box_shown.h"
#include "check/class_journal.h"
#include "check/class_reports.h"
#include "check/program.h"
#include "check/reports.h"
#include "check/sandbox.h"
#include "check/tool.h"
#include "common/environment.h"
#include "common/link_free.h"
#include "common/plain_text.h"
#include "common/reason.h"
#include "common/standard_output.h"
#include "common/stop_signals.h"
#include "common/whole_file.h"
#include "views/html.h"
#include "views/timeline.h"

namespace dining {
namespace {

using Clock = std::chrono::steady_clock;

// The longest `command` file read, and the most of a faulty line shown.
constexpr std::size_t kCommandBytes = 4096;
constexpr std::size_t kShownLineBytes = 300;
// The most lines shown up to a fault, and the most of a journal read.
constexpr std::size_t kLinesToAFault = 20;
constexpr std::size_t kJournalBytes = std::size_t{256} << 20;

// Whether `path` lies inside `folder` (both real paths).
bool Inside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() + 1 && path.starts_with(folder) &&
         path[folder.size()] == '/';
}

// `path` from the root, its links resolved as far as it exists.
std::string Resolved(const std::string& path) {
  std::error_code error;
  return std::filesystem::weakly_canonical(std::filesystem::absolute(path),
                                           error);
}

// The program at `path` as runs get it; refused (with `refused`) when it
// cannot run or, with its links resolved, lies outside `folder`.
std::vector<std::string> ProgramIn(const std::string& path,
                                   const std::string& folder,
                                   const std::string& shown,
                                   std::string& refused) {
  const std::string real = RealPath(path);
  if (!Inside(real, folder)) {
    refused = shown + " is a link out of its folder: refused, not followed";
    return {};
  }
  std::vector<std::string> command = RunnableCommand({path}, refused);
  if (command.empty()) {
    refused = shown + ": " + refused;
  }
  return command;
}

// The program `name` in the first of PATH's folders that is one of the
// system's (which every box shows), or empty.
std::string SystemProgram(const std::string& name) {
  const std::string path =
      EnvironmentVariable("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find(':', at), path.size());
    const std::string folder = path.substr(at, end - at);
    at = end + 1;
    std::string program = folder;
    program += "/";
    program += name;
    if (folder.starts_with('/') && IsSystemPath(RealPath(folder)) &&
        access(program.c_str(), X_OK) == 0) {
      return program;
    }
  }
  return "";
}

// The words of the one-line `command` file of the student's folder
// `folder`, as a run gets them; refused (with `refused`) when the file is
// not one line, or names a program or a file outside the folder and the
// system's.
std::vector<std::string> CommandOf(int folderFd, const std::string& folder,
                                   std::string& refused) {
  const int fd = openat(folderFd, "command",
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  std::string text(kCommandBytes + 1, '\0');
  const ssize_t got = fd >= 0 ? read(fd, text.data(), text.size()) : -1;
  if (fd >= 0) {
    close(fd);
  }
  if (got < 0) {
    refused = "cannot read its 'command' file: " + Reason(errno);
    return {};
  }
  text.resize(std::size_t(got));
  if (text.ends_with('\n')) {
    text.pop_back();
  }
  const bool oneLine = std::none_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\t';
  });
  if (text.size() > kCommandBytes || !oneLine) {
    refused = "its 'command' file is not one line of words";
    return {};
  }
  std::vector<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end =
        std::min(text.find_first_of(" \t", at), text.size());
    if (end > at) {
      words.push_back(text.substr(at, end - at));
    }
    at = end + 1;
  }
  if (words.empty()) {
    refused = "its 'command' file is empty";
    return {};
  }
  std::vector<std::string> command;
  if (words[0].find('/') != std::string::npos) {
    const std::string path =
        words[0].starts_with('/') ? words[0] : folder + "/" + words[0];
    if (!IsSystemPath(RealPath(path))) {
      command = ProgramIn(path, folder,
                          "its command's program '" + PlainText(words[0]) + "'",
                          refused);
    } else {
      command = RunnableCommand({path}, refused);
    }
  } else if (struct stat own{};
             lstat((folder + "/" + words[0]).c_str(), &own) == 0) {
    refused = "its command's program '" + PlainText(words[0]) +
              "' is looked for in PATH, not in its folder: write './" +
              PlainText(words[0]) + "'";
    return {};
  } else {
    const std::string found = SystemProgram(words[0]);
    if (found.empty()) {
      refused = "its command's program '" + PlainText(words[0]) +
                "' is in none of the system's folders of PATH";
      return {};
    }
    command = RunnableCommand({found}, refused);
  }
  if (command.empty()) {
    return {};
  }
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    const std::string path =
        word.starts_with('/') ? word : folder + '/' += word;
    struct stat info {};
    if (word.starts_with('-') || lstat(path.c_str(), &info) != 0) {
      command.push_back(word);
      continue;
    }
    const std::string real = RealPath(path);
    if (!Inside(real, folder) && !IsSystemPath(real)) {
      refused = "its command's '" + PlainText(word) +
                "' names a file outside its folder: refused, not followed";
      return {};
    }
    command.push_back(real);
  }
  return command;
}

// The submission in the folder `name` of the class's folder `classFolder`.
Submission OfFolder(int classFd, const std::string& classFolder,
                    const std::string& name) {
  Submission submission{name, {}, {}, true};
  const std::string folder = classFolder + "/" + name;
  const Descriptor fd(openat(classFd, name.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat run {};
  struct stat command {};
  if (fd.fd < 0) {
    submission.refused = "cannot open its folder: " + Reason(errno);
  } else if (fstatat(fd.fd, "run", &run, AT_SYMLINK_NOFOLLOW) == 0) {
    submission.command =
        ProgramIn(folder + "/run", folder, "its 'run'", submission.refused);
  } else if (fstatat(fd.fd, "command", &command, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(command.st_mode)) {
      submission.refused = "its 'command' is no file";
    } else {
      submission.command = CommandOf(fd.fd, folder, submission.refused);
    }
  } else {
    submission.refused =
        "its folder holds neither an executable 'run' nor a 'command' file";
  }
  return submission;
}

// The class's entry `name`, of type `info`.
Submission OfEntry(int classFd, const std::string& classFolder,
                   const std::string& name, const struct stat& info) {
  if (S_ISLNK(info.st_mode)) {
    return {name, {}, "a symbolic link: refused, not followed", false};
  }
  if (S_ISDIR(info.st_mode)) {
    return OfFolder(classFd, classFolder, name);
  }
  Submission submission{name, {}, {}, false};
  if (!S_ISREG(info.st_mode)) {
    submission.refused = "neither a folder nor a file";
  } else if (submission.command = RunnableCommand({classFolder + "/" + name},
                                                  submission.refused);
             submission.command.empty()) {
    submission.refused =
        "a file that " +
        (submission.refused.find("not executable") != std::string::npos
             ? std::string("is not executable")
             : "cannot be run: " + submission.refused);
  }
  return submission;
}

// `seconds` as the progress line shows what is left: "about 1 min 20 s".
std::string TimeLeft(double seconds) {
  const long long whole = std::llround(seconds);
  return whole < 60 ? "about " + std::to_string(whole) + " s"
                    : "about " + std::to_string(whole / 60) + " min " +
                          std::to_string(whole % 60) + " s";
}

// `text` as one word of a shell's command line, quoted where it must be.
std::string ShellWord(const std::string& text) {
  const bool plain =
      !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' ||
               c == '.' || c == '/' || c == '-' || c == '+' || c == ',';
      });
  if (plain) {
    return text;
  }
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return PlainText(quoted + "'");
}

// The progress line on standard error, when it is a terminal.
struct Progress {
  bool shown = false;
  std::size_t students = 0;  // to be graded, the journal's among them
  std::size_t done = 0;      // graded, the journal's among them
  std::size_t passed = 0;
  std::size_t doneHere = 0;  // graded by this grader
  Clock::time_point began = Clock::now();

  void Show() const {
    if (!shown) {
      return;
    }
    const std::chrono::duration<double> spent = Clock::now() - began;
    const std::string left =
        doneHere == 0 ? "time left unknown yet"
                      : TimeLeft(spent.count() * double(students - done) /
                                 double(doneHere)) +
                            " left";
    const std::string line = "\r" + std::to_string(done) + " of " +
                             std::to_string(students) + " students graded, " +
                             std::to_string(passed) + " passed, " + left +
                             "\x1b[K";
    std::fputs(line.c_str(), stderr);
  }

  void Clear() const {
    if (shown) {
      std::fputs("\r\x1b[K", stderr);
    }
  }
};

// The first lines of `out` up to line `line` (from 1), at most
// kLinesToAFault of them, each cut at kShownLineBytes.
std::vector<std::string> LinesUpTo(std::string_view out, std::int64_t line) {
  std::vector<std::string> lines;
  const std::int64_t first =
      std::max<std::int64_t>(1, line - std::int64_t(kLinesToAFault) + 1);
  for (std::int64_t number = 1; number <= line && !out.empty(); ++number) {
    const std::size_t end = std::min(out.find('\n'), out.size());
    if (number >= first) {
      lines.emplace_back(out.substr(0, std::min(end, kShownLineBytes)));
    }
    out.remove_prefix(std::min(end + 1, out.size()));
  }
  return lines;
}

// The replay page of a run whose output is `out`, as dining-transcript
// --html draws it.
std::string ReplayPage(std::string_view out) {
  TranscriptJudge judge;
  Timeline timeline;
  const Verdict verdict = JudgeAndFollow(out, judge, timeline);
  return DrawHtml(judge, timeline, verdict,
                  out.substr(0, kPageTranscriptBytes));
}

// The journal, open for appending whole records.
struct JournalFile {
  Descriptor fd;
  std::string path;

  // Adds `text` in one write; false, with errno, when it could not.
  bool Add(std::string_view text) const { return WriteAll(fd.fd, text); }
};

// Opens the journal at `path`, made with `heading` when new, never
// through a link, and reads what it holds into `read`, dropping a record
// cut short at its end. Empty, or why it cannot be used.
std::string OpenJournal(const std::string& path, const std::string& heading,
                        const std::vector<CheckCase>& cases,
                        JournalFile& journal, JournalRead& read) {
  const std::string named = "the journal '" + PlainText(path) + "'";
  const PathEnd end = SplitLastComponent(path);
  const Descriptor folder(OpenLinkFreeFolder(AT_FDCWD, end.folder));
  journal.path = path;
  journal.fd.fd = folder.fd < 0
                      ? -1
                      : openat(folder.fd, end.name.c_str(),
                               O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  struct stat info {};
  if (journal.fd.fd < 0 || fstat(journal.fd.fd, &info) != 0) {
    return errno == ELOOP ? named +
                                " is a symbolic link or lies beyond one: it "
                                "is not opened through a link"
                          : "cannot open " + named + ": " + Reason(errno);
  }
  if (!S_ISREG(info.st_mode) || std::size_t(info.st_size) > kJournalBytes) {
    return named + " is no journal of dining-check's";
  }
  std::string text(std::size_t(info.st_size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t now =
        pread(journal.fd.fd, text.data() + got, text.size() - got, off_t(got));
    if (now <= 0) {
      break;
    }
    got += std::size_t(now);
  }
  text.resize(got);
  if (text.empty()) {
    return journal.Add(heading)
               ? ""
               : "cannot write " + named + ": " + Reason(errno);
  }
  read = ReadJournal(text, heading, cases);
  if (!read.error.empty()) {
    return named + " cannot be resumed: " + read.error;
  }
  // A record cut short at the end goes, so that the next starts a line.
  if ((read.whole < text.size() &&
       ftruncate(journal.fd.fd, off_t(read.whole)) != 0) ||
      lseek(journal.fd.fd, 0, SEEK_END) < 0) {
    return "cannot write " + named + ": " + Reason(errno);
  }
  return "";
}

// A new journal in the current folder, holding `heading` and `records`;
// its name, or empty when none could be made.
std::string NewJournal(const std::string& heading, const std::string& records) {
  std::string name = "dining-check-class-XXXXXX.journal";
  JournalFile journal;
  journal.fd.fd = mkstemps(name.data(), 8);
  if (journal.fd.fd < 0 || !journal.Add(heading + records)) {
    return "";
  }
  return name;
}

// Why a report `named` so at `path` would lie in the class's folder, whose
// entries the runs are shown; empty when it does not.
std::string InTheClass(const std::string& path, const std::string& named,
                       const std::string& classFolder) {
  const std::string real = Resolved(path);
  return real == classFolder || Inside(real, classFolder)
             ? named + " lies in the class's folder, which the runs are shown"
             : "";
}

// What each student's grade is while the class is graded.
struct StudentGrade {
  const Submission* submission = nullptr;
  BoxSettings box;
  std::vector<CaseOutcome> cases;
  std::vector<RunResult> kept;     // with --keep: each run's output and errors
  std::vector<std::size_t> where;  // each case's place among the runs
  std::size_t done = 0;            // cases whose grade is final
  double began = std::numeric_limits<double>::max();  // seconds into the
  double ended = 0;                                   // class's grade
};

// One run of the class's: of which student, and which case.
struct Slot {
  std::size_t student = 0;  // among those graded now
  std::size_t at = 0;       // among the cases
};

// The class's line after the students': "N students: P passed, F failed"
// and ", K not graded", ", R refused" when there are some.
std::string ClassTally(const std::vector<StudentOutcome>& students) {
  int passed = 0;
  int failed = 0;
  int notGraded = 0;
  int refused = 0;
  for (const StudentOutcome& student : students) {
    if (!student.refused.empty()) {
      ++refused;
    } else if (student.failed > 0) {
      ++failed;
    } else if (student.notGraded > 0) {
      ++notGraded;
    } else {
      ++passed;
    }
  }
  std::string line =
      Plural(std::int64_t(students.size()), "student", "students") + ": " +
      std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
  if (notGraded > 0) {
    line += ", " + std::to_string(notGraded) + " not graded";
  }
  if (refused > 0) {
    line += ", " + std::to_string(refused) + " refused";
  }
  return line + "\n";
}

// Everything the class's grade holds, from its start to its reports.
struct ClassGrade {
  explicit ClassGrade(const CheckInvocation& asked) : invocation(asked) {}

  const CheckInvocation& invocation;
  std::string folder;  // the class's, its real path
  std::vector<Submission> submissions;
  std::vector<CheckCase> cases;
  std::string heading;                                        // the journal's
  std::unordered_map<std::string, StudentOutcome> journaled;  // final ones
  std::optional<JournalFile> journal;
  std::vector<StudentOutcome> gradedHere;  // by this grader, as they ended
  std::string trouble;  // the first report that could not be written
  Progress progress;

  // The reports asked for, and where they go, each refused before any run
  // when it cannot be written there.
  std::string Refused() const {
    const CheckInvocation& asked = invocation;
    const std::pair<std::string, std::string> files[] = {
        {asked.csvPath, "the CSV file '" + PlainText(asked.csvPath) + "'"},
        {asked.junitPath,
         "the JUnit file '" + PlainText(asked.junitPath) + "'"},
        {asked.htmlPath, "the page '" + PlainText(asked.htmlPath) + "'"},
        {asked.resumePath,
         "the journal '" + PlainText(asked.resumePath) + "'"}};
    const std::pair<std::string, std::string> folders[] = {
        {asked.keepPath,
         "the folder '" + PlainText(asked.keepPath) + "' for --keep"},
        {asked.feedbackPath,
         "the folder '" + PlainText(asked.feedbackPath) + "' for --feedback"}};
    for (std::size_t i = 0; i < std::size(files); ++i) {
      const auto& [path, named] = files[i];
      if (path.empty()) {
        continue;
      }
      if (std::string why = InTheClass(path, named, folder); !why.empty()) {
        return why;
      }
      if (std::string why = FileRefused(path, named, {}); !why.empty()) {
        return why;
      }
      // The journal (the last), written in place, is opened before any run;
      // the others are put in place once the runs are over.
      const bool journal = i + 1 == std::size(files);
      if (std::string why = journal ? NoFolderFor(path) : NotWritableAt(path);
          !why.empty()) {
        return why;
      }
    }
    for (std::size_t i = 0; i < std::size(folders); ++i) {
      const auto& [path, named] = folders[i];
      if (path.empty()) {
        continue;
      }
      if (std::string why = InTheClass(path, named, folder); !why.empty()) {
        return why;
      }
      // Resumed, the --keep folder (the first) holds what was kept before.
      const bool resumed = i == 0 && !asked.resumePath.empty();
      if (std::string why = resumed ? FileRefused(path, named, {})
                                    : FolderRefused(path, named);
          !why.empty()) {
        return why;
      }
      if (std::string why = NotWritableAt(path); !why.empty()) {
        return why;
      }
    }
    return "";
  }

  // The student's outcome for the reports: the replay pages' paths made
  // relative to the class's page.
  StudentOutcome ForReports(StudentOutcome student) const {
    std::string keep;
    if (!invocation.htmlPath.empty() && !invocation.keepPath.empty()) {
      const std::filesystem::path page =
          std::filesystem::path(Resolved(invocation.htmlPath)).parent_path();
      keep = std::filesystem::path(Resolved(invocation.keepPath))
                 .lexically_relative(page)
                 .string();
    }
    for (CaseOutcome& check : student.cases) {
      check.replay = keep.empty() || check.replay.empty()
                         ? std::string()
                         : keep + "/" + check.replay;
    }
    return student;
  }

  // Records the end of `student`'s grade: keeps its runs (--keep), adds it to
  // the journal, shows the progress.
  void Ended(StudentGrade& grade, const std::vector<Graded>& graded) {
    StudentOutcome student;
    student.name = grade.submission->name;
    student.cases = std::move(grade.cases);
    student.seconds = std::max(0.0, grade.ended - grade.began);
    for (const CaseOutcome& check : student.cases) {
      student.passed += check.status == "pass" ? 1 : 0;
      student.failed += check.status == "FAIL" ? 1 : 0;
      student.notGraded += check.status == "SKIP" ? 1 : 0;
    }
    if (!invocation.keepPath.empty()) {
      const std::string folder = invocation.keepPath + "/" + student.name;
      // Resumed, a student graded again may have runs kept by a grade that
      // was stopped before its record was written, or by one left not
      // graded: the new runs take their place.
      std::error_code cleared;
      if (!invocation.resumePath.empty()) {
        std::filesystem::remove_all(folder, cleared);
      }
      const std::string notKept =
          cleared ? "cannot clear '" + PlainText(folder) +
                        "' for the runs kept again: " + cleared.message()
                  : Keep(folder, cases, graded, grade.kept);
      trouble = trouble.empty() ? notKept : trouble;
      grade.kept.clear();
    }
    if (journal && !journal->Add(JournalRecord(student)) && trouble.empty()) {
      trouble = "cannot write the journal '" + PlainText(journal->path) +
                "': " + Reason(errno);
    }
    ++progress.done;
    ++progress.doneHere;
    progress.passed += student.failed == 0 && student.notGraded == 0 ? 1 : 0;
    progress.Show();
    gradedHere.push_back(std::move(student));
  }

  // Every student, in the class folder's order: refused, from the journal
  // or graded now; only those graded, when `gradedOnly`.
  std::vector<StudentOutcome> Outcomes(bool gradedOnly) const {
    std::unordered_map<std::string, const StudentOutcome*> now;
    for (const StudentOutcome& student : gradedHere) {
      now[student.name] = &student;
    }
    std::vector<StudentOutcome> outcomes;
    for (const Submission& submission : submissions) {
      if (const auto found = now.find(submission.name); found != now.end()) {
        outcomes.push_back(ForReports(*found->second));
      } else if (const auto kept = journaled.find(submission.name);
                 kept != journaled.end()) {
        outcomes.push_back(ForReports(kept->second));
      } else if (!submission.refused.empty() && !gradedOnly) {
        StudentOutcome refused;
        refused.name = submission.name;
        refused.refused = submission.refused;
        outcomes.push_back(std::move(refused));
      }
    }
    return outcomes;
  }

  // Writes the files asked for; the first that could not be, or empty.
  std::string WriteReports(const std::vector<StudentOutcome>& students) const {
    std::string error;
    if (!invocation.csvPath.empty()) {
      error =
          WriteReport(invocation.csvPath,
                      "the CSV file '" + PlainText(invocation.csvPath) + "'",
                      ClassCsv(students));
    }
    if (error.empty() && !invocation.junitPath.empty()) {
      error = WriteJUnit(invocation.junitPath, ClassJUnit(students));
    }
    if (error.empty() && !invocation.htmlPath.empty()) {
      const std::string title =
          "dining-check: the class " +
          std::filesystem::path(folder).filename().string();
      error = WriteReport(invocation.htmlPath,
                          "the page '" + PlainText(invocation.htmlPath) + "'",
                          ClassPage(students, title));
    }
    if (error.empty() && !invocation.feedbackPath.empty()) {
      std::vector<std::pair<std::string, std::string>> files;
      files.reserve(students.size());
      for (const StudentOutcome& student : students) {
        files.emplace_back(student.name + ".txt", Feedback(student));
      }
      error =
          WriteNewFolder(invocation.feedbackPath,
                         "the folder '" + PlainText(invocation.feedbackPath) +
                             "' for --feedback",
                         files);
    }
    return error;
  }
};

// The boxes of each of `grades`, as the plan's are made but showing that
// student's submission alone; a student whose box cannot be made is
// refused.
void ShowEach(ClassGrade& grade, GradeSetup& setup,
              std::vector<StudentGrade>& grades,
              std::vector<Submission>& submissions) {
  for (StudentGrade& student : grades) {
    Submission& submission =
        submissions[std::size_t(student.submission - submissions.data())];
    student.box.bwrap = setup.plan.box->bwrap;
    student.box.initBinary = setup.plan.box->initBinary;
    std::vector<std::string> readOnly = grade.invocation.readOnly;
    if (submission.folder) {
      readOnly.push_back(grade.folder + "/" + submission.name);
    }
    std::optional<Identity> user;
    if (setup.users) {
      user = setup.users->Claim();
    }
    std::string note;
    std::string error;
    if (!ShowReadOnly(submission.command, readOnly, user, setup.folder.path,
                      student.box, note, error, grade.folder)) {
      submission.refused = error;
      submission.command.clear();
    }
    if (user) {
      setup.users->Release(user->uid);
    }
  }
  std::erase_if(grades, [](const StudentGrade& student) {
    return student.submission->command.empty();
  });
}

}  // namespace

std::size_t StudentsAtOnce(std::size_t cores, std::uint64_t boxCpus) {
  const std::uint64_t cpus = boxCpus == 0 ? cores : boxCpus;
  return std::max<std::size_t>(
      1, std::size_t(std::uint64_t(cores) * kStudentsPerCoreAndBoxCpu /
                     std::max<std::uint64_t>(cpus, 1)));
}

std::size_t CoresHere() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    return 1;
  }
  return std::size_t(std::max(1, CPU_COUNT(&allowed)));
}

std::vector<Submission> Submissions(const std::string& folder,
                                    std::string& error) {
  std::vector<Submission> submissions;
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* const listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (listing == nullptr) {
    error = "cannot read the class's folder '" + PlainText(folder) +
            "': " + Reason(errno);
    if (fd >= 0) {
      close(fd);
    }
    return {};
  }
  std::vector<std::string> names;
  // readdir is unsafe only on a stream that threads share; this one is this
  // call's own.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] != '.') {
      names.emplace_back(entry->d_name);
    }
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    struct stat info {};
    if (fstatat(dirfd(listing), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) !=
        0) {
      submissions.push_back(
          {name, {}, "cannot be read: " + Reason(errno), false});
    } else {
      submissions.push_back(OfEntry(dirfd(listing), folder, name, info));
    }
  }
  closedir(listing);
  return submissions;
}

int GradeClass(const CheckInvocation& invocation) {
  // Nothing of this user's may open this process's descriptors or memory.
  prctl(PR_SET_DUMPABLE, 0);
  ClassGrade grade(invocation);
  grade.folder = RealPath(invocation.classFolder);
  struct stat info {};
  if (stat(grade.folder.c_str(), &info) != 0) {
    return Trouble("cannot read the class's folder '" +
                   PlainText(invocation.classFolder) + "': " + Reason(errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    return Trouble("the class's folder '" + PlainText(invocation.classFolder) +
                   "' is no folder");
  }
  std::string error;
  grade.submissions = Submissions(grade.folder, error);
  if (!error.empty()) {
    return Trouble(error);
  }
  if (grade.submissions.empty()) {
    return Trouble("the class's folder '" + PlainText(invocation.classFolder) +
                   "' holds no submission");
  }
  if (error = grade.Refused(); !error.empty()) {
    return Trouble(error);
  }
  grade.cases = CheckCases(invocation.counts, invocation.repeat);
  grade.heading = JournalHeading(invocation.counts, invocation.repeat);
  if (!invocation.resumePath.empty()) {
    JournalRead read;
    grade.journal.emplace();
    if (error = OpenJournal(invocation.resumePath, grade.heading, grade.cases,
                            *grade.journal, read);
        !error.empty()) {
      return Trouble(error);
    }
    for (StudentOutcome& student : read.students) {
      // A grade with a case left not graded is made again.
      if (student.notGraded == 0) {
        grade.journaled.emplace(student.name, std::move(student));
      }
    }
  }
  // Made now, so that what goes in them has a place from the first grade.
  for (const std::string* made :
       {&invocation.keepPath, &invocation.feedbackPath}) {
    if (!made->empty() && mkdir(made->c_str(), 0777) != 0 && errno != EEXIST) {
      return Trouble("cannot make the folder '" + PlainText(*made) +
                     "': " + Reason(errno));
    }
  }
  std::vector<StudentGrade> grades;
  for (const Submission& submission : grade.submissions) {
    if (submission.refused.empty() &&
        !grade.journaled.contains(submission.name)) {
      StudentGrade student;
      student.submission = &submission;
      grades.push_back(std::move(student));
    }
  }
  GradeSetup setup;
  if (!grades.empty()) {
    std::string found;
    const std::vector<std::string> trial = RunnableCommand({"true"}, found);
    if (trial.empty()) {
      return Trouble(found);
    }
    if (error = SetUpGrade(invocation, trial, setup); !error.empty()) {
      return Trouble(error);
    }
    if (setup.plan.box) {
      ShowEach(grade, setup, grades, grade.submissions);
    }
  }
  setup.plan.keepOutputs = false;
  const std::size_t perStudent = grade.cases.size();
  const std::uint64_t boxCpus =
      setup.plan.box && !setup.plan.cgroups.cpuRate.empty() ? setup.plan.cpus
                                                            : 0;
  std::size_t students = StudentsAtOnce(CoresHere(), boxCpus);
  if (invocation.jobs != 0) {
    students = std::min(students, invocation.jobs);
  }
  // The runs, the students in turn by groups of `students`, and in each
  // group the longest cases first: a group's short runs then end within
  // the time of its long ones, started before them.
  std::vector<Slot> slots;
  for (std::size_t first = 0; first < grades.size(); first += students) {
    const std::size_t group = slots.size();
    for (std::size_t s = first; s < std::min(first + students, grades.size());
         ++s) {
      for (std::size_t at = 0; at < perStudent; ++at) {
        slots.push_back({s, at});
      }
    }
    std::stable_sort(slots.begin() + std::ptrdiff_t(group), slots.end(),
                     [&](const Slot& a, const Slot& b) {
                       return grade.cases[a.at].deadline >
                              grade.cases[b.at].deadline;
                     });
  }
  std::vector<std::vector<RunRequest>> own;
  for (StudentGrade& student : grades) {
    own.push_back(Requests(grade.cases, student.submission->command,
                           invocation.processes));
    student.cases.resize(perStudent);
    student.kept.resize(invocation.keepPath.empty() ? 0 : perStudent);
    student.where.resize(perStudent);
  }
  std::vector<CheckCase> cases;
  std::vector<RunRequest> requests;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Slot& slot = slots[i];
    StudentGrade& student = grades[slot.student];
    requests.push_back(std::move(own[slot.student][slot.at]));
    requests.back().box = setup.plan.box ? &student.box : nullptr;
    cases.push_back(grade.cases[slot.at]);
    student.where[slot.at] = i;
  }
  grade.progress.shown = isatty(STDERR_FILENO) != 0;
  grade.progress.students = grades.size() + grade.journaled.size();
  grade.progress.done = grade.journaled.size();
  for (const auto& [name, student] : grade.journaled) {
    grade.progress.passed += student.failed == 0 ? 1 : 0;
  }
  StopSignalPipe stops;
  stops.Catch();
  if (!grades.empty()) {
    // How the runs are boxed: with none left to run, nothing is.
    std::fputs(BoxingLines(setup.plan, "").c_str(), stdout);
  }
  std::fflush(stdout);
  grade.progress.Show();
  const bool keep = !invocation.keepPath.empty();
  std::vector<Graded> graded(cases.size());
  const auto began = Clock::now();
  RunsOutcome outcome;
  if (!grades.empty()) {
    outcome = GradeCases(
        cases, requests, students * perStudent, perStudent, stops.ends[0],
        setup.plan, keep, graded,
        [&](std::size_t index, const RunResult& result,
            const TranscriptJudge& judge) {
          StudentGrade& student = grades[slots[index].student];
          const std::size_t at = slots[index].at;
          const CheckCase& check = grade.cases[at];
          Graded& one = graded[index];
          CaseOutcome& outcome = student.cases[at];
          outcome.name = check.name;
          outcome.status = one.grade.passed   ? "pass"
                           : one.grade.graded ? "FAIL"
                                              : "SKIP";
          outcome.reason = one.grade.passed ? one.grade.note : one.grade.reason;
          outcome.seconds = one.seconds;
          if (outcome.status == "FAIL" && judge.Fault()) {
            outcome.faultyLine = std::size_t(judge.Fault()->line);
            outcome.lines = LinesUpTo(result.out, judge.Fault()->line);
          }
          if (keep) {
            student.kept[at].out = result.out;
            student.kept[at].err = result.err;
            if (check.kind == CaseKind::kCount && !result.out.empty()) {
              one.page = ReplayPage(result.out);
              outcome.replay =
                  student.submission->name + "/" + check.fileName + ".html";
            }
          }
          const std::chrono::duration<double> now = Clock::now() - began;
          student.began = std::min(student.began, now.count() - one.seconds);
          student.ended = now.count();
          if (++student.done == perStudent) {
            std::vector<Graded> ownGrades;
            for (const std::size_t where : student.where) {
              ownGrades.push_back(std::move(graded[where]));
              graded[where] = Graded{};
            }
            grade.Ended(student, ownGrades);
          }
        });
  }
  grade.progress.Clear();
  if (outcome.stoppedBy != 0) {
    for (const StudentOutcome& student : grade.Outcomes(true)) {
      std::fputs((ClassSummaryLine(student) + "\n").c_str(), stdout);
    }
    std::string kept = invocation.resumePath;
    if (kept.empty()) {
      std::string records;
      for (const StudentOutcome& student : grade.gradedHere) {
        records += JournalRecord(student);
      }
      kept = NewJournal(grade.heading, records);
    }
    const std::size_t done = grade.progress.done;
    std::string line = "stopped by " + SignalName(outcome.stoppedBy) + ": " +
                       std::to_string(done) + " of " +
                       std::to_string(grade.progress.students) +
                       " students graded";
    line += kept.empty()
                ? "; their grades could not be kept here: give --resume FILE "
                  "to keep them\n"
                : "; their grades are kept in '" + PlainText(kept) +
                      "': the same command with --resume " + ShellWord(kept) +
                      " grades the others\n";
    std::fputs(line.c_str(), stdout);
    RemoveTree(setup.folder.path);
    std::fflush(stdout);
    EndBySignal(outcome.stoppedBy);
  }
  if (!outcome.error.empty()) {
    return Trouble(outcome.error);
  }
  const std::vector<StudentOutcome> outcomes = grade.Outcomes(false);
  std::string summary;
  for (const StudentOutcome& student : outcomes) {
    summary += ClassSummaryLine(student) + "\n";
  }
  std::fputs((summary + ClassTally(outcomes)).c_str(), stdout);
  if (!grade.trouble.empty()) {
    return Trouble(grade.trouble);
  }
  if (error = grade.WriteReports(outcomes); !error.empty()) {
    return Trouble(error);
  }
  bool someFailed = false;
  int notGraded = 0;
  for (const StudentOutcome& student : outcomes) {
    someFailed = someFailed || student.failed > 0 || !student.refused.empty();
    notGraded += student.notGraded;
  }
  if (someFailed) {
    return kExitSomeFailed;
  }
  if (notGraded > 0) {
    return Trouble(Plural(notGraded, "case was", "cases were") +
                   " not graded: the grader could not run or time them, "
                   "through no fault of the students' (each line says how "
                   "many); grade them again with --resume when the machine "
                   "is quieter");
  }
  return kExitAllPassed;
}

}  // namespace dining
