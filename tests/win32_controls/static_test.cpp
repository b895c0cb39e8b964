// Labels as a person reads them: tabs at their stops, line breaks, "&" as the style says, the icon a
// static names; and whether a label's or a button's text is within its room.
#include <gtest/gtest.h>

#include <string>

#include "gdi/gdi_hooks.h"
#include "gdi/user_draw.h"
#include "template_builder.h"
#include "user/controls.h"
#include "user/dialog.h"
#include "user/resources.h"
#include "user/window_manager.h"

void RegisterDialogTestResources();

namespace {

using tavrin::draw::Surface;

INT_PTR CALLBACK QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

class Labels : public ::testing::Test {
 protected:
  void SetUp() override {
    tavrin::controls::RegisterStandardControls();
    tavrin::win::WindowSpec spec;
    spec.className = "LabelTestParent";
    spec.style = WS_POPUP | WS_VISIBLE;
    spec.x = 10, spec.y = 10, spec.width = 400, spec.height = 200;
    parent_ = tavrin::win::CreateWindowObject(spec);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override { DestroyWindow(parent_); }

  HWND Make(const char* className, const char* text, DWORD style, int width, int height) {
    return CreateWindowEx(0, className, text, WS_CHILD | WS_VISIBLE | style, 10, 10, width, height, parent_, nullptr,
                          nullptr, nullptr);
  }

  // What the label shows, as painted.
  static Surface Shown(HWND label) {
    tavrin::win::PaintPending();
    Surface image;
    EXPECT_TRUE(tavrin::win::CaptureWindow(label, image));
    return image;
  }

  // The text as DrawText draws it in the label's font and colours over the label's client area.
  static Surface Drawn(HWND label, const char* text, UINT format) {
    RECT rc;
    GetClientRect(label, &rc);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = tavrin::gdi::CreateBitmapFromSurface(Surface(rc.right, rc.bottom, 0));
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, text, -1, &rc, format);
    Surface image = *tavrin::gdi::SurfaceOfDC(dc);
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return image;
  }

  // The number of pixel rows that hold text (ink unlike the face colour).
  static int InkedRows(const Surface& image) {
    const tavrin::draw::Pixel face = image.at(0, 0);
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.at(x, y) != face) {
          ++rows;
          break;
        }
    return rows;
  }

  HWND parent_ = nullptr;
};

TEST_F(Labels, TabsGoToTheirStopsAndLineBreaksBreakLines) {
  const char* text = "Name:\tTavrin\r\nPort:\t6000";
  HWND label = Make("Static", text, SS_LEFT, 300, 60);
  const Surface shown = Shown(label);
  EXPECT_TRUE(shown.SamePixels(Drawn(label, text, DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK)));
  EXPECT_FALSE(shown.SamePixels(Drawn(label, text, DT_LEFT | DT_WORDBREAK))) << "the tabs are expanded";
  TEXTMETRIC tm{};
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
  GetTextMetrics(screen, &tm);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  EXPECT_GT(InkedRows(shown), tm.tmHeight) << "two lines";
  // Without word wrapping the break still breaks.
  HWND unwrapped = Make("Static", text, SS_LEFTNOWORDWRAP, 300, 60);
  EXPECT_TRUE(Shown(unwrapped).SamePixels(Drawn(unwrapped, text, DT_LEFT | DT_EXPANDTABS)));
}

TEST_F(Labels, AnAmpersandUnderlinesUnlessTheStyleSaysNoPrefix) {
  const char* text = "Enter the path & press &Transfer button.";
  HWND plain = Make("Static", text, SS_LEFT | SS_NOPREFIX, 380, 20);
  const Surface asWritten = Shown(plain);
  EXPECT_TRUE(asWritten.SamePixels(Drawn(plain, text, DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX)));
  HWND mnemonic = Make("Static", text, SS_LEFT, 380, 20);
  const Surface prefixed = Shown(mnemonic);
  EXPECT_TRUE(prefixed.SamePixels(Drawn(mnemonic, text, DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK)));
  EXPECT_FALSE(prefixed.SamePixels(asWritten));
}

TEST_F(Labels, AnIconStaticShowsTheIconItsTemplateNames) {
  RegisterDialogTestResources();
  tavrin::win::DialogTemplate t(WS_POPUP | WS_VISIBLE, 0, 0, 100, 60, "Icon");
  t.Control("#128", 7, 0x82, 4, 4, 20, 20, SS_ICON);
  HWND dialog = CreateDialogIndirectParam(nullptr, t.Get(), parent_, QuietProc, 0);
  ASSERT_NE(dialog, nullptr);
  HWND icon = GetDlgItem(dialog, 7);
  ASSERT_NE(icon, nullptr);
  EXPECT_NE(SendMessage(icon, STM_GETICON, 0, 0), 0);
  EXPECT_EQ(GetWindowTextLength(icon), 0) << "the icon's name is no text";
  const Surface shown = Shown(icon);
  EXPECT_GT(InkedRows(shown), 16) << "the picture is drawn";
  // Another icon set in its place.
  HICON other = LoadIcon(nullptr, MAKEINTRESOURCE(128));
  EXPECT_NE(SendMessage(icon, STM_SETICON, reinterpret_cast<WPARAM>(other), 0), 0);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessage(icon, STM_GETICON, 0, 0)), other);
  DestroyWindow(dialog);
  DestroyIcon(other);
}

// What became of the text each control drew, as the window list reports it.
bool Fits(HWND control) {
  tavrin::win::PaintPending();
  const auto drawn = tavrin::gdi::DrawnTextOf(control);
  return drawn && !drawn->cut;
}

TEST_F(Labels, EachControlSaysWhetherTheTextItDrewWasWithinItsRoom) {
  const char* longText = "The subnet mask must consist of 4 numbers from 0 to 255";
  EXPECT_TRUE(Fits(Make("Static", longText, SS_LEFT, 380, 20)));
  EXPECT_FALSE(Fits(Make("Static", longText, SS_LEFTNOWORDWRAP, 120, 20))) << "wider than its room";
  EXPECT_FALSE(Fits(Make("Static", longText, SS_LEFT, 120, 14))) << "wrapped below its room";
  EXPECT_TRUE(Fits(Make("Static", longText, SS_LEFT, 120, 120)));
  EXPECT_TRUE(Fits(Make("Static", longText, SS_LEFT | SS_ENDELLIPSIS, 120, 20))) << "ellipsised by design";
  EXPECT_FALSE(Fits(Make("Button", "Auto-Connect Settings", BS_PUSHBUTTON, 50, 23)));
  EXPECT_TRUE(Fits(Make("Button", "OK", BS_PUSHBUTTON, 75, 23)));
  EXPECT_FALSE(Fits(Make("Button", "Password enabled", BS_AUTOCHECKBOX, 60, 16)));
  HWND symbols = Make("Static", "caf\xE9 \x80 \x95", SS_LEFT, 200, 20);
  EXPECT_TRUE(Fits(symbols));
  EXPECT_EQ(tavrin::gdi::DrawnTextOf(symbols)->missing, 0);
}

}  // namespace
