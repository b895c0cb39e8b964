// The Server Manager's windows on a private Xvfb display, used by a person from a thread of their own:
// real X clicks and keys, the main thread turning the run loop meanwhile (also inside the modal runs of
// the search and unlock windows and the alerts). The person's steps are watched (xvfb_person.h).
#pragma once
#include <string>

#include "../../tavrinmac_core/on_main.h"
#include "../../tavrinmac_core/xvfb/xvfb_person.h"
#include "windows_fixture.h"

namespace tavrinmac::test {

class ServerManagerOnXvfb : public WindowsTest, protected XvfbPerson {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A window shows on the X screen and takes input.
  bool Shown(NSWindow* window);
  void XClickView(NSView* view, unsigned button = 1);
  NSPoint RowPoint(int row);
  // A right click on the row, then its context menu's item (0 search, 1 unlock, 2 configuration,
  // 3 upgrade, 4 restore).
  void ChooseFromRowMenu(int row, int item);
  // A search from the window's own button, until its window has gone and the log says how it went.
  void SearchByClick(const std::string& line = "Found  - 3 - servers");
  void ClickRow(const std::string& address);
  // The alert with that title now shown as a window, answered with Return (its default button); its text
  // lands in `text` when given.
  bool AnswerAlert(const std::string& title, std::string* text = nullptr);
  // The server's configuration window from its row's menu, showing the name `from`, on the basic settings'
  // tab with Modify ticked and the name's field taking the keys.
  void EditName(const std::string& address, const std::string& from);
  // The name then typed anew over the whole of it (Command-A) and OK pressed: up to the confirmation,
  // answered with Ok.
  void Rename(const std::string& address, const std::string& from, const std::string& to);
  // A click on the window's close box.
  void XClickCloseBox(NSWindow* window);
  // The window dragged by its title bar by (dx, dy) points of the screen, until it stands there: the
  // person's input before the drag has been taken by then.
  void XDragByTitle(NSWindow* window, CGFloat dx, CGFloat dy);
  // No wait window is left: no modal run, the search and unlock windows gone, no activity shown.
  bool NothingWaits();
  // The log's line that starts with `start` (empty when none).
  std::string LogLine(const std::string& start);
};

}  // namespace tavrinmac::test
