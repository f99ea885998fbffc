// Folders opened by a path in which no component is a symbolic link, so that
// whoever can write a folder on the way (a student's folder that a grade's
// report goes into) cannot send what is written there elsewhere through a
// link of theirs. Every component counts, the leading ones too, whoever owns
// the folder that holds it: /var/run, a link to /run on most systems, is
// refused, and so is a link of one's own; /proc's magic links are links too.
// A trailing slash changes nothing: "a/b/" is refused where "b" is a link,
// as "a/b" is.
//
// The kernel walks the path at once where it can (openat2 with
// RESOLVE_NO_SYMLINKS, Linux 5.6 on); elsewhere the walk goes a component at
// a time, each opened with O_NOFOLLOW from the folder before it, so that no
// component can be swapped for a link between one step and the next.
//
// Threads: any; nothing is shared. The caller owns each descriptor returned.

#ifndef DINING_COMMON_LINK_FREE_H_
#define DINING_COMMON_LINK_FREE_H_

#include <fcntl.h>

#include <string>
#include <string_view>

namespace dining {

// How a path is walked.
enum class PathWalk {
  kKernel,         // openat2 where the kernel has it, else kEachComponent
  kEachComponent,  // a component at a time
};

// A descriptor, closed when it goes.
struct Descriptor {
  int fd = -1;  // -1 when none

  explicit Descriptor(int opened = -1) : fd(opened) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
};

// Opens the folder `path`, relative to the folder `at` (AT_FDCWD for the
// working folder; an absolute path starts at /), as an O_PATH descriptor:
// enough to name files in it with the *at calls, not to list it. Returns
// -1, with errno, when it cannot: ELOOP when a component is a symbolic
// link, ENOTDIR when one is no folder.
int OpenLinkFreeFolder(int at, std::string_view path,
                       PathWalk walk = PathWalk::kKernel);

// A path split before its last component.
struct PathEnd {
  std::string folder;  // the folder that holds it: "." when none is named
  std::string name;    // the last component: "." for "/" itself
};

// `path` without its trailing slashes, split before its last component:
// "a/b/" is {"a", "b"}, "b" is {".", "b"}, "/b" is {"/", "b"}, "/" is
// {"/", "."}.
PathEnd SplitLastComponent(std::string_view path);

}  // namespace dining

#endif  // DINING_COMMON_LINK_FREE_H_
