// A file written whole into a folder already open: replaced by a rename in
// that folder, never written through a link.

#include "common/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/link_free.h"

namespace dining {
namespace {

// What errno says.
std::string Why() { return std::generic_category().message(errno); }

std::string Read(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A folder of the test's own, opened, with a file of someone else's beside
// it that no write may reach.
class WholeFileInTest : public testing::Test {
 protected:
  std::string path;
  std::string other;
  Descriptor folder;

  void SetUp() override {
    std::string name = testing::TempDir() + "whole-file-XXXXXX";
    char* const made = mkdtemp(name.data());
    ASSERT_NE(made, nullptr);
    path = std::filesystem::canonical(made);
    std::filesystem::create_directory(path + "/in");
    other = path + "/other";
    Write(other, "other's\n");
    folder.fd = open((path + "/in").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder.fd, 0);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }

  bool WriteIn(const std::string& name, const std::string& text) const {
    WholeFile file;
    return OpenWholeFileIn(folder.fd, name, file) &&
           CommitWholeFile(file, text);
  }

  // The names in the folder, which holds no temporary file.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(path + "/in")) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(WholeFileInTest, ReplacesAFileByARenameKeepingItsMode) {
  const std::string report = path + "/in/report.xml";
  Write(report, "old\n");
  chmod(report.c_str(), 0640);
  struct stat before {};
  ASSERT_EQ(stat(report.c_str(), &before), 0);
  ASSERT_TRUE(WriteIn("report.xml", "new\n")) << Why();
  struct stat after {};
  ASSERT_EQ(stat(report.c_str(), &after), 0);
  EXPECT_EQ(Read(report), "new\n");
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640U);
  EXPECT_EQ(Names(), std::vector<std::string>{"report.xml"});
}

TEST_F(WholeFileInTest, MakesANewFile) {
  ASSERT_TRUE(WriteIn("report.xml", "new\n")) << Why();
  EXPECT_EQ(Read(path + "/in/report.xml"), "new\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"report.xml"});
}

// A link is refused; a hard link is a name of the folder's, replaced while
// the file it shared stays as it was.
TEST_F(WholeFileInTest, WritesThroughNoLink) {
  std::filesystem::create_symlink(other, path + "/in/report.xml");
  errno = 0;
  EXPECT_FALSE(WriteIn("report.xml", "new\n"));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_TRUE(std::filesystem::is_symlink(path + "/in/report.xml"));
  EXPECT_EQ(Names(), std::vector<std::string>{"report.xml"});

  std::filesystem::create_hard_link(other, path + "/in/shared.xml");
  ASSERT_TRUE(WriteIn("shared.xml", "new\n")) << Why();
  EXPECT_EQ(Read(path + "/in/shared.xml"), "new\n");
  EXPECT_EQ(Read(other), "other's\n");
}

// The folder opened is the one written, whatever becomes of its path.
TEST_F(WholeFileInTest, LandsInTheFolderOpenedWhenItsPathChanges) {
  WholeFile file;
  ASSERT_TRUE(OpenWholeFileIn(folder.fd, "report.xml", file));
  std::filesystem::rename(path + "/in", path + "/moved");
  std::filesystem::create_directory(path + "/elsewhere");
  std::filesystem::create_directory_symlink(path + "/elsewhere", path + "/in");
  ASSERT_TRUE(CommitWholeFile(file, "new\n")) << Why();
  EXPECT_EQ(Read(path + "/moved/report.xml"), "new\n");
  EXPECT_TRUE(std::filesystem::is_empty(path + "/elsewhere"));
}

// What is no regular file is written straight, and a pipe that nobody
// reads is refused at once rather than waited for.
TEST_F(WholeFileInTest, WritesStraightIntoWhatIsNoFile) {
  ASSERT_EQ(mkfifo((path + "/in/pipe").c_str(), 0600), 0);
  errno = 0;
  EXPECT_FALSE(WriteIn("pipe", "new\n"));
  EXPECT_EQ(errno, ENXIO);

  const Descriptor devices(open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC));
  WholeFile null;
  ASSERT_TRUE(OpenWholeFileIn(devices.fd, "null", null));
  EXPECT_TRUE(null.temporary.empty());
  EXPECT_TRUE(CommitWholeFile(null, "new\n"));

  std::filesystem::create_directory(path + "/in/folder");
  errno = 0;
  EXPECT_FALSE(WriteIn("folder", "new\n"));
  EXPECT_EQ(errno, EISDIR);
}

}  // namespace
}  // namespace dining
