// What dining-check reports of a grade: on standard output, a line for
// each case ("pass", "FAIL" or "SKIP", its name and what was seen or why)
// and then the tally; the same as JUnit XML in a file (--junit); and each
// run's standard output, standard error and, for a run of philosophers, its
// picture in a folder (--keep).
//
// The files are written only once the runs are over, from what the grader
// holds, never through a symbolic link, nor over a file the runs use, nor
// into a folder that holds something already: ReportsRefused says before
// any run whether they can be.
//
// Threads: each function only builds text or touches the files it names.

#ifndef DINING_CHECK_REPORTS_H_
#define DINING_CHECK_REPORTS_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/cases.h"

namespace dining {

// One case, once its run has ended.
struct Graded {
  bool done = false;    // its grade is final: graded, or not on a second run
  Grade grade;          // that grade
  double seconds = 0;   // how long its run lasted (RunSeconds)
  std::string picture;  // with --keep, for a run of philosophers: its SVG
  std::string page;     // with --keep in a class, for a run of
                        // philosophers: its replay page (views/html.h)
};

// How the cases of a grade came out.
struct Tally {
  int passed = 0;
  int failed = 0;
  int notGraded = 0;
};

Tally TallyOf(const std::vector<Graded>& graded);

// The report's line for `check`: "pass  NAME: NOTE", "FAIL  NAME: REASON"
// or "SKIP  NAME: REASON" (": ..." only when there is something to say).
std::string ReportLine(const CheckCase& check, const Graded& graded);

// The report's last line: "N passed, M failed", and ", K not graded" when
// some were not.
std::string TallyLine(const Tally& tally);

// The report's last line when stop signal `signal` ended the grade with
// `ended` of its `cases` ended.
std::string StoppedLine(int signal, std::size_t ended, std::size_t cases);

// The grade of `program` as JUnit XML: a test case for each of `cases` in
// turn, graded as `graded` says, the grade having lasted `seconds`.
// REQUIRES: graded holds one for each of `cases`.
std::string JUnit(const std::vector<CheckCase>& cases,
                  const std::vector<Graded>& graded, const std::string& program,
                  const Tally& tally, double seconds);

// Why the reports asked for (--junit at `junitPath`, --keep at `keepPath`,
// each when not empty) cannot be written where they are asked, before any
// run of `command`: a path that is a symbolic link or lies beyond one, a
// JUnit file that is the program or one of its files, a --keep folder
// that holds something already, or a folder to write in that cannot be
// opened (not there) or that this user may not write (NotWritableAt).
// Empty when nothing is wrong.
std::string ReportsRefused(const std::string& junitPath,
                           const std::string& keepPath,
                           const std::vector<std::string>& command);

// Writes `xml` whole into the JUnit file `path`, through no link; what went
// wrong, or empty when nothing did.
std::string WriteJUnit(const std::string& path, std::string_view xml);

// Why the report file at `path`, `named` so ("the CSV file 'x'"), cannot be
// written there, as ReportsRefused says it of the JUnit file; empty when
// nothing is wrong.
std::string FileRefused(const std::string& path, const std::string& named,
                        const std::vector<std::string>& command);

// Why nothing can be written at `path`, since the folder it would be in
// cannot be opened; empty when it can.
std::string NoFolderFor(const std::string& path);

// Why this user cannot put a report at `path` before any run: as
// NoFolderFor, or it may not write where the report goes: in the folder at
// `path` when one is there (its files go in it), in the file at `path` when
// that is no regular file (a pipe, a terminal: written straight), else in
// the folder that holds `path` (a file is put in place there, a folder made
// there). Empty when nothing stops it.
std::string NotWritableAt(const std::string& path);

// Why the folder at `path`, `named` so, cannot be made or filled, as
// ReportsRefused says it of the --keep folder; empty when nothing is wrong.
std::string FolderRefused(const std::string& path, const std::string& named);

// Writes `text` whole into the report file `path`, `named` so, through no
// link; what went wrong, or empty when nothing did.
std::string WriteReport(const std::string& path, const std::string& named,
                        std::string_view text);

// Writes each of `files` (a name, then its text) as a new file in the
// folder `path`, `named` so, made now or empty, through no link; what went
// wrong, or empty when nothing did.
std::string WriteNewFolder(
    const std::string& path, const std::string& named,
    const std::vector<std::pair<std::string, std::string>>& files);

// Writes what --keep keeps of each run into the folder `path`, made now or
// empty: for each of `cases`, its standard output, its standard error and
// its picture and page, if it has them, as files named after it. What went
// wrong, or empty when nothing did. REQUIRES: graded and results hold one for
// each of `cases`.
std::string Keep(const std::string& path, const std::vector<CheckCase>& cases,
                 const std::vector<Graded>& graded,
                 const std::vector<RunResult>& results);

}  // namespace dining

#endif  // DINING_CHECK_REPORTS_H_
