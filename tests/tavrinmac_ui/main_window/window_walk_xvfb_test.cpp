// Every window of TavrinMac in its main states on a private Xvfb display, reached as a person reaches
// it, with real X clicks and keys: the oval start-up window, the main window's tree, details, toolbar
// and log as mapping runs, connects and stops, its menus, the About window and the log's save panel;
// the Server Manager's windows: the search, the servers with their configuration and clients, the
// configuration's pages and its list, unlock, the alerts on the way and the firmware's open panel. At
// each, the window listing (read through the automation socket, as a tool reads it) must say that no
// shown text was cut and no glyph missing, and the window must look as its reference picture
// (reference/walk_*.png; TAVRIN_UPDATE_REFERENCE=1 writes them).
#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the X headers come after it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TavrinMac/serverManager.h"
#include "TavrinMac/sockets.h"
#include "gui/automation.h"
#include "main_window_person.h"
#include "testsupport/x_screen.h"
#include "zarnet/sim/faults.h"

namespace tavrinmac::test {
namespace {

using namespace std::chrono_literals;
namespace draw = tavrin::draw;

// What changes from run to run is painted over: the log's times and the turning of activity indicators.
void MaskChanging(NSView* view, NSWindow* window, draw::Surface& image) {
  if (view->isHiddenOrHasHiddenAncestor()) return;
  auto paint = [&](NSRect inWindow) {
    const CGFloat height = window->frame().size.height;
    const draw::Rect r = draw::Rect{static_cast<int>(std::floor(NSMinX(inWindow))),
                                    static_cast<int>(std::floor(height - NSMaxY(inWindow))),
                                    static_cast<int>(std::ceil(NSMaxX(inWindow))),
                                    static_cast<int>(std::ceil(height - NSMinY(inWindow)))}
                             .intersect(image.bounds());
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) image.set(x, y, 0xFF808080);
  };
  if (dynamic_cast<NSProgressIndicator*>(view)) paint(view->FrameInWindow());
  if (auto* table = dynamic_cast<NSTableView*>(view)) {
    NSArray* columns = table->tableColumns();
    for (NSUInteger i = 0; i < columns->count(); ++i) {
      NSCell* header = static_cast<NSTableColumn*>(columns->objectAtIndex(i))->headerCell();
      if (!header || !header->stringValue() || header->stringValue()->str() != "Date & Time") continue;
      const NSRect shown = table->superview() ? table->superview()->FrameInWindow() : table->FrameInWindow();
      const NSRect column = table->convertRect_toView(table->rectOfColumn(static_cast<NSInteger>(i)), nullptr);
      paint(NSIntersectionRect(column, shown));
    }
  }
  NSArray* children = view->subviews();
  for (NSUInteger i = 0; i < children->count(); ++i)
    MaskChanging(static_cast<NSView*>(children->objectAtIndex(i)), window, image);
}

NSWindow* WindowTitled(const std::string& title) {
  NSArray* windows = NSApp->windows();
  for (NSUInteger i = 0; i < windows->count(); ++i) {
    auto* window = static_cast<NSWindow*>(windows->objectAtIndex(i));
    if (window->isVisible() && window->title() && window->title()->str() == title) return window;
  }
  return nullptr;
}

class WindowWalk : public MainWindowOnXvfb {
 protected:
  void SetUp() override {
    startServers_ = false;
    MainWindowOnXvfb::SetUp();
  }

  // The listing's lines of shown windows and views whose text was cut or lacked glyphs.
  std::vector<std::string> Unfit() {
    namespace automation = tavrin::gui::automation;
    automation::Request request{.magic = automation::kRequestMagic, .op = static_cast<uint32_t>(automation::Op::kList)};
    automation::Reply reply{};
    std::string listing;
    if (!automation::Ask(static_cast<uint32_t>(getpid()), request, reply, {}, &listing, 4000)) return {"(no listing)"};
    std::vector<std::string> unfit;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
      if (line.find(" cut=1") != std::string::npos || (line.find(" missing=") != std::string::npos &&
                                                       line.find(" missing=0") == std::string::npos))
        unfit.push_back(line);
    return unfit;
  }

  // The window as its reference keeps it; nothing cut or missing anywhere on the screen.
  void Look(const std::string& name, NSWindow* window) {
    ASSERT_NE(window, nullptr) << name;
    const std::vector<std::string> unfit = Unfit();
    std::string said;
    for (const std::string& line : unfit) said += "\n" + line;
    EXPECT_TRUE(unfit.empty()) << name << ": text cut or glyphs missing:" << said;
    const draw::Surface picture = OnMain([&] {
      window->displayIfNeeded();
      draw::Surface image;
      window->Snapshot(image);
      MaskChanging(window->contentView(), window, image);
      return image;
    });
    EXPECT_TRUE(MatchesMainWindowPicture(picture, std::string(TAVRIN_MAC_UI_REFERENCE_DIR) + "/walk_" + name + ".png"));
  }

  // The menu of the bar's title at that index, shown.
  NSWindow* OpenBarMenu(int title) {
    static const std::vector<std::string> titles = {"TavrinMac", "File", "Device Mapping", "Server Manager", "Window"};
    NSWindow* bar = MenuBar();
    if (!bar) return nullptr;
    const CGFloat x = OnMain([&] {
      CGFloat left = 14;
      for (int i = 0; i < title; ++i)
        left += (i == 0 ? NSFont::boldSystemFontOfSize(13) : NSFont::systemFontOfSize(13))->Width(titles[static_cast<size_t>(i)]) + 20;
      return left + 15;
    });
    XClickAt(bar, NSMakePoint(x, kNSMenuBarHeight / 2));
    if (!Await([] { return NSMenu::ShownMenuWindow() != nullptr; })) return nullptr;
    return OnMain([] { return NSMenu::ShownMenuWindow(); });
  }

  // The item at that index of the menu shown now, the menu's separators given.
  void ChooseFromShownMenu(const std::vector<bool>& separators, int item) {
    ASSERT_TRUE(Await([] { return NSMenu::ShownMenuWindow() != nullptr; }));
    NSWindow* menu = OnMain([] { return NSMenu::ShownMenuWindow(); });
    const std::string title = OnMain([&] { return menu->title() ? menu->title()->str() : std::string(); });
    ASSERT_TRUE(Await([&] { return XViewable(title); }));
    CGFloat top = 4;
    for (int i = 0; i < item; ++i) top += separators[static_cast<size_t>(i)] ? 9 : 20;
    const CGFloat height = OnMain([&] { return menu->frame().size.height; });
    XClickAt(menu, NSMakePoint(50, height - (top + 10)));
    ASSERT_TRUE(Await([] { return NSMenu::ShownMenuWindow() == nullptr; }));
  }

  // A modal window of that title, shown on the X screen.
  NSWindow* AwaitModal(const std::string& title) {
    if (!Await([&] { return NSApp->modalWindow() && NSApp->modalWindow()->title()->str() == title; })) return nullptr;
    if (!Await([&] { return XViewable(title); })) return nullptr;
    return OnMain([] { return NSApp->modalWindow(); });
  }

  NSButton* ButtonTitled(NSWindow* window, const std::string& title) {
    return OnMain([&]() -> NSButton* {
      std::vector<NSView*> views{window->contentView()};
      while (!views.empty()) {
        NSView* view = views.back();
        views.pop_back();
        if (auto* button = dynamic_cast<NSButton*>(view); button && button->title() && button->title()->str() == title)
          return button;
        NSArray* children = view->subviews();
        for (NSUInteger i = 0; i < children->count(); ++i) views.push_back(static_cast<NSView*>(children->objectAtIndex(i)));
      }
      return nullptr;
    });
  }

  void XClickView(NSView* view, unsigned button = 1) {
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Await([&] { return view->window() != nullptr; })) << "the view is in no window";
    const NSRect frame = OnMain([&] { return view->FrameInWindow(); });
    XClickAt(OnMain([&] { return view->window(); }), NSMakePoint(NSMidX(frame), NSMidY(frame)), button);
  }

  // Waits until the X screen shows what `shows` looks for (false after 10 s).
  bool XScreenShows(const std::function<bool(const draw::Surface&)>& shows) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (true) {
      XImage* copy = tavrin::test::CopyXScreen(x_);
      if (!copy) return false;
      const draw::Surface screen = tavrin::test::SurfaceOfXImage(copy);
      XDestroyImage(copy);
      if (shows(screen)) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);  // the next look; the X server draws meanwhile
    }
  }

  // The middle of a tab of a tab view, in its window.
  NSPoint TabPoint(NSTabView* tabs, size_t index) {
    return OnMain([&] {
      const NSRect tab = tabs->TabRect(index);
      return tabs->convertPoint_toView(NSMakePoint(NSMidX(tab), NSMidY(tab)), nullptr);
    });
  }

  // A right click on a row of the servers table, then its menu's item at that index.
  void ChooseForServer(const std::string& address, int item) {
    ServerManagerWindows* w = window_->serverWindows();
    NSInteger at = -1;
    const NSPoint row = OnMain([&] {
      NSTableView* table = w->serversTable;
      for (NSInteger i = 0; i < table->numberOfRows(); ++i)
        if (serverManager::serverCellText("3", static_cast<int>(i)) == address) at = i;
      return table->convertPoint_toView(NSMakePoint(60, NSMidY(table->rectOfRow(at))), nullptr);
    });
    XClickAt(w->ServerManagerWindow, row);
    ASSERT_TRUE(Await([&] { return serverManager::selectedRow() == at; }));
    XClickAt(w->ServerManagerWindow, row, 3);
    ChooseFromShownMenu({false, false, false, false, false}, item);
  }

  void Type(const std::string& text) {
    for (char c : text) XKey(c == '.' ? XK_period : static_cast<unsigned long>(c));
  }

  NSWindow* MenuBar() { return OnMain([] { return WindowTitled("Menu Bar"); }); }
};

TEST_F(WindowWalk, TheStartUpAndMainWindowsShowTheirTextsWholeAndLookAsTheirPictures) {
  StartServers(/*heard=*/false);
  timings_.startStopStep = 3000;  // START's wait stays while it is looked at
  timings_.presencePeriod = 60000;  // and no server is taken for gone meanwhile
  Launch(/*ovalSeconds=*/60, /*waitForTree=*/false);
  Person([&] {
    ASSERT_TRUE(Await([&] { return XViewable("Pelko"); })) << "the start-up window never showed";
    NSWindow* oval = OnMain([&]() -> NSWindow* { return window_->ovalScreen; });
    Look("oval", oval);
    // On X only the oval is the window's: its corners show what lies under them, the bare screen.
    const NSRect frame = OnMain([&] { return oval->frame(); });
    const auto corner = OnX(oval, NSMakePoint(2, frame.size.height - 2));
    const auto ring = OnX(oval, NSMakePoint(frame.size.width / 2, frame.size.height - 4));
    EXPECT_TRUE(XScreenShows([&](const draw::Surface& screen) {
      return screen.at(corner.first, corner.second) == screen.at(0, screen.height() - 1) &&
             screen.at(ring.first, ring.second) != screen.at(0, screen.height() - 1);
    })) << "the oval's corners hide what lies under them";
    // The menu bar shows on X as it is drawn, every menu's title there from the first.
    Look("menu_bar", MenuBar());
    const draw::Surface bar = OnMain([&] {
      draw::Surface drawn;
      WindowTitled("Menu Bar")->Snapshot(drawn);
      return drawn;
    });
    EXPECT_TRUE(XScreenShows([&](const draw::Surface& screen) {
      for (int y = 0; y < bar.height(); ++y)
        for (int x = 0; x < bar.width(); ++x)
          if ((screen.at(x, y) ^ bar.at(x, y)) & 0xFFFFFF) return false;
      return true;
    })) << "the X screen's menu bar is not the one drawn";
    XMoveTo(oval, NSMakePoint(frame.size.width / 2, frame.size.height / 2));
    ASSERT_TRUE(Await([&] { return window_->started(); })) << "the start-up window stayed";
    ASSERT_TRUE(Await([&] { return XViewable("TavrinMac") && !XViewable("Pelko"); }));

    // The servers come one at a time, so that the tree and the log keep one order.
    for (const auto& [address, row] : std::vector<std::pair<std::string, std::string>>{
             {"127.0.0.2", "Pocket Flash Drive"}, {"127.0.0.3", "Flatbed Scanner Combo"}, {"127.0.0.4", "127.0.0.4"}}) {
      Hear(address);
      ASSERT_TRUE(Await([&] { return TreeRow(row) >= 0; })) << row;
    }
    ASSERT_TRUE(Await([&] { return TreeRow("Compact USB Keyboard") >= 0 && TreeRow("Office LaserPrinter 1020") >= 0; }));
    NSWindow* main = window_->mainWindow;
    Look("main_tree", main);
    XClickView(window_->locSetButton);
    ASSERT_TRUE(Await([&] { return window_->tabText->stringValue()->str() == "Server Local Settings"; }));
    Look("main_local_settings", main);
    XClickView(window_->devButton);
    ASSERT_TRUE(Await([&] { return window_->tabText->stringValue()->str() == "Device Mapping"; }));

    // A device chosen: its details; connected: its state and the toolbar.
    XClickAt(main, OnMain([&] { return TreeRowPoint(TreeRow("Office LaserPrinter 1020")); }));
    ASSERT_TRUE(Await([&] { return Enabled("Connect"); }));
    Look("main_device_chosen", main);
    XClickAt(main, OnMain([&] { return ToolbarItemPoint("Connect"); }));
    ASSERT_TRUE(Await([&] { return TreeCell(TreeRow("Office LaserPrinter 1020"), "3") == "Connected" && Enabled("DisConnect"); }));
    Look("main_connected", main);

    // The quit rule's alert.
    const double height = OnMain([&] { return main->frame().size.height; });
    XClickAt(main, NSMakePoint(14, height - kNSTitleBarHeight / 2));
    NSWindow* note = AwaitModal("Note:");
    Look("alert_quit_rule", note);
    XKey(XK_Return);
    ASSERT_TRUE(Await([] { return NSApp->modalWindow() == nullptr; }));
    XClickAt(main, OnMain([&] { return ToolbarItemPoint("DisConnect"); }));
    ASSERT_TRUE(Await([&] { return TreeCell(TreeRow("Office LaserPrinter 1020"), "3") == "Free"; }));

    // The tree's menu on a device.
    XClickAt(main, OnMain([&] { return TreeRowPoint(TreeRow("Office LaserPrinter 1020")); }), 3);
    ASSERT_TRUE(Await([] { return NSMenu::ShownMenuWindow() != nullptr; }));
    Look("menu_tree", OnMain([] { return NSMenu::ShownMenuWindow(); }));
    XKey(XK_Escape);
    ASSERT_TRUE(Await([] { return NSMenu::ShownMenuWindow() == nullptr; }));

    // STOP: the tree goes, START is offered.
    XClickAt(main, OnMain([&] { return ToolbarItemPoint("STOP"); }));
    ASSERT_TRUE(Await([&] { return Enabled("START") && window_->pleaseWaitText->isHidden(); }));
    EXPECT_FALSE(OnMain([&] { return Enabled("Connect"); })) << "STOP left Connect on";
    Look("main_stopped", main);
    XClickAt(main, OnMain([&] { return ToolbarItemPoint("START"); }));
    ASSERT_TRUE(Await([&] { return !window_->pleaseWaitText->isHidden(); }));
    Look("main_starting", main);
    ASSERT_TRUE(Await([&] { return TreeRow("Office LaserPrinter 1020") >= 0 && window_->pleaseWaitText->isHidden(); }));

    // The menus of the bar, About, and the log's save panel.
    Look("menu_device_mapping", OpenBarMenu(2));
    XKey(XK_Escape);
    ASSERT_TRUE(Await([] { return NSMenu::ShownMenuWindow() == nullptr; }));
    Look("menu_application", OpenBarMenu(0));
    ChooseFromShownMenu({false, true, false}, 0);
    NSWindow* about = AwaitModal("About TavrinMac");
    Look("about", about);
    XClickView(ButtonTitled(about, "OK"));
    ASSERT_TRUE(Await([] { return NSApp->modalWindow() == nullptr; }));
    OpenBarMenu(1);
    ChooseFromShownMenu({false, false}, 0);
    NSWindow* save = AwaitModal("Save DeviceMapping Log File");
    Look("save_panel", save);
    XClickView(ButtonTitled(save, "Cancel"));
    ASSERT_TRUE(Await([] { return NSApp->modalWindow() == nullptr; }));
  });
}

TEST_F(WindowWalk, TheServerManagersWindowsShowTheirTextsWholeAndLookAsTheirPictures) {
  StartServers();
  // The servers answer the search one after the other, each once the one before is listed (their
  // pictures show that order); the last one's configuration is awaited until Stop.
  SetCommandTimeouts(100, 20000);
  for (const auto& [address, fault] : std::vector<std::pair<std::string, std::string>>{
           {"127.0.0.3", "hold target=discovery"},
           {"127.0.0.4", "hold target=discovery"},
           {"127.0.0.4", "silence command=4 times=1"}}) {
    std::string error;
    auto parsed = zarnet::sim::ParseFault(fault, &error);
    ASSERT_TRUE(parsed) << error;
    server(address).AddFault(*parsed);
  }
  Launch(0, /*waitForTree=*/false);
  ServerManagerWindows* w = window_->serverWindows();
  Person([&] {
    ASSERT_TRUE(Await([&] { return window_->started(); }));
    // The Server Manager tab: its window, and the search under way.
    XClickView(window_->servButton);
    for (const auto& [listed, next] : {std::pair<NSInteger, const char*>{1, "127.0.0.3"}, {2, "127.0.0.4"}}) {
      ASSERT_TRUE(Await([&] { return w->servStatusTable->numberOfRows() == listed; })) << "before " << next;
      server(next).ClearFaults(zarnet::sim::FaultTarget::kDiscovery);
    }
    ASSERT_TRUE(Await([&] {
      return w->searchWindow->isVisible() && w->servStatusTable->numberOfRows() == 3 &&
             w->searchStatusText->stringValue()->str().find("127.0.0.4") != std::string::npos;
    })) << "the search never awaited the last configuration";
    ASSERT_TRUE(Await([&] { return XViewable("Searching Servers"); }));
    Look("search", w->searchWindow);
    XClickView(w->stopSearchButton);
    ASSERT_TRUE(Await([&] { return !w->searchWindow->isVisible() && NSApp->modalWindow() == nullptr; }));
    ASSERT_TRUE(Await([&] { return XViewable("Server Manager"); }));
    Look("main_server_tab", window_->mainWindow);
    Look("server_manager", w->ServerManagerWindow);

    // A server chosen: its configuration, then its clients.
    XClickAt(w->ServerManagerWindow, OnMain([&] {
      return w->serversTable->convertPoint_toView(NSMakePoint(60, NSMidY(w->serversTable->rectOfRow(0))), nullptr);
    }));
    ASSERT_TRUE(Await([&] { return w->refreshButton->isEnabled(); }));
    XClickView(w->refreshButton);
    ASSERT_TRUE(Await([&] {
      return w->clientsTextField->stringValue()->str().find("127.0.0.1  ::  2") != std::string::npos &&
             w->checkingText->isHidden();
    }));
    Look("server_manager_office", w->ServerManagerWindow);
    XClickAt(w->ServerManagerWindow, OnMain([&] {
      return w->logTable->convertPoint_toView(NSMakePoint(60, NSMidY(w->logTable->rectOfRow(0))), nullptr);
    }), 3);
    ASSERT_TRUE(Await([] { return NSMenu::ShownMenuWindow() != nullptr; }));
    Look("menu_clients_and_log", OnMain([] { return NSMenu::ShownMenuWindow(); }));
    XKey(XK_Escape);
    ASSERT_TRUE(Await([] { return NSMenu::ShownMenuWindow() == nullptr; }));

    // Its configuration, page by page; on the network page the list of the address's origin and an
    // address mask the server would not take.
    XClickAt(w->ServerManagerWindow, OnMain([&] {
      return w->serversTable->convertPoint_toView(NSMakePoint(60, NSMidY(w->serversTable->rectOfRow(0))), nullptr);
    }), 3);
    ASSERT_TRUE(Await([] { return NSMenu::ShownMenuWindow() != nullptr; }));
    Look("menu_servers", OnMain([] { return NSMenu::ShownMenuWindow(); }));
    ChooseFromShownMenu({false, false, false, false, false}, 2);
    ASSERT_TRUE(Await([&] { return w->serverConfigWindow->isVisible() && XViewable("Server Configuration"); }));
    Look("configuration_information", w->serverConfigWindow);
    const char* pages[] = {"basic", "network", "password"};
    for (size_t page = 1; page <= 3; ++page) {
      XClickAt(w->serverConfigWindow, TabPoint(w->configTabs, page));
      ASSERT_TRUE(Await([&] { return w->configTabs->selectedTabViewItem() == w->configTabs->tabViewItemAtIndex(static_cast<NSInteger>(page)); }));
      Look(std::string("configuration_") + pages[page - 1], w->serverConfigWindow);
    }
    XClickAt(w->serverConfigWindow, TabPoint(w->configTabs, 2));
    ASSERT_TRUE(Await([&] { return w->modifyIPSettings->window() == w->serverConfigWindow; }));
    XClickView(w->modifyIPSettings);
    ASSERT_TRUE(Await([&] { return w->ipConfigText->isEnabled(); }));
    const NSRect combo = OnMain([&] { return w->ipConfigText->FrameInWindow(); });
    XClickAt(w->serverConfigWindow, NSMakePoint(NSMaxX(combo) - 9, NSMidY(combo)));
    ASSERT_TRUE(Await([] { return NSMenu::ShownMenuWindow() != nullptr; }));
    Look("configuration_origin_list", OnMain([] { return NSMenu::ShownMenuWindow(); }));
    ChooseFromShownMenu({false, false}, 1);  // Static
    ASSERT_TRUE(Await([&] { return w->ipConfigText->stringValue()->str() == "Static"; }));
    XClickView(w->subnetMaskText);
    ASSERT_TRUE(Await([&] { return w->serverConfigWindow->firstResponder() == w->subnetMaskText; }));
    for (size_t i = OnMain([&] { return w->subnetMaskText->stringValue()->length(); }); i > 0; --i) XKey(XK_BackSpace);
    Type("255.0.300.0");
    XClickView(w->serverConfigOk);
    NSWindow* mask = AwaitModal("Alert");
    Look("alert_subnet_mask", mask);
    XKey(XK_Return);
    ASSERT_TRUE(Await([] { return NSApp->modalWindow() == nullptr; }));
    XClickView(w->serverConfigCancel);
    ASSERT_TRUE(Await([&] { return !w->serverConfigWindow->isVisible(); }));

    // Unlock, with a password the server refuses, then with its own.
    ChooseForServer("127.0.0.3", 1);
    ASSERT_TRUE(AwaitModal("Unlock Server"));
    ASSERT_TRUE(Await([&] { return w->unlockWindow->firstResponder() == w->unlockText; }));
    Type("wrong");
    ASSERT_TRUE(Await([&] { return w->unlockOk->isEnabled() && w->unlockText->stringValue()->length() == 5; }));
    Look("unlock", w->unlockWindow);
    XClickView(w->unlockOk);
    NSWindow* refused = AwaitModal("Server Response");
    Look("alert_invalid_password", refused);
    XKey(XK_Return);
    ASSERT_TRUE(Await([&] {
      return NSApp->modalWindow() == w->unlockWindow && w->unlockText->isEnabled() &&
             w->unlockWindow->firstResponder() == w->unlockText;
    }));
    Type("lab");
    ASSERT_TRUE(Await([&] { return w->unlockText->stringValue()->length() == 3; }));
    XClickView(w->unlockOk);
    ASSERT_TRUE(Await([&] { return NSApp->modalWindow() == nullptr && !w->unlockWindow->isVisible(); }));
    ASSERT_TRUE(Await([&] { return serverManager::serverCellText("4", 1) == "Unlocked"; }));
    Look("server_manager_unlocked", w->ServerManagerWindow);

    // Restore's question, and the firmware's open panel, both given up.
    ChooseForServer("127.0.0.2", 4);
    NSWindow* restore = AwaitModal("Pelko Admin");
    Look("alert_restore", restore);
    XClickView(ButtonTitled(restore, "Cancel"));
    ASSERT_TRUE(Await([] { return NSApp->modalWindow() == nullptr; }));
    ChooseForServer("127.0.0.2", 3);
    NSWindow* open = AwaitModal("Choose a File to upgrade Firmware");
    Look("open_panel", open);
    XClickView(ButtonTitled(open, "Cancel"));
    ASSERT_TRUE(Await([] { return NSApp->modalWindow() == nullptr; }));
  });
}

}  // namespace
}  // namespace tavrinmac::test
