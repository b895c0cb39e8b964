// The file helpers under the registry, the profiles and the sysroot's case-blind names.
#include <gtest/gtest.h>
#include <errno.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/files.h"
#include "testsupport/sysroot.h"

namespace {

namespace fs = std::filesystem;
namespace files = tavrin::base::files;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tavrin::test::MakeTempDir("files"); }
  void TearDown() override { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }
  void Touch(const std::string& name) { std::ofstream(dir_ / name) << name; }

 private:
  fs::path dir_;
};

// Two spellings of one name in a folder: the one asked for when it is there, else always the same one.
TEST_F(FilesTest, ACaseBlindNameResolvesToOneSpellingWhateverTheFolderOrder) {
  Touch("Setup.INF");
  Touch("setup.inf");
  Touch("SETUP.inf");
  EXPECT_EQ(files::ResolveNoCase(dir(), "setup.inf"), "setup.inf");
  EXPECT_EQ(files::ResolveNoCase(dir(), "SeTuP.iNf"), "SETUP.inf");  // the first in byte order
  EXPECT_EQ(files::ResolveNoCase(dir(), "missing.inf"), "missing.inf");
  EXPECT_FALSE(files::FindNoCase(dir(), "setup.in"));
  EXPECT_FALSE(files::FindNoCase(dir() / "missing", "setup.inf"));

  EXPECT_TRUE(files::EqualsNoCase("SOFTWARE\\Tavrin", "software\\TAVRIN"));
  EXPECT_FALSE(files::EqualsNoCase("abc", "abcd"));
  EXPECT_TRUE(files::LessNoCase("Alpha", "beta"));  // not by byte value, where 'b' > 'A'
  EXPECT_FALSE(files::LessNoCase("BETA", "alpha"));
  EXPECT_TRUE(files::LessNoCase("ab", "ABC"));  // a prefix first
  EXPECT_FALSE(files::LessNoCase("ABC", "abc"));
}

TEST_F(FilesTest, AReplacementIsWholeLeavesNoTemporaryAndReportsItsFailure) {
  const fs::path file = dir() / "registry.hive";
  ASSERT_EQ(files::ReplaceContents(file, "first contents"), 0);
  ASSERT_EQ(files::ReplaceContents(file, std::string("second\0bytes", 12), files::Durability::kUnsynced), 0);
  std::string bytes;
  ASSERT_TRUE(files::ReadWhole(file, bytes));
  EXPECT_EQ(bytes, std::string("second\0bytes", 12));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);

  EXPECT_EQ(files::ReplaceContents(dir() / "missing" / "x.ini", "x"), ENOENT);
  bytes = "left over";
  errno = 0;
  EXPECT_FALSE(files::ReadWhole(dir() / "missing.ini", bytes));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(files::SyncToDisk(file), 0);
  EXPECT_EQ(files::SyncToDisk(dir() / "missing.ini"), ENOENT);
}

TEST_F(FilesTest, ALockMakesItsFileAndFolderAndSharedLocksGoTogether) {
  const fs::path lockFile = dir() / "run" / "locks" / "hive.lock";
  {
    files::FileLock first(lockFile, files::FileLock::Kind::kShared);
    files::FileLock second(lockFile, files::FileLock::Kind::kShared);
    EXPECT_TRUE(first.held());
    EXPECT_TRUE(second.held());
  }
  files::FileLock exclusive(lockFile);  // both released at their end
  EXPECT_TRUE(exclusive.held());
  EXPECT_TRUE(fs::exists(lockFile));

  Touch("plain");  // a file where the lock's folder would be
  files::FileLock refused(dir() / "plain" / "x.lock");
  EXPECT_FALSE(refused.held());
  EXPECT_EQ(refused.error(), ENOTDIR);
}

// Folders are made with the mode asked for whatever the umask lets through, and never more open.
TEST_F(FilesTest, FoldersAreMadeWithTheirModeWhateverTheUmask) {
  auto mode = [](const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  const fs::path deep = dir() / "a" / "b" / "c";
  const mode_t saved = umask(0);
  EXPECT_EQ(files::MakeFolders(deep), 0);
  EXPECT_EQ(files::MakeFolders(dir() / "private", 0700), 0);
  umask(027);
  EXPECT_EQ(files::MakeFolders(dir() / "narrow"), 0);
  umask(saved);
  for (const fs::path& made : {dir() / "a", dir() / "a" / "b", deep}) EXPECT_EQ(mode(made), 0755u) << made;
  EXPECT_EQ(mode(dir() / "private"), 0700u);
  EXPECT_EQ(mode(dir() / "narrow"), 0750u);  // a narrower umask still narrows

  // One that is there is left as it is; a file in the way is no folder.
  ASSERT_EQ(::chmod(deep.c_str(), 0700), 0);
  EXPECT_EQ(files::MakeFolders(deep), 0);
  EXPECT_EQ(mode(deep), 0700u);
  Touch("plain");
  EXPECT_EQ(files::MakeFolders(dir() / "plain"), ENOTDIR);
  EXPECT_EQ(files::MakeFolders(dir() / "plain" / "below"), ENOTDIR);
}

}  // namespace

