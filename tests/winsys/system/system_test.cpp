// What the programs ask the system about itself: error texts, the version, the environment, and the shell's
// helpers for command lines and key trees.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "testsupport/sysroot.h"
#include "winsys/error_text.h"
#include "winsys/osversion.h"
#include "winsys/process.h"
#include "winsys/registry.h"
#include "winsys/shlwapi.h"
#include "winsys/sync.h"

namespace {

TEST(ErrorText, CopiedOrAllocatedWithItsLengthAndRefusedWhereItDoesNotFit) {
  const std::string expected = "The system cannot find the file specified.\r\n";
  char text[128];
  ASSERT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, text, sizeof text, nullptr),
            expected.size());
  EXPECT_EQ(std::string(text), expected);

  LPSTR allocated = nullptr;
  ASSERT_EQ(FormatMessage(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                          nullptr, ERROR_ACCESS_DENIED, 0, reinterpret_cast<LPSTR>(&allocated), 0, nullptr),
            std::strlen("Access is denied.\r\n"));
  ASSERT_NE(allocated, nullptr);
  EXPECT_STREQ(allocated, "Access is denied.\r\n");
  EXPECT_EQ(LocalFree(allocated), nullptr);

  // Room for the text but not its NUL: nothing is written past the buffer.
  char exact[64];
  std::memset(exact, 'Z', sizeof exact);
  EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, exact,
                          static_cast<DWORD>(expected.size()), nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(exact[expected.size()], 'Z');

  EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, text, sizeof text, nullptr), 0u);
  EXPECT_EQ(GetLastError(), 317u);  // no text for that code
  EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_STRING, "x", 0, 0, text, sizeof text, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

class VersionTest : public ::testing::Test {
 protected:
  void TearDown() override { tavrin::os::SetVersionForTest(0, 0, 0); }
};

TEST_F(VersionTest, BothRecordSizesAreFilledAndOthersRefused) {
  OSVERSIONINFOEX ex;
  std::memset(&ex, 0xAB, sizeof ex);
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionEx(reinterpret_cast<LPOSVERSIONINFO>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 5u);
  EXPECT_EQ(ex.dwMinorVersion, 1u);
  EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_STREQ(ex.szCSDVersion, "Service Pack 2");
  EXPECT_EQ(ex.wServicePackMajor, 2);
  EXPECT_EQ(ex.wServicePackMinor, 0);  // the fields the call does not set are cleared
  EXPECT_EQ(ex.wSuiteMask, 0);

  OSVERSIONINFO info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionEx(&info));
  EXPECT_EQ(GetVersion(), 5u | 1u << 8 | info.dwBuildNumber << 16);

  info.dwOSVersionInfoSize = sizeof info - 1;
  EXPECT_FALSE(GetVersionEx(&info));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(GetVersionEx(nullptr));
}

// The installers refuse the Windows 9x family, and the menus draw by the NT version: both read it this way.
TEST_F(VersionTest, TheNineFamilyHasTheHighBitAndNoServicePack) {
  tavrin::os::SetVersionForTest(4, 10, VER_PLATFORM_WIN32_WINDOWS);
  EXPECT_EQ(GetVersion(), 0x80000000u | 4u | 10u << 8);
  OSVERSIONINFO info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_TRUE(GetVersionEx(&info));
  EXPECT_EQ(info.dwMajorVersion, 4u);
  EXPECT_EQ(info.dwMinorVersion, 10u);
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
  EXPECT_STREQ(info.szCSDVersion, "");
}

class EnvironmentTest : public tavrin::test::SysrootTest {
 protected:
  void SetUp() override {
    SysrootTest::SetUp();
    setenv("TAVRIN_TEST_VARIABLE", "some value", 1);
  }
  void TearDown() override {
    unsetenv("TAVRIN_TEST_VARIABLE");
    SysrootTest::TearDown();
  }
};

TEST_F(EnvironmentTest, NamesIgnoreCaseAndAShortBufferIsToldTheSizeWithTheNul) {
  char value[64];
  EXPECT_EQ(GetEnvironmentVariable("tavrin_test_variable", value, sizeof value), 10u);
  EXPECT_STREQ(value, "some value");

  char small[10];
  std::memset(small, 'Z', sizeof small);
  EXPECT_EQ(GetEnvironmentVariable("TAVRIN_TEST_VARIABLE", small, sizeof small), 11u);
  EXPECT_EQ(small[0], 'Z');  // left as it was
  EXPECT_EQ(GetEnvironmentVariable("TAVRIN_TEST_VARIABLE", nullptr, 0), 11u);

  // The Windows directory, which TavrinAdmin reads this way, whatever the Linux environment holds.
  EXPECT_EQ(GetEnvironmentVariable("windir", value, sizeof value), std::strlen("C:\\WINDOWS"));
  EXPECT_STREQ(value, "C:\\WINDOWS");

  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariable("TAVRIN_TEST_VARIABL", value, sizeof value), 0u);  // no prefix match
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
  EXPECT_EQ(GetEnvironmentVariable("", value, sizeof value), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The installer takes its folder and its arguments from its own command line this way.
TEST(ShellPaths, ArgumentsAreSplitOffAfterTheFirstWordOutsideQuotes) {
  char line[] = "\"C:\\Program Files\\Tavrin\\Setup.exe\" PATH=D:\\Setup\\ /quiet";
  EXPECT_STREQ(PathGetArgs(line), "PATH=D:\\Setup\\ /quiet");
  PathRemoveArgs(line);
  EXPECT_STREQ(line, "\"C:\\Program Files\\Tavrin\\Setup.exe\"");
  EXPECT_TRUE(PathUnquoteSpaces(line));
  EXPECT_STREQ(line, "C:\\Program Files\\Tavrin\\Setup.exe");
  EXPECT_FALSE(PathUnquoteSpaces(line));  // no quotes any more

  char bare[] = "C:\\WINDOWS\\TftpServer.exe";
  EXPECT_STREQ(PathGetArgs(bare), "");
  PathRemoveArgs(bare);
  EXPECT_STREQ(bare, "C:\\WINDOWS\\TftpServer.exe");
  char trailing[] = "setup.exe ";
  PathRemoveArgs(trailing);
  EXPECT_STREQ(trailing, "setup.exe");

  char half[] = "\"C:\\a b";  // a quote at one end only stays
  EXPECT_FALSE(PathUnquoteSpaces(half));
  EXPECT_STREQ(half, "\"C:\\a b");
  char quote[] = "\"";
  EXPECT_FALSE(PathUnquoteSpaces(quote));
}

TEST(ShellPaths, WideTextIsMeasuredBeforeItIsConverted) {
  WCHAR wide[8];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "Setup", -1, nullptr, 0), 6);  // with the NUL
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "Setup", 3, nullptr, 0), 3);
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "Setup", -1, wide, 8), 6);
  EXPECT_EQ(wide[0], 'S');
  EXPECT_EQ(wide[5], 0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "Setup", -1, wide, 5), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

using KeyTreeTest = tavrin::test::SysrootTest;

// The uninstaller removes its keys with everything below them.
TEST_F(KeyTreeTest, ATreeGoesWithItsValuesAndSubkeysAndOnlyThatTree) {
  using tavrin::registry::SetDword;
  using tavrin::registry::SetString;
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrin", "Path", "C:\\Program Files\\Tavrin"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrin\\Parameters", "AppTraceLevel", 2), ERROR_SUCCESS);
  for (const char* name : {"a", "b", "c"})
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, std::string("SOFTWARE\\Tavrin\\Printers\\") + name + "\\Deep", "n", 1),
              ERROR_SUCCESS);
  ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\TavrinOther", "n", 1), ERROR_SUCCESS);

  EXPECT_EQ(SHDeleteKey(HKEY_LOCAL_MACHINE, "software\\TAVRIN"), ERROR_SUCCESS);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrin", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\TavrinOther", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(SHDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrin"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SHDeleteKey(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
}

// The hive holds key names of any length; a tree goes whole whatever the length of its keys' names.
TEST_F(KeyTreeTest, ATreeGoesWhateverTheLengthOfItsKeysNames) {
  const std::string longName(300, 'k');
  ASSERT_EQ(tavrin::registry::SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrin\\" + longName + "\\Deep", "n", 1),
            ERROR_SUCCESS);
  EXPECT_EQ(SHDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrin"), ERROR_SUCCESS);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrin", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

}  // namespace
