// TavrinMac used by keyboard alone on Xvfb, with real X keys once the program has started: the Server
// Manager reached by Tab and Space on its tab button, a server chosen in its list by the arrows, Unlock
// Server and Server Configuration opened from the menu bar (Control-F2), a password and a configuration
// typed and sent with Return, a configuration left with Escape.
#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the key symbols come after it.
#include <X11/keysym.h>

#include <string>

#include "TavrinMac/serverManager.h"
#include "main_window_person.h"

namespace tavrinmac::test {
namespace {

class KeyboardAlone : public MainWindowOnXvfb {
 protected:
  // Main thread.
  static int LogCount(const std::string& start) {
    int count = 0;
    for (int row = 0; row < serverManager::numberOfLogLines(); ++row)
      count += serverManager::logCellText("2", row).rfind(start, 0) == 0 ? 1 : 0;
    return count;
  }
  static bool ServerLogHas(const std::string& start) { return LogCount(start) > 0; }
  static int ServerRow(const std::string& address) {
    for (int row = 0; row < serverManager::numberOfServers(); ++row)
      if (serverManager::serverCellText("3", row) == address) return row;
    return -1;
  }

  // From the main window: Tab to the Server Manager's tab button and Space; the search it starts ends with
  // the three servers listed, and the keys go to the servers' list by Tab.
  void ServerManagerByKeys() {
    ServerManagerWindows* w = window_->serverWindows();
    ASSERT_TRUE(Await([&] { return window_->started() && window_->mainWindow->isKeyWindow(); }));
    ASSERT_TRUE(Await([&] { return XViewable("TavrinMac"); }));
    ASSERT_TRUE(TabTo(window_->mainWindow, window_->servButton)) << "Tab never reached the Server Manager's button";
    XKey(XK_space);
    ASSERT_TRUE(Await([&] {
      return ServerLogHas("Found  - 3 - servers") && !w->searchWindow->isVisible() && NSApp->modalWindow() == nullptr;
    })) << "the search did not end with the three servers";
    ASSERT_TRUE(Await([&] { return w->ServerManagerWindow->isKeyWindow() && XViewable("Server Manager"); }))
        << "the Server Manager's window did not take the keys";
    ASSERT_TRUE(TabTo(w->ServerManagerWindow, w->serversTable)) << "Tab never reached the servers' list";
  }

  // The row reached by Up and Down in a table that has the keys, as a person moves the selection to it.
  void ArrowsTo(NSTableView* table, NSInteger row) {
    for (int i = 0; i < 10 && OnMain([&] { return table->selectedRow(); }) != row; ++i) {
      const NSInteger from = OnMain([&] { return table->selectedRow(); });
      XKey(from < row ? XK_Down : XK_Up);
      ASSERT_TRUE(Await([&] { return table->selectedRow() != from; })) << "the arrow did not move the selection";
    }
    ASSERT_EQ(OnMain([&] { return table->selectedRow(); }), row);
  }

  // The server's row chosen in the list by the arrows.
  void ChooseByArrows(const std::string& address) {
    const int row = OnMain([&] { return ServerRow(address); });
    ASSERT_GE(row, 0) << address;
    ASSERT_NO_FATAL_FAILURE(ArrowsTo(window_->serverWindows()->serversTable, row));
    ASSERT_TRUE(Await([&] { return serverManager::selectedRow() == row; })) << "the server manager did not take the row";
  }

  // In the configuration window just opened: Tab to the tabs, Right to the basic settings, Tab to their
  // modify box, Space, and Tab to the name, which is then selected.
  void NameByKeys() {
    ServerManagerWindows* w = window_->serverWindows();
    ASSERT_TRUE(Await([&] { return w->serverConfigWindow->isKeyWindow() && XViewable("Server Configuration"); }));
    ASSERT_TRUE(TabTo(w->serverConfigWindow, w->configTabs));
    XKey(XK_Right);
    ASSERT_TRUE(Await([&] { return w->configTabs->selectedTabViewItem()->label()->str() == "Basic Settings"; }));
    ASSERT_TRUE(TabTo(w->serverConfigWindow, w->modifyBasicSettings));
    XKey(XK_space);
    ASSERT_TRUE(Await([&] { return w->basicSettingsText->isEnabled(); }));
    ASSERT_TRUE(TabTo(w->serverConfigWindow, w->basicSettingsText));
  }
};

TEST_F(KeyboardAlone, AServerIsUnlockedAndConfiguredAndAConfigurationLeftFromTheMenuBar) {
  Launch();
  ServerManagerWindows* w = window_->serverWindows();
  const zarnet::ServerConfiguration before = server("127.0.0.2").configuration();
  Person([&] {
    ASSERT_NO_FATAL_FAILURE(ServerManagerByKeys());

    // The locked server: Unlock from the menu bar, the password typed, Return.
    ASSERT_NO_FATAL_FAILURE(ChooseByArrows("127.0.0.3"));
    ASSERT_TRUE(Await([&] { return w->unlockMenuItem->isEnabled() && !w->serverConfigMenuItem->isEnabled(); }))
        << "choosing the locked server did not enable Unlock alone";
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenuBar("Server", "Unlock"));
    ASSERT_TRUE(Await([&] { return w->unlockWindow->isKeyWindow() && XViewable("Unlock Server"); }));
    EXPECT_EQ(OnMain([&] { return w->unlockDisplay->stringValue()->str(); }), "Unlocking 127.0.0.3");
    ASSERT_TRUE(Await([&] { return w->unlockWindow->firstResponder() == w->unlockText; }));
    XType("lab");
    XKey(XK_Return);
    ASSERT_TRUE(Await([&] { return ServerLogHas("127.0.0.3 Unlocked"); })) << "Return did not unlock the server";
    ASSERT_TRUE(Await([&] { return !w->unlockWindow->isVisible() && NSApp->modalWindow() == nullptr; }));

    // Another server: its configuration from the menu bar, the name typed over, Return, the confirmation
    // answered with Return.
    ASSERT_TRUE(Await([&] { return w->ServerManagerWindow->isKeyWindow() && w->ServerManagerWindow->firstResponder() == w->serversTable; }))
        << "the keys did not go back to the servers' list";
    ASSERT_NO_FATAL_FAILURE(ChooseByArrows("127.0.0.2"));
    ASSERT_TRUE(Await([&] { return w->serverConfigMenuItem->isEnabled(); }));
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenuBar("Server", "Server Configuration"));
    ASSERT_NO_FATAL_FAILURE(NameByKeys());
    XType("frontdesk");  // over the name, selected as Tab entered the field
    ASSERT_TRUE(Await([&] { return w->basicSettingsText->stringValue()->str() == "frontdesk"; }));
    XKey(XK_Return);
    ASSERT_TRUE(Await([&] { return NSApp->modalWindow() && NSApp->modalWindow()->title()->str() == "Pelko Admin"; }))
        << "Return did not press OK";
    ASSERT_TRUE(Await([&] { return XViewable("Pelko Admin"); }));
    XKey(XK_Return);
    ASSERT_TRUE(Await([&] { return ServerLogHas(" 127.0.0.2 Configuration Changed Succesfully"); }));
    ASSERT_TRUE(Await([&] { return !w->serverConfigWindow->isVisible() && NSApp->modalWindow() == nullptr; }));

    // Opened again, a name typed, and Escape: the window goes, nothing is sent.
    ASSERT_TRUE(Await([&] { return w->ServerManagerWindow->isKeyWindow(); }));
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenuBar("Server", "Server Configuration"));
    ASSERT_NO_FATAL_FAILURE(NameByKeys());
    XType("backroom");
    ASSERT_TRUE(Await([&] { return w->basicSettingsText->stringValue()->str() == "backroom"; }));
    XKey(XK_Escape);
    ASSERT_TRUE(Await([&] { return !w->serverConfigWindow->isVisible() && NSApp->modalWindow() == nullptr; }))
        << "Escape did not close the configuration";
  });
  serverManager::joinWorkers();
  EXPECT_FALSE(server("127.0.0.3").locked());
  EXPECT_EQ(server("127.0.0.2").configuration().server_name, "frontdesk");
  EXPECT_NE(before.server_name, "frontdesk");
  EXPECT_EQ(LogCount(" 127.0.0.2 Configuration"), 1) << "the configuration left with Escape was sent";
}

// The device tree takes the keys by Tab, Down moves its selection to the printer, and Connect from the
// menu bar's Device Mapping maps it.
TEST_F(KeyboardAlone, ADeviceIsChosenInTheTreeByArrowsAndConnectedFromTheMenuBar) {
  Launch();
  Person([&] {
    ASSERT_TRUE(Await([&] { return window_->mainWindow->isKeyWindow() && XViewable("TavrinMac"); }));
    const int printer = OnMain([&] { return TreeRow("Office LaserPrinter 1020"); });
    ASSERT_GE(printer, 0);
    ASSERT_TRUE(TabTo(window_->mainWindow, window_->outlineView)) << "Tab never reached the device tree";
    ASSERT_NO_FATAL_FAILURE(ArrowsTo(window_->outlineView, printer));
    ASSERT_TRUE(Await([&] { return Enabled("Connect"); })) << "choosing the printer by keys did not enable Connect";
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenuBar("Device Mapping", "Connect"));
    ASSERT_TRUE(Await([&] { return HasLine(LogLines(), "127.0.0.2 | Office LaserPrinter 1020 Made Busy Success"); }));
    EXPECT_TRUE(Busy("127.0.0.2", 1));
    EXPECT_EQ(OnMain([&] { return window_->mainWindow->firstResponder(); }), window_->outlineView)
        << "the keys did not go back to the tree";
  });
}

}  // namespace
}  // namespace tavrinmac::test
