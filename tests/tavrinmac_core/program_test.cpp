// TavrinMac as a process of the test's sysroot: asked to show its windows on an X display that does not
// open, it says so and ends with an error instead of going on without windows.
#include <gtest/gtest.h>
#include <chrono>
#include <optional>
#include <string>

#include "testsupport/child_process.h"
#include "testsupport/ports.h"
#include "testsupport/sanitizers.h"
#include "testsupport/sysroot.h"

namespace {

class MacProgramTest : public tavrin::test::SysrootTest {};

TEST_F(MacProgramTest, OnADisplayThatDoesNotOpenItSaysSoAndEndsWithAnError) {
  tavrin::test::HeldDisplay nobody;
  ASSERT_FALSE(nobody.name().empty());
  std::string said;
  const std::optional<int> code = tavrin::test::RunChildWithin(
      {TAVRIN_MAC_PATH}, tavrin::test::ChildSetup().Set("DISPLAY", nobody.name()).Unset("TAVRIN_DISPLAY"),
      tavrin::test::Patient(std::chrono::seconds(20)), &said);
  EXPECT_EQ(code, 1) << "it went on without windows";
  EXPECT_NE(said.find("TavrinMac: the X display \"" + nobody.name() + "\" cannot be opened"), std::string::npos)
      << said;
}

}  // namespace
