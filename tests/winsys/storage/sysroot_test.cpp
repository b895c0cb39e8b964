#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "testsupport/sysroot.h"
#include "winsys/file.h"
#include "winsys/profile.h"
#include "winsys/registry.h"
#include "winsys/shlwapi.h"
#include "winsys/sysroot.h"
#include "winsys/winspool.h"

namespace fs = std::filesystem;
using tavrin::sysroot::MapPath;

namespace {

class SysrootPathTest : public tavrin::test::SysrootTest {};

TEST_F(SysrootPathTest, MapsDrivesRootsAndTheWindowsDirectory) {
  EXPECT_EQ(tavrin::sysroot::Root(), root());
  EXPECT_EQ(tavrin::sysroot::WindowsDir(), root() / "C" / "WINDOWS");
  EXPECT_EQ(tavrin::sysroot::RunDir(), root() / "run");
  EXPECT_TRUE(fs::is_directory(root() / "C" / "WINDOWS"));
  EXPECT_EQ(MapPath("C:\\X\\y.txt"), root() / "C" / "X" / "y.txt");
  EXPECT_EQ(MapPath("c:/WINDOWS/TavrinAdmin.log"), root() / "C" / "WINDOWS" / "TavrinAdmin.log");
  EXPECT_EQ(MapPath("\\TavrinSetup.log"), root() / "C" / "TavrinSetup.log");
  EXPECT_EQ(MapPath("D:\\data\\..\\a\\.\\b"), root() / "D" / "a" / "b");
  EXPECT_EQ(MapPath("C:\\..\\..\\x"), root() / "C" / "x");  // never above the drive
  EXPECT_EQ(MapPath("rel\\name.txt"), fs::current_path() / "rel" / "name.txt");
}

TEST_F(SysrootPathTest, ResolvesExistingComponentsIgnoringCase) {
  fs::create_directories(root() / "C" / "WINDOWS" / "inf");
  std::ofstream(root() / "C" / "WINDOWS" / "inf" / "OemBus.INF") << "x";
  EXPECT_EQ(MapPath("c:\\windows\\INF\\oembus.inf"), root() / "C" / "WINDOWS" / "inf" / "OemBus.INF");
  EXPECT_EQ(MapPath("C:\\Windows\\System32\\Drivers\\new.sys"),
            root() / "C" / "WINDOWS" / "System32" / "Drivers" / "new.sys");  // new parts keep their spelling
  EXPECT_EQ(MapPath("C:\\windows\\inf\\oembus.inf\\below"), root() / "C" / "WINDOWS" / "inf" / "OemBus.INF" / "below");
}

// A path mapped before is taken again only while it is there: a file made anew in another case is found.
TEST_F(SysrootPathTest, MapsAFileMadeAnewInAnotherCase) {
  const fs::path first = tavrin::sysroot::WindowsDir() / "Tavrin.INI";
  std::ofstream(first) << "x";
  EXPECT_EQ(MapPath("C:\\WINDOWS\\tavrin.ini"), first);
  EXPECT_TRUE(tavrin::sysroot::Locate("C:\\WINDOWS\\tavrin.ini").exists);
  fs::remove(first);
  const tavrin::sysroot::Located gone = tavrin::sysroot::Locate("C:\\WINDOWS\\tavrin.ini");
  EXPECT_FALSE(gone.exists);
  EXPECT_EQ(gone.path, root() / "C" / "WINDOWS" / "tavrin.ini");
  const fs::path second = root() / "C" / "WINDOWS" / "TAVRIN.ini";
  std::ofstream(second) << "yy";
  const tavrin::sysroot::Located again = tavrin::sysroot::Locate("C:\\WINDOWS\\tavrin.ini");
  EXPECT_EQ(again.path, second);
  EXPECT_EQ(again.status.st_size, 2);

  // The folder of a path mapped before is gone too: the path keeps its spelling from there on.
  fs::create_directories(root() / "C" / "Data");
  std::ofstream(root() / "C" / "Data" / "Report.txt") << "x";
  EXPECT_EQ(MapPath("C:\\data\\report.txt"), root() / "C" / "Data" / "Report.txt");
  fs::remove_all(root() / "C" / "Data");
  EXPECT_EQ(MapPath("C:\\data\\report.txt"), root() / "C" / "data" / "report.txt");
}

TEST_F(SysrootPathTest, SetRootReachesChildProcessesThroughTheEnvironment) {
  fs::path other = root() / "nested-root";
  tavrin::sysroot::SetRoot(other);
  EXPECT_EQ(std::string(getenv("TAVRIN_SYSROOT")), other.string());
  EXPECT_EQ(tavrin::sysroot::WindowsDir(), other / "C" / "WINDOWS");
  tavrin::sysroot::SetRoot(root());
}

std::string Octal(unsigned mode) {
  char text[8];
  snprintf(text, sizeof text, "%03o", mode);
  return text;
}

// Under a umask that takes nothing away, what the programs make on their machine is still written by our
// user alone: another user must not put a program of theirs where TavrinAdmin starts one (TftpServer.exe
// in the Windows folder) or loads one (PelkoSettings.dll), nor change a shortcut, an INF or a setting.
TEST_F(SysrootPathTest, WhatTheProgramsMakeIsWrittenByOurUserAloneWhateverTheUmask) {
  const fs::path machine = root() / "machine";  // made from nothing, as on a first start
  tavrin::sysroot::SetRoot(machine);
  const mode_t saved = umask(0);
  char buffer[MAX_PATH];
  EXPECT_GT(GetWindowsDirectory(buffer, sizeof buffer), 0u);
  EXPECT_GT(GetSystemDirectory(buffer, sizeof buffer), 0u);
  EXPECT_GT(GetTempPath(sizeof buffer, buffer), 0u);
  EXPECT_TRUE(WritePrivateProfileString("BasicSettings", "server_name", "lab", "TavrinConf.ini"));
  EXPECT_TRUE(CreateDirectory("C:\\Program Files", nullptr));
  EXPECT_TRUE(CreateDirectory("C:\\Program Files\\Pelko", nullptr));
  HANDLE file = CreateFile("C:\\Program Files\\Pelko\\PelkoSettings.dll", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(CopyFile("C:\\Program Files\\Pelko\\PelkoSettings.dll", "C:\\WINDOWS\\TftpServer.exe", FALSE));
  EXPECT_EQ(tavrin::registry::SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Pelko", "n", 1), ERROR_SUCCESS);
  char printer[] = "Office";
  EXPECT_TRUE(tavrin::spool::AddPrinter(printer));
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  IPersistFile* persist = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, 0, IID_IShellLinkA, reinterpret_cast<void**>(&link)), S_OK);
  ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)), S_OK);
  link->SetPath("C:\\Program Files\\Pelko\\TavrinAdmin.exe");
  WCHAR wide[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, "C:\\Documents and Settings\\All Users\\Desktop\\Pelko.LNK", -1, wide, MAX_PATH);
  EXPECT_EQ(persist->Save(wide, TRUE), S_OK);
  persist->Release();
  link->Release();
  CoUninitialize();
  umask(saved);

  std::string open;
  int entries = 0;
  auto look = [&](const fs::path& path) {
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    ++entries;
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)))
      open += fs::relative(path, root()).string() + " " + Octal(st.st_mode & 0777) + "\n";
  };
  look(machine);
  for (const auto& entry : fs::recursive_directory_iterator(machine)) look(entry.path());
  EXPECT_GE(entries, 12);
  EXPECT_EQ(open, "") << "writable by others";
  struct stat st {};
  ASSERT_EQ(stat((machine / "C" / "WINDOWS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // still readable by all, as before
  tavrin::sysroot::SetRoot(root());
}

}  // namespace

