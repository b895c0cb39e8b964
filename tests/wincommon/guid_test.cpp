// GUID text as the device-node store and the INF files carry it.
#include <gtest/gtest.h>

#include <string>

#include "wincommon/guid.h"

namespace {

DEFINE_GUID(kPrinterClass, 0x4D36E979, 0xE325, 0x11CE, 0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18);

TEST(Guid, TextRoundTripsInEitherCase) {
  const std::string text = tavrin::GuidToString(kPrinterClass);
  EXPECT_EQ(text, "{4D36E979-E325-11CE-BFC1-08002BE10318}");
  GUID parsed{};
  ASSERT_TRUE(tavrin::ParseGuid(text, &parsed));
  EXPECT_TRUE(IsEqualGUID(parsed, kPrinterClass));
  GUID lower{};
  ASSERT_TRUE(tavrin::ParseGuid("{4d36e979-e325-11ce-bfc1-08002be10318}", &lower));
  EXPECT_EQ(lower, kPrinterClass);
}

// Only the braced form of 32 hex digits is a GUID, whatever else the number reader of the C library takes
// (a sign, a "0x", blanks) and whatever the length.
TEST(Guid, TextThatIsNoGuidIsRefusedAndLeavesTheGuidAsItWas) {
  const char* const notGuids[] = {
      "",
      "4D36E979-E325-11CE-BFC1-08002BE10318",     // no braces
      "{4D36E979-E325-11CE-BFC1-08002BE1031}",    // a digit short
      "{4D36E979-E325-11CE-BFC1-08002BE103189}",  // a digit more
      "{0x36E979-E325-11CE-BFC1-08002BE10318}",   // a hex prefix in a field of the right width
      "{ 4D36E97-E325-11CE-BFC1-08002BE10318}",   // a blank before a field
      "{-4D36E97-E325-11CE-BFC1-08002BE10318}",   // a sign
      "{4D36E979-+325-11CE-BFC1-08002BE10318}",
      "{4D36E979-E325-11CE-BFC1-08002BE1031G}",   // not a hex digit
      "{4D36E979:E325-11CE-BFC1-08002BE10318}",   // another separator
      "{4D36E979-E325-11CE-BFC108-002BE10318}",   // the separator in the wrong place
  };
  for (const char* text : notGuids) {
    GUID guid = kPrinterClass;
    EXPECT_FALSE(tavrin::ParseGuid(text, &guid)) << text;
    EXPECT_EQ(guid, kPrinterClass) << text;
  }
}

}  // namespace
