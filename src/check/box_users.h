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
// machine ran as it when the grade began, and no other dining-check holds
// it: each holds the ids it uses by an open-file-description lock on one
// byte of a file of root's, /run/dining-check/box-users, which the kernel
// releases when it ends. A grader takes the ids in turn, so that it takes
// an id again only once the whole range has gone by. A box's processes are
// all ended, or have SIGKILL on its way, by the time its id is released.
//
// Threads: a BoxUsers belongs to the thread that made it.

#ifndef DINING_CHECK_BOX_USERS_H_
#define DINING_CHECK_BOX_USERS_H_

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/process.h"

namespace dining {

// The first id of the boxes' range, and how many it holds.
inline constexpr uid_t kBoxIdFirst = 0x70000000;
inline constexpr uid_t kBoxIds = 65536;

// A range of ids, as /etc/subuid gives them.
struct IdRange {
  unsigned long first = 0;
  unsigned long count = 0;
};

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
  uid_t next = 0;           // where the next claim starts, in the range
  std::set<uid_t> running;  // the users of the processes that ran when it
                            // was made
  std::vector<IdRange> subordinate;  // /etc/subuid's ranges
  std::string unavailable;           // why there are none
};

}  // namespace dining

#endif  // DINING_CHECK_BOX_USERS_H_
