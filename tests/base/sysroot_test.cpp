#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/sysroot.h"
#include "testsupport/sysroot.h"

namespace tavrin::base {
namespace {

namespace fs = std::filesystem;

class MapBelowTest : public test::SysrootTest {};

TEST_F(MapBelowTest, NeverClimbsAboveItsTop) {
  const fs::path top = sysroot::Dir("Mac");
  EXPECT_EQ(sysroot::MapBelow(top, "/../../etc/passwd", "/", false), top / "etc" / "passwd");
  EXPECT_EQ(sysroot::MapBelow(top, "a/./b/../../..//c/", "/", false), top / "c");
  EXPECT_EQ(sysroot::MapBelow(top, "", "/", false), top);
  EXPECT_EQ(sysroot::MapBelow(top, "..\\x", "\\/", true), top / "x");
}

TEST_F(MapBelowTest, AnyCaseFindsExistingEntriesAndKeepsTheRestAsWritten) {
  const fs::path top = sysroot::Dir("C");
  fs::create_directories(top / "WINDOWS" / "Inf");
  EXPECT_EQ(sysroot::MapBelow(top, "\\windows\\INF\\New\\File.txt", "\\/", true),
            top / "WINDOWS" / "Inf" / "New" / "File.txt");
  // Back up to an existing folder: matching resumes there.
  EXPECT_EQ(sysroot::MapBelow(top, "windows/missing/../inf", "\\/", true), top / "WINDOWS" / "Inf");
  // A folder spelt as it exists with a file of another case, and the file spelt exactly.
  { std::ofstream(top / "WINDOWS" / "Inf" / "A.txt") << "x"; }
  EXPECT_EQ(sysroot::MapBelow(top, "WINDOWS/Inf/a.TXT", "\\/", true), top / "WINDOWS" / "Inf" / "A.txt");
  EXPECT_EQ(sysroot::MapBelow(top, "WINDOWS\\Inf\\A.txt", "\\/", true), top / "WINDOWS" / "Inf" / "A.txt");
  // Without anyCase (the Mac side) the spelling is the caller's.
  EXPECT_EQ(sysroot::MapBelow(top, "/windows/inf", "/", false), top / "windows" / "inf");
}

// The sysroot's folders, made under a umask that takes nothing away, are still written by our user alone.
TEST_F(MapBelowTest, TheSysrootsFoldersAreOursAloneToWriteWhateverTheUmask) {
  const fs::path fresh = root() / "fresh";
  sysroot::SetRoot(fresh);
  const mode_t saved = umask(0);
  const fs::path windows = sysroot::Dir("C/WINDOWS");
  umask(saved);
  for (const fs::path& made : {fresh, fresh / "C", windows}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << made;
  }
  sysroot::SetRoot(root());
}

// Sockets and shared objects live in run/: it is our own user's alone whatever the umask, and a folder
// an earlier run left open is closed again.
TEST_F(MapBelowTest, TheRunFolderIsOurUsersAloneWhateverTheUmaskOrAnEarlierRunMadeOfIt) {
  auto mode = [](const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  const mode_t saved = umask(0);
  const fs::path run = sysroot::RunDir();
  umask(saved);
  EXPECT_EQ(mode(run), 0700u);
  ASSERT_EQ(::chmod(run.c_str(), 0777), 0);
  EXPECT_EQ(sysroot::RunDir(), run);
  EXPECT_EQ(mode(run), 0700u);
}

}  // namespace
}  // namespace tavrin::base
