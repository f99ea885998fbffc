// The users that boxes run as when the grader is root: each box a user of
// its own, so that one box's processes and files are nobody else's, and
// none of them is root.
//
// They come from the 65,536 ids from kBoxIdFirst (0x70000000) up, a range
// that no system hands out: above what useradd gives users and their
// subordinate ranges (/etc/subuid), above the ranges of containers, and
// below 2^31, where ids stop being safe for programs that take them as
// signed. The first id of the range is the boxes' group, which they share
// so that bwrap, started as a box's user, may pass through the grade's
// folder (folders.h); each of the others is a box's user, taken only when
// no user and no subordinate range of the system has it, no process on the
// machine runs as it, and no other dining-check holds it: each holds the ids
// it uses by an open-file-description lock on one byte of a file of root's,
// /run/dining-check/box-users, which the kernel releases when it ends.
//
// Threads: a BoxUsers belongs to the thread that made it.

#ifndef DINING_CHECK_BOX_USERS_H_
#define DINING_CHECK_BOX_USERS_H_

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>

#include "process.h"

namespace dining {

// The first id of the boxes' range, and how many it holds.
inline constexpr uid_t kBoxIdFirst = 0x70000000;
inline constexpr uid_t kBoxIds = 65536;

// The ids this grader holds for its boxes.
class BoxUsers {
 public:
  // Opens the record of held ids. REQUIRES: the caller is root.
  BoxUsers();
  BoxUsers(const BoxUsers&) = delete;
  BoxUsers& operator=(const BoxUsers&) = delete;
  ~BoxUsers();

  // Why no box can have a user of its own here, or empty when one can.
  const std::string& Unavailable() const { return unavailable; }

  // The boxes' group.
  static gid_t Group() { return gid_t(kBoxIdFirst); }

  // A user no one else has, held until Release; none when every one is
  // taken (a shortage of the grader's).
  std::optional<Identity> Claim();
  void Release(uid_t user);

 private:
  int record = -1;          // the record of held ids, locked byte by byte
  std::set<uid_t> held;     // the ids this grader holds
  std::string unavailable;  // why there are none
};

}  // namespace dining

#endif  // DINING_CHECK_BOX_USERS_H_
