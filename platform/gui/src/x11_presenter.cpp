// One thread owns the X connection; the desktop only leaves notes for it, so no desktop or toolkit lock
// is ever held while Xlib runs there, and a thread that draws never waits for the X server. What is drawn
// reaches the display once a burst of painting ends: the parts drawn in the burst together, and only
// those. Only a copy claims the clipboard on the copying thread (Xlib is made thread-safe first): claimed
// at the moment of the copy, it never overrides a later copy of another program.
#include "gui/x11_presenter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "draw/text.h"

namespace tavrin::gui {
namespace {

using Clock = std::chrono::steady_clock;

// A window that went meanwhile is no fault. Counted, for the requests whose failure says something.
std::atomic<unsigned long> g_errors{0};
int IgnoreErrors(Display*, XErrorEvent*) {
  ++g_errors;
  return 0;
}

// The display, connected. A server whose last client has just gone resets itself and drops the connections
// that come meanwhile (a program started again at once after its end, when it was the only client, comes
// just then): a refused connection is tried again for a while before the display counts as missing.
constexpr auto kResettingServerAllowance = std::chrono::seconds(2);

Display* OpenDisplay(const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + kResettingServerAllowance;
  for (auto pause = std::chrono::milliseconds(5);; pause = std::min(pause * 2, std::chrono::milliseconds(200))) {
    if (Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str())) return display;
    if (std::chrono::steady_clock::now() + pause > deadline) return nullptr;
    std::this_thread::sleep_for(pause);
  }
}

// The system tray and embedding protocols' numbers.
constexpr long kSystemTrayRequestDock = 0;
constexpr long kXEmbedMapped = 1 << 0;
constexpr long kXEmbedVersion = 0;

// The key itself: a keypad key by what it gives with Num Lock as it stands, any other by its first symbol.
KeyEvent KeyOf(KeySym base, KeySym typed, bool down) {
  KeyEvent event;
  event.down = down;
  if (typed >= XK_KP_0 && typed <= XK_KP_9) return {Key::kKeypad, static_cast<int>('0' + (typed - XK_KP_0)), down};
  switch (typed) {
    case XK_KP_Decimal: case XK_KP_Separator: return {Key::kKeypad, '.', down};
    case XK_KP_Add: return {Key::kKeypad, '+', down};
    case XK_KP_Subtract: return {Key::kKeypad, '-', down};
    case XK_KP_Multiply: return {Key::kKeypad, '*', down};
    case XK_KP_Divide: return {Key::kKeypad, '/', down};
    default: break;
  }
  if (base >= XK_a && base <= XK_z) return {Key::kCharacter, static_cast<int>('A' + (base - XK_a)), down};
  if (base > XK_space && base <= XK_asciitilde) return {Key::kCharacter, static_cast<int>(base), down};
  if (base >= XK_F1 && base <= XK_F24) return {Key::kFunction, static_cast<int>(1 + (base - XK_F1)), down};
  if ((base >= 0xA0 && base <= 0xFF) || (base & 0xFF000000) == 0x01000000) return {Key::kCharacter, 0, down};
  switch (base) {
    case XK_Return: case XK_KP_Enter: event.key = Key::kReturn; break;
    case XK_Escape: event.key = Key::kEscape; break;
    case XK_BackSpace: event.key = Key::kBackspace; break;
    case XK_Tab: case XK_ISO_Left_Tab: event.key = Key::kTab; break;
    case XK_space: event.key = Key::kSpace; break;
    case XK_Left: case XK_KP_Left: event.key = Key::kLeft; break;
    case XK_Right: case XK_KP_Right: event.key = Key::kRight; break;
    case XK_Up: case XK_KP_Up: event.key = Key::kUp; break;
    case XK_Down: case XK_KP_Down: event.key = Key::kDown; break;
    case XK_Home: case XK_KP_Home: event.key = Key::kHome; break;
    case XK_End: case XK_KP_End: event.key = Key::kEnd; break;
    case XK_Prior: case XK_KP_Prior: event.key = Key::kPageUp; break;
    case XK_Next: case XK_KP_Next: event.key = Key::kPageDown; break;
    case XK_Insert: case XK_KP_Insert: event.key = Key::kInsert; break;
    case XK_Delete: case XK_KP_Delete: event.key = Key::kDelete; break;
    case XK_Shift_L: case XK_Shift_R: event.key = Key::kShift; break;
    case XK_Control_L: case XK_Control_R: event.key = Key::kControl; break;
    case XK_Alt_L: case XK_Alt_R: event.key = Key::kAlt; break;
    case XK_Menu: event.key = Key::kMenu; break;
    default: break;
  }
  return event;
}

// A key event as the keyboard's mapping has it: the key, and what a press types with the modifiers
// held (Shift, Caps Lock, Num Lock, Ctrl's control characters, the layout's third level).
KeyEvent KeyOf(XKeyEvent& xkey) {
  const bool down = xkey.type == KeyPress;
  char text[8];
  KeySym typed = NoSymbol;
  const int length = XLookupString(&xkey, text, sizeof text, &typed, nullptr);  // Latin-1
  KeyEvent event = KeyOf(XLookupKeysym(&xkey, 0), typed, down);
  if (!down) return event;
  if (length == 1) event.character = static_cast<unsigned char>(text[0]);
  else if ((typed & 0xFF000000) == 0x01000000) event.character = static_cast<char32_t>(typed & 0x00FFFFFF);
  if (event.key == Key::kNone && event.character) event.key = Key::kCharacter;  // a key only the layout knows
  return event;
}

// How long a paste waits for the clipboard's owner to answer: a program that owns it and hangs does not
// hang the one pasting.
constexpr auto kClipboardWait = std::chrono::seconds(1);
constexpr long kMaxClipboardWords = 4 << 20;  // 16 MiB of text at most

std::string Utf8OfLatin1(const unsigned char* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += draw::Utf8Of(bytes[i]);
  return text;
}

std::string Latin1Of(const std::string& utf8) {
  std::string text;
  for (char32_t c : draw::CodePoints(utf8, true)) text += static_cast<char>(c <= 0xFF ? c : '?');
  return text;
}

// The SelectionNotify that answers a conversion asked for `window`; false when none came in time.
bool AwaitSelection(Display* display, ::Window window, XEvent& event) {
  const auto deadline = std::chrono::steady_clock::now() + kClipboardWait;
  for (;;) {
    if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
}

// The text of the CLIPBOARD selection, asked of its owner, UTF-8 first, else Latin-1; empty when nobody
// holds text there or the owner does not answer. On a connection of its own: the presenter's thread may
// be waiting for the thread that pastes.
std::string FetchClipboard(const std::string& name) {
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!display) return {};
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom property = XInternAtom(display, "TAVRIN_PASTE", False);
  std::string text;
  if (XGetSelectionOwner(display, clipboard) != 0) {
    const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    for (Atom target : {utf8, static_cast<Atom>(XA_STRING)}) {
      XConvertSelection(display, clipboard, target, property, window, CurrentTime);
      XFlush(display);
      XEvent event;
      if (!AwaitSelection(display, window, event)) break;
      if (event.xselection.property == 0) continue;  // not in this form
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display, window, property, 0, kMaxClipboardWords, True, AnyPropertyType, &type, &format,
                             &count, &after, &data) == Success &&
          data && format == 8 && (type == utf8 || type == XA_STRING)) {
        text = type == utf8 ? std::string(reinterpret_cast<char*>(data), count) : Utf8OfLatin1(data, count);
      }
      if (data) XFree(data);
      break;
    }
    XDestroyWindow(display, window);
  }
  XCloseDisplay(display);
  return text;
}

}  // namespace

class X11Presenter::Connection : public Presenter {
 public:
  explicit Connection(Desktop& desktop) : desktop_(desktop) {}

  bool Start(const std::string& name) {
    XInitThreads();
    name_ = name;
    display_ = OpenDisplay(name);
    if (!display_) return false;
    XSetErrorHandler(IgnoreErrors);
    // The screen is the display's: windows centre on it and menus keep within it.
    const int screen = DefaultScreen(display_);
    desktop_.SetScreenSize(DisplayWidth(display_, screen), DisplayHeight(display_, screen));
    const std::string trayName = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    traySelection_ = XInternAtom(display_, trayName.c_str(), False);
    trayOpcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    manager_ = XInternAtom(display_, "MANAGER", False);
    xembedInfo_ = XInternAtom(display_, "_XEMBED_INFO", False);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    text_ = XInternAtom(display_, "TEXT", False);
    clipboardOwner_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    gc_ = XCreateGC(display_, DefaultRootWindow(display_), 0, nullptr);  // our windows have the root's depth
    // A tray manager announces itself on the root window.
    XSelectInput(display_, DefaultRootWindow(display_), StructureNotifyMask);
    int shapeEvent = 0, shapeError = 0;
    shapes_ = XShapeQueryExtension(display_, &shapeEvent, &shapeError) != 0;
    sharing_ = XShmQueryExtension(display_) != 0;
    FindTrayManager();
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      XCloseDisplay(display_);
      display_ = nullptr;
      return false;
    }
    desktop_.AddPresenter(this);
    FocusChanged(desktop_.Focus());
    thread_ = std::thread([this] { Run(); });
    for (SurfaceId id : desktop_.Stack()) Note(id);  // surfaces that exist already appear too
    return true;
  }

  void Stop(const std::function<void()>& whileWaiting) {
    desktop_.RemovePresenter(this);
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    Wake();
    while (thread_.joinable() && !finished_ && whileWaiting) whileWaiting();
    if (thread_.joinable()) thread_.join();
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    for (int& fd : wake_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }

  void SurfaceChanged(SurfaceId id) override { Note(id); }
  // The keys go where the desktop sends them whatever the pointer points at, as a window manager gives the
  // focus to the window it activates: the X input focus follows the desktop's focus.
  void FocusChanged(SurfaceId id) override {
    {
      std::lock_guard guard(lock_);
      focusWanted_ = id;
      refocus_ = true;
    }
    Wake();
  }
  void StackChanged() override {
    {
      std::lock_guard guard(lock_);
      restack_ = true;
    }
    Wake();
  }
  void SurfaceDestroyed(SurfaceId id) override {
    {
      std::lock_guard guard(lock_);
      damage_.erase(id);
    }
    Note(id);
  }
  // What is copied: this connection's window owns the CLIPBOARD selection from now on and hands out the
  // text (the presenter's thread answers those who ask). The display has taken the ownership when this
  // returns: a flush alone leaves the request in the server's queue, where a paste another program asks for
  // at once can be served first and find no owner. The round trip may read events into Xlib's queue, so the
  // presenter's thread is woken to handle them.
  bool OfferClipboard(const std::string& utf8) override {
    {
      std::lock_guard guard(lock_);
      clipboardText_ = utf8;
      ownsClipboard_ = true;
      ++copies_;
    }
    XSetSelectionOwner(display_, clipboard_, clipboardOwner_, CurrentTime);
    XSync(display_, False);
    Wake();
    return true;
  }
  bool ReadClipboard(std::string& utf8) override {
    {
      std::lock_guard guard(lock_);
      if (ownsClipboard_) {
        utf8 = clipboardText_;
        return true;
      }
    }
    utf8 = FetchClipboard(name_);
    return true;
  }

  // On the thread that drew, in the middle of its painting: only noted. The first damage of a burst wakes
  // the presenter's thread, which waits for the burst to end.
  void SurfaceDamaged(SurfaceId id, const draw::Rect& rect) override {
    if (rect.empty()) return;
    bool starts;
    {
      std::lock_guard guard(lock_);
      starts = Painting();
      AddDamage(damage_[id], rect);
    }
    if (starts) Wake();
  }

 private:
  struct Shown {
    ::Window xid = 0;
    draw::Rect rect;  // the surface's, as last given to X
    bool mapped = false;
    std::string title;
    bool trayIcon = false;
    bool docked = false;    // embedded in the tray manager's window: placed and sized by the manager
    int width = 0, height = 0;  // the X window's size
    std::optional<draw::Point> placed;  // where a docked icon's image was last told to show
    draw::Region shape;                 // the part of it X shows; empty for the whole
    bool popup = false;       // override-redirect: no window manager moves it
    bool reparented = false;  // in a window manager's frame: its own configure events are the frame's
    std::deque<draw::Rect> asked;  // places asked of X whose configure events may still come, oldest first
    draw::Region pending;          // surface coordinates: what X does not show as drawn yet
    int putWidth = -1, putHeight = -1;  // the size of the drawn image last put
  };

  // Something of the surface changed: the presenter's thread brings its X window in step at once, and
  // puts its pixels once the painting that usually follows has ended.
  void Note(SurfaceId id) {
    {
      std::lock_guard guard(lock_);
      changed_.insert(id);
      Painting();
    }
    Wake();
  }

  // With lock_ held: a drawing thread is at work now. True when that starts a burst.
  bool Painting() {
    const auto now = Clock::now();
    lastPainting_ = now;
    if (painting_) return false;
    painting_ = true;
    paintingSince_ = now;
    return true;
  }

  // Rectangles of damage, kept few: one within another is dropped, and too many become their bounds.
  static void AddDamage(std::vector<draw::Rect>& rects, const draw::Rect& rect) {
    for (const draw::Rect& held : rects)
      if (held.intersect(rect) == rect) return;
    std::erase_if(rects, [&](const draw::Rect& held) { return rect.intersect(held) == held; });
    rects.push_back(rect);
    if (rects.size() <= kDamageKept) return;
    draw::Rect bounds;
    for (const draw::Rect& held : rects) bounds = bounds.unite(held);
    rects.assign(1, bounds);
  }

  // One byte wakes the presenter's thread however many come before it looks.
  void Wake() {
    if (woken_.exchange(true)) return;
    char byte = 1;
    if (wake_[1] >= 0) (void)!write(wake_[1], &byte, 1);
  }

  void Run() {
    for (;;) {
      std::set<SurfaceId> changed;
      std::map<SurfaceId, std::vector<draw::Rect>> damage;
      bool restack = false, refocus = false, put = false;
      int waitMs = -1;
      {
        std::lock_guard guard(lock_);
        if (stopping_) break;
        changed.swap(changed_);
        std::swap(restack, restack_);
        std::swap(refocus, refocus_);
        focused_ = focusWanted_;
        // The burst ends when the drawing has paused, or has gone on for a frame's time: what it drew shows.
        const auto now = Clock::now();
        const auto end = std::min(lastPainting_ + kPaintingPause, paintingSince_ + kLongestBurst);
        if (painting_ && now < end) {
          waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count());
        } else {
          painting_ = false;
          damage.swap(damage_);
          put = true;
        }
      }
      for (SurfaceId id : changed) Update(id);
      // A surface drawn on is brought in step too: a toolkit may change it unannounced before it draws.
      for (auto& [id, rects] : damage) {
        if (!changed.count(id)) Update(id);
        if (auto it = shown_.find(id); it != shown_.end())
          for (const draw::Rect& rect : rects) it->second.pending |= draw::Region(rect);
      }
      if (refocus) Focus(focused_);
      if (restack || !changed.empty()) Restack();
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        Handle(event);
      }
      if (put) PutPending();
      XFlush(display_);
      // A flush or a round trip made while handling may have read events into Xlib's queue: the socket
      // then has nothing to say, and a poll would leave them waiting for whatever comes next.
      if (XEventsQueued(display_, QueuedAlready) > 0) continue;
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, waitMs) < 0 && errno != EINTR) break;
      if (fds[1].revents) {
        char drain[64];
        while (read(wake_[0], drain, sizeof drain) > 0) {
        }
        woken_ = false;  // before the notes are taken: one left after this wakes the next poll
      }
    }
    for (auto& [id, shown] : shown_) XDestroyWindow(display_, shown.xid);
    shown_.clear();
    XDestroyWindow(display_, clipboardOwner_);
    XFreeGC(display_, gc_);
    DropShared();
    XFlush(display_);
    finished_ = true;
  }

  // Brings the X window of a surface in step with it.
  void Update(SurfaceId id) {
    SurfaceState state;
    const bool exists = desktop_.State(id, state);
    auto it = shown_.find(id);
    if (!exists || state.rect.empty()) {
      if (it != shown_.end()) Forget(it);
      return;
    }
    const draw::Rect& rect = state.rect;
    if (it != shown_.end() && it->second.trayIcon != state.trayIcon) {
      Forget(it);  // made again as what it is now
      it = shown_.end();
    }
    if (it == shown_.end()) {
      if (!state.visible) return;
      Shown shown;
      shown.trayIcon = state.trayIcon;
      shown.docked = state.trayIcon && trayManager_;
      XSetWindowAttributes attributes{};
      shown.popup = state.popup && !shown.docked;
      attributes.override_redirect = shown.popup ? True : False;
      attributes.background_pixel = WhitePixel(display_, DefaultScreen(display_));
      // Structure: the size a tray gives a docked icon, the place a window manager gives a window.
      attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                              KeyReleaseMask | LeaveWindowMask | StructureNotifyMask;
      shown.xid = XCreateWindow(display_, DefaultRootWindow(display_), rect.left, rect.top,
                                static_cast<unsigned>(rect.width()), static_cast<unsigned>(rect.height()), 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
      XSizeHints hints{};
      hints.flags = USPosition | USSize;
      hints.x = rect.left;
      hints.y = rect.top;
      hints.width = rect.width();
      hints.height = rect.height();
      XSetWMNormalHints(display_, shown.xid, &hints);
      shown.rect = rect;
      shown.width = rect.width();
      shown.height = rect.height();
      PutWhole(shown);
      it = shown_.emplace(id, shown).first;
      byXid_[shown.xid] = id;
      if (shown.docked) {
        Dock(it->second, state.visible);
        it->second.mapped = state.visible;
      }
    }
    Shown& shown = it->second;
    if (state.title != shown.title || shown.title.empty()) {
      XStoreName(display_, shown.xid, state.title.c_str());
      Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
      XChangeProperty(display_, shown.xid, XInternAtom(display_, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(state.title.data()),
                      static_cast<int>(state.title.size()));
      shown.title = state.title;
    }
    if (rect != shown.rect) {
      if (!shown.docked) {
        XMoveResizeWindow(display_, shown.xid, rect.left, rect.top, static_cast<unsigned>(rect.width()),
                          static_cast<unsigned>(rect.height()));
        shown.width = rect.width();
        shown.height = rect.height();
        shown.asked.push_back(rect);
        if (shown.asked.size() > kAskedKept) shown.asked.pop_front();
      }
      shown.rect = rect;
      PutWhole(shown);
    }
    if (shown.docked) {  // the manager maps and unmaps it as its embedding info says
      if (state.visible != shown.mapped) {
        SetEmbedInfo(shown.xid, state.visible);
        shown.mapped = state.visible;
      }
    } else if (state.visible && !shown.mapped) {
      XMapRaised(display_, shown.xid);
      shown.mapped = true;
      PutWhole(shown);
      if (id == focused_) Focus(id);
    } else if (!state.visible && shown.mapped) {
      XUnmapWindow(display_, shown.xid);
      shown.mapped = false;
    }
    if (!shown.docked) Shape(shown, state);
  }

  // A surface that shows only part of its rectangle (a window of a shape of its own) shows only that
  // part on X, so that what lies under the rest shows there.
  void Shape(Shown& shown, const SurfaceState& state) {
    draw::Region shape = state.shape.clipped({0, 0, state.rect.width(), state.rect.height()});
    if (shape == draw::Region(draw::Rect{0, 0, state.rect.width(), state.rect.height()})) shape = {};
    if (!shapes_ || shape == shown.shape) return;
    shown.shape = shape;
    if (shape.empty()) {
      XShapeCombineMask(display_, shown.xid, ShapeBounding, 0, 0, None, ShapeSet);
      return;
    }
    std::vector<XRectangle> rects;
    for (const draw::Rect& r : shape.rects())
      rects.push_back({static_cast<short>(r.left), static_cast<short>(r.top), static_cast<unsigned short>(r.width()),
                       static_cast<unsigned short>(r.height())});
    XShapeCombineRectangles(display_, shown.xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()),
                            ShapeSet, YXBanded);
  }

  // Our X windows in the desktop's order (a window mapped since is raised by its mapping, one the desktop
  // raised or lowered keeps its old place in X until now). The desktop's top goes to the top of the X
  // display, the others under it in turn; other programs' windows are left where they are.
  void Restack() {
    std::vector<::Window> order;
    for (SurfaceId id : desktop_.Stack()) {
      auto it = shown_.find(id);
      if (it != shown_.end() && it->second.mapped && !it->second.docked) order.push_back(it->second.xid);
    }
    if (order == stacked_) return;
    if (!order.empty() && (stacked_.empty() || order.front() != stacked_.front())) XRaiseWindow(display_, order.front());
    if (order.size() > 1) XRestackWindows(display_, order.data(), static_cast<int>(order.size()));
    stacked_ = std::move(order);
  }

  // The whole surface is put with the next pixels put.
  static void PutWhole(Shown& shown) {
    shown.pending = draw::Region(draw::Rect{0, 0, shown.rect.width(), shown.rect.height()});
  }

  // What X does not show as drawn yet onto the X windows shown.
  void PutPending() {
    for (auto& [id, shown] : shown_) {
      if (shown.pending.empty()) continue;
      if (shown.mapped) Put(id, shown);
      shown.pending = {};
    }
  }

  // The pending part of the surface's drawn pixels onto its X window: copied out while the desktop lends
  // them (the one wait a drawing thread may have on this thread, for a copy of the part alone), put after.
  void Put(SurfaceId id, Shown& shown) {
    const int screen = DefaultScreen(display_);
    const int depth = DefaultDepth(display_, screen);
    if (depth != 24 && depth != 32) return;  // 32-bit pixels only
    // Made ready before the pixels are lent: that may wait for the X server.
    draw::Pixel* shared = SharedPixels(static_cast<size_t>(DisplayWidth(display_, screen)) *
                                       static_cast<size_t>(DisplayHeight(display_, screen)));
    std::vector<draw::Rect> parts;
    draw::Rect box;
    draw::Point at;
    draw::Pixel* pixels = nullptr;
    desktop_.ReadDrawn(id, [&](const draw::Surface& image) {
      if (image.empty()) return;
      // A new size: the drawn image is new as a whole.
      if (image.width() != shown.putWidth || image.height() != shown.putHeight)
        shown.pending = draw::Region(image.bounds());
      shown.putWidth = image.width();
      shown.putHeight = image.height();
      // Centred in an X window of another size (a docked icon's is the tray's choice).
      at = ImageOrigin(shown, image.width(), image.height());
      const draw::Rect inWindow = image.bounds().intersect({-at.x, -at.y, shown.width - at.x, shown.height - at.y});
      const draw::Region part = shown.pending.clipped(inWindow);
      if (part.empty()) return;
      box = part.bounds();
      parts = part.rects();
      if (parts.size() > kPutsKept) parts.assign(1, box);
      const size_t count = static_cast<size_t>(box.width()) * static_cast<size_t>(box.height());
      if (shared && count <= shared_.pixels) {
        pixels = shared;
      } else {
        putBuffer_.resize(count);
        pixels = putBuffer_.data();
      }
      for (const draw::Rect& r : parts)
        for (int y = r.top; y < r.bottom; ++y)
          std::copy(image.row(y) + r.left, image.row(y) + r.right,
                    pixels + static_cast<size_t>(y - box.top) * static_cast<size_t>(box.width()) +
                        static_cast<size_t>(r.left - box.left));
    });
    if (parts.empty()) return;
    const auto width = static_cast<unsigned>(box.width()), height = static_cast<unsigned>(box.height());
    Visual* visual = DefaultVisual(display_, screen);
    const bool viaShared = pixels == shared;
    XImage* ximage =
        viaShared ? XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, shared_.info.shmaddr,
                                    &shared_.info, width, height)
                  : XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels), width, height, 32, box.width() * 4);
    if (!ximage) return;
    if (ximage->bytes_per_line == box.width() * 4) {
      for (const draw::Rect& r : parts) {
        const int fromX = r.left - box.left, fromY = r.top - box.top;
        const auto w = static_cast<unsigned>(r.width()), h = static_cast<unsigned>(r.height());
        if (viaShared)
          XShmPutImage(display_, shown.xid, gc_, ximage, fromX, fromY, r.left + at.x, r.top + at.y, w, h, False);
        else
          XPutImage(display_, shown.xid, gc_, ximage, fromX, fromY, r.left + at.x, r.top + at.y, w, h);
      }
      shared_.unread = shared_.unread || viaShared;
    }
    ximage->data = nullptr;  // the pixels are ours
    ximage->obdata = nullptr;
    XDestroyImage(ximage);
  }

  // Pixels shared with the X server (its shared memory extension) for `count` pixels at least, free to be
  // written; null where the display shares none (a server on another machine). The server reads them
  // after each put's request: they are written again only after it answered a later one.
  draw::Pixel* SharedPixels(size_t count) {
    if (!sharing_) return nullptr;
    if (shared_.unread) {
      XSync(display_, False);
      shared_.unread = false;
    }
    if (shared_.info.shmaddr && shared_.pixels >= count) return reinterpret_cast<draw::Pixel*>(shared_.info.shmaddr);
    DropShared();
    const int segment = shmget(IPC_PRIVATE, count * sizeof(draw::Pixel), IPC_CREAT | 0600);
    void* address = segment < 0 ? reinterpret_cast<void*>(-1) : shmat(segment, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      if (segment >= 0) shmctl(segment, IPC_RMID, nullptr);
      sharing_ = false;
      return nullptr;
    }
    shared_.info.shmid = segment;
    shared_.info.shmaddr = static_cast<char*>(address);
    shared_.info.readOnly = True;
    XSync(display_, False);  // errors of earlier requests counted before
    const unsigned long errors = g_errors;
    XShmAttach(display_, &shared_.info);
    XSync(display_, False);
    shmctl(segment, IPC_RMID, nullptr);  // goes once both sides let go of it
    if (g_errors != errors) {  // the server could not attach it
      shmdt(address);
      shared_ = {};
      sharing_ = false;
      return nullptr;
    }
    shared_.pixels = count;
    return static_cast<draw::Pixel*>(address);
  }

  void DropShared() {
    if (!shared_.info.shmaddr) return;
    XShmDetach(display_, &shared_.info);
    XSync(display_, False);
    shmdt(shared_.info.shmaddr);
    shared_ = {};
  }

  // The X server's time of an event (milliseconds of its own clock) on our clock. The smallest distance
  // between the two clocks seen so far is the one with the least delay in handling.
  std::chrono::steady_clock::time_point WhenPressed(Time serverTime) {
    const auto now = std::chrono::steady_clock::now();
    const auto server = std::chrono::milliseconds(serverTime);
    const auto distance = now.time_since_epoch() - server;
    if (!clockKnown_ || distance < clockDistance_) clockDistance_ = distance;
    clockKnown_ = true;
    // The distance shrinking moves later events earlier: they never go before an event already given.
    const auto when = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(server + clockDistance_));
    lastWhen_ = std::max(lastWhen_, when);
    return lastWhen_;
  }

  void Handle(XEvent& event) {
    // Input still comes for an X window just taken down (the server handled the click before our request
    // to destroy it): it is not dropped. The core routes it by the point, to what it shows there now.
    auto it = byXid_.find(event.xany.window);
    const SurfaceId id = it == byXid_.end() ? 0 : it->second;
    PointerEvent pointer;
    switch (event.type) {
      case Expose:
        if (auto it = id ? shown_.find(id) : shown_.end(); it != shown_.end() && event.xexpose.count == 0)
          PutWhole(it->second);
        break;
      case MotionNotify:
        pointer.screen = ScreenPoint(id, event.xmotion.x_root, event.xmotion.y_root, event.xmotion.x, event.xmotion.y);
        desktop_.Pointer(pointer, id);
        TellPlace(id, {event.xmotion.x_root - event.xmotion.x, event.xmotion.y_root - event.xmotion.y});
        break;
      case ButtonPress:
      case ButtonRelease: {
        unsigned button = event.xbutton.button;
        if (button == 4 || button == 5) {  // a notch of the wheel, up or down
          if (event.type != ButtonPress) break;
          pointer.kind = PointerEvent::Kind::kWheel;
          pointer.wheel = button == 4 ? 1 : -1;
          pointer.screen = ScreenPoint(id, event.xbutton.x_root, event.xbutton.y_root, event.xbutton.x, event.xbutton.y);
          desktop_.Pointer(pointer, id);
          break;
        }
        if (button < 1 || button > 3) break;
        pointer.kind = event.type == ButtonPress ? PointerEvent::Kind::kPress : PointerEvent::Kind::kRelease;
        pointer.button = button == 1 ? PointerButton::kLeft : button == 3 ? PointerButton::kRight : PointerButton::kMiddle;
        pointer.screen = ScreenPoint(id, event.xbutton.x_root, event.xbutton.y_root, event.xbutton.x, event.xbutton.y);
        pointer.when = WhenPressed(event.xbutton.time);
        desktop_.Pointer(pointer, id);
        TellPlace(id, {event.xbutton.x_root - event.xbutton.x, event.xbutton.y_root - event.xbutton.y});
        break;
      }
      case KeyPress:
      case KeyRelease: {
        const KeyEvent key = KeyOf(event.xkey);
        if (key.key != Key::kNone) desktop_.Key(key, id);
        break;
      }
      case LeaveNotify:
        if (!id) break;
        pointer.kind = PointerEvent::Kind::kLeave;
        pointer.screen = draw::Point{-1, -1};
        desktop_.Pointer(pointer, id);
        break;
      case ConfigureNotify: {
        auto it = id ? shown_.find(id) : shown_.end();
        if (it == shown_.end() || event.xconfigure.window != it->second.xid) break;
        if (it->second.docked) {
          it->second.width = event.xconfigure.width;
          it->second.height = event.xconfigure.height;
          PutWhole(it->second);
          TellPlace(id, RootOrigin(it->second.xid));
        } else {
          Configured(id, it->second, event.xconfigure);
        }
        break;
      }
      case ReparentNotify:
        if (auto it = id ? shown_.find(id) : shown_.end(); it != shown_.end())
          it->second.reparented = event.xreparent.parent != DefaultRootWindow(display_);
        break;
      case MapNotify:
        TellPlace(id, RootOrigin(event.xmap.window));
        break;
      case SelectionRequest:
        AnswerClipboard(event.xselectionrequest);
        break;
      case SelectionClear:
        if (event.xselectionclear.selection == clipboard_) LoseClipboard();
        break;
      case ClientMessage:
        if (event.xclient.message_type == manager_ && static_cast<Atom>(event.xclient.data.l[1]) == traySelection_ &&
            static_cast<::Window>(event.xclient.data.l[2]) != trayManager_) {
          FindTrayManager();
          RemakeTrayIcons();
        }
        break;
      case DestroyNotify:
        if (trayManager_ && event.xdestroywindow.window == trayManager_) {
          trayManager_ = 0;
          FindTrayManager();  // one that took over meanwhile, or none
          RemakeTrayIcons();
        }
        break;
      default:
        break;
    }
  }

  void Focus(SurfaceId id) {
    auto it = shown_.find(id);
    if (it != shown_.end() && it->second.mapped && !it->second.docked)
      XSetInputFocus(display_, it->second.xid, RevertToPointerRoot, CurrentTime);
  }

  // Another program copied: the selection is theirs, unless a copy of ours came since.
  void LoseClipboard() {
    uint64_t copies;
    {
      std::lock_guard guard(lock_);
      copies = copies_;
    }
    const bool ours = XGetSelectionOwner(display_, clipboard_) == clipboardOwner_;
    std::lock_guard guard(lock_);
    if (!ours && copies == copies_) ownsClipboard_ = false;
  }

  // Another program pastes: the text as UTF-8 or Latin-1, or the list of those forms; refused (no
  // property) for any other form.
  void AnswerClipboard(const XSelectionRequestEvent& request) {
    std::string text;
    {
      std::lock_guard guard(lock_);
      text = clipboardText_;
    }
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    const Atom property = request.property ? request.property : request.target;  // older programs name none
    auto put = [&](Atom type, int format, const void* data, size_t count) {
      XChangeProperty(display_, request.requestor, property, type, format, PropModeReplace,
                      static_cast<const unsigned char*>(data), static_cast<int>(count));
      reply.xselection.property = property;
    };
    if (request.selection == clipboard_) {
      if (request.target == targets_) {
        const long forms[] = {static_cast<long>(targets_), static_cast<long>(utf8_), static_cast<long>(text_),
                              static_cast<long>(XA_STRING)};
        put(XA_ATOM, 32, forms, 4);
      } else if (request.target == utf8_ || request.target == text_) {
        put(utf8_, 8, text.data(), text.size());
      } else if (request.target == XA_STRING) {
        const std::string latin1 = Latin1Of(text);
        put(XA_STRING, 8, latin1.data(), latin1.size());
      }
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
  }

  // A window's place and size as X now has them. Our own requests come back here (a window manager answers
  // them with its own, synthetic, event): those are passed over. Anything else is the display's doing,
  // a window manager's frame dragged, and the desktop hears of it. Within a window manager's frame only
  // its synthetic events give the place on the screen.
  void Configured(SurfaceId id, Shown& shown, const XConfigureEvent& event) {
    if (shown.popup || (shown.reparented && !event.send_event)) return;
    const draw::Rect rect{event.x, event.y, event.x + event.width, event.y + event.height};
    auto asked = std::find(shown.asked.begin(), shown.asked.end(), rect);
    if (asked != shown.asked.end()) {
      shown.asked.erase(shown.asked.begin(), asked + 1);
      return;
    }
    // X carries out requests in order: while a place asked of it is still to be confirmed, an event of
    // another place is older than that request (a restack tells the place the window had then), not a move
    // of the display's.
    if (!shown.asked.empty()) return;
    if (rect == shown.rect) return;
    shown.rect = rect;
    shown.width = rect.width();
    shown.height = rect.height();
    desktop_.MovedByDisplay(id, rect);
  }

  // The system tray: the owner of the screen's tray selection, watched so that its end is heard. The
  // server is held meanwhile, so that the owner cannot go between the asking and the watching.
  void FindTrayManager() {
    XGrabServer(display_);
    trayManager_ = XGetSelectionOwner(display_, traySelection_);
    if (trayManager_) XSelectInput(display_, trayManager_, StructureNotifyMask);
    XUngrabServer(display_);
    XFlush(display_);
  }

  // The tray icons' X windows made anew after the tray came or went: docked into the new one, or on
  // their own where there is none now.
  void RemakeTrayIcons() {
    std::vector<SurfaceId> icons;
    for (auto& [id, shown] : shown_)
      if (shown.trayIcon) icons.push_back(id);
    for (SurfaceId id : icons) {
      auto it = shown_.find(id);
      const bool placed = it->second.placed.has_value();
      Forget(it);
      if (placed) desktop_.Placed(id, std::nullopt);  // its own place again, until a tray places it anew
      Update(id);
    }
  }

  void Forget(std::map<SurfaceId, Shown>::iterator it) {
    XDestroyWindow(display_, it->second.xid);
    byXid_.erase(it->second.xid);
    shown_.erase(it);
  }

  // What an embedder reads of an embedded window: the protocol's version and whether to map it.
  void SetEmbedInfo(::Window xid, bool mapped) {
    const long info[2] = {kXEmbedVersion, mapped ? kXEmbedMapped : 0};
    XChangeProperty(display_, xid, xembedInfo_, xembedInfo_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
  }

  // Asks the tray manager to embed the window; it reparents, sizes and maps it.
  void Dock(const Shown& shown, bool visible) {
    SetEmbedInfo(shown.xid, visible);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = trayManager_;
    request.xclient.message_type = trayOpcode_;
    request.xclient.format = 32;
    request.xclient.data.l[0] = CurrentTime;
    request.xclient.data.l[1] = kSystemTrayRequestDock;
    request.xclient.data.l[2] = static_cast<long>(shown.xid);
    XSendEvent(display_, trayManager_, False, NoEventMask, &request);
  }

  // Where the surface's image sits in its X window: a docked icon's centred in the size the tray gave.
  static draw::Point ImageOrigin(const Shown& shown, int imageWidth, int imageHeight) {
    if (!shown.docked) return {0, 0};
    return {(shown.width - imageWidth) / 2, (shown.height - imageHeight) / 2};
  }

  // The screen point of the core for a pointer event on an X window. A docked icon sits wherever the tray
  // put it: the point within the window is taken to the surface's rectangle (the tray's margin around
  // the picture to its edge), wherever the core has it. That is asked of the core, not taken from what
  // this thread last heard: the toolkit moves the icon to where the tray shows it, and input that comes
  // before this thread hears of the move would go to the place the icon left.
  draw::Point ScreenPoint(SurfaceId id, int rootX, int rootY, int x, int y) {
    auto it = id ? shown_.find(id) : shown_.end();
    if (it == shown_.end() || !it->second.docked) return {rootX, rootY};
    const Shown& shown = it->second;
    SurfaceState state;
    const draw::Rect rect = desktop_.State(id, state) ? state.rect : shown.rect;
    const draw::Point at = ImageOrigin(shown, rect.width(), rect.height());
    return {rect.left + std::clamp(x - at.x, 0, std::max(rect.width() - 1, 0)),
            rect.top + std::clamp(y - at.y, 0, std::max(rect.height() - 1, 0))};
  }

  draw::Point RootOrigin(::Window xid) {
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display_, xid, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y};
  }

  // Tells the desktop where a docked icon's picture shows (`window` the X window's place on the root)
  // when that is not where its surface's rectangle says, so that the toolkit may move it there.
  void TellPlace(SurfaceId id, draw::Point window) {
    auto it = id ? shown_.find(id) : shown_.end();
    if (it == shown_.end() || !it->second.docked) return;
    Shown& shown = it->second;
    const draw::Point at = ImageOrigin(shown, shown.rect.width(), shown.rect.height());
    const draw::Point place{window.x + at.x, window.y + at.y};
    if (place == draw::Point{shown.rect.left, shown.rect.top} || shown.placed == place) return;
    shown.placed = place;
    desktop_.Placed(id, place);
  }

  static constexpr size_t kAskedKept = 64;  // places asked of X remembered per window
  // A burst of painting ends when no surface was drawn on or changed for kPaintingPause, or after
  // kLongestBurst: what it drew shows then, even while painting goes on.
  static constexpr auto kPaintingPause = std::chrono::milliseconds(8);
  static constexpr auto kLongestBurst = std::chrono::milliseconds(100);
  static constexpr size_t kDamageKept = 32;  // rectangles of damage noted per surface before they merge
  static constexpr size_t kPutsKept = 64;    // rectangles put at once before their bounds are put instead

  Desktop& desktop_;
  Display* display_ = nullptr;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> finished_{false};
  std::mutex lock_;
  bool stopping_ = false;
  bool restack_ = false;  // the desktop's order was set anew
  std::set<SurfaceId> changed_;
  // The drawing threads' damage not yet taken, and the burst of painting it belongs to: guarded by lock_.
  std::map<SurfaceId, std::vector<draw::Rect>> damage_;
  bool painting_ = false;  // a burst has begun and not yet ended
  Clock::time_point paintingSince_, lastPainting_;
  std::atomic<bool> woken_{false};  // a byte waits in the pipe
  GC gc_ = nullptr;                 // the one the pixels are put with
  std::vector<draw::Pixel> putBuffer_;  // the part being put; presenter's thread only
  struct Shared {
    XShmSegmentInfo info{};
    size_t pixels = 0;    // how many it holds
    bool unread = false;  // put since the server last answered
  } shared_;              // presenter's thread only
  bool sharing_ = false;  // the display may share pixels with us
  std::map<SurfaceId, Shown> shown_;     // presenter's thread only
  std::map<::Window, SurfaceId> byXid_;  // presenter's thread only
  std::vector<::Window> stacked_;        // the order last given to X, top first; presenter's thread only
  Atom traySelection_ = 0, trayOpcode_ = 0, manager_ = 0, xembedInfo_ = 0;
  std::string name_;  // the display's, for the connection a paste opens
  Atom clipboard_ = 0, targets_ = 0, utf8_ = 0, text_ = 0;
  ::Window clipboardOwner_ = 0;  // an unmapped window that owns the CLIPBOARD selection for us
  std::string clipboardText_;    // what we hand out while we own it; guarded by lock_
  bool ownsClipboard_ = false;   // guarded by lock_
  uint64_t copies_ = 0;          // copies made; guarded by lock_
  SurfaceId focusWanted_ = 0;    // the desktop's focus; guarded by lock_
  bool refocus_ = false;         // guarded by lock_
  SurfaceId focused_ = 0;        // focusWanted_ as the presenter's thread last took it
  ::Window trayManager_ = 0;  // the system tray's selection owner; 0 for none. Presenter's thread only
  bool shapes_ = false;       // the display has the shape extension
  bool clockKnown_ = false;                // WhenPressed's, presenter's thread only
  std::chrono::steady_clock::duration clockDistance_{};
  std::chrono::steady_clock::time_point lastWhen_{};
};

X11Presenter::X11Presenter() = default;
X11Presenter::~X11Presenter() { Stop(); }

bool X11Presenter::Start(Desktop& desktop, const std::string& name) {
  if (connection_) return true;
  auto connection = std::make_unique<Connection>(desktop);
  if (!connection->Start(name)) return false;
  connection_ = std::move(connection);
  return true;
}

void X11Presenter::Stop(const std::function<void()>& whileWaiting) {
  if (!connection_) return;
  connection_->Stop(whileWaiting);
  connection_.reset();
}

bool DisplayAsked() {
  const char* choice = getenv("TAVRIN_DISPLAY");
  const std::string mode = choice ? choice : "";
  if (mode == "headless") return false;
  const char* x = getenv("DISPLAY");
  return mode == "x11" || (x && *x);
}

bool StartAskedDisplay(const std::function<bool()>& start) {
  if (!DisplayAsked()) return false;
  if (start()) return true;
  const char* x = getenv("DISPLAY");
  fprintf(stderr, "%s: the X display \"%s\" cannot be opened: the windows cannot be shown\n",
          program_invocation_short_name, x ? x : "");
  fflush(nullptr);
  // Ended at once: the program has only begun, and threads it started may still run.
  _exit(1);
}

}  // namespace tavrin::gui
