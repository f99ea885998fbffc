// Folders opened through no link, by either walk, and paths split before
// their last component.

#include "common/link_free.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>

namespace dining {
namespace {

// What errno says.
std::string Why() { return std::generic_category().message(errno); }

// real/deep, a file, and links: to real by an absolute path and by a
// relative one, and real/inner to real/deep.
struct LinkedFolders {
  // Resolved because the temporary folder may itself lie behind a link; every absolute path of the
  // test would then be refused with ELOOP, whatever the case.
  std::string path;  // with its own links resolved
  // Where the relative paths of the cases start.
  Descriptor at;     // the folder, opened

  LinkedFolders() {
    std::string name = testing::TempDir() + "link-free-XXXXXX";
    // mkdtemp writes the name it chose over the X's in place, and gives null when it fails.
    char* const made = mkdtemp(name.data());
    // After a failure, canonical throws on the path that does not exist, so the test stops here
    // rather than build a string from null.
    path = std::filesystem::canonical(made != nullptr ? made : "/nonexistent");
    std::filesystem::create_directories(path + "/real/deep");
    std::filesystem::create_directory_symlink(path + "/real", path + "/link");
    // A relative target is resolved from the folder that holds the link, so this one leads to real
    // beside it, and "deep" below leads to real/deep.
    std::filesystem::create_directory_symlink("real", path + "/relative");
    std::filesystem::create_directory_symlink("deep", path + "/real/inner");
    // Only the file's existence matters, so its descriptor is closed at once.
    close(open((path + "/file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    at.fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  ~LinkedFolders() {
    std::error_code ignored;
    // Removes the links themselves and not what they lead to; the error code keeps the destructor
    // from throwing.
    std::filesystem::remove_all(path, ignored);
  }
  // A copy would remove the same folder a second time.
  LinkedFolders(const LinkedFolders&) = delete;
  LinkedFolders& operator=(const LinkedFolders&) = delete;
};

struct FolderCase {
  const char* path;    // from the folders above
  const char* opened;  // the folder opened, from there; null when refused
  // 0, and not looked at, when the folder opens.
  int error;           // errno when refused
};

class LinkFreeFolderTest
    : public testing::TestWithParam<std::tuple<PathWalk, FolderCase>> {};

// Each path is opened, or refused for the same reason, by either walk, from
// a folder already open and as an absolute path.
TEST_P(LinkFreeFolderTest, OpensOnlyThroughNoLink) {
  const auto& [walk, given] = GetParam();
  const LinkedFolders folders;
  // A failed open in the constructor shows here, before it could pass for a refusal.
  ASSERT_GE(folders.at.fd, 0) << Why();
  for (const std::string& path :
       {std::string(given.path), folders.path + "/" + given.path}) {
    // Cleared so that a value left by the setup or by the path before cannot pass for the reason
    // of a refusal.
    errno = 0;
    const Descriptor folder(OpenLinkFreeFolder(
        path.starts_with('/') ? AT_FDCWD : folders.at.fd, path, walk));
    if (given.opened == nullptr) {
      EXPECT_EQ(folder.fd, -1) << path;
      EXPECT_EQ(errno, given.error) << path << ": " << Why();
      // Goes on to the absolute form, which must be refused too.
      continue;
    }
    ASSERT_GE(folder.fd, 0) << path << ": " << Why();
    struct stat opened {};
    struct stat expected {};
    ASSERT_EQ(fstat(folder.fd, &opened), 0);
    // Opened by plain path as the reference; each expected folder is named without a link.
    ASSERT_EQ(stat((folders.path + "/" + given.opened).c_str(), &expected), 0);
    // The same inode number on the same device means the same folder, however the path was
    // spelled; the number alone is unique only within one file system.
    EXPECT_EQ(opened.st_ino, expected.st_ino) << path;
    EXPECT_EQ(opened.st_dev, expected.st_dev) << path;
  }
}

// Each of the 15 paths goes through both walks, which makes 30 tests.
INSTANTIATE_TEST_SUITE_P(
    Paths, LinkFreeFolderTest,
    testing::Combine(
        testing::Values(PathWalk::kKernel, PathWalk::kEachComponent),
        testing::Values(FolderCase{"real", "real", 0},
                        FolderCase{"real/", "real", 0},
                        FolderCase{"real//deep/", "real/deep", 0},
                        FolderCase{"real/../real/deep", "real/deep", 0},
                        FolderCase{".", ".", 0},
                        FolderCase{"link", nullptr, ELOOP},
                        FolderCase{"link/", nullptr, ELOOP},
                        FolderCase{"link/deep", nullptr, ELOOP},
                        FolderCase{"relative/deep", nullptr, ELOOP},
                        FolderCase{"real/inner", nullptr, ELOOP},
                        FolderCase{"real/inner/", nullptr, ELOOP},
                        FolderCase{"file", nullptr, ENOTDIR},
                        FolderCase{"file/", nullptr, ENOTDIR},
                        FolderCase{"missing", nullptr, ENOENT},
                        FolderCase{"real/missing/deep", nullptr, ENOENT})),
    [](const testing::TestParamInfo<std::tuple<PathWalk, FolderCase>>& info) {
      // Test names may hold only letters, digits and underscores, so a slash becomes S and a dot
      // D: "real//deep/" by the kernel's walk is Kernel_realSSdeepS.
      std::string name = std::get<0>(info.param) == PathWalk::kKernel
                             ? "Kernel_"
                             : "EachComponent_";
      for (const char c : std::string(std::get<1>(info.param).path)) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c
                : c == '/'                                       ? 'S'
                                                                 : 'D';
      }
      return name;
    });

class SystemPathTest : public testing::TestWithParam<PathWalk> {};

// The root opens; /proc's magic links, and the system's own links where it
// has them, are links like any other.
TEST_P(SystemPathTest, RefusesTheSystemsLinksToo) {
  // In the walk by components "/" leaves only an empty name to skip, so the root's own descriptor
  // comes back.
  const Descriptor root(OpenLinkFreeFolder(AT_FDCWD, "/", GetParam()));
  EXPECT_GE(root.fd, 0) << Why();
  errno = 0;
  // Opened without a Descriptor, as the expected -1 leaves nothing to close.
  EXPECT_EQ(OpenLinkFreeFolder(AT_FDCWD, "/proc/self/cwd", GetParam()), -1);
  EXPECT_EQ(errno, ELOOP);
  for (const char* system : {"/var/run", "/bin"}) {
    std::error_code error;
    // Some systems have real folders here, or nothing, and those are passed over; with the error
    // code a missing path gives false and does not throw.
    if (std::filesystem::is_symlink(system, error)) {
      errno = 0;
      EXPECT_EQ(OpenLinkFreeFolder(AT_FDCWD, system, GetParam()), -1);
      EXPECT_EQ(errno, ELOOP) << system;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Walks, SystemPathTest,
                         testing::Values(PathWalk::kKernel,
                                         PathWalk::kEachComponent));

struct SplitCase {
  const char* path;
  const char* folder;
  const char* name;
};

class SplitLastComponentTest : public testing::TestWithParam<SplitCase> {};

// Both halves are compared, so a slash left on the folder fails as well: "a//b" must give "a" and
// not "a/".
TEST_P(SplitLastComponentTest, DropsTrailingSlashesFirst) {
  const PathEnd end = SplitLastComponent(GetParam().path);
  EXPECT_EQ(end.folder, GetParam().folder);
  EXPECT_EQ(end.name, GetParam().name);
}

// The root is the edge case: stripping stops at one character, so "//" becomes "/" and not an
// empty path.
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitLastComponentTest,
    testing::Values(SplitCase{"a/b/", "a", "b"}, SplitCase{"a/b//", "a", "b"},
                    SplitCase{"a//b", "a", "b"}, SplitCase{"b", ".", "b"},
                    SplitCase{"b/", ".", "b"}, SplitCase{"/b", "/", "b"},
                    SplitCase{"/a/b/c", "/a/b", "c"},
                    SplitCase{"..", ".", ".."}, SplitCase{"/", "/", "."},
                    SplitCase{"//", "/", "."}));

}  // namespace
}  // namespace dining
