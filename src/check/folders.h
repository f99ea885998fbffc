// The folders of one grade. A grade has a folder of its own in the
// temporary folder (TMPDIR, or /tmp), the grader's, mode 0700, or 0710 with
// the boxes' group when the boxes run as users of their own (so that bwrap,
// started as a box's user, can reach what it binds, and no other user can).
// It holds every run's working folder and the copies of files the boxes
// must be shown but their users could not read; nothing in it is reachable
// by any other user during the grade, however a run sets the modes of its
// own folder, and it is removed whole at the end.
//
// Removal makes each folder it meets readable, writable and searchable
// before it looks inside, so that a run that leaves a folder of mode 0 or a
// tree it may not write does not stop it; it never follows a link, and it
// holds no more descriptors however deep the tree.
//
// Threads: each function only touches the files it names.

#ifndef DINING_CHECK_FOLDERS_H_
#define DINING_CHECK_FOLDERS_H_

#include <sys/types.h>

#include <optional>
#include <string>

#include "common/process.h"

namespace dining {

// A grade's folder, removed with all it holds when it goes.
struct GradeFolder {
  std::string path;  // empty when none could be made

  GradeFolder() = default;
  GradeFolder(const GradeFolder&) = delete;
  GradeFolder& operator=(const GradeFolder&) = delete;
  ~GradeFolder();
};

// The temporary folder: TMPDIR, or /tmp.
std::string TemporaryFolder();

// Makes `folder` a new grade folder in `base`: the boxes' `group` may only
// pass through it, when given. Empty, or why it could not be made.
std::string MakeGradeFolder(GradeFolder& folder, const std::string& base,
                            std::optional<gid_t> group);

// A new working folder for run `index` in `grade`, mode 0700, given to
// `owner` when set. Empty, with errno, when it cannot be made.
std::string MakeRunFolder(const std::string& grade, std::size_t index,
                          const std::optional<Identity>& owner);

// A copy of the file `source`, readable by the boxes' `group` (and its
// executable bits kept), in `grade`'s folder for copies. Empty, with errno,
// when it cannot be made.
std::string StagedCopy(const std::string& grade, const std::string& source,
                       std::optional<gid_t> group);

// Removes `path` and all it holds, whatever their modes. False when
// something is left.
bool RemoveTree(const std::string& path);

}  // namespace dining

#endif  // DINING_CHECK_FOLDERS_H_
