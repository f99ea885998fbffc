#include "check/reports.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "common/link_free.h"
#include "common/plain_text.h"
#include "common/reason.h"
#include "common/whole_file.h"

namespace dining {
namespace {

// `seconds` as JUnit times are written: "1.250".
std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// How the JUnit file at `path` is named in what is said of it.
std::string JUnitNamed(const std::string& path) {
  return "the JUnit file '" + PlainText(path) + "'";
}

// How the --keep folder at `path` is named in what is said of it.
std::string KeepNamed(const std::string& path) {
  return "the folder '" + PlainText(path) + "' for --keep";
}

// Why a report, `named` so, is not written through a link.
std::string ThroughLink(const std::string& named) {
  return named +
         " is a symbolic link or lies beyond one: no report is written "
         "through a link";
}

// Why nothing could be written at `path`. REQUIRES: errno says why.
std::string CannotWrite(const std::string& path) {
  return "cannot write '" + PlainText(path) + "': " + Reason(errno);
}

// Why the report at `path`, named so, could not be written.
// REQUIRES: errno says why.
std::string NotWritten(const std::string& named, const std::string& path) {
  return errno == ELOOP ? ThroughLink(named) : CannotWrite(path);
}

// Whether the folder open as `folder` holds nothing; false, with errno,
// when it cannot be read.
bool IsEmptyFolder(int folder) {
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* const listing = fd >= 0 ? fdopendir(fd) : nullptr;
  if (listing == nullptr) {
    if (fd >= 0) {
      close(fd);
    }
    return false;
  }
  bool empty = true;
  errno = 0;
  // readdir is unsafe only on a stream that threads share; this one is this
  // call's own.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    empty = empty && (name == "." || name == "..");
  }
  const int error = errno != 0 ? errno : ENOTEMPTY;
  closedir(listing);
  errno = error;
  return empty && error == ENOTEMPTY;
}

// Writes `text` into `name`, a file of `folder` that must not exist yet,
// never through a link; false, with errno, when it cannot.
bool WriteNewFile(int folder, const std::string& name, std::string_view text) {
  const int fd =
      openat(folder, name.c_str(),
             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    return false;
  }
  if (!WriteAll(fd, text)) {
    const int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  return close(fd) == 0;
}

// The folder --keep fills, opened, through no link: made now, or one that
// exists and is empty. -1, with errno, when it cannot be.
int OpenFreshFolder(const std::string& path) {
  const PathEnd end = SplitLastComponent(path);
  const Descriptor parent(OpenLinkFreeFolder(AT_FDCWD, end.folder));
  if (parent.fd < 0 ||
      (mkdirat(parent.fd, end.name.c_str(), 0777) != 0 && errno != EEXIST)) {
    return -1;
  }
  Descriptor folder(OpenLinkFreeFolder(parent.fd, end.name));
  if (folder.fd < 0 || !IsEmptyFolder(folder.fd)) {
    return -1;
  }
  const int opened = folder.fd;
  folder.fd = -1;
  return opened;
}

// Whether the path split as `end` is a symbolic link or lies beyond one.
// When it is not, `exists` says whether anything is there, and `found`
// holds what is.
bool ReachedThroughLink(const PathEnd& end, struct stat& found, bool& exists) {
  const Descriptor folder(OpenLinkFreeFolder(AT_FDCWD, end.folder));
  if (folder.fd < 0) {
    exists = false;
    return errno == ELOOP;
  }
  exists =
      fstatat(folder.fd, end.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
  return exists && S_ISLNK(found.st_mode);
}

}  // namespace

Tally TallyOf(const std::vector<Graded>& graded) {
  Tally tally;
  for (const Graded& one : graded) {
    const Grade& grade = one.grade;
    tally.failed += !grade.passed && grade.graded ? 1 : 0;
    tally.notGraded += grade.graded ? 0 : 1;
  }
  tally.passed = int(graded.size()) - tally.failed - tally.notGraded;
  return tally;
}

std::string ReportLine(const CheckCase& check, const Graded& graded) {
  const Grade& grade = graded.grade;
  std::string line = (grade.passed   ? "pass  "
                      : grade.graded ? "FAIL  "
                                     : "SKIP  ") +
                     check.name;
  const std::string& said = grade.passed ? grade.note : grade.reason;
  return line + (said.empty() ? "" : ": " + said) + "\n";
}

std::string TallyLine(const Tally& tally) {
  std::string line = std::to_string(tally.passed) + " passed, " +
                     std::to_string(tally.failed) + " failed";
  if (tally.notGraded > 0) {
    line += ", " + std::to_string(tally.notGraded) + " not graded";
  }
  return line + "\n";
}

std::string StoppedLine(int signal, std::size_t ended, std::size_t cases) {
  return "stopped by " + SignalName(signal) + ": " + std::to_string(ended) +
         " of " + std::to_string(cases) + " cases ended\n";
}

std::string JUnit(const std::vector<CheckCase>& cases,
                  const std::vector<Graded>& graded, const std::string& program,
                  const Tally& tally, double seconds) {
  const std::string counts = "tests=\"" + std::to_string(cases.size()) +
                             "\" failures=\"" + std::to_string(tally.failed) +
                             "\" errors=\"0\" skipped=\"" +
                             std::to_string(tally.notGraded) + "\" time=\"" +
                             SecondsText(seconds) + "\"";
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites name=\"dining-check\" " + counts + ">\n";
  xml += "  <testsuite name=\"dining-check " + XmlEscaped(PlainText(program)) +
         "\" " + counts + ">\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Grade& grade = graded[i].grade;
    xml += "    <testcase classname=\"dining-check\" name=\"" +
           XmlEscaped(cases[i].name) + "\" time=\"" +
           SecondsText(graded[i].seconds) + "\"";
    if (!grade.graded) {
      xml += ">\n      <skipped message=\"" + XmlEscaped(grade.reason) +
             "\"/>\n    </testcase>\n";
    } else if (grade.passed) {
      xml += grade.note.empty() ? "/>\n"
                                : "><system-out>" + XmlEscaped(grade.note) +
                                      "</system-out></testcase>\n";
    } else {
      xml += ">\n      <failure message=\"";
      xml += XmlEscaped(grade.reason) + "\">" + XmlEscaped(grade.reason);
      xml += "</failure>\n    </testcase>\n";
    }
  }
  return xml + "  </testsuite>\n</testsuites>\n";
}

std::string FileRefused(const std::string& path, const std::string& named,
                        const std::vector<std::string>& command) {
  struct stat target {};
  bool exists = false;
  if (ReachedThroughLink(SplitLastComponent(path), target, exists)) {
    return ThroughLink(named);
  }
  for (const std::string& file : command) {
    struct stat used {};
    if (exists && stat(file.c_str(), &used) == 0 &&
        used.st_dev == target.st_dev && used.st_ino == target.st_ino) {
      return named + " would overwrite '" + PlainText(file) +
             "', which the runs use";
    }
  }
  return "";
}

std::string FolderRefused(const std::string& path, const std::string& named) {
  struct stat target {};
  bool exists = false;
  if (ReachedThroughLink(SplitLastComponent(path), target, exists)) {
    return ThroughLink(named);
  }
  const Descriptor folder(exists && S_ISDIR(target.st_mode)
                              ? OpenLinkFreeFolder(AT_FDCWD, path)
                              : -1);
  if (exists && (folder.fd < 0 || !IsEmptyFolder(folder.fd))) {
    return named + " must be a new or an empty folder";
  }
  return "";
}

std::string NoFolderFor(const std::string& path) {
  const Descriptor folder(
      OpenLinkFreeFolder(AT_FDCWD, SplitLastComponent(path).folder));
  return folder.fd >= 0 ? "" : CannotWrite(path);
}

std::string NotWritableAt(const std::string& path) {
  const PathEnd end = SplitLastComponent(path);
  const Descriptor folder(OpenLinkFreeFolder(AT_FDCWD, end.folder));
  if (folder.fd < 0) {
    return CannotWrite(path);
  }
  // Files go into a folder that is there; a file that is no regular one is
  // written straight; anything else is put in place by its folder.
  struct stat target {};
  const bool itself =
      fstatat(folder.fd, end.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode);
  const int access = itself && !S_ISDIR(target.st_mode) ? W_OK : W_OK | X_OK;
  return faccessat(folder.fd, itself ? end.name.c_str() : ".", access,
                   AT_EACCESS) == 0
             ? ""
             : CannotWrite(path);
}

std::string ReportsRefused(const std::string& junitPath,
                           const std::string& keepPath,
                           const std::vector<std::string>& command) {
  std::string refused;
  if (!junitPath.empty()) {
    refused = FileRefused(junitPath, JUnitNamed(junitPath), command);
    if (refused.empty()) {
      refused = NotWritableAt(junitPath);
    }
  }
  if (refused.empty() && !keepPath.empty()) {
    refused = FolderRefused(keepPath, KeepNamed(keepPath));
    if (refused.empty()) {
      refused = NotWritableAt(keepPath);
    }
  }
  return refused;
}

std::string WriteReport(const std::string& path, const std::string& named,
                        std::string_view text) {
  const PathEnd end = SplitLastComponent(path);
  const Descriptor folder(OpenLinkFreeFolder(AT_FDCWD, end.folder));
  WholeFile file;
  if (path.ends_with('/')) {
    errno = EISDIR;
  } else if (folder.fd >= 0 && OpenWholeFileIn(folder.fd, end.name, file) &&
             CommitWholeFile(file, text)) {
    return "";
  }
  return NotWritten(named, path);
}

std::string WriteJUnit(const std::string& path, std::string_view xml) {
  return WriteReport(path, JUnitNamed(path), xml);
}

std::string WriteNewFolder(
    const std::string& path, const std::string& named,
    const std::vector<std::pair<std::string, std::string>>& files) {
  const Descriptor folder(OpenFreshFolder(path));
  if (folder.fd < 0) {
    return errno == ELOOP ? ThroughLink(named)
                          : "cannot make the folder '" + PlainText(path) +
                                "': " + Reason(errno);
  }
  for (const auto& [name, text] : files) {
    if (!WriteNewFile(folder.fd, name, text)) {
      return NotWritten(named, path + '/' += name);
    }
  }
  return "";
}

std::string Keep(const std::string& path, const std::vector<CheckCase>& cases,
                 const std::vector<Graded>& graded,
                 const std::vector<RunResult>& results) {
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string& base = cases[i].fileName;
    files.emplace_back(base + ".out", results[i].out);
    files.emplace_back(base + ".err", results[i].err);
    if (!graded[i].picture.empty()) {
      files.emplace_back(base + ".svg", graded[i].picture);
    }
    if (!graded[i].page.empty()) {
      files.emplace_back(base + ".html", graded[i].page);
    }
  }
  return WriteNewFolder(path, KeepNamed(path), files);
}

}  // namespace dining
