#include <cstdint>
#include <cstdio>

#include "base/hex.h"
#include "wincommon/guid.h"

namespace tavrin {

std::string GuidToString(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

bool ParseGuid(const std::string& text, GUID* guid) {
  // Checked character by character: sscanf's %x would also take blanks, a sign, a "0x" or fewer digits.
  static constexpr char kForm[] = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  if (text.size() != sizeof kForm - 1) return false;
  uint8_t digits[32];
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (kForm[i] != 'X') {
      if (text[i] != kForm[i]) return false;
      continue;
    }
    const int digit = base::HexDigitValue(text[i]);
    if (digit < 0) return false;
    digits[count++] = static_cast<uint8_t>(digit);
  }
  auto number = [&](size_t first, size_t length) {
    uint32_t value = 0;
    for (size_t i = first; i < first + length; ++i) value = value << 4 | digits[i];
    return value;
  };
  guid->Data1 = number(0, 8);
  guid->Data2 = static_cast<WORD>(number(8, 4));
  guid->Data3 = static_cast<WORD>(number(12, 4));
  for (size_t i = 0; i < 8; ++i) guid->Data4[i] = static_cast<BYTE>(number(16 + 2 * i, 2));
  return true;
}

}  // namespace tavrin
