// The machine's device-node store, which setup writes and the kernel host reads, and the driver ids of the
// installed INF files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/sysroot.h"
#include "testsupport/sysroot.h"
#include "wincommon/device_nodes.h"

namespace {

namespace fs = std::filesystem;
namespace nodes = tavrin::device_nodes;

using DeviceNodesTest = tavrin::test::SysrootTest;

TEST_F(DeviceNodesTest, NodesWrittenUnderTheLockReadBackAsTheyWere) {
  EXPECT_FALSE(nodes::StoreExists());
  EXPECT_TRUE(nodes::Load().empty());
  nodes::Update([](std::vector<nodes::Node>& list) {
    EXPECT_TRUE(list.empty());
    list.push_back({"ROOT\\PELKOBUS\\0000", "{4D36E97D-E325-11CE-BFC1-08002BE10318}", "System",
                    {"ROOT\\PELKOBUS", "ROOT\\OTHER"}, "pelkobus"});
    list.push_back({"ROOT\\VIZORIDO\\0000", "{36FC9E60-C465-11CF-8056-444553540000}", "USB", {}, ""});  // a phantom
  });
  ASSERT_TRUE(nodes::StoreExists());
  nodes::Update([](std::vector<nodes::Node>& list) {
    ASSERT_EQ(list.size(), 2u);
    list[1].service = "vizorido";
  });
  const auto loaded = nodes::Load();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].instanceId, "ROOT\\PELKOBUS\\0000");
  EXPECT_EQ(loaded[0].className, "System");
  EXPECT_EQ(loaded[0].hardwareIds, (std::vector<std::string>{"ROOT\\PELKOBUS", "ROOT\\OTHER"}));
  EXPECT_EQ(loaded[0].service, "pelkobus");
  EXPECT_TRUE(loaded[1].hardwareIds.empty());
  EXPECT_EQ(loaded[1].service, "vizorido");
}

TEST_F(DeviceNodesTest, LinesThatDoNotParseAreSkippedAndCrLfIsRead) {
  fs::create_directories(nodes::StoreFile().parent_path());
  std::ofstream(nodes::StoreFile(), std::ios::binary)
      << "ROOT\\A\\0000\t{G}\tUSB\tID1;;ID2;\tsvc\r\n"
         "too\tfew\tfields\n"
         "\t{G}\tUSB\tID\tsvc\n"  // no instance id
         "ROOT\\B\\0000\t{G}\tUSB\tID\tsvc\textra\n"
         "ROOT\\C\\0000\t\t\t\t\n";
  const auto loaded = nodes::Load();
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].hardwareIds, (std::vector<std::string>{"ID1", "ID2"}));
  EXPECT_EQ(loaded[0].service, "svc");
  EXPECT_EQ(loaded[1].instanceId, "ROOT\\C\\0000");
  EXPECT_TRUE(loaded[1].service.empty());
}

TEST_F(DeviceNodesTest, InstalledInfFilesMapTheirIdsInUpperCaseToServices) {
  EXPECT_TRUE(nodes::InstalledDriverIds().empty());  // no inf folder yet
  const fs::path inf = tavrin::base::sysroot::Dir("C/WINDOWS") / "inf";
  fs::create_directories(inf);
  std::ofstream(inf / "oem0.INF") << "[Manufacturer]\nM=Models\n[Models]\nBus=Install, root\\PelkoBus\n"
                                     "[Install.Services]\nAddService=pelkobus,2,S\n";
  std::ofstream(inf / "oem1.inf") << "[Manufacturer]\nM=Models\n[Models]\nX=NoService, USB\\VID_1\n";
  std::ofstream(inf / "notes.txt") << "[Manufacturer]\nM=Models\n[Models]\nX=Install, TXT\\ID\n"
                                      "[Install.Services]\nAddService=txt,2,S\n";
  const auto ids = nodes::InstalledDriverIds();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0].first, "ROOT\\PELKOBUS");
  EXPECT_EQ(ids[0].second, "pelkobus");
}

}  // namespace
