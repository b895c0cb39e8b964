// The INF reader as the installer and the device setup read the drivers' INF files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/sysroot.h"
#include "wincommon/inf.h"

namespace {

namespace fs = std::filesystem;

class InfTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tavrin::test::MakeTempDir("inf"); }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& bytes) {
    const fs::path path = dir_ / "driver.inf";
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

 private:
  fs::path dir_;
};

TEST_F(InfTest, SectionsKeysQuotesAndCommentsReadAsWindowsReadsThem) {
  auto file = tavrin::inf::Read(Write(
      "; a comment line\r\n"
      "[Version] ; a comment after the header\r\n"
      "Signature = \"$Windows NT$\"\r\n"
      "Class=Printer ; the class\r\n"
      "ClassGUID={4D36E979-E325-11CE-BFC1-08002BE10318}\r\n"
      "\r\n"
      "[strings]\r\n"
      "Text = \"a ; not a comment, \"\r\n"
      "List = one, \"two, three\" ,four\r\n"
      "\"Quoted=Key\" = value\r\n"
      "  bare line , second  \r\n"
      "[Version]\r\n"
      "DriverVer=01/01/2009"));  // a section named again goes on; no line end at the end
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Value("version", "signature"), "$Windows NT$");
  EXPECT_EQ(file->Value("VERSION", "Class"), "Printer");
  EXPECT_EQ(file->Value("Version", "ClassGuid"), "{4D36E979-E325-11CE-BFC1-08002BE10318}");
  EXPECT_EQ(file->Value("Version", "DriverVer"), "01/01/2009");
  EXPECT_EQ(file->Value("Strings", "Text"), "a ; not a comment, ");
  const auto* strings = file->Section("Strings");
  ASSERT_NE(strings, nullptr);
  ASSERT_EQ(strings->size(), 4u);
  EXPECT_EQ((*strings)[1].values, (std::vector<std::string>{"one", "two, three", "four"}));
  EXPECT_EQ((*strings)[2].key, "Quoted=Key");
  EXPECT_EQ((*strings)[3].key, "");
  EXPECT_EQ((*strings)[3].values, (std::vector<std::string>{"bare line", "second"}));
  EXPECT_EQ(file->Value("Strings", "Missing"), "");
  EXPECT_EQ(file->Value("Missing", "Text"), "");
  EXPECT_FALSE(tavrin::inf::Read((fs::path(Write("")).parent_path() / "missing.inf").string()));
}

TEST_F(InfTest, Utf16TextReadsAsItsCharacters) {
  const std::string text = "[Version]\r\nClass=USB\r\n";
  std::string wide = "\xFF\xFE";
  for (char c : text) wide += std::string{c, '\0'};
  auto file = tavrin::inf::Read(Write(wide));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Value("Version", "Class"), "USB");
}

// The drivers an INF installs: each hardware id of each model, from the plain and the decorated models
// sections, with the service of the install section and the files of its CopyFiles lists.
TEST_F(InfTest, DriversComeFromTheModelsSectionsWithTheirServicesAndFiles) {
  auto file = tavrin::inf::Read(Write(
      "[Manufacturer]\n"
      "%Mfg% = Models, NTx86\n"
      "[Models]\n"
      "%Bus% = Bus.Install, ROOT\\PELKOBUS\n"
      "[Models.NTx86]\n"
      "%Printer% = Printer.Install, USB\\VID_04B8&PID_0005, , USBPRINT\\Generic\n"
      "NoIds = Printer.Install\n"
      "[Bus.Install]\n"
      "CopyFiles = Bus.Files, @extra.sys\n"
      "[Bus.Install.Services]\n"
      "AddService = pelkobus, 0x00000002, Bus.Service\n"
      "[Bus.Files]\n"
      "pelkobus.sys\n"
      "[Printer.Install.NT]\n"
      "CopyFiles = Missing.Files\n"
      "[Printer.Install.NT.Services]\n"
      "AddService = usbprint, 2, Printer.Service\n"));
  ASSERT_TRUE(file);
  const auto drivers = tavrin::inf::Drivers(*file);
  ASSERT_EQ(drivers.size(), 3u);
  EXPECT_EQ(drivers[0].hardwareId, "ROOT\\PELKOBUS");
  EXPECT_EQ(drivers[0].installSection, "Bus.Install");
  EXPECT_EQ(drivers[0].service, "pelkobus");
  EXPECT_EQ(drivers[0].files, (std::vector<std::string>{"pelkobus.sys", "extra.sys"}));
  EXPECT_EQ(drivers[1].hardwareId, "USB\\VID_04B8&PID_0005");
  EXPECT_EQ(drivers[2].hardwareId, "USBPRINT\\Generic");  // the empty id between them is none
  EXPECT_EQ(drivers[2].service, "usbprint");
  EXPECT_TRUE(drivers[2].files.empty());
  EXPECT_TRUE(tavrin::inf::Drivers(tavrin::inf::File{}).empty());
}

}  // namespace
