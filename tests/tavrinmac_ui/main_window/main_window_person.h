// TavrinMac's main window on a private Xvfb display, used by a person from a thread of their own with
// real X input while the main thread turns the run loop; the person's steps are watched (xvfb_person.h).
#pragma once
#include <string>

#include "../../tavrinmac_core/on_main.h"
#include "../../tavrinmac_core/xvfb/xvfb_person.h"
#include "main_window_fixture.h"

namespace tavrinmac::test {

class MainWindowOnXvfb : public MainWindowTest, protected XvfbPerson {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    StartXvfb("TavrinMac");
  }

  void TearDown() override {
    KeepScreenIfFailed("tavrinmac_");
    if (window_) Quit();
    StopXvfb();
    MainWindowTest::TearDown();
  }

  // Main thread.
  bool Enabled(const std::string& identifier) {
    NSArray* items = window_->mainWindow->toolbar()->items();
    for (NSUInteger i = 0; i < items->count(); ++i) {
      auto* item = static_cast<NSToolbarItem*>(items->objectAtIndex(i));
      if (item->itemIdentifier()->str() == identifier) return item->isEnabled() == YES;
    }
    return false;
  }
};

}  // namespace tavrinmac::test
