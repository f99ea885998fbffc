#include "check/box_shown.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "check/folders.h"
#include "check/program.h"
#include "common/environment.h"
#include "common/plain_text.h"
#include "common/reason.h"

namespace dining {
namespace {

// Whether `folder` is the home folder of a user of /etc/passwd.
bool IsHomeInPasswd(const std::string& folder) {
  std::ifstream users("/etc/passwd");
  for (std::string line; std::getline(users, line);) {
    // NAME:PASSWORD:UID:GID:GECOS:HOME:SHELL
    std::size_t at = 0;
    for (int field = 0; field < 5 && at != std::string::npos; ++field) {
      at = line.find(':', at);
      at = at == std::string::npos ? at : at + 1;
    }
    if (at != std::string::npos &&
        RealPath(line.substr(at, line.find(':', at) - at)) == folder) {
      return true;
    }
  }
  return false;
}

// Why `folder`, a program's, is not the program's own to show with it: the
// root folder, a folder anyone may write or one that is sticky (such as
// /tmp), or a home folder. Empty when it is its own.
std::string NotItsOwn(const std::string& folder) {
  struct stat info {};
  if (folder == "/") {
    return "the root folder";
  }
  if (stat(folder.c_str(), &info) != 0 ||
      (info.st_mode & (S_IWOTH | S_ISVTX)) != 0 || folder == "/tmp" ||
      folder == "/var/tmp") {
    return "a folder others may write";
  }
  const bool home =
      folder == "/home" || folder == "/root" ||
      std::filesystem::path(folder).parent_path() == "/home" ||
      folder == RealPath(EnvironmentVariable("HOME").value_or("")) ||
      IsHomeInPasswd(folder);
  return home ? "a home folder" : "";
}

// One thing a box is to show.
struct Wanted {
  std::string path;  // absolute
  bool run = false;  // the boxes' users must run it (or search it) too
};

// What a box shows read-only besides the system: the program's folder when
// it is the program's own, else the program alone (and `note` says so);
// what its arguments name (by their real paths); the --read-only folders.
// False, with `error`, when one of those does not exist.
bool WantedShown(const std::vector<std::string>& command,
                 const std::vector<std::string>& asked,
                 const std::string& classFolder,
                 const std::optional<Identity>& user,
                 std::vector<Wanted>& folders, std::vector<Wanted>& files,
                 std::string& note, std::string& error) {
  std::vector<std::string> programs = {command[0]};
  if (const std::string real = RealPath(command[0]); real != command[0]) {
    programs.push_back(real);
  }
  for (const std::string& program : programs) {
    const std::string folder = std::filesystem::path(program).parent_path();
    const std::string real = RealPath(folder);
    std::string reason = !classFolder.empty() && real == classFolder
                             ? "the class's folder"
                             : NotItsOwn(real);
    if (reason.empty() && user && !UserCanRead(*user, folder, true)) {
      reason = "one the boxes' users cannot read";
    }
    files.push_back({program, true});
    if (reason.empty()) {
      folders.push_back({folder, true});
    } else if (note.empty()) {
      note = "note: each box shows '" + PlainText(program) +
             "' but not its folder, which is " + reason +
             "; give --read-only DIR to show a folder it needs\n";
    }
  }
  for (std::size_t i = 1; i < command.size(); ++i) {
    struct stat info {};
    if (command[i].starts_with('/') && stat(command[i].c_str(), &info) == 0) {
      (S_ISDIR(info.st_mode) ? folders : files).push_back({command[i], false});
    }
  }
  for (const std::string& folder : asked) {
    if (access(folder.c_str(), F_OK) != 0) {
      error =
          "cannot show '" + PlainText(folder) + "' read-only: " + Reason(errno);
      return false;
    }
    folders.push_back({RealPath(folder), true});
  }
  // What the box shows of the system already (/usr, /etc, and /bin and the
  // like, which may be links into /usr) is not shown again.
  for (std::vector<Wanted>* wanted : {&folders, &files}) {
    std::erase_if(*wanted, [](const Wanted& one) {
      const std::string real = RealPath(one.path);
      return real.empty() || !real.starts_with('/') || real == "/" ||
             IsSystemPath(real);
    });
  }
  return true;
}

// What a box shows, as `user` (when set) may read it: each file it cannot
// read as a copy of the grader's in `grade`; folders before files, so that
// a copy shown inside a folder stays in sight. False, with `error`, when a
// folder cannot be read or a copy cannot be made.
bool Showable(const std::vector<Wanted>& folders,
              const std::vector<Wanted>& files,
              const std::optional<Identity>& user, const std::string& grade,
              std::vector<BoxBind>& shown, std::string& error) {
  for (const Wanted& folder : folders) {
    if (user && !UserCanRead(*user, folder.path, true)) {
      error = "cannot show '" + PlainText(folder.path) +
              "' in the boxes: the users they run as cannot read it; make it "
              "readable to others (chmod o+rX on it and on each folder above "
              "it)";
      return false;
    }
    shown.push_back({folder.path, folder.path});
  }
  for (const Wanted& file : files) {
    if (!user || UserCanRead(*user, file.path, file.run)) {
      shown.push_back({file.path, file.path});
      continue;
    }
    const std::string copy = StagedCopy(grade, file.path, user->gid);
    if (copy.empty()) {
      error = "cannot copy '" + PlainText(file.path) +
              "' for the boxes, whose users cannot read it: " + Reason(errno);
      return false;
    }
    shown.push_back({copy, file.path});
  }
  return true;
}

}  // namespace

bool ShowReadOnly(const std::vector<std::string>& command,
                  const std::vector<std::string>& readOnly,
                  const std::optional<Identity>& user, const std::string& grade,
                  BoxSettings& box, std::string& note, std::string& error,
                  const std::string& classFolder) {
  std::vector<Wanted> folders;
  std::vector<Wanted> files;
  if (!WantedShown(command, readOnly, classFolder, user, folders, files, note,
                   error)) {
    return false;
  }
  files.insert(files.begin(), {box.initBinary, true});
  if (!Showable(folders, files, user, grade, box.shown, error)) {
    return false;
  }
  // The init is shown where the box runs it, not where it stands.
  box.initBinary = box.shown[folders.size()].source;
  box.shown.erase(box.shown.begin() + std::ptrdiff_t(folders.size()));
  return true;
}

}  // namespace dining
