// The Server Manager's dialogs finished by keyboard alone on Xvfb, with real X keys once a window is
// open: a password typed and Return unlocks a server, Escape cancels; a configuration is filled and sent
// with Tab, the arrows, Space and Return, and cancelled with Escape; a locked server's row double-clicked
// opens the unlock window naming the server.
#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the key symbols come after it.
#include <X11/keysym.h>

#include <string>

#include "server_manager_person.h"

namespace tavrinmac::test {
namespace {

class ServerManagerKeys : public ServerManagerOnXvfb {
 protected:
  bool Keys(NSWindow* window, NSResponder* responder) {
    return Await([&] { return window->firstResponder() == responder; });
  }
  std::string TextOf(NSControl* control) { return OnMain([&] { return control->stringValue()->str(); }); }
  // The configuration window of the server, opened by a double click on its row.
  void OpenConfiguration(const std::string& address) {
    XDoubleClickAt(w_->ServerManagerWindow, RowPoint(OnMain([&] { return RowOf(address); })));
    ASSERT_TRUE(Shown(w_->serverConfigWindow));
  }
  // From the window with the keys on nothing of it: its tabs, the page `page` chosen by the arrows, then
  // the page's modify box ticked with Space.
  void TickModifyOnPage(int page, NSButton* modify, NSControl* opened) {
    XKey(XK_Tab);
    ASSERT_TRUE(Keys(w_->serverConfigWindow, w_->configTabs)) << "Tab did not reach the tabs";
    for (int i = 0; i < page; ++i) XKey(XK_Right);
    ASSERT_TRUE(Await([&] { return w_->configTabs->selectedTabViewItem() == w_->configTabs->tabViewItemAtIndex(page); }));
    XKey(XK_Tab);
    ASSERT_TRUE(Keys(w_->serverConfigWindow, modify));
    XKey(XK_space);
    // The core opens the fields: a person sees them open before going on.
    ASSERT_TRUE(Await([&] { return modify->state() == NSOnState && opened->isEnabled(); }));
  }
};

TEST_F(ServerManagerKeys, APasswordTypedAndReturnUnlockAServerAndEscapeCancels) {
  StartServers();
  Person([&] {
    SearchByClick();
    ClickRow("127.0.0.3");
    ChooseFromRowMenu(OnMain([&] { return RowOf("127.0.0.3"); }), 1);  // Unlock
    ASSERT_TRUE(Shown(w_->unlockWindow));
    ASSERT_TRUE(Keys(w_->unlockWindow, w_->unlockText));
    XType("guess");
    XKey(XK_Escape);
    ASSERT_TRUE(Await([&] { return !w_->unlockWindow->isVisible() && NSApp->modalWindow() == nullptr; }))
        << "Escape did not cancel the unlock";
    EXPECT_TRUE(OnMain([&] { return LogLine("127.0.0.3 Unlocked").empty(); }));

    ChooseFromRowMenu(OnMain([&] { return RowOf("127.0.0.3"); }), 1);
    ASSERT_TRUE(Shown(w_->unlockWindow));
    ASSERT_TRUE(Keys(w_->unlockWindow, w_->unlockText));
    XType("lab");
    XKey(XK_Return);
    ASSERT_TRUE(Await([&] { return LogShows("127.0.0.3 Unlocked\n"); })) << "Return did not press OK";
    EXPECT_TRUE(NothingWaits());
    // Nothing more went into the field after the Return.
    EXPECT_EQ(OnMain([&] {
                std::lock_guard guard(serverManager::lock());
                return serverManager::view().unlockText;
              }),
              "lab");
  });
  serverManager::joinWorkers();
  EXPECT_FALSE(server("127.0.0.3").locked());
}

TEST_F(ServerManagerKeys, AConfigurationIsFilledAndSentByKeys) {
  StartServers();
  Person([&] {
    SearchByClick();
    ASSERT_NO_FATAL_FAILURE(OpenConfiguration("127.0.0.2"));
    ASSERT_NO_FATAL_FAILURE(TickModifyOnPage(1, w_->modifyBasicSettings, w_->basicSettingsText));
    XKey(XK_Tab);
    ASSERT_TRUE(Keys(w_->serverConfigWindow, w_->basicSettingsText));
    XType("frontdesk");  // over the name, selected as Tab entered the field
    ASSERT_TRUE(Await([&] { return w_->basicSettingsText->stringValue()->str() == "frontdesk"; }))
        << TextOf(w_->basicSettingsText);
    XKey(XK_Return);
    ASSERT_TRUE(AnswerAlert("Pelko Admin")) << "Return did not press OK";
    EXPECT_TRUE(Await([&] { return LogShows(" 127.0.0.2 Configuration Changed Succesfully"); }));
    EXPECT_TRUE(NothingWaits());
    EXPECT_TRUE(Await([&] { return !w_->serverConfigWindow->isVisible(); }));
  });
  serverManager::joinWorkers();
  EXPECT_EQ(server("127.0.0.2").configuration().server_name, "frontdesk");
}

// The network settings: Tab into the address selects it, so a digit typed replaces it; the origin chosen
// from the combo box's list by Down and Return; a click on the address field then takes the keys; Escape
// cancels the whole, and nothing is sent.
TEST_F(ServerManagerKeys, NetworkSettingsTakeTheKeysWhereAPersonPutsThemAndEscapeCancels) {
  StartServers();
  const zarnet::ServerConfiguration before = server("127.0.0.2").configuration();
  Person([&] {
    SearchByClick();
    ASSERT_NO_FATAL_FAILURE(OpenConfiguration("127.0.0.2"));
    ASSERT_NO_FATAL_FAILURE(TickModifyOnPage(2, w_->modifyIPSettings, w_->ipAddressText));
    XKey(XK_Tab);
    ASSERT_TRUE(Keys(w_->serverConfigWindow, w_->ipConfigText));
    XKey(XK_Tab);
    ASSERT_TRUE(Keys(w_->serverConfigWindow, w_->ipAddressText));
    XKey(XK_9);
    ASSERT_TRUE(Await([&] { return w_->ipAddressText->stringValue()->str() == "9"; })) << TextOf(w_->ipAddressText);

    XKey(XK_Tab, XK_Shift_L);
    ASSERT_TRUE(Keys(w_->serverConfigWindow, w_->ipConfigText));
    XKey(XK_Down);
    ASSERT_TRUE(Await([] { return NSMenu::ShownMenuWindow() != nullptr; })) << "Down opened no list";
    XKey(XK_Return);
    ASSERT_TRUE(Await([&] { return NSMenu::ShownMenuWindow() == nullptr && w_->ipConfigText->stringValue()->str() == "Static"; }));
    EXPECT_TRUE(Keys(w_->serverConfigWindow, w_->ipConfigText));
    XClickView(w_->ipAddressText);
    ASSERT_TRUE(Keys(w_->serverConfigWindow, w_->ipAddressText)) << "a click on the field did not take the keys";
    XKey(XK_a, XK_Control_L);
    XType("10.1.2.3");
    ASSERT_TRUE(Await([&] { return w_->ipAddressText->stringValue()->str() == "10.1.2.3"; })) << TextOf(w_->ipAddressText);
    EXPECT_EQ(TextOf(w_->ipConfigText), "Static");

    XKey(XK_Escape);
    ASSERT_TRUE(Await([&] { return !w_->serverConfigWindow->isVisible(); })) << "Escape did not cancel";
    EXPECT_TRUE(NothingWaits());
  });
  serverManager::joinWorkers();
  EXPECT_EQ(server("127.0.0.2").configuration().ip_address, before.ip_address);
  EXPECT_EQ(server("127.0.0.2").configuration().ip_config, before.ip_config);
  EXPECT_TRUE(LogLine(" 127.0.0.2 Configuration").empty());
}

TEST_F(ServerManagerKeys, ALockedServersRowDoubleClickedOpensTheUnlockWindowNamingIt) {
  StartServers();
  Person([&] {
    SearchByClick();
    XDoubleClickAt(w_->ServerManagerWindow, RowPoint(OnMain([&] { return RowOf("127.0.0.3"); })));
    ASSERT_TRUE(Shown(w_->unlockWindow));
    EXPECT_EQ(TextOf(w_->unlockDisplay), "Unlocking 127.0.0.3");
    XKey(XK_Escape);
    ASSERT_TRUE(Await([&] { return !w_->unlockWindow->isVisible() && NSApp->modalWindow() == nullptr; }));
  });
}

}  // namespace
}  // namespace tavrinmac::test
