// Message boxes on a display: a modal window with the icon, the text and the buttons, answered from the
// keyboard (Enter, Escape, Tab) or with the mouse; the owner is disabled while it shows. Without a display,
// or with a scripted answer, no window is made.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "draw/png.h"
#include "gdi/gdi_hooks.h"
#include "testsupport/eventually.h"
#include "testsupport/sysroot.h"
#include "user/controls.h"
#include "user/message_box.h"
#include "user/window_manager.h"

namespace {

using tavrin::test::Eventually;

constexpr char kCaption[] = "Box Test";

// A display that shows nothing: enough for the layer to know that a person could see the windows.
struct BlindDisplay : tavrin::win::DisplaySink {
  void WindowChanged(HWND) override {}
  void WindowDestroyed(HWND) override {}
  void SurfaceDamaged(HWND, const RECT&) override {}
};

// What the person saw of the box.
struct Seen {
  bool shown = false;
  std::string text;
  std::vector<std::string> buttons;
  bool icon = false;
  bool ownerDisabled = false;
};

std::string TextOf(HWND hwnd) {
  char text[256] = {};
  GetWindowText(hwnd, text, sizeof text);
  return text;
}

POINT CentreOf(HWND hwnd) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// A sysroot of its own: windows are found by their caption across processes, and the other tests of this
// suite show boxes of the same caption at the same time.
class MessageBoxWindow : public tavrin::test::SysrootTest {
 protected:
  void SetUp() override {
    SysrootTest::SetUp();
    unsetenv("TAVRIN_MSGBOX_ANSWER");
    tavrin::win::SetDisplaySink(&display_);
  }
  void TearDown() override {
    tavrin::win::SetDisplaySink(nullptr);
    if (owner_) DestroyWindow(owner_);
    SysrootTest::TearDown();
  }

  // Asks the box on this thread while the person, on another, looks at it and acts; the answer.
  int Ask(LPCSTR text, UINT type, const std::function<void(HWND box)>& act) {
    std::thread person([&] {
      HWND box = nullptr;
      seen_.shown = Eventually([&] {
        box = FindWindow("#32770", kCaption);
        return box && IsWindowVisible(box) && GetForegroundWindow() == box;
      });
      if (!seen_.shown) return;
      for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char className[64] = {};
        GetClassName(child, className, sizeof className);
        if (std::string(className) == "Button") seen_.buttons.push_back(TextOf(child));
        else if (std::string(className) == "Static") seen_.text = TextOf(child);
        else seen_.icon = true;
      }
      seen_.ownerDisabled = owner_ && !IsWindowEnabled(owner_);
      act(box);
    });
    const int answer = MessageBox(owner_, text, kCaption, type);
    person.join();
    return answer;
  }

  static void Press(int key) {
    tavrin::win::InjectKey(key, true);
    tavrin::win::InjectKey(key, false);
  }

  BlindDisplay display_;
  HWND owner_ = nullptr;
  Seen seen_;
};

TEST_F(MessageBoxWindow, ShowsTheIconTextAndButtonsAndEnterTakesTheDefaultButton) {
  tavrin::win::WindowSpec spec;
  spec.className = "BoxTestOwner";
  spec.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  spec.x = 50, spec.y = 50, spec.width = 400, spec.height = 300;
  owner_ = tavrin::win::CreateWindowObject(spec);
  ASSERT_NE(owner_, nullptr);
  SetForegroundWindow(owner_);

  EXPECT_EQ(Ask("Stop first?", MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, [](HWND) { Press(VK_RETURN); }),
            IDNO);
  ASSERT_TRUE(seen_.shown);
  EXPECT_EQ(seen_.text, "Stop first?");
  EXPECT_EQ(seen_.buttons, (std::vector<std::string>{"&Yes", "&No", "Cancel"}));
  EXPECT_TRUE(seen_.icon);
  EXPECT_TRUE(seen_.ownerDisabled) << "the box is modal";
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_EQ(FindWindow("#32770", kCaption), nullptr) << "the box is gone";
  EXPECT_EQ(GetActiveWindow(), owner_) << "the owner is active again: keys go to it";
}

TEST_F(MessageBoxWindow, TabMovesToTheNextButtonAndEscapeCancels) {
  EXPECT_EQ(Ask("Go on?", MB_OKCANCEL, [](HWND box) {
              Press(VK_TAB);
              // A key goes to the focus of its time: Enter waits until Tab has moved it.
              EXPECT_TRUE(Eventually([&] { return GetFocus() == GetDlgItem(box, IDCANCEL); }));
              Press(VK_RETURN);
            }),
            IDCANCEL);
  EXPECT_FALSE(seen_.icon);
  EXPECT_EQ(Ask("Go on?", MB_OKCANCEL, [](HWND) { Press(VK_ESCAPE); }), IDCANCEL);
  // A box of one button: Escape answers it.
  EXPECT_EQ(Ask("Done.", MB_OK | MB_ICONINFORMATION, [](HWND) { Press(VK_ESCAPE); }), IDOK);
}

TEST_F(MessageBoxWindow, AYesNoBoxIsAnsweredOnlyByItsButtons) {
  EXPECT_EQ(Ask("Remove it?", MB_YESNO | MB_ICONEXCLAMATION,
                [](HWND box) {
                  Press(VK_ESCAPE);  // no Cancel: the box stays for the click
                  const POINT yes = CentreOf(GetDlgItem(box, IDYES));
                  tavrin::win::InjectClick(yes.x, yes.y);
                }),
            IDYES);
}

TEST_F(MessageBoxWindow, AScriptedAnswerOrNoDisplayMakesNoWindow) {
  setenv("TAVRIN_MSGBOX_ANSWER", "7", 1);
  EXPECT_EQ(MessageBox(nullptr, "Scripted", kCaption, MB_YESNO), IDNO);
  unsetenv("TAVRIN_MSGBOX_ANSWER");
  tavrin::win::SetDisplaySink(nullptr);
  EXPECT_EQ(MessageBox(nullptr, "Headless", kCaption, MB_YESNO | MB_DEFBUTTON2), IDNO);
}

// What the box's text shows, cut from a screenshot the box's own thread takes.
tavrin::draw::Surface ShownText(HWND box, HWND label) {
  std::vector<uint8_t> png;
  EXPECT_TRUE(tavrin::win::RemoteScreenshot(box, png));
  auto whole = tavrin::draw::DecodePng(png.data(), png.size());
  if (!whole) return {};
  RECT boxRect, labelRect;
  GetWindowRect(box, &boxRect);
  GetWindowRect(label, &labelRect);
  tavrin::draw::Surface part(labelRect.right - labelRect.left, labelRect.bottom - labelRect.top, 0);
  for (int y = 0; y < part.height(); ++y)
    for (int x = 0; x < part.width(); ++x)
      part.set(x, y, whole->get(x + labelRect.left - boxRect.left, y + labelRect.top - boxRect.top) & 0xFFFFFF);
  return part;
}

// The text as DrawText draws it in the label's font and colours, over a surface of the label's size.
tavrin::draw::Surface DrawnText(HWND label, const char* text, UINT format) {
  RECT rc;
  GetClientRect(label, &rc);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = tavrin::gdi::CreateBitmapFromSurface(tavrin::draw::Surface(rc.right, rc.bottom, 0));
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(label, WM_GETFONT, 0, 0)));
  FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkMode(dc, TRANSPARENT);
  DrawText(dc, text, -1, &rc, format);
  tavrin::draw::Surface image = *tavrin::gdi::SurfaceOfDC(dc);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.set(x, y, image.at(x, y) & 0xFFFFFF);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return image;
}

// The text as written: "&" is no mnemonic, a tab goes to its stop, a line break breaks the line.
TEST_F(MessageBoxWindow, ShowsItsTextAsWrittenWithItsTabsAndLineBreaks) {
  const char* text = "Enter the path & press Transfer button.\nServer:\t10.1.2.3";
  tavrin::draw::Surface shown, asWritten, prefixed;
  int labelHeight = 0, lineHeight = 0;
  EXPECT_EQ(Ask(text, MB_OK, [&](HWND box) {
              HWND label = nullptr;
              for (HWND child = GetWindow(box, GW_CHILD); child && !label; child = GetWindow(child, GW_HWNDNEXT)) {
                char className[16] = {};
                GetClassName(child, className, sizeof className);
                if (std::string(className) == "Static") label = child;
              }
              if (label) {
                shown = ShownText(box, label);
                asWritten = DrawnText(label, text, DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX);
                prefixed = DrawnText(label, text, DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK);
                RECT rc;
                GetClientRect(label, &rc);
                labelHeight = rc.bottom;
                TEXTMETRIC tm{};
                HDC dc = CreateCompatibleDC(nullptr);
                HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(label, WM_GETFONT, 0, 0)));
                GetTextMetrics(dc, &tm);
                SelectObject(dc, old);
                DeleteDC(dc);
                lineHeight = tm.tmHeight;
              }
              Press(VK_RETURN);
            }),
            IDOK);
  EXPECT_EQ(seen_.text, text);
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(shown.SamePixels(asWritten));
  EXPECT_FALSE(shown.SamePixels(prefixed)) << "the prefixed text underlines a letter and loses the \"&\"";
  EXPECT_GE(labelHeight, 2 * lineHeight) << "room for both lines";
}

class MessageBoxTest : public tavrin::test::SysrootTest {
 protected:
  void TearDown() override {
    tavrin::SetMessageBoxSink({});
    unsetenv("TAVRIN_MSGBOX_ANSWER");
    SysrootTest::TearDown();
  }
};

TEST_F(MessageBoxTest, SinkRecordsAndAnswers) {
  std::vector<std::string> shown;
  tavrin::SetMessageBoxSink([&](const std::string& text, const std::string& caption, UINT type) {
    shown.push_back(caption + "|" + text + "|" + std::to_string(type));
    return IDCANCEL;
  });
  EXPECT_EQ(MessageBox(nullptr, "Stop Device Mapping?", "Pelko Admin", MB_OKCANCEL | MB_ICONINFORMATION), IDCANCEL);
  EXPECT_EQ(shown, std::vector<std::string>{"Pelko Admin|Stop Device Mapping?|65"});
}

TEST_F(MessageBoxTest, WithoutASinkTheDefaultButtonOrTheEnvironmentAnswers) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(nullptr, "Client software is not installed !!", "Pelko Admin", MB_ICONSTOP), IDOK);
  EXPECT_EQ(MessageBox(nullptr, "Reboot?", "Pelko Admin", MB_YESNO | MB_DEFBUTTON2), IDNO);
  setenv("TAVRIN_MSGBOX_ANSWER", "2", 1);
  EXPECT_EQ(MessageBox(nullptr, "two\nlines", "Pelko Admin", MB_OKCANCEL), IDCANCEL);
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Client software is not installed !!"), std::string::npos);
  EXPECT_NE(printed.find("two lines"), std::string::npos) << "one line per box";
}

}  // namespace
