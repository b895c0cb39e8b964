// What the window manager offers beyond the Win32 calls: the screen, window surfaces, input injection,
// and the joints where GDI and a display back-end attach.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "draw/surface.h"
#include "user/user.h"

namespace tavrin::gui {
struct KeyEvent;
}

namespace tavrin::win {

// The screen the windows live on: an X display's size once it shows them, else 1024x768 unless
// TAVRIN_SCREEN=WxH or SetScreenSize says otherwise; GDI's metrics follow.
RECT ScreenRect();
void SetScreenSize(int width, int height);
// Moves `hwnd`, keeping its size, so it is centred over `over`: a top-level window over `over`'s window
// rectangle (the screen when null), kept on the screen; a `child` over its parent `over`'s client area,
// kept from its left and top edges. DS_CENTER and the framework's CenterWindow both place through it.
void CenterWindowOver(HWND hwnd, HWND over, bool child = false);

// The pixels of a window (its whole rectangle, non-client area included) as they stand on its
// top-level window's surface; false for no window of this process.
bool CaptureWindow(HWND hwnd, draw::Surface& image);
// The screen composed from the visible top-level windows, bottom to top, over the desktop colour.
draw::Surface ComposeScreen();
// Paints what is due in every window of the calling thread (WM_NCPAINT, WM_ERASEBKGND, WM_PAINT).
void PaintPending();

// Told when top-level windows appear, change or go, and when their surfaces change (display back-ends).
// Called on the thread that made the change.
struct DisplaySink {
  virtual ~DisplaySink() = default;
  virtual void WindowChanged(HWND hwnd) = 0;  // shown, hidden, moved, resized, retitled, activated
  virtual void WindowDestroyed(HWND hwnd) = 0;
  virtual void SurfaceDamaged(HWND hwnd, const RECT& rect) = 0;  // rect in window coordinates
  virtual void CursorChanged() {}  // SetCursor or ShowCursor (CurrentCursorLook tells what to show)
};
void SetDisplaySink(DisplaySink* sink);
// Whether a display shows the windows (a sink is installed).
bool DisplayRunning();

// The X11 display: every visible top-level window becomes an X window of the display `name` (DISPLAY's
// when empty) and X input comes back through the injection calls below; until StopDisplay.
bool StartX11Display(const std::string& name = {});
void StopDisplay();
// The X11 display when TAVRIN_DISPLAY=x11, or when DISPLAY is set and TAVRIN_DISPLAY is not "headless"; one
// asked for that does not open ends the program with an error (see gui::StartAskedDisplay).
bool StartDisplayFromEnvironment();

// Input injection, screen coordinates: the mouse goes to the capture or to the window under the point
// (hit-tested through WM_NCHITTEST), keys to the focus window; messages are posted to the window's
// thread as real input would be.
enum class MouseButton { kLeft, kRight, kMiddle };
void InjectMouseMove(int x, int y);
// `time`: when it happened (GetTickCount's clock), where known; a double click is measured by it.
void InjectMouseButton(MouseButton button, bool down, int x, int y, std::optional<DWORD> time = std::nullopt);
void InjectClick(int x, int y, MouseButton button = MouseButton::kLeft);
// The wheel turned by `delta` (WHEEL_DELTA a notch, up positive) with the pointer at a screen point:
// WM_MOUSEWHEEL to the window there (the capture, if any); a child that does not scroll passes it on to
// its parent.
void InjectMouseWheel(int x, int y, int delta);
// `typed`: what a press types, as the display's keyboard mapping has it (a code point); 0 leaves it to
// TranslateMessage's US layout.
void InjectKey(int virtualKey, bool down, char32_t typed = 0);
// A UTF-8 text typed on a US keyboard (Enter as "\n", Tab, Escape as "\x1b"): each character by its key,
// with Shift where it takes it; one no key types comes as its WM_CHAR alone.
void InjectText(const std::string& text);
// The window core's key events (the X display's, automation's) as Win32 input.
void InjectKeyEvent(const gui::KeyEvent& event);

// What the system does at a log-off (`lParam` ENDSESSION_LOGOFF) or shut-down, for this process's
// windows: WM_QUERYENDSESSION to each top-level window (on its own thread) until one refuses by answering
// 0, then WM_ENDSESSION to each asked window, wParam whether the session ends. True when none refused.
bool QueryEndSession(LPARAM lParam);
// The same for the processes of the sysroot that have windows: false when one of them refused (its
// process id in `refusedBy`). A process whose session ends then exits, as the system would end it.
bool EndSessionEverywhere(LPARAM lParam, DWORD* refusedBy = nullptr);

// WM_POWERBROADCAST (`event`: PBT_APMSUSPEND, PBT_APMRESUMESUSPEND ...) posted to every top-level window of
// this process, as the system tells the machine's sleep and wake (the login manager's notices start it
// from the first top-level window on).
void PostPowerBroadcast(WPARAM event);
// The same for the other processes of the sysroot that have windows: false when none was reached.
bool PowerBroadcastEverywhere(WPARAM event);

// Runs `call` on the thread of the window `hwnd` (at once when that is the calling thread) and waits for
// it, answering meanwhile what other threads send to the calling one, so that what `call` reads of the
// window holds still while it reads: only the window's own thread changes it. False when the window or
// its thread is gone and `call` did not run.
bool RunOnWindowThread(HWND hwnd, const std::function<void()>& call);
// An item's text read in one step on the control's own thread, its length then the text into a buffer of
// that length: LB_GETTEXTLEN and LB_GETTEXT, CB_GETLBTEXTLEN and CB_GETLBTEXT (a status bar's pane:
// StatusPaneText, comctl/comctl.h). Empty for no such item.
std::string ItemText(HWND control, UINT lengthMessage, UINT textMessage, WPARAM index);

// One line per window of this process (class, id, text, rectangle, visible, enabled, a top-level window's
// role as role="window", "dialog" or "menu", and a check box's state as checked=N), children indented; a
// list box's rows and, with the common controls, a list's rows, a status bar's panes and a tab control's
// tabs follow their window as lines row="cell|cell|..." (rows and tabs with their screen rectangle,
// rect=l,t,r,b), each control's read in one step on its own thread.
std::vector<std::string> ListWindows();

// Whether the threads of this process's top-level windows (or only the thread of `hwnd`, when given)
// answer now: a message sent to each, answered when it next takes its messages; nothing is read.
bool PingWindowThreads(HWND hwnd = nullptr);

// The same of the other processes of the sysroot, over their window service: each process's list
// after a line "process PID".
std::vector<std::string> ListAllWindows();
// A PNG of a top-level window (of any process), or (null) of the screen of the first other process
// that has windows. What is due is painted first.
bool RemoteScreenshot(HWND hwnd, std::vector<uint8_t>& png);
// Input for the process owning a top-level window, coordinates relative to that window's top-left:
//   "click X Y [left|right|middle] [COUNT]", "move X Y", "text STRING", "key VK down|up"
// Keys go to the window's focus, the window brought to the front first.
bool RemoteInput(HWND hwnd, const std::string& command);
// Runs such a command in this process.
bool RunInputCommand(HWND hwnd, const std::string& command);

// Marks a top-level window as a notification area icon's: a display with a system tray docks it there.
void MarkTrayIcon(HWND topLevel);

}  // namespace tavrin::win
