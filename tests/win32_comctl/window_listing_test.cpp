// The window list another program reads (tavrin-ctl windows): besides each window's line, what its
// controls hold: a list's rows, a status bar's panes, a check box's state, a tab control's tabs and a list
// box's entries (each where it shows, for a click on it); each read whole while its own thread changes it.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "comctl/comctl.h"
#include "comctl_test_util.h"
#include "user/controls.h"

namespace {

using namespace comctl_test;

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(WindowListing, ListsRowsPanesAndCheckStates) {
  Host host;
  ASSERT_TRUE(MakeHost(host, 300, 200));
  tavrin::controls::RegisterListControls();
  tavrin::controls::RegisterStandardControls();
  tavrin::controls::RegisterTabControl();
  HWND list = CreateWindowEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 200, 100, host.m_hWnd,
                             reinterpret_cast<HMENU>(5), nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  for (int column = 0; column < 2; ++column) {
    LVCOLUMN info{LVCF_TEXT | LVCF_WIDTH, 0, 80, const_cast<LPSTR>(column ? "Status" : "Name"), 0, column};
    SendMessage(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
  }
  LVITEM row{};
  row.mask = LVIF_TEXT;
  row.pszText = const_cast<LPSTR>("Office LaserPrinter");
  SendMessage(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&row));
  LVITEM cell{};
  cell.iSubItem = 1;
  cell.pszText = const_cast<LPSTR>("Free");
  SendMessage(list, LVM_SETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&cell));

  CStatusBarCtrl bar;
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), &host, 9));
  const int edges[] = {100, -1};
  bar.SetParts(2, edges);
  bar.SetText("Ready", 0, 0);
  bar.SetText("12:00:00", 1, 0);

  HWND box = CreateWindowEx(0, "Button", "Auto", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 120, 80, 20, host.m_hWnd,
                            reinterpret_cast<HMENU>(6), nullptr, nullptr);
  SendMessage(box, BM_SETCHECK, BST_CHECKED, 0);
  HWND push = CreateWindowEx(0, "Button", "OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 90, 120, 80, 20, host.m_hWnd,
                             reinterpret_cast<HMENU>(7), nullptr, nullptr);

  HWND tabs = CreateWindowEx(0, "SysTabControl32", "", WS_CHILD | WS_VISIBLE, 0, 150, 200, 40, host.m_hWnd,
                             reinterpret_cast<HMENU>(8), nullptr, nullptr);
  for (const char* name : {"Basic Settings", "IP Settings"}) {
    TCITEM tab{};
    tab.mask = TCIF_TEXT;
    tab.pszText = const_cast<LPSTR>(name);
    SendMessage(tabs, TCM_INSERTITEM, 9, reinterpret_cast<LPARAM>(&tab));
  }
  HWND entries = CreateWindowEx(0, "ListBox", "", WS_CHILD | WS_VISIBLE, 210, 0, 80, 60, host.m_hWnd,
                                reinterpret_cast<HMENU>(10), nullptr, nullptr);
  for (const char* entry : {"[..]", "image.bin"}) SendMessage(entries, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));

  const std::vector<std::string> lines = tavrin::win::ListWindows();
  EXPECT_TRUE(Has(lines, "row=\"Office LaserPrinter|Free\" rect="));
  RECT first{LVIR_BOUNDS, 0, 0, 0};
  SendMessage(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&first), 2);
  EXPECT_TRUE(Has(lines, "rect=" + std::to_string(first.left) + "," + std::to_string(first.top) + ",")) << "on the screen";
  EXPECT_TRUE(Has(lines, "row=\"Ready|12:00:00\""));
  auto lineOf = [&](const char* text) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  ASSERT_NE(lineOf("text=\"Auto\""), lines.end());
  EXPECT_NE(lineOf("text=\"Auto\"")->find("checked=1"), std::string::npos);
  ASSERT_NE(lineOf("text=\"OK\""), lines.end());
  EXPECT_EQ(lineOf("text=\"OK\"")->find("checked="), std::string::npos) << "a push button has no check state";
  RECT second{};
  SendMessage(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
  MapWindowPoints(tabs, nullptr, reinterpret_cast<POINT*>(&second), 2);
  EXPECT_TRUE(Has(lines, "row=\"IP Settings\" rect=" + std::to_string(second.left) + "," + std::to_string(second.top)));
  EXPECT_TRUE(Has(lines, "row=\"Basic Settings\" rect="));
  SendMessage(entries, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
  MapWindowPoints(entries, nullptr, reinterpret_cast<POINT*>(&second), 2);
  EXPECT_TRUE(Has(lines, "row=\"image.bin\" rect=" + std::to_string(second.left) + "," + std::to_string(second.top)));
  DestroyWindow(entries);
  DestroyWindow(tabs);
  DestroyWindow(push);
  DestroyWindow(box);
}

// A control that draws its text off screen first, as the owner-drawn ones do, then copies it to its window.
LRESULT CALLBACK OffScreenTextProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProc(hwnd, message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd, &paint);
  RECT room;
  GetClientRect(hwnd, &room);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP picture = CreateCompatibleBitmap(dc, room.right, room.bottom);
  HGDIOBJ old = SelectObject(memory, picture);
  char text[64] = {};
  GetWindowText(hwnd, text, sizeof text);
  DrawText(memory, text, -1, &room, DT_LEFT | DT_SINGLELINE);
  BitBlt(dc, 0, 0, room.right, room.bottom, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(picture);
  DeleteDC(memory);
  EndPaint(hwnd, &paint);
  return 0;
}

// Each shown window that drew text says whether some of it was wider than its room and how many of its
// characters no face has: the caption, a label, a list's cells and its header's column titles, and a
// control drawn off screen first; a whole repaint counts anew. Text ended in "..." is cut in a list or a
// header whose columns leave room at the right for what it lacked; a caption, a label that asks for an
// ellipsis and a list whose columns fill it end theirs by design.
TEST(WindowListing, SaysWhetherTheTextEachWindowDrewWasCutOrLackedGlyphs) {
  Host host;
  ASSERT_TRUE(MakeHost(host, 300, 200, WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE));
  host.SetWindowText("A caption far wider than the window it names, ending in an ellipsis by design");
  tavrin::controls::RegisterStandardControls();
  tavrin::controls::RegisterListControls();
  WNDCLASS offScreen{};
  offScreen.lpfnWndProc = OffScreenTextProc;
  offScreen.lpszClassName = "OffScreenText";
  RegisterClass(&offScreen);
  const auto make = [&](const char* cls, const char* text, DWORD style, int y, int width) {
    return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, y, width, 20, host.m_hWnd, nullptr, nullptr, nullptr);
  };
  HWND cut = make("Static", "Firmware Upgrade Status", SS_LEFTNOWORDWRAP, 0, 40);
  HWND whole = make("Static", "OK", SS_LEFT, 20, 100);
  HWND ellipsis = make("Static", "Firmware Upgrade Status", SS_LEFT | SS_ENDELLIPSIS, 40, 40);
  HWND drawnOffScreen = make("OffScreenText", "Transfer the image", 0, 60, 30);
  HWND hidden = make("Static", "Firmware Upgrade Status", SS_LEFTNOWORDWRAP, 80, 40);
  ShowWindow(hidden, SW_HIDE);
  HWND list = CreateWindowEx(0, "SysListView32", "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 100, 200, 60, host.m_hWnd,
                             nullptr, nullptr, nullptr);
  LVCOLUMN column{LVCF_TEXT | LVCF_WIDTH, 0, 40, const_cast<LPSTR>("Product Name"), 0, 0};
  SendMessage(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
  LVITEM row{};
  row.mask = LVIF_TEXT;
  row.pszText = const_cast<LPSTR>("Office LaserPrinter 1020");
  SendMessage(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&row));
  row.iItem = 1;
  row.pszText = const_cast<LPSTR>("Office LaserPrinter 1020 with its duplex unit and its second tray");
  SendMessage(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&row));
  HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
  tavrin::win::PaintPending();

  const auto check = [](HWND hwnd) {
    const std::vector<std::string> lines = tavrin::win::ListWindows();
    char handle[32];
    snprintf(handle, sizeof handle, "0x%llx ", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
    for (const std::string& line : lines)
      if (line.find(handle) != std::string::npos) {
        const size_t at = line.find(" cut=");
        return at == std::string::npos ? std::string("none") : line.substr(at + 1);
      }
    return std::string("not listed");
  };
  EXPECT_EQ(check(cut), "cut=1 missing=0");
  EXPECT_EQ(check(whole), "cut=0 missing=0");
  EXPECT_EQ(check(ellipsis), "cut=0 missing=0");
  EXPECT_EQ(check(drawnOffScreen), "cut=1 missing=0");
  EXPECT_EQ(check(hidden), "none") << "a hidden window shows no text";
  EXPECT_EQ(check(list), "cut=1 missing=0") << "a cell ends in an ellipsis where the list has room";
  EXPECT_EQ(check(header), "cut=1 missing=0") << "a column title ends in an ellipsis where the header has room";
  EXPECT_EQ(check(host.m_hWnd), "cut=0 missing=0");

  // The column as wide as the list: the title and the first row show whole; the second still ends in an
  // ellipsis, but the list has no more room to give it.
  SendMessage(list, LVM_SETCOLUMNWIDTH, 0, 200);
  InvalidateRect(list, nullptr, TRUE);
  InvalidateRect(header, nullptr, TRUE);
  tavrin::win::PaintPending();
  EXPECT_EQ(check(list), "cut=0 missing=0");
  EXPECT_EQ(check(header), "cut=0 missing=0");

  // A shorter text, painted whole, is counted anew.
  for (HWND each : {cut, drawnOffScreen}) {
    SendMessage(each, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("OK"));
    InvalidateRect(each, nullptr, TRUE);
  }
  tavrin::win::PaintPending();
  EXPECT_EQ(check(cut), "cut=0 missing=0");
  EXPECT_EQ(check(drawnOffScreen), "cut=0 missing=0");
  for (HWND each : {cut, whole, ellipsis, drawnOffScreen, hidden, list}) DestroyWindow(each);
}

// The window service lists on a thread of its own while the program's thread changes its panes and
// entries (a clock five times a second): each pane and entry is listed as one of the texts it had, never
// a mixture (nor a copy of a longer text into room made for a shorter one, which tramples memory).
TEST(WindowListing, AListingOnAnotherThreadReadsEachPaneAndEntryWholeWhileTheirThreadChangesThem) {
  Host host;
  ASSERT_TRUE(MakeHost(host, 300, 200));
  tavrin::controls::RegisterStandardControls();
  CStatusBarCtrl bar;
  ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), &host, 9));
  HWND entries = CreateWindowEx(0, "ListBox", "", WS_CHILD | WS_VISIBLE, 210, 0, 80, 60, host.m_hWnd,
                                reinterpret_cast<HMENU>(10), nullptr, nullptr);
  ASSERT_NE(entries, nullptr);
  const std::string texts[2] = {"Ready", "Searching " + std::string(2000, '.')};
  bar.SetText(texts[0].c_str(), 0, 0);
  SendMessage(entries, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[0].c_str()));

  std::atomic<bool> listed{false};
  std::string mixed;  // the lister's, read once it is done
  int rowsSeen = 0;
  std::thread lister([&] {
    const std::string rows[2] = {"row=\"" + texts[0] + "\"", "row=\"" + texts[1] + "\""};
    for (int round = 0; round < 400 && mixed.empty(); ++round) {
      for (const std::string& line : tavrin::win::ListWindows()) {
        const size_t at = line.find("row=\"");
        if (at == std::string::npos) continue;
        ++rowsSeen;
        const std::string row = line.substr(at, line.find('"', at + 5) + 1 - at);
        if (row != rows[0] && row != rows[1]) mixed = row.substr(0, 40) + "... (" + std::to_string(row.size()) + ")";
      }
    }
    listed = true;
  });
  // This thread changes both as a program's would and answers the lister's questions between changes.
  for (int turn = 1; !listed; ++turn) {
    const std::string& text = texts[turn % 2];
    bar.SetText(text.c_str(), 0, 0);
    SendMessage(entries, LB_DELETESTRING, 0, 0);
    SendMessage(entries, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  lister.join();
  EXPECT_EQ(rowsSeen, 800) << "a pane and an entry each listing";
  EXPECT_EQ(mixed, "") << "a row listed as no text it ever had";
  DestroyWindow(entries);
}

}  // namespace
