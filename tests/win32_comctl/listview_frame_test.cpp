// CListView in a frame with a toolbar and a status bar: the view is the list control, and the frame's
// layout gives the bars their edges and the view the rest.
#include "comctl_test_util.h"
#include "gui/desktop.h"
#include "mfc/bars.h"
#include "mfc/listview.h"

namespace {

using namespace comctl_test;

constexpr DWORD kSingleSelection = 0x0004;  // LVS_SINGLESEL

class NavigationView : public CListView {
 public:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override {
    if (!CListView::PreCreateWindow(cs)) return FALSE;
    cs.style |= kSingleSelection;
    return TRUE;
  }
};

class Frame : public CFrameWnd {
 public:
  void Activate(CView* view) { m_pViewActive = view; }
};

TEST(ListViewInAFrame, TheViewIsTheListAndTheBarsTakeTheEdges) {
  auto* frame = new Frame;  // deletes itself with its window
  ASSERT_TRUE(frame->CreateEx(0, "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, 0));
  CToolBar toolbar;
  ASSERT_TRUE(toolbar.CreateEx(frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP));
  const UINT buttons[] = {32866, 32867};
  ASSERT_TRUE(toolbar.SetButtons(buttons, 2));
  CStatusBar status;
  ASSERT_TRUE(status.Create(frame));
  const UINT indicators[] = {ID_SEPARATOR, ID_SEPARATOR};
  ASSERT_TRUE(status.SetIndicators(indicators, 2));
  auto* view = new NavigationView;
  ASSERT_TRUE(view->CreateEx(WS_EX_CLIENTEDGE, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame->m_hWnd, 0xE900));
  char name[64] = {};
  ::GetClassName(view->m_hWnd, name, sizeof name);
  EXPECT_STREQ(name, WC_LISTVIEW);
  EXPECT_TRUE(view->GetStyle() & kSingleSelection) << "the view's own styles reach the control";
  frame->Activate(view);
  frame->RecalcLayout();
  CRect client, bar, line, list;
  frame->GetClientRect(&client);
  toolbar.GetWindowRect(&bar);
  status.GetWindowRect(&line);
  view->GetWindowRect(&list);
  frame->ScreenToClient(&bar);
  frame->ScreenToClient(&line);
  frame->ScreenToClient(&list);
  EXPECT_EQ(bar.top, 0);
  EXPECT_EQ(list.top, bar.bottom);
  EXPECT_EQ(list.bottom, line.top);
  EXPECT_EQ(line.bottom, client.bottom);
  EXPECT_EQ(list.Width(), client.Width());
  // Hiding the toolbar gives its room to the view.
  toolbar.ShowWindow(SW_HIDE);
  frame->RecalcLayout();
  view->GetWindowRect(&list);
  frame->ScreenToClient(&list);
  EXPECT_EQ(list.top, 0);
  CListCtrl& control = view->GetListCtrl();
  EXPECT_EQ(control.m_hWnd, view->m_hWnd);
  control.InsertColumn(0, "Function", 0, 120);
  EXPECT_EQ(control.InsertItem(0, "Device Mapping"), 0);
  EXPECT_EQ(control.InsertItem(1, "Server Manager"), 1);
  EXPECT_EQ(control.GetItemCount(), 2);
  EXPECT_EQ(control.GetItemText(1, 0), CString("Server Manager"));
  auto image = Capture(view->m_hWnd);
  EXPECT_EQ(Pixel(image, list.Width() - 5, list.Height() - 5), GetSysColor(COLOR_WINDOW)) << "the control paints the view";
  frame->DestroyWindow();  // the view goes with it and deletes itself
}

}  // namespace

namespace {

void Pump() {
  MSG msg;
  while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
}

// A list is used from the keyboard and the wheel as with the mouse: the wheel turned over it scrolls it
// three lines a notch, and Shift+F10 or the Menu key asks its parent for its context menu as a right
// click does (NM_RCLICK).
TEST(ListViewInput, TheWheelScrollsItAndTheContextMenuKeysAskForItsMenu) {
  comctl_test::Host host;
  ASSERT_TRUE(comctl_test::MakeHost(host, 300, 200));
  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 300, 200), &host, 7));
  list.InsertColumn(0, "Line", 0, 200);
  for (int row = 0; row < 100; ++row) list.InsertItem(row, CString("line"));
  CRect box;
  list.GetWindowRect(&box);
  const CPoint centre = box.CenterPoint();
  tavrin::win::InjectMouseWheel(centre.x, centre.y, -2 * WHEEL_DELTA);
  Pump();
  EXPECT_EQ(list.GetTopIndex(), 6);
  tavrin::win::InjectMouseWheel(centre.x, centre.y, WHEEL_DELTA);
  Pump();
  EXPECT_EQ(list.GetTopIndex(), 3);

  ::SetFocus(list.m_hWnd);
  using tavrin::gui::Key;
  for (const tavrin::gui::KeyEvent& key : std::vector<tavrin::gui::KeyEvent>{
           {Key::kShift, 0, true}, {Key::kFunction, 10, true}, {Key::kFunction, 10, false}, {Key::kShift, 0, false},
           {Key::kMenu, 0, true}, {Key::kMenu, 0, false}})
    tavrin::win::InjectKeyEvent(key);
  Pump();
  EXPECT_EQ(host.CountNotes(NM_RCLICK), 2);
  host.DestroyWindow();
}

}  // namespace
