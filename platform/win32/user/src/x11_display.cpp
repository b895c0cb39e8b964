// The X11 display: the window core's X11 presenter shows the top-level windows' surfaces, and its input
// comes back through the core's routing to the injection calls (surfaces.cpp).
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "gui/x11_presenter.h"
#include "window_internal.h"

namespace tavrin::win {
namespace {

std::mutex g_displayLock;
gui::X11Presenter* g_presenter = nullptr;
std::atomic<bool> g_presenting{false};

}  // namespace

namespace detail {
bool PresenterRunning() { return g_presenting; }
}  // namespace detail

bool StartX11Display(const std::string& name) {
  std::lock_guard guard(g_displayLock);
  if (g_presenter) return true;
  auto& desktop = gui::TheDesktop();
  detail::EnsureInputRouting();
  detail::MirrorAllSurfaces();  // windows that exist already appear as they are
  auto* presenter = new gui::X11Presenter;
  if (!presenter->Start(desktop, name)) {
    delete presenter;
    return false;
  }
  g_presenter = presenter;
  g_presenting = true;
  ScreenRect();  // the display's screen size reaches the system metrics
  return true;
}

void StopDisplay() {
  gui::X11Presenter* presenter = nullptr;
  {
    std::lock_guard guard(g_displayLock);
    std::swap(presenter, g_presenter);
    g_presenting = false;
  }
  if (!presenter) return;
  // Stopped outside the lock, which no wait for its thread holds. That thread may be sending a hit test
  // to this very thread: sent messages are answered while it finishes.
  presenter->Stop([] {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_SENDMESSAGE);
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
  });
  delete presenter;
}

bool StartDisplayFromEnvironment() { return gui::StartAskedDisplay([] { return StartX11Display({}); }); }

}  // namespace tavrin::win
