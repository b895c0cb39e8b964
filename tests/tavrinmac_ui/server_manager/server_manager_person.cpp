#include "server_manager_person.h"

#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the key symbols come after it.
#include <X11/keysym.h>

#include <cmath>

namespace tavrinmac::test {

void ServerManagerOnXvfb::SetUp() {
  WindowsTest::SetUp();
  StartXvfb("the Server Manager");
}

void ServerManagerOnXvfb::TearDown() {
  KeepScreenIfFailed("mac_server_manager_");
  StopXvfb();
  WindowsTest::TearDown();
}

bool ServerManagerOnXvfb::Shown(NSWindow* window) {
  const std::string title = OnMain([&] { return window->title()->str(); });
  return Await([&] { return window->isVisible() && window->isKeyWindow(); }) && Await([&] { return XViewable(title); });
}

void ServerManagerOnXvfb::XClickView(NSView* view, unsigned button) {
  const NSRect frame = OnMain([&] { return view->FrameInWindow(); });
  XClickAt(OnMain([&] { return view->window(); }), NSMakePoint(NSMidX(frame), NSMidY(frame)), button);
}

NSPoint ServerManagerOnXvfb::RowPoint(int row) {
  return OnMain([&] {
    NSTableView* table = w_->serversTable;
    return table->convertPoint_toView(NSMakePoint(60, NSMidY(table->rectOfRow(row))), nullptr);
  });
}

void ServerManagerOnXvfb::ChooseFromRowMenu(int row, int item) {
  XClickAt(w_->ServerManagerWindow, RowPoint(row), 3);
  ASSERT_TRUE(Await([&] { return NSMenu::ShownMenuWindow() != nullptr; }));
  NSWindow* menu = OnMain([] { return NSMenu::ShownMenuWindow(); });
  const std::string title = OnMain([&] { return menu->title() ? menu->title()->str() : std::string(); });
  ASSERT_TRUE(Await([&] { return XViewable(title); }));
  const CGFloat height = OnMain([&] { return menu->frame().size.height; });
  XClickAt(menu, NSMakePoint(50, height - (4 + 20 * item + 10)));
  ASSERT_TRUE(Await([] { return NSMenu::ShownMenuWindow() == nullptr; }));
}

void ServerManagerOnXvfb::SearchByClick(const std::string& line) {
  XClickView(w_->searchButton);
  ASSERT_TRUE(Await([&] { return LogShows(line); })) << line;
  ASSERT_TRUE(Await([&] { return !w_->searchWindow->isVisible() && NSApp->modalWindow() == nullptr; }));
}

void ServerManagerOnXvfb::ClickRow(const std::string& address) {
  const int row = OnMain([&] { return RowOf(address); });
  ASSERT_GE(row, 0) << address;
  XClickAt(w_->ServerManagerWindow, RowPoint(row));
  ASSERT_TRUE(Await([&] { return serverManager::selectedRow() == row; }));
}

bool ServerManagerOnXvfb::AnswerAlert(const std::string& title, std::string* text) {
  if (!Await([&] { return NSApp->modalWindow() && NSApp->modalWindow()->title()->str() == title; })) return false;
  if (!Await([&] { return XViewable(title); })) return false;
  if (text) {
    *text = OnMain([] {
      NSArray* views = NSApp->modalWindow()->contentView()->subviews();
      for (NSUInteger i = 0; i < views->count(); ++i)
        if (auto* words = dynamic_cast<NSText*>(views->objectAtIndex(i)); words && words->string())
          return words->string()->str();
      return std::string();
    });
  }
  XKey(XK_Return);
  return Await([&] { return !NSApp->modalWindow() || NSApp->modalWindow()->title()->str() != title; });
}

void ServerManagerOnXvfb::EditName(const std::string& address, const std::string& from) {
  ClickRow(address);
  ASSERT_TRUE(Await([&] { return w_->serverConfigHeaderMenuItem->isEnabled(); }));
  ChooseFromRowMenu(OnMain([&] { return RowOf(address); }), 2);  // Server Configuration
  ASSERT_TRUE(Shown(w_->serverConfigWindow));
  EXPECT_NE(OnMain([&] { return w_->informationText->stringValue()->str(); }).find("ServerName: " + from),
            std::string::npos);
  // The basic settings' tab, its modify box, the name typed anew.
  const NSPoint tab = OnMain([&] {
    NSTabView* tabs = w_->configTabs;
    CGFloat width = 0, left = 0;
    for (NSInteger i = 0; i < tabs->numberOfTabViewItems(); ++i) {
      const CGFloat w = NSFont::systemFontOfSize(12)->Width(tabs->tabViewItemAtIndex(i)->label()->str()) + 24;
      if (i == 0) left = w;
      width += w;
    }
    const CGFloat start = std::round((tabs->bounds().size.width - width) / 2);
    const CGFloat second = NSFont::systemFontOfSize(12)->Width("Basic Settings") + 24;
    return tabs->convertPoint_toView(NSMakePoint(start + left + second / 2, tabs->bounds().size.height - 13), nullptr);
  });
  XClickAt(w_->serverConfigWindow, tab);
  ASSERT_TRUE(Await([&] { return w_->configTabs->selectedTabViewItem()->label()->str() == "Basic Settings"; }));
  XClickView(w_->modifyBasicSettings);
  ASSERT_TRUE(Await([&] { return w_->basicSettingsText->isEnabled(); }));
  XClickView(w_->basicSettingsText);
  ASSERT_TRUE(Await([&] { return w_->serverConfigWindow->firstResponder() == w_->basicSettingsText; }));
}

void ServerManagerOnXvfb::Rename(const std::string& address, const std::string& from, const std::string& to) {
  ASSERT_NO_FATAL_FAILURE(EditName(address, from));
  XKey(XK_a, XK_Control_L);
  XType(to);
  ASSERT_TRUE(Await([&] { return w_->basicSettingsText->stringValue()->str() == to; }));
  XClickView(w_->serverConfigOk);
  ASSERT_TRUE(AnswerAlert("Pelko Admin"));
}

void ServerManagerOnXvfb::XClickCloseBox(NSWindow* window) {
  const NSRect box = OnMain([&] { return window->standardWindowButton(NSWindowCloseButton)->frame(); });
  XClickAt(window, NSMakePoint(NSMidX(box), NSMidY(box)));
}

void ServerManagerOnXvfb::XDragByTitle(NSWindow* window, CGFloat dx, CGFloat dy) {
  const NSRect frame = OnMain([&] { return window->frame(); });
  const NSPoint title = NSMakePoint(frame.size.width / 2, frame.size.height - kNSTitleBarHeight / 2);
  XDragAt(window, title, NSMakePoint(title.x + dx, title.y + dy));
  ASSERT_TRUE(Await([&] {
    const NSPoint at = window->frame().origin;
    return at.x == frame.origin.x + dx && at.y == frame.origin.y + dy;
  })) << "the window did not follow its title bar";
}

bool ServerManagerOnXvfb::NothingWaits() {
  return Await([&] {
    return NSApp->modalWindow() == nullptr && !w_->searchWindow->isVisible() && !w_->unlockWindow->isVisible() &&
           w_->setConfigProgress->isHidden() && w_->checkingStatus->isHidden() && w_->retrieveProgress->isHidden();
  });
}

std::string ServerManagerOnXvfb::LogLine(const std::string& start) {
  for (int row = 0; row < w_->logTable->numberOfRows(); ++row) {
    const std::string line = Cell(w_->logTable, "2", row);
    if (line.rfind(start, 0) == 0) return line;
  }
  return {};
}

}  // namespace tavrinmac::test
