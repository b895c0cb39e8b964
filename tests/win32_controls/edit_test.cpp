// The single-line edit: typing, limits, password display, selection and its notifications, the clipboard
// and undo.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gdi/gdi_hooks.h"
#include "gdi/user_draw.h"
#include "gui/desktop.h"
#include "user/controls.h"
#include "user/dialog.h"
#include "user/window_manager.h"
#include "winsys/global_memory.h"

namespace {

std::vector<std::pair<int, UINT>>* g_commands = nullptr;
// When set, the parent answers WM_CTLCOLORSTATIC with this brush (null: none) and black text, as a dialog
// with a colour of its own does.
std::optional<HBRUSH> g_staticBrush;

LRESULT CALLBACK RecordingParent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && g_commands) g_commands->push_back({LOWORD(wParam), HIWORD(wParam)});
  if (message == WM_CTLCOLORSTATIC && g_staticBrush) {
    SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
    return reinterpret_cast<LRESULT>(*g_staticBrush);
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

struct EditFixture : ::testing::Test {
  void SetUp() override {
    tavrin::controls::RegisterStandardControls();
    g_commands = &commands;
    tavrin::win::WindowSpec spec;
    spec.className = "EditTestParent";
    spec.proc = RecordingParent;
    spec.style = WS_POPUP | WS_VISIBLE;
    spec.x = 10, spec.y = 10, spec.width = 300, spec.height = 100;
    parent = tavrin::win::CreateWindowObject(spec);
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override {
    DestroyWindow(parent);
    g_commands = nullptr;
    g_staticBrush.reset();
  }
  HWND MakeEdit(DWORD style, const char* text = "", int width = 200) {
    int y = 5 + 24 * (made++ % 3);
    return CreateWindowEx(WS_EX_CLIENTEDGE, "Edit", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 5, y, width, 22,
                          parent, reinterpret_cast<HMENU>(static_cast<uintptr_t>(42)), nullptr, nullptr);
  }
  static std::string Text(HWND hwnd) {
    char buffer[256] = {};
    GetWindowText(hwnd, buffer, sizeof buffer);
    return buffer;
  }
  static void Type(HWND edit, const std::string& text) {
    for (char c : text) SendMessage(edit, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
  }
  int Count(UINT code) const {
    int n = 0;
    for (auto& [id, c] : commands) n += (id == 42 && c == code);
    return n;
  }
  std::vector<std::pair<int, UINT>> commands;
  HWND parent = nullptr;
  int made = 0;
};

TEST_F(EditFixture, TypingEditsAtTheCaretAndNotifiesEachChange) {
  HWND edit = MakeEdit(ES_AUTOHSCROLL, "ac");
  EXPECT_EQ(SendMessage(edit, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL, DLGC_HASSETSEL);
  SendMessage(edit, EM_SETSEL, 1, 1);
  Type(edit, "b");
  EXPECT_EQ(Text(edit), "abc");
  EXPECT_EQ(Count(EN_CHANGE), 1);
  SendMessage(edit, WM_KEYDOWN, VK_END, 0);
  Type(edit, "\b\b");
  EXPECT_EQ(Text(edit), "a");
  SendMessage(edit, WM_KEYDOWN, VK_HOME, 0);
  SendMessage(edit, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(Text(edit), "");
  EXPECT_EQ(Count(EN_CHANGE), 4);
  Type(edit, "\b");  // nothing left to delete: no change reported
  EXPECT_EQ(Count(EN_CHANGE), 4);
  EXPECT_TRUE(SendMessage(edit, EM_GETMODIFY, 0, 0));

  // WM_SETTEXT replaces the text, puts the caret at the start and reports the change.
  SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("hello"));
  EXPECT_EQ(Count(EN_CHANGE), 5);
  EXPECT_FALSE(SendMessage(edit, EM_GETMODIFY, 0, 0));
  DWORD from = 9, to = 9;
  SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 0u);
  DestroyWindow(edit);
}

TEST_F(EditFixture, SelectionIsClampedReplacedAndExtendedByKeys) {
  HWND edit = MakeEdit(ES_AUTOHSCROLL, "abcdef");
  SendMessage(edit, EM_SETSEL, 4, 1);  // reversed ends come back ordered
  LRESULT sel = SendMessage(edit, EM_GETSEL, 0, 0);
  EXPECT_EQ(LOWORD(static_cast<uintptr_t>(sel)), 1);
  EXPECT_EQ(HIWORD(static_cast<uintptr_t>(sel)), 4);
  SendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("XY"));
  EXPECT_EQ(Text(edit), "aXYef");
  SendMessage(edit, EM_SETSEL, 0, -1);  // all
  sel = SendMessage(edit, EM_GETSEL, 0, 0);
  EXPECT_EQ(HIWORD(static_cast<uintptr_t>(sel)), 5);
  SendMessage(edit, EM_SETSEL, 2, 100);  // past the end: to the end
  sel = SendMessage(edit, EM_GETSEL, 0, 0);
  EXPECT_EQ(LOWORD(static_cast<uintptr_t>(sel)), 2);
  EXPECT_EQ(HIWORD(static_cast<uintptr_t>(sel)), 5);
  SendMessage(edit, EM_SETSEL, -1, 0);  // deselect, caret kept
  sel = SendMessage(edit, EM_GETSEL, 0, 0);
  EXPECT_EQ(LOWORD(static_cast<uintptr_t>(sel)), HIWORD(static_cast<uintptr_t>(sel)));

  // Text set behind the control's back shrinks: the selection follows.
  SendMessage(edit, EM_SETSEL, 0, -1);
  SetWindowText(edit, "ab");
  Type(edit, "z");
  EXPECT_EQ(Text(edit), "z");

  // Shift+Left extends from the caret.
  SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("1234"));
  SendMessage(edit, WM_KEYDOWN, VK_END, 0);
  SetFocus(edit);
  tavrin::win::InjectKey(VK_SHIFT, true);
  for (int i = 0; i < 2; ++i) {
    tavrin::win::InjectKey(VK_LEFT, true);
    tavrin::win::InjectKey(VK_LEFT, false);
  }
  tavrin::win::InjectKey(VK_SHIFT, false);
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  sel = SendMessage(edit, EM_GETSEL, 0, 0);
  EXPECT_EQ(LOWORD(static_cast<uintptr_t>(sel)), 2);
  EXPECT_EQ(HIWORD(static_cast<uintptr_t>(sel)), 4);
  Type(edit, "x");
  EXPECT_EQ(Text(edit), "12x");
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  DestroyWindow(edit);
}

TEST_F(EditFixture, LimitRefusesInputAndReportsMaxText) {
  HWND edit = MakeEdit(ES_AUTOHSCROLL);
  SendMessage(edit, EM_LIMITTEXT, 7, 0);
  EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 7);
  Type(edit, "123456789");
  EXPECT_EQ(Text(edit), "1234567");
  EXPECT_EQ(Count(EN_MAXTEXT), 2);
  EXPECT_EQ(Count(EN_CHANGE), 7);
  // A paste is cut to what fits; replacing a selection frees room.
  SendMessage(edit, EM_SETSEL, 0, 2);
  SendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("abcd"));
  EXPECT_EQ(Text(edit), "ab34567");
  SendMessage(edit, EM_LIMITTEXT, 0, 0);
  EXPECT_GT(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 1000000);
  DestroyWindow(edit);
}

TEST_F(EditFixture, WithoutAutoScrollTheTextStopsAtTheWidth) {
  HWND edit = MakeEdit(0, "", 40);
  Type(edit, std::string(40, 'W'));
  std::string text = Text(edit);
  EXPECT_LT(text.size(), 40u);
  EXPECT_GT(text.size(), 0u);
  EXPECT_GE(Count(EN_MAXTEXT), 1);
  DestroyWindow(edit);
}

TEST_F(EditFixture, NumberUpperCaseAndReadOnlyStyles) {
  HWND number = MakeEdit(ES_AUTOHSCROLL | ES_NUMBER);
  Type(number, "1a2-3");
  EXPECT_EQ(Text(number), "123");
  HWND upper = MakeEdit(ES_AUTOHSCROLL | ES_UPPERCASE);
  Type(upper, "ab1");
  EXPECT_EQ(Text(upper), "AB1");
  SendMessage(upper, EM_SETREADONLY, TRUE, 0);
  Type(upper, "c\b");
  SendMessage(upper, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_EQ(Text(upper), "AB1");
  DestroyWindow(number);
  DestroyWindow(upper);
}

// Counts the dark pixels of a row band of a window's capture.
int DarkPixels(HWND hwnd) {
  tavrin::win::PaintPending();
  tavrin::draw::Surface image(1, 1);
  if (!tavrin::win::CaptureWindow(hwnd, image)) return -1;
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 3; x < image.width() - 3; ++x) {
      uint32_t p = image.at(x, y);
      if (((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80) ++dark;
    }
  return dark;
}

uint32_t Rgb(COLORREF colour) { return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour); }

// An edit's look as painted: the colour of its background (right of the text) and of its text's ink (the
// darkest pixel: the edges of the glyphs are blended with the background), with how many pixels have it.
struct Look {
  uint32_t background = 0, ink = 0;
  int inkPixels = 0;
};
Look LookOf(HWND hwnd) {
  tavrin::win::PaintPending();
  tavrin::draw::Surface image(1, 1);
  Look look;
  if (!tavrin::win::CaptureWindow(hwnd, image)) return look;
  look.background = image.at(image.width() - 5, image.height() / 2) & 0xFFFFFF;
  auto lightness = [](uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF); };
  look.ink = look.background;
  for (int y = 3; y < image.height() - 3; ++y)
    for (int x = 3; x < image.width() - 3; ++x) {
      const uint32_t p = image.at(x, y) & 0xFFFFFF;
      if (lightness(p) < lightness(look.ink)) look.ink = p, look.inkPixels = 0;
      look.inkPixels += p == look.ink;
    }
  return look;
}

// A disabled edit shows its text in the gray text colour, whatever text colour the parent sets, on the
// parent's static brush, the face colour when the parent gives none; an enabled one window text on the
// window colour.
TEST_F(EditFixture, ADisabledEditDrawsGrayTextOnTheParentsStaticBrush) {
  HWND edit = MakeEdit(ES_AUTOHSCROLL, "10.0.0.1");
  Look enabled = LookOf(edit);
  EXPECT_EQ(enabled.background, Rgb(GetSysColor(COLOR_WINDOW)));
  EXPECT_EQ(enabled.ink, Rgb(GetSysColor(COLOR_WINDOWTEXT)));
  EXPECT_GT(enabled.inkPixels, 5);

  g_staticBrush = nullptr;
  EnableWindow(edit, FALSE);
  Look disabled = LookOf(edit);
  EXPECT_EQ(disabled.background, Rgb(GetSysColor(COLOR_BTNFACE)));
  EXPECT_EQ(disabled.ink, Rgb(GetSysColor(COLOR_GRAYTEXT)));
  EXPECT_GT(disabled.inkPixels, 5);

  const COLORREF dialogColour = RGB(0xC0, 0xDC, 0xC0);
  HBRUSH dialogBrush = CreateSolidBrush(dialogColour);
  g_staticBrush = dialogBrush;
  InvalidateRect(edit, nullptr, TRUE);
  Look onDialog = LookOf(edit);
  EXPECT_EQ(onDialog.background, Rgb(dialogColour));
  EXPECT_EQ(onDialog.ink, Rgb(GetSysColor(COLOR_GRAYTEXT)));
  EXPECT_GT(onDialog.inkPixels, 5);

  g_staticBrush.reset();
  DestroyWindow(edit);
  DeleteObject(dialogBrush);
}

LRESULT Selection(HWND edit) { return SendMessage(edit, EM_GETSEL, 0, 0); }
LRESULT Span(WORD from, WORD to) { return static_cast<LRESULT>(MAKELPARAM(from, to)); }

TEST_F(EditFixture, MouseDragsSelectAndADoubleClickTakesTheWholeText) {
  HWND edit = MakeEdit(ES_AUTOHSCROLL, "hello world");
  SendMessage(edit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 8));
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(GetCapture(), edit);
  SendMessage(edit, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(195, 8));
  EXPECT_EQ(Selection(edit), Span(0, 11));
  SendMessage(edit, WM_LBUTTONUP, 0, MAKELPARAM(195, 8));
  EXPECT_EQ(GetCapture(), nullptr);
  SendMessage(edit, WM_MOUSEMOVE, 0, MAKELPARAM(2, 8));  // the drag is over
  EXPECT_EQ(Selection(edit), Span(0, 11));

  // The arrows without Shift drop a selection at its near end.
  SendMessage(edit, WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(Selection(edit), Span(0, 0));
  SendMessage(edit, EM_SETSEL, 2, 5);
  SendMessage(edit, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(Selection(edit), Span(5, 5));

  // A drag whose capture was taken away stops following the mouse.
  SendMessage(edit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 8));
  ReleaseCapture();
  SetCapture(edit);
  SendMessage(edit, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(195, 8));
  EXPECT_EQ(Selection(edit), Span(0, 0));
  ReleaseCapture();

  SendMessage(edit, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(40, 8));
  SendMessage(edit, WM_LBUTTONUP, 0, MAKELPARAM(40, 8));
  EXPECT_EQ(Selection(edit), Span(0, 11));
  DestroyWindow(edit);
}

TEST_F(EditFixture, ClearAndReplaceReportUpdateBeforeChangeAndSetTheModifiedFlag) {
  HWND edit = MakeEdit(ES_AUTOHSCROLL, "hello world");
  EXPECT_EQ(SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("hello world")), TRUE);
  commands.clear();
  SendMessage(edit, EM_SETSEL, 0, 6);
  SendMessage(edit, WM_CLEAR, 0, 0);
  EXPECT_EQ(Text(edit), "world");
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].second, static_cast<UINT>(EN_UPDATE));
  EXPECT_EQ(commands[1].second, static_cast<UINT>(EN_CHANGE));
  EXPECT_TRUE(SendMessage(edit, EM_GETMODIFY, 0, 0));
  SendMessage(edit, EM_SETMODIFY, FALSE, 0);
  EXPECT_FALSE(SendMessage(edit, EM_GETMODIFY, 0, 0));

  SendMessage(edit, WM_CLEAR, 0, 0);  // nothing selected: nothing cleared, nothing reported
  EXPECT_EQ(commands.size(), 2u);
  SendMessage(edit, EM_SETSEL, 0, 1);
  SendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("W"));
  EXPECT_EQ(Text(edit), "World");
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[2].second, static_cast<UINT>(EN_UPDATE));
  EXPECT_EQ(commands[3].second, static_cast<UINT>(EN_CHANGE));
  EXPECT_EQ(Selection(edit), Span(1, 1)) << "the caret after what was put in";

  SendMessage(edit, EM_SETREADONLY, TRUE, 0);
  SendMessage(edit, EM_SETSEL, 0, -1);
  SendMessage(edit, WM_CLEAR, 0, 0);
  EXPECT_EQ(Text(edit), "World") << "read-only";
  DestroyWindow(edit);
}

TEST_F(EditFixture, KeepsTheFontItIsGiven) {
  HWND edit = MakeEdit(ES_AUTOHSCROLL, "text");
  EXPECT_EQ(SendMessage(edit, WM_GETFONT, 0, 0), 0);
  HFONT font = CreateFont(-20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "DejaVu Sans");
  int small = DarkPixels(edit);
  SendMessage(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  EXPECT_EQ(SendMessage(edit, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
  EXPECT_GT(DarkPixels(edit), small) << "the larger font is drawn";
  DestroyWindow(edit);
  DeleteObject(font);
}

TEST_F(EditFixture, PasswordShowsStarsButKeepsTheText) {
  HWND secret = MakeEdit(ES_AUTOHSCROLL | ES_PASSWORD);
  HWND plain = MakeEdit(ES_AUTOHSCROLL);
  EXPECT_EQ(SendMessage(secret, EM_GETPASSWORDCHAR, 0, 0), '*');
  EXPECT_EQ(SendMessage(plain, EM_GETPASSWORDCHAR, 0, 0), 0);
  Type(secret, "iiii");
  Type(plain, "iiii");
  EXPECT_EQ(Text(secret), "iiii");
  // Stars and i's ink differently: the shown text is not the real one.
  EXPECT_NE(DarkPixels(secret), DarkPixels(plain));
  SendMessage(secret, EM_SETPASSWORDCHAR, 0, 0);
  EXPECT_EQ(GetWindowLongPtr(secret, GWL_STYLE) & ES_PASSWORD, 0);
  EXPECT_EQ(DarkPixels(secret), DarkPixels(plain));
  DestroyWindow(secret);
  DestroyWindow(plain);
}

// Keys typed right after a click that moves the focus, the click still queued: they go where the click
// put the focus, in the order they came, as a person typing fast sees.
TEST_F(EditFixture, KeysTypedBehindAQueuedClickGoToTheClickedEdit) {
  HWND first = MakeEdit(ES_AUTOHSCROLL);
  HWND second = MakeEdit(ES_AUTOHSCROLL);
  SetFocus(first);
  RECT box;
  GetWindowRect(second, &box);
  tavrin::win::InjectClick((box.left + box.right) / 2, (box.top + box.bottom) / 2);
  tavrin::win::InjectText("ab.C");
  EXPECT_EQ(GetFocus(), first);  // nothing handled yet
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  EXPECT_EQ(GetFocus(), second);
  EXPECT_EQ(Text(second), "ab.C");
  EXPECT_EQ(Text(first), "");

  // A key whose window went before it was read goes to the focus of the thread that took it.
  tavrin::win::InjectText("d");
  DestroyWindow(second);
  SetFocus(first);
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  EXPECT_EQ(Text(first), "d");
  DestroyWindow(first);
}

TEST_F(EditFixture, FocusShowsCaretAndSelectionWithoutLeakingGdiObjects) {
  HWND edit = MakeEdit(ES_AUTOHSCROLL, "some text");
  int unfocused = DarkPixels(edit);
  SetFocus(edit);
  SendMessage(edit, EM_SETSEL, 0, 4);
  EXPECT_EQ(Count(EN_SETFOCUS), 1);
  tavrin::win::PaintPending();
  tavrin::draw::Surface image(1, 1);
  ASSERT_TRUE(tavrin::win::CaptureWindow(edit, image));
  // The selection is drawn in the highlight colour.
  COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  uint32_t want = (GetRValue(highlight) << 16) | (GetGValue(highlight) << 8) | GetBValue(highlight);
  int highlighted = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) highlighted += (image.at(x, y) & 0xFFFFFF) == want;
  EXPECT_GT(highlighted, 20);
  EXPECT_NE(DarkPixels(edit), unfocused);

  size_t before = tavrin::gdi::LiveObjectCount();
  for (int i = 0; i < 100; ++i) {
    InvalidateRect(edit, nullptr, TRUE);
    tavrin::win::PaintPending();
  }
  EXPECT_EQ(tavrin::gdi::LiveObjectCount(), before);
  SetFocus(nullptr);
  EXPECT_EQ(Count(EN_KILLFOCUS), 1);
  DestroyWindow(edit);
}

}  // namespace

namespace {

// The leftmost dark column of an edit's capture, -1 when none.
int FirstInkColumn(HWND hwnd) {
  tavrin::win::PaintPending();
  tavrin::draw::Surface image(1, 1);
  if (!tavrin::win::CaptureWindow(hwnd, image)) return -1;
  for (int x = 3; x < image.width() - 3; ++x)
    for (int y = 3; y < image.height() - 3; ++y) {
      uint32_t p = image.at(x, y);
      if (((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80) return x;
    }
  return -1;
}

TEST_F(EditFixture, AlignmentPlacesTextThatFitsAndClicksFollowIt) {
  HWND left = MakeEdit(ES_AUTOHSCROLL, "42");
  HWND right = MakeEdit(ES_AUTOHSCROLL | ES_RIGHT, "42");
  HWND centre = MakeEdit(ES_AUTOHSCROLL | ES_CENTER, "42");
  int l = FirstInkColumn(left), r = FirstInkColumn(right), c = FirstInkColumn(centre);
  EXPECT_LT(l, 10);
  EXPECT_GT(r, 150);
  EXPECT_GT(c, l + 50);
  EXPECT_LT(c, r - 50);
  // A click just right of the right-aligned text puts the caret after it.
  SendMessage(right, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(195, 8));
  SendMessage(right, WM_LBUTTONUP, 0, MAKELPARAM(195, 8));
  EXPECT_EQ(LOWORD(static_cast<uintptr_t>(SendMessage(right, EM_GETSEL, 0, 0))), 2);
  SendMessage(right, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 8));
  SendMessage(right, WM_LBUTTONUP, 0, MAKELPARAM(20, 8));
  EXPECT_EQ(LOWORD(static_cast<uintptr_t>(SendMessage(right, EM_GETSEL, 0, 0))), 0);
  DestroyWindow(left);
  DestroyWindow(right);
  DestroyWindow(centre);
}

}  // namespace

namespace {

// Typed as a person would on the focused edit: keys through the queue, translated and dispatched.
void TypeKeys(const std::vector<tavrin::gui::KeyEvent>& keys) {
  for (const tavrin::gui::KeyEvent& key : keys) tavrin::win::InjectKeyEvent(key);
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// Ctrl with a letter, as the display gives it: the key and its control character.
std::vector<tavrin::gui::KeyEvent> Ctrl(char letter) {
  using tavrin::gui::Key;
  return {{Key::kControl, 0, true, 0},
          {Key::kCharacter, letter, true, static_cast<char32_t>(letter - 'A' + 1)},
          {Key::kCharacter, letter, false, 0},
          {Key::kControl, 0, false, 0}};
}

}  // namespace

// Cut, copy and paste go through the clipboard, by Ctrl's keys, the old Shift and Ctrl keys and the
// messages; a single line pastes up to a line break; a password is never copied out; read-only text is
// copied but neither cut nor pasted into.
TEST_F(EditFixture, CutCopyAndPasteGoThroughTheClipboard) {
  HWND from = MakeEdit(ES_AUTOHSCROLL, "10.1.2.3");
  HWND to = MakeEdit(ES_AUTOHSCROLL, "gateway ");
  SetFocus(from);
  TypeKeys(Ctrl('A'));
  TypeKeys(Ctrl('C'));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  SetFocus(to);
  SendMessage(to, EM_SETSEL, 8, 8);
  TypeKeys(Ctrl('V'));
  EXPECT_EQ(Text(to), "gateway 10.1.2.3");
  SendMessage(to, EM_SETSEL, 0, 8);
  TypeKeys(Ctrl('X'));
  EXPECT_EQ(Text(to), "10.1.2.3");
  SendMessage(to, EM_SETSEL, 8, 8);
  SendMessage(to, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(to), "10.1.2.3gateway ");

  // What another program put there: CF_TEXT through the clipboard's calls, one line of it pasted.
  ASSERT_TRUE(OpenClipboard(parent));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 32);
  strcpy(static_cast<char*>(GlobalLock(block)), "office-renamed\r\nsecond line");
  GlobalUnlock(block);
  EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
  ASSERT_TRUE(CloseClipboard());
  SendMessage(from, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  SendMessage(from, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(from), "office-renamed");

  // Shift+Delete cuts, Shift+Insert pastes.
  SetFocus(from);
  SendMessage(from, EM_SETSEL, 0, 6);
  using tavrin::gui::Key;
  TypeKeys({{Key::kShift, 0, true, 0}, {Key::kDelete, 0, true, 0}, {Key::kDelete, 0, false, 0}, {Key::kShift, 0, false, 0},
            {Key::kEnd, 0, true, 0}, {Key::kEnd, 0, false, 0}, {Key::kShift, 0, true, 0}, {Key::kInsert, 0, true, 0},
            {Key::kInsert, 0, false, 0}, {Key::kShift, 0, false, 0}});
  EXPECT_EQ(Text(from), "-renamedoffice");

  HWND secret = MakeEdit(ES_AUTOHSCROLL | ES_PASSWORD, "hunter2");
  SendMessage(secret, EM_SETSEL, 0, -1);
  SendMessage(secret, WM_COPY, 0, 0);
  SendMessage(secret, WM_CUT, 0, 0);
  EXPECT_EQ(Text(secret), "hunter2");
  SendMessage(to, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
  SendMessage(to, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(to), "office") << "the password went to the clipboard";

  SendMessage(from, EM_SETREADONLY, TRUE, 0);
  SendMessage(from, EM_SETSEL, 0, 8);
  SendMessage(from, WM_CUT, 0, 0);
  SendMessage(from, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(from), "-renamedoffice");
  SendMessage(from, WM_COPY, 0, 0);
  SendMessage(to, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(to), "office-renamed");
  for (HWND edit : {from, to, secret}) DestroyWindow(edit);
}

// One thread has the clipboard open at a time; what it is given is published when it closes it.
TEST_F(EditFixture, TheClipboardIsOpenedByOneThreadAtATime) {
  ASSERT_TRUE(OpenClipboard(parent));
  bool otherOpened = true, otherSet = true;
  std::thread([&] {
    otherOpened = OpenClipboard(nullptr);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    otherSet = SetClipboardData(CF_TEXT, block) != nullptr;
    if (!otherSet) GlobalFree(block);
  }).join();
  EXPECT_FALSE(otherOpened);
  EXPECT_FALSE(otherSet);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard()) << "closed twice";
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "read without opening it";
}

// Undo takes back the last change (characters typed one after another are one), and again brings it
// back; setting the text forgets it.
TEST_F(EditFixture, UndoTakesBackTheLastChangeAndRedoesIt) {
  HWND edit = MakeEdit(ES_AUTOHSCROLL, "name");
  SetFocus(edit);
  SendMessage(edit, EM_SETSEL, 4, 4);
  EXPECT_FALSE(SendMessage(edit, EM_CANUNDO, 0, 0));
  Type(edit, "-v2");
  EXPECT_TRUE(SendMessage(edit, EM_CANUNDO, 0, 0));
  TypeKeys(Ctrl('Z'));
  EXPECT_EQ(Text(edit), "name");
  SendMessage(edit, EM_UNDO, 0, 0);
  EXPECT_EQ(Text(edit), "name-v2");
  SendMessage(edit, EM_SETSEL, 0, 4);
  SendMessage(edit, WM_CLEAR, 0, 0);
  EXPECT_EQ(Text(edit), "-v2");
  SendMessage(edit, WM_UNDO, 0, 0);
  EXPECT_EQ(Text(edit), "name-v2");
  DWORD from = 0, to = 0;
  SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u) << "the selection comes back with the text";
  EXPECT_EQ(to, 4u);
  SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("new"));
  EXPECT_FALSE(SendMessage(edit, EM_CANUNDO, 0, 0));
  DestroyWindow(edit);
}
