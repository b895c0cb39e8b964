// Hexadecimal digits as the text formats of the system read them.
#pragma once

namespace tavrin::base {

// The value of a hexadecimal digit in either case; -1 for anything else.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace tavrin::base
