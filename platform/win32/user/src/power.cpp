// The machine's sleep and wake as the system tells them to the windows: WM_POWERBROADCAST with
// PBT_APMSUSPEND before it sleeps and PBT_APMRESUMESUSPEND once it woke, to every top-level window.
// On this machine the login manager's notices on the system bus say when; where there is no such bus,
// only `tavrin-ctl power` does.
#include <mutex>

#include "base/sleep_notices.h"
#include "window_internal.h"

namespace tavrin::win {

namespace {

WPARAM PowerEvent(bool sleeping) { return sleeping ? PBT_APMSUSPEND : PBT_APMRESUMESUSPEND; }

}  // namespace

void PostPowerBroadcast(WPARAM event) {
  std::vector<HWND> tops;
  {
    std::lock_guard guard(detail::Table().lock);
    tops = detail::Table().topLevels;
  }
  // Posted, never sent: the notice's thread waits for no window.
  for (HWND hwnd : tops) PostMessage(hwnd, WM_POWERBROADCAST, event, 0);
}

bool PowerBroadcastEverywhere(WPARAM event) {
  bool reached = false;
  for (HWND hwnd : detail::ForeignTopLevels())
    if (PostMessage(hwnd, WM_POWERBROADCAST, event, 0)) reached = true;
  return reached;
}

}  // namespace tavrin::win

namespace tavrin::win::detail {

// Kept for the life of the process, as the windows it tells may be (never destroyed: a process forked from
// this one has the object but not its thread). Not file-local, so that the store to it is kept and the
// leak checkers see the object held.
base::SleepNotices* g_powerNotices = nullptr;

void WatchPowerEvents() {
  static std::once_flag started;
  std::call_once(started, [] {
    g_powerNotices = new base::SleepNotices([](bool sleeping) { PostPowerBroadcast(PowerEvent(sleeping)); });
  });
}

}  // namespace tavrin::win::detail
