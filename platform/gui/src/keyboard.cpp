// The US keyboard automation types on.
#include <string_view>

#include "draw/text.h"
#include "gui/desktop.h"

namespace tavrin::gui {
namespace {

// The keys of the main block beside the letters: what each types alone and with Shift.
struct KeyCap {
  char plain, shifted;
};
constexpr KeyCap kCaps[] = {{'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'},  {'7', '&'},
                            {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {'[', '{'},  {']', '}'},
                            {';', ':'}, {'\'', '"'}, {'`', '~'}, {'\\', '|'}, {',', '<'}, {'.', '>'}, {'/', '?'}};

// Keys that type a control character, whatever Shift does.
struct ControlKey {
  Key key;
  char32_t character;
};
constexpr ControlKey kControlKeys[] = {
    {Key::kReturn, '\r'}, {Key::kTab, '\t'}, {Key::kBackspace, 0x08}, {Key::kEscape, 0x1B}, {Key::kSpace, ' '}};

}  // namespace

KeyStroke UsKeyFor(char32_t c) {
  if (c >= 'a' && c <= 'z') return {Key::kCharacter, static_cast<int>(c - 'a' + 'A'), false};
  if (c >= 'A' && c <= 'Z') return {Key::kCharacter, static_cast<int>(c), true};
  if (c == '\n') return {Key::kReturn, 0, false};
  for (const ControlKey& key : kControlKeys)
    if (key.character == c) return {key.key, 0, false};
  for (const KeyCap& cap : kCaps) {
    if (static_cast<char32_t>(cap.plain) == c) return {Key::kCharacter, cap.plain, false};
    if (static_cast<char32_t>(cap.shifted) == c) return {Key::kCharacter, cap.plain, true};
  }
  return {};
}

char32_t UsCharacterOf(Key key, int detail, bool shift) {
  for (const ControlKey& control : kControlKeys)
    if (control.key == key) return control.character;
  if (key == Key::kKeypad)
    return detail > 0 && std::string_view("0123456789.+-*/").find(static_cast<char>(detail)) != std::string_view::npos
               ? static_cast<char32_t>(detail)
               : 0;
  if (key != Key::kCharacter) return 0;
  if (detail >= 'A' && detail <= 'Z') return static_cast<char32_t>(shift ? detail : detail - 'A' + 'a');
  for (const KeyCap& cap : kCaps)
    if (cap.plain == detail) return static_cast<char32_t>(shift ? cap.shifted : cap.plain);
  return 0;
}

std::vector<KeyEvent> KeysTyping(const std::string& text) {
  std::vector<KeyEvent> keys;
  for (char32_t c : draw::CodePoints(text, true)) {
    const KeyStroke stroke = UsKeyFor(c);
    const char32_t typed = c == '\n' ? U'\r' : c;
    if (stroke.key == Key::kNone) {
      keys.push_back({Key::kCharacter, 0, true, typed});
      keys.push_back({Key::kCharacter, 0, false, 0});
      continue;
    }
    if (stroke.shift) keys.push_back({Key::kShift, 0, true, 0});
    keys.push_back({stroke.key, stroke.detail, true, typed});
    keys.push_back({stroke.key, stroke.detail, false, 0});
    if (stroke.shift) keys.push_back({Key::kShift, 0, false, 0});
  }
  return keys;
}

}  // namespace tavrin::gui
