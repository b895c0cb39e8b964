// Focus, capture, mouse tracking, hooks, key state, window properties and atoms, and the injection of
// mouse and keyboard input.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>
#include <cstring>
#include <string>

#include <strings.h>

#include "draw/text.h"
#include "gui/desktop.h"
#include "../window_internal.h"

namespace tavrin::win::detail {
namespace {

struct Hook {
  int id;
  HOOKPROC proc;
  DWORD threadId;  // 0: every thread of the process
  HHOOK handle;
};

struct InputState {
  std::mutex lock;
  POINT cursor{0, 0};
  bool keys[256] = {};
  HWND tracked = nullptr;
  DWORD trackFlags = 0;
  // The last button press, for double clicks.
  HWND lastDownWindow = nullptr;
  UINT lastDownMessage = 0;
  DWORD lastDownTime = 0;
  POINT lastDownPoint{0, 0};
  std::vector<Hook> hooks;  // most recent first
  uintptr_t nextHook = 1;
};

InputState& State() {
  static auto* state = new InputState;  // never destroyed
  return *state;
}

thread_local MSG t_lastMessage{};
thread_local char32_t t_lastTyped = 0;  // what the display made t_lastMessage type, when a key press

std::atomic<UINT> g_doubleClickMs{500};

WPARAM MouseKeys() {  // with the state lock held
  auto& s = State();
  return (s.keys[VK_LBUTTON] ? MK_LBUTTON : 0) | (s.keys[VK_RBUTTON] ? MK_RBUTTON : 0) |
         (s.keys[VK_MBUTTON] ? MK_MBUTTON : 0) | (s.keys[VK_SHIFT] ? MK_SHIFT : 0) |
         (s.keys[VK_CONTROL] ? MK_CONTROL : 0);
}

std::vector<Hook> HooksFor(int id) {
  auto& s = State();
  std::lock_guard guard(s.lock);
  std::vector<Hook> chain;
  DWORD thread = GetCurrentThreadId();
  for (auto& hook : s.hooks)
    if (hook.id == id && (hook.threadId == 0 || hook.threadId == thread)) chain.push_back(hook);
  return chain;
}

}  // namespace

POINT CursorPosition() {
  std::lock_guard guard(State().lock);
  return State().cursor;
}

// The key state a thread sees follows the input messages it has read, as GetKeyState promises.
thread_local bool t_keys[256];
thread_local bool t_toggled[256];

void NoteRetrieved(const MSG& msg, char32_t typed) {
  t_lastMessage = msg;
  t_lastTyped = typed;
  if (msg.message >= WM_KEYDOWN && msg.message <= WM_SYSKEYUP && msg.message != WM_CHAR && msg.message != WM_DEADCHAR) {
    auto vk = static_cast<size_t>(msg.wParam & 0xFF);
    bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    if (down && !t_keys[vk]) t_toggled[vk] = !t_toggled[vk];
    t_keys[vk] = down;
  } else if (msg.message >= WM_LBUTTONDOWN && msg.message <= WM_MBUTTONDBLCLK) {
    t_keys[VK_LBUTTON] = msg.wParam & MK_LBUTTON;
    t_keys[VK_RBUTTON] = msg.wParam & MK_RBUTTON;
    t_keys[VK_MBUTTON] = msg.wParam & MK_MBUTTON;
  }
}

bool HasMouseHooks() {
  auto& s = State();
  std::lock_guard guard(s.lock);
  return std::any_of(s.hooks.begin(), s.hooks.end(), [](const Hook& h) { return h.id == WH_MOUSE; });
}

bool RunMouseHooks(const MSG& msg) {
  auto chain = HooksFor(WH_MOUSE);
  if (chain.empty()) return false;
  MOUSEHOOKSTRUCT info{msg.pt, msg.hwnd, static_cast<UINT>(HTCLIENT), 0};
  if (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCMBUTTONUP) info.wHitTestCode = static_cast<UINT>(msg.wParam);
  return chain.front().proc(HC_ACTION, msg.message, reinterpret_cast<LPARAM>(&info)) != 0;
}

void RunCallWndProcHooks(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool fromThisThread) {
  {
    auto& s = State();
    std::lock_guard guard(s.lock);
    if (s.hooks.empty()) return;
  }
  auto chain = HooksFor(WH_CALLWNDPROC);
  if (chain.empty()) return;
  CWPSTRUCT info{lParam, wParam, message, hwnd};
  chain.front().proc(HC_ACTION, fromThisThread ? 1 : 0, reinterpret_cast<LPARAM>(&info));
}

void ForgetInput(HWND hwnd) {
  HWND lostFocus = nullptr;
  {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    if (table.focus && IsSelfOrDescendantLocked(hwnd, table.focus)) lostFocus = std::exchange(table.focus, nullptr);
    if (table.capture && IsSelfOrDescendantLocked(hwnd, table.capture)) table.capture = nullptr;
    MirrorInputLocked();
  }
  {
    auto& s = State();
    std::lock_guard guard(s.lock);
    if (s.tracked == hwnd) s.tracked = nullptr;
    if (s.lastDownWindow == hwnd) s.lastDownWindow = nullptr;
  }
  // A window that loses the focus because it or an ancestor was hidden or disabled hears of it, as from
  // SetFocus, so that it stops drawing itself focused. Another thread's hears of it through its queue: it
  // may be waiting for this one (a wait window's thread disables the frame).
  if (lostFocus) Notify(lostFocus, WM_KILLFOCUS, 0, 0);
}

HWND KeyboardTarget(DWORD threadId, HWND queuedFor) {
  auto& table = Table();
  std::lock_guard guard(table.lock);
  auto ownWindow = [&](HWND hwnd) {
    auto window = hwnd ? Find(hwnd) : nullptr;
    return window && window->threadId == threadId;
  };
  // A pop-up menu tracking takes the keys (its owner may be a window that a modal one disabled).
  if (auto capture = table.capture ? Find(table.capture) : nullptr;
      capture && capture->threadId == threadId && capture->className == "#32768")
    return table.capture;
  if (ownWindow(table.focus)) return table.focus;
  if (ownWindow(table.foreground)) return table.foreground;
  return queuedFor;
}

bool RefusesInput(HWND hwnd) {
  std::lock_guard guard(Table().lock);
  auto window = Find(hwnd);
  return window && !ReallyEnabled(*window);
}

bool IsSelfOrDescendantLocked(HWND ancestor, HWND hwnd) {
  for (int depth = 0; hwnd && depth < 64; ++depth) {
    if (hwnd == ancestor) return true;
    auto window = Find(hwnd);
    hwnd = window ? window->parent : nullptr;
  }
  return false;
}

}  // namespace tavrin::win::detail

using namespace tavrin::win::detail;

// ---- focus and capture ----

HWND SetFocus(HWND hwnd) {
  HWND previous, top = nullptr;
  bool takesKeyboard = false;  // the keyboard comes to this thread from none or another thread's window
  {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    previous = table.focus;
    if (hwnd) {
      auto window = Find(hwnd);
      if (!window) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), nullptr;
      if (!ReallyEnabled(*window)) return nullptr;  // nor in a disabled window (a modal dialog's owner)
      top = RootLocked(hwnd);
      const auto before = previous ? Find(previous) : nullptr;
      const DWORD self = GetCurrentThreadId();
      takesKeyboard = window->threadId == self && !(before && before->threadId == self);
    }
    if (previous == hwnd) return previous;
    table.focus = hwnd;
    MirrorInputLocked();
  }
  // A thread that takes the keyboard sees the keys as they are now: one released while no window of it
  // had the focus (its window closed on the press) is not held down for it ever after.
  if (takesKeyboard) {
    auto& s = State();
    std::lock_guard guard(s.lock);
    for (int vk = 0; vk < 256; ++vk)
      if (vk != VK_LBUTTON && vk != VK_RBUTTON && vk != VK_MBUTTON) t_keys[vk] = s.keys[vk];
  }
  if (top && GetForegroundWindow() != top) SetForegroundWindow(top);
  if (previous && IsWindow(previous)) SendNow(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd && IsWindow(hwnd)) SendNow(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() {
  std::lock_guard guard(Table().lock);
  return Table().focus;
}

HWND SetCapture(HWND hwnd) {
  HWND previous;
  {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    if (!Find(hwnd)) return nullptr;
    previous = table.capture;
    table.capture = hwnd;
    table.frameCapture = false;
    table.implicitCapture = false;
    MirrorInputLocked();
  }
  if (previous && previous != hwnd && IsWindow(previous))
    SendNow(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return previous;
}

namespace tavrin::win::detail {
void SetFrameCapture(HWND hwnd) {
  {
    std::lock_guard guard(Table().lock);
    if (Table().capture == hwnd && Table().frameCapture) {  // held since the press: the loop keeps it
      Table().implicitCapture = false;
      return;
    }
  }
  SetCapture(hwnd);
  std::lock_guard guard(Table().lock);
  Table().frameCapture = Table().capture == hwnd;
}
}  // namespace tavrin::win::detail

BOOL ReleaseCapture() {
  HWND previous;
  {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    previous = table.capture;
    table.capture = nullptr;
    table.frameCapture = false;
    table.implicitCapture = false;
    MirrorInputLocked();
  }
  if (previous && IsWindow(previous)) SendNow(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard guard(Table().lock);
  return Table().capture;
}

BOOL _TrackMouseEvent(LPTRACKMOUSEEVENT track) {
  if (!track || track->cbSize < sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& s = State();
  if (track->dwFlags & TME_QUERY) {
    std::lock_guard guard(s.lock);
    track->dwFlags = s.tracked ? s.trackFlags : 0;
    track->hwndTrack = s.tracked;
    return TRUE;
  }
  if (track->dwFlags & TME_CANCEL) {
    std::lock_guard guard(s.lock);
    if (s.tracked == track->hwndTrack) s.tracked = nullptr;
    return TRUE;
  }
  if (!IsWindow(track->hwndTrack)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!(track->dwFlags & TME_LEAVE)) return TRUE;
  POINT cursor = CursorPosition();
  HWND under = WindowFromPoint(cursor);
  bool inside = under == track->hwndTrack;
  if (inside) {
    POINT p = cursor;
    ScreenToClient(under, &p);
    RECT client;
    GetClientRect(under, &client);
    inside = PtInRect(&client, p);
  }
  if (!inside) {  // not over the window: the leave comes at once
    PostMessage(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
    return TRUE;
  }
  std::lock_guard guard(s.lock);
  s.tracked = track->hwndTrack;
  s.trackFlags = track->dwFlags & (TME_LEAVE | TME_HOVER | TME_NONCLIENT);
  return TRUE;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) { return _TrackMouseEvent(track); }

BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  *point = CursorPosition();
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard guard(State().lock);
  State().cursor = POINT{x, y};
  return TRUE;
}

DWORD GetMessagePos() {
  return static_cast<DWORD>(MAKELPARAM(t_lastMessage.pt.x, t_lastMessage.pt.y));
}

LONG GetMessageTime() { return static_cast<LONG>(t_lastMessage.time); }

short GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  return static_cast<short>((t_keys[virtualKey] ? 0x8000 : 0) | (t_toggled[virtualKey] ? 1 : 0));
}

short GetAsyncKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  auto& s = State();
  std::lock_guard guard(s.lock);
  return static_cast<short>(s.keys[virtualKey] ? 0x8000 : 0);
}

UINT GetDoubleClickTime() { return g_doubleClickMs; }

BOOL SetDoubleClickTime(UINT ms) {
  g_doubleClickMs = ms ? std::min<UINT>(ms, 5000) : 500;  // 0 asks for the default; 5 s at most
  return TRUE;
}

// ---- hooks ----

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  if (!proc || (idHook != WH_CALLWNDPROC && idHook != WH_MOUSE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& s = State();
  std::lock_guard guard(s.lock);
  HHOOK handle = reinterpret_cast<HHOOK>(s.nextHook++);
  s.hooks.insert(s.hooks.begin(), Hook{idHook, proc, threadId, handle});
  return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto& s = State();
  std::lock_guard guard(s.lock);
  auto erased = std::erase_if(s.hooks, [&](const Hook& h) { return h.handle == hook; });
  if (!erased) SetLastError(ERROR_INVALID_PARAMETER);
  return erased ? TRUE : FALSE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  int id = 0;
  {
    auto& s = State();
    std::lock_guard guard(s.lock);
    for (auto& h : s.hooks)
      if (h.handle == hook) id = h.id;
  }
  if (!id) return 0;
  auto chain = HooksFor(id);
  for (size_t i = 0; i + 1 < chain.size(); ++i)
    if (chain[i].handle == hook) return chain[i + 1].proc(code, wParam, lParam);
  return 0;
}

// ---- properties and atoms ----

namespace {

struct AtomEntry {
  std::string name;
  int references = 0;
};
struct AtomTable {
  std::mutex lock;
  std::map<ATOM, AtomEntry> byAtom;
  std::map<std::string, ATOM> byName;  // upper case
  ATOM next = 0xC000;
};
AtomTable& Atoms() {
  static auto* atoms = new AtomTable;  // never destroyed
  return *atoms;
}

// "#123" names the integer atom 123.
ATOM IntegerAtom(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
  if (name[0] != '#') return 0;
  char* end = nullptr;
  unsigned long value = strtoul(name + 1, &end, 10);
  return (*end == '\0' && value > 0 && value < 0xC000) ? static_cast<ATOM>(value) : 0;
}

ATOM AddAtomName(LPCSTR name, bool reference) {
  if (!name) return 0;
  if (ATOM atom = IntegerAtom(name)) return atom;
  if (!*name || strlen(name) > 255) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& atoms = Atoms();
  std::lock_guard guard(atoms.lock);
  std::string key = UpperName(name);
  auto it = atoms.byName.find(key);
  if (it != atoms.byName.end()) {
    if (reference) ++atoms.byAtom[it->second].references;
    return it->second;
  }
  if (atoms.next == 0) {  // the table is full
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  ATOM atom = atoms.next++;
  atoms.byName[key] = atom;
  atoms.byAtom[atom] = AtomEntry{name, 1};
  return atom;
}

ATOM FindAtomName(LPCSTR name) {
  if (!name) return 0;
  if (ATOM atom = IntegerAtom(name)) return atom;
  auto& atoms = Atoms();
  std::lock_guard guard(atoms.lock);
  auto it = atoms.byName.find(UpperName(name));
  if (it == atoms.byName.end()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  return it->second;
}

// The key of a property: its name, whether given as text or as an atom.
std::string PropKey(LPCSTR name) {
  if (!name) return {};
  if (!IS_INTRESOURCE(name)) return UpperName(name);
  ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
  auto& atoms = Atoms();
  std::lock_guard guard(atoms.lock);
  auto it = atoms.byAtom.find(atom);
  return it == atoms.byAtom.end() ? "#" + std::to_string(atom) : UpperName(it->second.name);
}

}  // namespace

BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data) {
  std::string key = PropKey(name);
  if (key.empty()) return FALSE;
  std::lock_guard guard(Table().lock);
  auto window = Find(hwnd);
  if (!window) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), FALSE;
  window->props[key] = data;
  return TRUE;
}

HANDLE GetProp(HWND hwnd, LPCSTR name) {
  std::string key = PropKey(name);
  std::lock_guard guard(Table().lock);
  auto window = Find(hwnd);
  if (!window) return nullptr;
  auto it = window->props.find(key);
  return it == window->props.end() ? nullptr : it->second;
}

HANDLE RemoveProp(HWND hwnd, LPCSTR name) {
  std::string key = PropKey(name);
  std::lock_guard guard(Table().lock);
  auto window = Find(hwnd);
  if (!window) return nullptr;
  auto it = window->props.find(key);
  if (it == window->props.end()) return nullptr;
  HANDLE data = it->second;
  window->props.erase(it);
  return data;
}

ATOM GlobalAddAtom(LPCSTR name) { return AddAtomName(name, true); }
ATOM GlobalFindAtom(LPCSTR name) { return FindAtomName(name); }
ATOM GlobalDeleteAtom(ATOM atom) {
  if (atom < 0xC000) return 0;
  auto& atoms = Atoms();
  std::lock_guard guard(atoms.lock);
  auto it = atoms.byAtom.find(atom);
  if (it == atoms.byAtom.end()) return atom;  // failure returns the atom
  if (--it->second.references <= 0) {
    atoms.byName.erase(UpperName(it->second.name));
    atoms.byAtom.erase(it);
  }
  return 0;
}
UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  std::string name;
  if (atom > 0 && atom < 0xC000) {
    name = "#" + std::to_string(atom);
  } else {
    auto& atoms = Atoms();
    std::lock_guard guard(atoms.lock);
    auto it = atoms.byAtom.find(atom);
    if (it == atoms.byAtom.end()) return 0;
    name = it->second.name;
  }
  size_t copied = std::min(name.size(), static_cast<size_t>(size - 1));
  memcpy(buffer, name.data(), copied);
  buffer[copied] = '\0';
  return static_cast<UINT>(copied);
}
ATOM AddAtom(LPCSTR name) { return GlobalAddAtom(name); }
ATOM FindAtom(LPCSTR name) { return GlobalFindAtom(name); }
ATOM DeleteAtom(ATOM atom) { return GlobalDeleteAtom(atom); }
UINT GetAtomName(ATOM atom, LPSTR buffer, int size) { return GlobalGetAtomName(atom, buffer, size); }
UINT RegisterWindowMessage(LPCSTR name) { return name && !IntegerAtom(name) ? AddAtomName(name, false) : 0; }

// ---- keyboard translation ----

namespace tavrin::win::detail {
namespace {

// The virtual keys of the window core's keys beside letters, digits and function keys.
struct VirtualKey {
  int vk;
  gui::Key key;
  int detail;
};
using gui::Key;
constexpr VirtualKey kVirtualKeys[] = {
    {VK_RETURN, Key::kReturn, 0}, {VK_ESCAPE, Key::kEscape, 0}, {VK_BACK, Key::kBackspace, 0},
    {VK_TAB, Key::kTab, 0}, {VK_SPACE, Key::kSpace, 0}, {VK_LEFT, Key::kLeft, 0}, {VK_RIGHT, Key::kRight, 0},
    {VK_UP, Key::kUp, 0}, {VK_DOWN, Key::kDown, 0}, {VK_HOME, Key::kHome, 0}, {VK_END, Key::kEnd, 0},
    {VK_PRIOR, Key::kPageUp, 0}, {VK_NEXT, Key::kPageDown, 0}, {VK_INSERT, Key::kInsert, 0},
    {VK_DELETE, Key::kDelete, 0}, {VK_SHIFT, Key::kShift, 0}, {VK_CONTROL, Key::kControl, 0},
    {VK_MENU, Key::kAlt, 0}, {VK_APPS, Key::kMenu, 0},
    // The main block's punctuation, by what its keys type alone.
    {VK_OEM_1, Key::kCharacter, ';'}, {VK_OEM_PLUS, Key::kCharacter, '='}, {VK_OEM_COMMA, Key::kCharacter, ','},
    {VK_OEM_MINUS, Key::kCharacter, '-'}, {VK_OEM_PERIOD, Key::kCharacter, '.'}, {VK_OEM_2, Key::kCharacter, '/'},
    {VK_OEM_3, Key::kCharacter, '`'}, {VK_OEM_4, Key::kCharacter, '['}, {VK_OEM_5, Key::kCharacter, '\\'},
    {VK_OEM_6, Key::kCharacter, ']'}, {VK_OEM_7, Key::kCharacter, '\''},
    // The keypad's beside its digits.
    {VK_MULTIPLY, Key::kKeypad, '*'}, {VK_ADD, Key::kKeypad, '+'}, {VK_SUBTRACT, Key::kKeypad, '-'},
    {VK_DECIMAL, Key::kKeypad, '.'}, {VK_DIVIDE, Key::kKeypad, '/'}};

// The core's key of a virtual key; kNone for one it has not.
gui::KeyStroke KeyOfVirtual(int vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return {gui::Key::kCharacter, vk, false};
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return {gui::Key::kKeypad, '0' + vk - VK_NUMPAD0, false};
  if (vk >= VK_F1 && vk <= VK_F24) return {gui::Key::kFunction, 1 + vk - VK_F1, false};
  for (const VirtualKey& key : kVirtualKeys)
    if (key.vk == vk) return {key.key, key.detail, false};
  return {};
}

// The Windows-1252 byte of a character; '?' for one the code page has not, as ANSI windows get it.
BYTE AnsiOf(char32_t c) { return draw::Byte1252Of(c); }

// What a key press makes: what the display said it types, else what the key types on a US keyboard
// with the keys held as the thread sees them (Ctrl with a letter: its control character). 0 for nothing.
char32_t CharacterOf(const MSG& msg) {
  const bool last = msg.message == t_lastMessage.message && msg.wParam == t_lastMessage.wParam &&
                    msg.lParam == t_lastMessage.lParam && msg.time == t_lastMessage.time;
  const bool control = GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0;
  if (last && t_lastTyped) return control && t_lastTyped >= 0x20 ? 0 : t_lastTyped;  // Ctrl types no text
  const int vk = static_cast<int>(msg.wParam);
  if (control) return vk >= 'A' && vk <= 'Z' ? static_cast<char32_t>(vk - 'A' + 1) : 0;
  const gui::KeyStroke key = KeyOfVirtual(vk);
  return gui::UsCharacterOf(key.key, key.detail, GetKeyState(VK_SHIFT) < 0);
}

int VirtualKeyOf(const gui::KeyEvent& event) {
  switch (event.key) {
    case gui::Key::kCharacter:
      if ((event.detail >= 'A' && event.detail <= 'Z') || (event.detail >= '0' && event.detail <= '9')) return event.detail;
      break;
    case gui::Key::kKeypad:
      if (event.detail >= '0' && event.detail <= '9') return VK_NUMPAD0 + event.detail - '0';
      break;
    case gui::Key::kFunction:
      return event.detail >= 1 && event.detail <= 24 ? VK_F1 + event.detail - 1 : 0;
    default:
      break;
  }
  for (const VirtualKey& key : kVirtualKeys)
    if (key.key == event.key && key.detail == event.detail) return key.vk;
  return 0;
}

}  // namespace
}  // namespace tavrin::win::detail

using namespace tavrin::win::detail;

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  const char32_t typed = CharacterOf(*msg);
  if (!typed) return FALSE;
  UINT charMessage = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  auto wParam = static_cast<WPARAM>(AnsiOf(typed));
  // The character comes next, before keys pressed after it (typed text and Enter keep their order).
  if (GetWindowThreadProcessId(msg->hwnd, nullptr) == GetCurrentThreadId()) {
    MSG character = *msg;
    character.message = charMessage;
    character.wParam = wParam;
    tavrin::core::PostFirstToOwnQueue(character);
    return TRUE;
  }
  PostMessage(msg->hwnd, charMessage, wParam, msg->lParam);
  return TRUE;
}

// ---- injection ----

namespace tavrin::win {

namespace {

// The window that takes mouse input at a screen point and its hit-test code.
HWND MouseTarget(POINT point, LRESULT& hit) {
  HWND capture;
  bool frame;
  {
    std::lock_guard guard(Table().lock);
    capture = Table().capture;
    frame = Table().frameCapture;
  }
  if (capture) {
    hit = HTCLIENT;
    LRESULT under;
    if (frame && WindowUnder(point, true, &under) == capture) hit = under;
    return capture;
  }
  return WindowUnder(point, true, &hit);
}

// Leaving the tracked window's client area ends the tracking with WM_MOUSELEAVE.
void CheckLeave(POINT point) {
  auto& s = State();
  HWND tracked;
  {
    std::lock_guard guard(s.lock);
    tracked = s.tracked;
  }
  if (!tracked) return;
  bool inside = WindowUnder(point, true, nullptr) == tracked;
  if (inside) {
    POINT p = point;
    ScreenToClient(tracked, &p);
    RECT client;
    GetClientRect(tracked, &client);
    inside = PtInRect(&client, p);
  }
  if (inside) return;
  {
    std::lock_guard guard(s.lock);
    if (s.tracked != tracked) return;
    s.tracked = nullptr;
  }
  PostMessage(tracked, WM_MOUSELEAVE, 0, 0);
}

void PostMouse(HWND target, LRESULT hit, UINT clientMessage, POINT point, WPARAM keys) {
  if (hit == HTCLIENT) {
    POINT p = point;
    ScreenToClient(target, &p);
    PostInput(target, clientMessage, keys, MAKELPARAM(p.x, p.y));
  } else if (hit != HTNOWHERE && hit != HTERROR && hit != HTTRANSPARENT) {
    PostInput(target, clientMessage - WM_MOUSEMOVE + WM_NCMOUSEMOVE, static_cast<WPARAM>(hit),
              MAKELPARAM(point.x, point.y));
  }
}

// The frame parts whose press DefWindowProc follows with a loop of its own (moving, sizing, a caption
// button or a scroll bar held).
bool StartsFrameLoop(LRESULT hit) {
  return hit == HTCAPTION || (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) || hit == HTMINBUTTON || hit == HTMAXBUTTON ||
         hit == HTCLOSE || hit == HTVSCROLL || hit == HTHSCROLL;
}

// A press on such a part holds the mouse for its window until the release, as the display holds it for the
// window pressed: the pointer leaving the window before its thread took the press, and the loop its
// capture, still reaches it.
void HoldForFramePress(HWND target, LRESULT hit) {
  if (!StartsFrameLoop(hit)) return;
  std::lock_guard guard(Table().lock);
  auto& table = Table();
  if (table.capture) return;
  table.capture = target;
  table.frameCapture = true;
  table.implicitCapture = true;
  MirrorInputLocked();
}

void LetGoOfFramePress() {
  std::lock_guard guard(Table().lock);
  auto& table = Table();
  if (!table.implicitCapture) return;
  table.capture = nullptr;
  table.frameCapture = false;
  table.implicitCapture = false;
  MirrorInputLocked();
}

// A press on a window that a modal window disabled brings that window forward: the last pop-up the
// disabled one had active.
void ComeToWhatHoldsIt(HWND pressed) {
  HWND top = GetAncestor(pressed, GA_ROOT);
  if (!top || IsWindowEnabled(top)) return;
  HWND popup = GetLastActivePopup(top);
  if (popup && popup != top && IsWindowVisible(popup) && IsWindowEnabled(popup) && GetForegroundWindow() != popup)
    SetForegroundWindow(popup);
}

bool ClassHasDoubleClicks(HWND hwnd) {
  std::lock_guard guard(Table().lock);
  auto window = Find(hwnd);
  return window && window->cls && (window->cls->style & CS_DBLCLKS);
}

}  // namespace

namespace detail {

// Which window a queued mouse message reaches is settled as its thread takes it, as with the display's
// input: one that came while another window held the capture, pointing outside that window, goes to what
// holds the capture now, else to the window under its point. So a busy thread that takes a button's
// release and then the next press elsewhere gives that press to the window pressed, not to the button
// whose release let the capture go.
void AddressMouseAnew(MSG& msg) {
  const bool client = msg.message >= WM_MOUSEMOVE && msg.message <= WM_MBUTTONDBLCLK;
  const bool frame = msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCMBUTTONDBLCLK;
  if (!msg.hwnd || (!client && !frame)) return;
  RECT rect;
  if (GetCapture() == msg.hwnd || !GetWindowRect(msg.hwnd, &rect) || PtInRect(&rect, msg.pt)) return;
  LRESULT hit;
  HWND target = MouseTarget(msg.pt, hit);
  if (!target || target == msg.hwnd || GetWindowThreadProcessId(target, nullptr) != GetCurrentThreadId() ||
      RefusesInput(target))
    return;
  UINT kind = msg.message - (client ? WM_MOUSEMOVE : WM_NCMOUSEMOVE);
  if (kind % 3 == 0 && kind != 0) kind -= 2;  // a double click is one window's; to another it is a press
  if (hit == HTCLIENT) {
    if (frame) {
      std::lock_guard guard(State().lock);
      msg.wParam = MouseKeys();
    }
    POINT p = msg.pt;
    ScreenToClient(target, &p);
    msg.message = WM_MOUSEMOVE + kind;
    msg.lParam = MAKELPARAM(p.x, p.y);
  } else if (hit != HTNOWHERE && hit != HTERROR && hit != HTTRANSPARENT) {
    msg.message = WM_NCMOUSEMOVE + kind;
    msg.wParam = static_cast<WPARAM>(hit);
    msg.lParam = MAKELPARAM(msg.pt.x, msg.pt.y);
  } else {
    return;
  }
  msg.hwnd = target;
}

}  // namespace detail

void InjectMouseMove(int x, int y) {
  POINT point{x, y};
  {
    std::lock_guard guard(State().lock);
    State().cursor = point;
  }
  CheckLeave(point);
  LRESULT hit;
  HWND target = MouseTarget(point, hit);
  if (!target || RefusesInput(target)) return;
  WPARAM keys;
  {
    std::lock_guard guard(State().lock);
    keys = MouseKeys();
  }
  PostMouse(target, hit, WM_MOUSEMOVE, point, keys);
}

void InjectMouseButton(MouseButton button, bool down, int x, int y, std::optional<DWORD> time) {
  POINT point{x, y};
  POINT cursor = CursorPosition();
  if (cursor.x != x || cursor.y != y) InjectMouseMove(x, y);
  int vk = button == MouseButton::kLeft ? VK_LBUTTON : button == MouseButton::kRight ? VK_RBUTTON : VK_MBUTTON;
  UINT downMessage = button == MouseButton::kLeft    ? WM_LBUTTONDOWN
                     : button == MouseButton::kRight ? WM_RBUTTONDOWN
                                                     : WM_MBUTTONDOWN;
  LRESULT hit;
  HWND target = MouseTarget(point, hit);
  WPARAM keys;
  {
    std::lock_guard guard(State().lock);
    State().keys[vk] = down;
    keys = MouseKeys();
  }
  if (!target || RefusesInput(target)) {
    if (target && down) ComeToWhatHoldsIt(target);
    if (!down && button == MouseButton::kLeft) LetGoOfFramePress();
    return;
  }
  UINT message = down ? downMessage : downMessage + 1;
  const bool doubleClicks = ClassHasDoubleClicks(target);
  if (down) {
    // A press activates its top-level window unless the window says not (a popup menu, a tip).
    HWND top = GetAncestor(target, GA_ROOT);
    if (top && GetForegroundWindow() != top) {
      const LRESULT answer = SendMessage(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                         MAKELPARAM(static_cast<WORD>(hit), downMessage));
      if (answer != MA_NOACTIVATE && answer != MA_NOACTIVATEANDEAT) SetForegroundWindow(top);
    }
    const DWORD now = time ? *time : GetTickCount();
    auto& s = State();
    std::lock_guard guard(s.lock);
    // Presses timed by different clocks (the display's, ours) may come out of order: apart by the distance.
    const LONG apart = std::abs(static_cast<LONG>(now - s.lastDownTime));
    bool twice = s.lastDownWindow == target && s.lastDownMessage == downMessage &&
                 static_cast<DWORD>(apart) <= g_doubleClickMs && std::abs(s.lastDownPoint.x - x) <= 2 &&
                 std::abs(s.lastDownPoint.y - y) <= 2;
    if (twice) {
      s.lastDownWindow = nullptr;
    } else {
      s.lastDownWindow = target;
      s.lastDownMessage = downMessage;
      s.lastDownTime = now;
      s.lastDownPoint = point;
    }
    if (twice && (hit != HTCLIENT || doubleClicks)) message = downMessage + 2;
  }
  if (down && button == MouseButton::kLeft) HoldForFramePress(target, hit);
  PostMouse(target, hit, message, point, keys);
  if (!down && button == MouseButton::kLeft) LetGoOfFramePress();
}

void InjectMouseWheel(int x, int y, int delta) {
  POINT cursor = CursorPosition();
  if (cursor.x != x || cursor.y != y) InjectMouseMove(x, y);
  LRESULT hit;
  HWND target = MouseTarget(POINT{x, y}, hit);
  if (!target) target = GetFocus();
  if (!target || RefusesInput(target)) return;
  WPARAM keys;
  {
    std::lock_guard guard(State().lock);
    keys = MouseKeys();
  }
  PostInput(target, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(static_cast<short>(delta))), MAKELPARAM(x, y));
}

void InjectClick(int x, int y, MouseButton button) {
  InjectMouseButton(button, true, x, y);
  InjectMouseButton(button, false, x, y);
}

void InjectKey(int virtualKey, bool down, char32_t typed) {
  if (virtualKey <= 0 || virtualKey > 255) return;
  bool wasDown, alt;
  {
    auto& s = State();
    std::lock_guard guard(s.lock);
    wasDown = s.keys[virtualKey];
    s.keys[virtualKey] = down;
    alt = s.keys[VK_MENU];
  }
  // The key is queued on the thread that has the focus now; which of its windows takes it is decided when
  // the thread reads it (KeyboardTarget).
  HWND target = GetFocus();
  if (!target) target = GetActiveWindow();
  if (!target) return;
  bool system = alt || virtualKey == VK_F10 || virtualKey == VK_MENU;
  UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  LPARAM lParam = 1 | (static_cast<LPARAM>(virtualKey & 0xFF) << 16);
  if (alt) lParam |= 1L << 29;
  if (wasDown) lParam |= 1L << 30;
  if (!down) lParam |= (1L << 30) | (1L << 31);
  PostInput(target, message, static_cast<WPARAM>(virtualKey), lParam, down ? typed : 0);
}

void InjectKeyEvent(const gui::KeyEvent& event) {
  if (const int vk = detail::VirtualKeyOf(event)) {
    InjectKey(vk, event.down, event.character);
  } else if (event.down && event.character) {  // a key Windows has no virtual key for: its character alone
    HWND target = GetFocus();
    if (!target) target = GetActiveWindow();
    if (target) PostInput(target, WM_CHAR, static_cast<WPARAM>(AnsiOf(event.character)), 1);
  }
}

void InjectText(const std::string& text) {
  for (const gui::KeyEvent& event : gui::KeysTyping(text)) InjectKeyEvent(event);
}

}  // namespace tavrin::win
