// The X11 presenter on a private Xvfb server: its X windows follow the desktop's stacking, pop-ups over
// the surfaces the toolkit put them over, whether the desktop's order was set whole, one surface was
// raised or lowered, or a surface was shown again; a surface of a shape of its own shows only that; what
// is drawn reaches the display as the parts told drawn, none of them lost.
#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the X headers come after it, their clashing macros undone.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/desktop.h"
#include "gui/x11_presenter.h"
#include "draw/text.h"
#include "testsupport/eventually.h"
#include "testsupport/x_input.h"
#include "testsupport/x_screen.h"
#include "testsupport/xvfb.h"

namespace {

using namespace tavrin::gui;
using Names = std::vector<std::string>;

SurfaceState Shown(const std::string& title, int left, bool popup = false) {
  SurfaceState state;
  state.rect = {left, 100, left + 300, 300};
  state.visible = true;
  state.popup = popup;
  state.title = title;
  return state;
}

class X11PresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfb = tavrin::test::XvfbServer::Find();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed: the X11 presenter is not tested";
    ASSERT_TRUE(xvfb_.Start(xvfb, 1024, 768, ServerOptions())) << "Xvfb did not start";
    x_ = tavrin::test::OpenXDisplay(xvfb_.name());
    ASSERT_NE(x_, nullptr);
    desktop_.SetScreenSize(1024, 768);
  }
  virtual std::vector<std::string> ServerOptions() const { return {}; }
  void TearDown() override {
    presenter_.Stop();
    if (x_) XCloseDisplay(x_);
    xvfb_.Stop();
  }

  // The X display's order of our windows (bottom first) comes to be `expected`.
  bool StacksAs(const Names& expected) {
    Names seen;
    bool ok = tavrin::test::Eventually([&] {
      seen = tavrin::test::MappedXWindowNames(x_);
      return seen == expected;
    });
    if (!ok) {
      std::string text;
      for (auto& name : seen) text += name + " ";
      ADD_FAILURE() << "the X windows stack bottom first as: " << text;
    }
    return ok;
  }

  tavrin::test::XvfbServer xvfb_;
  _XDisplay* x_ = nullptr;
  Desktop desktop_;
  X11Presenter presenter_;
};

TEST_F(X11PresenterTest, XWindowsFollowTheDesktopsStackingWithPopupsOverTheirOwners) {
  const SurfaceId owner = desktop_.Create(Shown("owner", 10));
  const SurfaceId other = desktop_.Create(Shown("other", 60));
  const SurfaceId third = desktop_.Create(Shown("third", 110));
  const SurfaceId menu = desktop_.Create(Shown("menu", 20, true));
  ASSERT_TRUE(presenter_.Start(desktop_, xvfb_.name()));
  EXPECT_TRUE(StacksAs({"owner", "other", "third", "menu"})) << "the surfaces that were there, in their order";

  // The toolkit activates the owner: its pop-up stays over it.
  desktop_.SetStack({menu, owner, third, other});
  EXPECT_TRUE(StacksAs({"other", "third", "owner", "menu"}));

  desktop_.Raise(other);
  EXPECT_TRUE(StacksAs({"third", "owner", "menu", "other"}));
  desktop_.Lower(other);
  EXPECT_TRUE(StacksAs({"other", "third", "owner", "menu"}));

  // Shown again, a surface takes its place in the desktop's order, not the top its mapping gave it.
  SurfaceState state;
  ASSERT_TRUE(desktop_.State(third, state));
  state.visible = false;
  desktop_.Update(third, state);
  EXPECT_TRUE(StacksAs({"other", "owner", "menu"}));
  state.visible = true;
  desktop_.Update(third, state);
  EXPECT_TRUE(StacksAs({"other", "third", "owner", "menu"}));

  desktop_.Destroy(menu);
  EXPECT_TRUE(StacksAs({"other", "third", "owner"}));
}

// What a person types reaches the focused surface, wherever the pointer is, as the keyboard's mapping has
// it: each key by what it is, each press with the character it types (Shift, the keypad with Num Lock,
// Ctrl's control characters).
TEST_F(X11PresenterTest, TypedKeysBringTheCharactersTheKeyboardMakes) {
  std::mutex lock;
  std::vector<KeyEvent> seen;
  const SurfaceId field = desktop_.Create(Shown("field", 10));
  desktop_.SetInput(field, nullptr, [&](SurfaceId, const KeyEvent& event) {
    std::lock_guard hold(lock);
    seen.push_back(event);
  });
  const SurfaceId other = desktop_.Create(Shown("other", 400));
  ASSERT_TRUE(presenter_.Start(desktop_, xvfb_.name()));
  ASSERT_TRUE(tavrin::test::Eventually([&] { return tavrin::test::XWindowViewable(x_, "field"); }));
  // The keys go to the desktop's focus wherever the pointer is: the X focus follows it.
  auto xFocus = [&] {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x_, &focus, &revert);
    return focus;
  };
  desktop_.SetFocus(other);
  EXPECT_TRUE(tavrin::test::Eventually([&] { return xFocus() == tavrin::test::FindXWindowNamed(x_, "other"); }));
  desktop_.SetFocus(field);
  EXPECT_TRUE(tavrin::test::Eventually([&] { return xFocus() == tavrin::test::FindXWindowNamed(x_, "field"); }));
  tavrin::test::XMovePointer(x_, 1000, 700);  // over no window
  // What arrived once `presses` presses did, as text, and the keys pressed.
  auto arrived = [&](size_t presses, std::vector<KeyEvent>* keys = nullptr) {
    std::vector<KeyEvent> downs;
    tavrin::test::Eventually([&] {
      std::lock_guard hold(lock);
      downs.clear();
      for (const KeyEvent& event : seen)
        if (event.down && event.key != Key::kShift && event.key != Key::kControl) downs.push_back(event);
      return downs.size() >= presses;
    });
    std::lock_guard hold(lock);
    seen.clear();
    std::string text;
    for (const KeyEvent& event : downs) text += tavrin::draw::Utf8Of(event.character);
    if (keys) *keys = downs;
    return text;
  };

  for (const std::string text : {"10.1.2.3", "office-renamed-1234", "Front_Desk.v2", "/tmp/a:b@c"}) {
    ASSERT_TRUE(tavrin::test::XType(x_, text));
    EXPECT_EQ(arrived(text.size()), text);
  }
  std::vector<KeyEvent> keys;
  ASSERT_TRUE(tavrin::test::XType(x_, "._"));
  EXPECT_EQ(arrived(2, &keys), "._");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key, Key::kCharacter);
  EXPECT_EQ(keys[0].detail, '.');
  EXPECT_EQ(keys[1].detail, '-') << "the key is the one that types '-' alone";

  // The keypad with Num Lock on, then Ctrl+A.
  tavrin::test::XPressKey(x_, XK_Num_Lock);
  for (KeySym key : {XK_KP_1, XK_KP_Decimal, XK_KP_2}) tavrin::test::XPressKey(x_, key);
  EXPECT_EQ(arrived(3, &keys), "1.2");
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[1].key, Key::kKeypad);
  EXPECT_EQ(keys[1].detail, '.');
  tavrin::test::XPressKey(x_, XK_Num_Lock);
  const KeyCode control = XKeysymToKeycode(x_, XK_Control_L);
  XTestFakeKeyEvent(x_, control, True, 0);
  tavrin::test::XPressKey(x_, XK_a);
  XTestFakeKeyEvent(x_, control, False, 0);
  XFlush(x_);
  EXPECT_EQ(arrived(1, &keys), "\x01");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].detail, 'A');
}

// The wheel's notches (buttons 4 and 5) come as wheel events at the surface under the pointer.
TEST_F(X11PresenterTest, TheWheelTurnsAtTheSurfaceUnderThePointer) {
  std::mutex lock;
  std::vector<int> turns;
  const SurfaceId list = desktop_.Create(Shown("list", 10));
  desktop_.SetInput(
      list,
      [&](SurfaceId, const PointerEvent& event) {
        std::lock_guard hold(lock);
        if (event.kind == PointerEvent::Kind::kWheel) turns.push_back(event.wheel);
      },
      nullptr);
  ASSERT_TRUE(presenter_.Start(desktop_, xvfb_.name()));
  ASSERT_TRUE(tavrin::test::Eventually([&] { return tavrin::test::XWindowViewable(x_, "list"); }));
  tavrin::test::XMovePointer(x_, 100, 150);
  for (unsigned button : {5u, 5u, 4u}) {
    XTestFakeButtonEvent(x_, button, True, 0);
    XTestFakeButtonEvent(x_, button, False, 0);
  }
  XFlush(x_);
  EXPECT_TRUE(tavrin::test::Eventually([&] {
    std::lock_guard hold(lock);
    return turns == std::vector<int>{-1, -1, 1};
  }));
}

// Another X program's side of the CLIPBOARD selection, on a connection of its own.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& display) : x_(tavrin::test::OpenXDisplay(display)) {
    window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(x_, "CLIPBOARD", False);
    utf8_ = XInternAtom(x_, "UTF8_STRING", False);
  }
  ~OtherProgram() {
    stop_ = true;
    if (serving_.joinable()) serving_.join();
    XCloseDisplay(x_);
  }
  // Copies `text`: owns the selection and answers for it (when `answers`) until another program takes it.
  void Copy(const std::string& text, bool answers = true) {
    XSetSelectionOwner(x_, clipboard_, window_, CurrentTime);
    XFlush(x_);
    serving_ = std::thread([this, text, answers] {
      while (!stop_) {
        if (!XPending(x_)) {
          pollfd fd{ConnectionNumber(x_), POLLIN, 0};
          poll(&fd, 1, 50);
          continue;
        }
        XEvent event;
        XNextEvent(x_, &event);
        if (event.type == SelectionClear) lost_ = true;
        if (event.type != SelectionRequest || !answers) continue;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        if (request.target == utf8_) {
          XChangeProperty(x_, request.requestor, request.property, utf8_, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
          reply.xselection.property = request.property;
        }
        XSendEvent(x_, request.requestor, False, NoEventMask, &reply);
        XFlush(x_);
      }
    });
  }
  bool lost() const { return lost_; }

 private:
  _XDisplay* x_;
  ::Window window_ = 0;
  Atom clipboard_ = 0, utf8_ = 0;
  std::thread serving_;
  std::atomic<bool> stop_{false}, lost_{false};
};

// What another program pastes: the CLIPBOARD selection in the form asked for; "(refused)" when its owner
// refuses that form.
std::string Paste(_XDisplay* x, Atom form) {
  const ::Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  const Atom property = XInternAtom(x, "PASTED", False);
  XConvertSelection(x, XInternAtom(x, "CLIPBOARD", False), form, property, window, CurrentTime);
  XFlush(x);
  XEvent event{};
  tavrin::test::Eventually([&] { return XCheckTypedWindowEvent(x, window, SelectionNotify, &event) != 0; });
  std::string text = "(refused)";
  if (event.type == SelectionNotify && event.xselection.property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(x, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after, &data);
    text = data ? std::string(reinterpret_cast<char*>(data), count) : "";
    if (data) XFree(data);
  }
  XDestroyWindow(x, window);
  return text;
}

// The desktop's clipboard is the display's CLIPBOARD selection: what is copied here other programs paste
// (UTF-8, Latin-1 where it has the characters), and what they copy is pasted here; a copy here takes the
// selection back, and an owner that never answers gives nothing.
TEST_F(X11PresenterTest, TheClipboardIsTheDisplays) {
  ASSERT_TRUE(presenter_.Start(desktop_, xvfb_.name()));
  const std::string copied = "10.1.2.3 \xE2\x80\x94 caf\xC3\xA9";  // an em dash, an e acute
  desktop_.SetClipboardText(copied);
  EXPECT_NE(XGetSelectionOwner(x_, XInternAtom(x_, "CLIPBOARD", False)), 0u) << "the display has no owner yet";
  EXPECT_EQ(Paste(x_, XInternAtom(x_, "UTF8_STRING", False)), copied);
  EXPECT_EQ(Paste(x_, XA_STRING), "10.1.2.3 ? caf\xE9");
  EXPECT_EQ(desktop_.ClipboardText(), copied);

  {
    OtherProgram other(xvfb_.name());
    other.Copy("Front_Desk.v2");
    EXPECT_TRUE(tavrin::test::Eventually([&] { return desktop_.ClipboardText() == "Front_Desk.v2"; }));
    desktop_.SetClipboardText("office-renamed-1234");
    EXPECT_TRUE(tavrin::test::Eventually([&] { return other.lost(); })) << "the copy here did not take it back";
    EXPECT_EQ(Paste(x_, XInternAtom(x_, "UTF8_STRING", False)), "office-renamed-1234");
  }
  OtherProgram silent(xvfb_.name());
  silent.Copy("never given", false);
  EXPECT_TRUE(tavrin::test::Eventually([&] { return desktop_.ClipboardText().empty(); }));
}

}  // namespace

namespace {

// A surface's pixels all of one colour, shown.
void Paint(Desktop& desktop, SurfaceId id, tavrin::draw::Pixel colour) {
  auto pixels = desktop.Pixels(id);
  for (int y = 0; y < pixels->height(); ++y)
    for (int x = 0; x < pixels->width(); ++x) pixels->set(x, y, colour);
  desktop.Damage(id, pixels->bounds());
}

TEST_F(X11PresenterTest, ASurfaceOfAShapeOfItsOwnShowsWhatLiesUnderTheRest) {
  ASSERT_TRUE(presenter_.Start(desktop_, xvfb_.name()));
  const SurfaceId under = desktop_.Create(Shown("under", 10));
  SurfaceState state = Shown("shaped", 10, /*popup=*/true);
  state.shape = tavrin::draw::Region(tavrin::draw::Rect{50, 50, 250, 150});
  const SurfaceId shaped = desktop_.Create(state);
  Paint(desktop_, under, 0xFF0000);
  Paint(desktop_, shaped, 0x0000FF);
  auto pixelAt = [&](int x, int y) {
    _XImage* copy = tavrin::test::CopyXScreen(x_);
    const auto screen = tavrin::test::SurfaceOfXImage(copy);
    XDestroyImage(copy);
    return screen.at(x, y) & 0xFFFFFF;
  };
  // The shaped surface's corner shows the one under it; inside its shape, itself.
  EXPECT_TRUE(tavrin::test::Eventually([&] { return pixelAt(15, 105) == 0xFF0000 && pixelAt(150, 200) == 0x0000FF; }));

  // Without a shape it is whole again.
  state.shape = {};
  desktop_.Update(shaped, state);
  EXPECT_TRUE(tavrin::test::Eventually([&] { return pixelAt(15, 105) == 0x0000FF; }));
}

}  // namespace

namespace {

using tavrin::draw::Pixel;
using tavrin::draw::Rect;
using tavrin::draw::Surface;

constexpr Pixel kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;

// Pixels the display shows, as the test's own connection reads them back; on a server that shares its
// memory with the programs on its machine, and on one that does not (as one on another machine).
class X11PresenterPixelsTest : public X11PresenterTest, public ::testing::WithParamInterface<bool> {
 protected:
  std::vector<std::string> ServerOptions() const override {
    if (GetParam()) return {};
    return {"-extension", "MIT-SHM"};
  }
  // The X window of the surface named `title`, all of it.
  Surface Window(const std::string& title) {
    const unsigned long window = tavrin::test::FindXWindowNamed(x_, title);
    XWindowAttributes attributes{};
    if (!window || !XGetWindowAttributes(x_, window, &attributes) || attributes.map_state != IsViewable) return {};
    XImage* image = XGetImage(x_, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return {};
    Surface pixels = tavrin::test::SurfaceOfXImage(image);
    XDestroyImage(image);
    return pixels;
  }
  // The display shows the surface as last drawn, whole.
  bool ShowsAsDrawn(SurfaceId id, const std::string& title) {
    Surface drawn, shown;
    const bool same = tavrin::test::Eventually([&] {
      if (!desktop_.Snapshot(id, drawn)) return false;
      for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) drawn.set(x, y, 0xFF000000u | drawn.at(x, y));
      shown = Window(title);
      return shown.SamePixels(drawn);
    });
    if (!same) ADD_FAILURE() << "the X window (" << shown.width() << "x" << shown.height() << ") is not the surface ("
                             << drawn.width() << "x" << drawn.height() << ") as drawn";
    return same;
  }
  // Draws a part of the surface in a colour and tells it drawn.
  void Draw(SurfaceId id, const Rect& part, Pixel colour) {
    auto pixels = desktop_.Pixels(id);
    const Rect inside = part.intersect(pixels->bounds());
    for (int y = inside.top; y < inside.bottom; ++y)
      for (int x = inside.left; x < inside.right; ++x) pixels->set(x, y, colour);
    desktop_.Damage(id, part);
  }
  // Once the display shows the marker the presenter has put what it was given before: all of that
  // is on the display, and nothing of it comes after.
  bool PutsNothingMore(SurfaceId id, const std::string& title) {
    Draw(id, {0, 0, 4, 4}, kYellow);
    return tavrin::test::Eventually([&] {
      const Surface shown = Window(title);
      return !shown.empty() && (shown.at(1, 1) & 0xFFFFFF) == kYellow;
    });
  }
  // Paints over the X window from the test's own connection, as another program could.
  void Scribble(const std::string& title, Pixel colour) {
    const unsigned long window = tavrin::test::FindXWindowNamed(x_, title);
    GC gc = XCreateGC(x_, window, 0, nullptr);
    XSetForeground(x_, gc, colour);
    XFillRectangle(x_, window, gc, 0, 0, 2000, 2000);
    XFreeGC(x_, gc);
    XSync(x_, False);
  }
};

// A repaint of part of a surface puts that part on the display and nothing else: what lies outside it
// stays as the display had it (here another program's scribble), even where the surface's pixels changed
// without being told drawn.
TEST_P(X11PresenterPixelsTest, OnlyTheDamagedPartsReachTheDisplay) {
  ASSERT_TRUE(presenter_.Start(desktop_, xvfb_.name()));
  const SurfaceId id = desktop_.Create(Shown("painted", 100));
  Draw(id, {0, 0, 300, 200}, kRed);
  ASSERT_TRUE(ShowsAsDrawn(id, "painted"));
  ASSERT_TRUE(PutsNothingMore(id, "painted"));
  Scribble("painted", kGreen);

  auto pixels = desktop_.Pixels(id);
  pixels->Fill(kBlue);  // all of it changed, two parts told
  const Rect first{10, 10, 60, 40}, second{200, 150, 290, 190};
  desktop_.Damage(id, first);
  desktop_.Damage(id, second);
  Surface shown;
  ASSERT_TRUE(tavrin::test::Eventually([&] {
    shown = Window("painted");
    return !shown.empty() && (shown.at(first.left, first.top) & 0xFFFFFF) == kBlue &&
           (shown.at(second.right - 1, second.bottom - 1) & 0xFFFFFF) == kBlue;
  })) << "the damaged parts do not show";
  ASSERT_TRUE(PutsNothingMore(id, "painted"));
  shown = Window("painted");
  int wrong = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const bool marker = x < 4 && y < 4;
      const Pixel expected = marker ? kYellow : first.contains(x, y) || second.contains(x, y) ? kBlue : kGreen;
      if ((shown.at(x, y) & 0xFFFFFF) != expected && wrong++ < 5)
        ADD_FAILURE() << "at " << x << "," << y << " the display shows " << std::hex << (shown.at(x, y) & 0xFFFFFF)
                      << ", not " << expected;
    }
  EXPECT_EQ(wrong, 0);
}

// Many repaints in a quick burst, some of them over each other, and a new size in the middle of one: the
// display ends showing the surface as last drawn, whole.
TEST_P(X11PresenterPixelsTest, ABurstOfRepaintsEndsWithTheSurfaceOnTheDisplay) {
  ASSERT_TRUE(presenter_.Start(desktop_, xvfb_.name()));
  const SurfaceId id = desktop_.Create(Shown("burst", 100));
  Draw(id, {0, 0, 300, 200}, kRed);
  ASSERT_TRUE(ShowsAsDrawn(id, "burst"));

  uint32_t seed = 12345;
  auto next = [&seed](int below) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(below));
  };
  auto burst = [&](int width, int height, int count) {
    for (int i = 0; i < count; ++i) {
      const int left = next(width), top = next(height);
      Draw(id, {left, top, left + 1 + next(width / 3), top + 1 + next(height / 3)}, static_cast<Pixel>(next(0xFFFFFF)));
    }
  };
  burst(300, 200, 400);
  EXPECT_TRUE(ShowsAsDrawn(id, "burst"));

  // A new size, drawn in strips from the top; the first strip's damage brings the new pixels whole.
  burst(300, 200, 50);
  SurfaceState state;
  ASSERT_TRUE(desktop_.State(id, state));
  state.rect = {100, 100, 100 + 420, 100 + 260};
  desktop_.Update(id, state);
  desktop_.Resize(id, 420, 260);
  for (int top = 0; top < 260; top += 20) Draw(id, {0, top, 420, top + 20}, top % 40 ? kBlue : kGreen);
  burst(420, 260, 100);
  EXPECT_TRUE(ShowsAsDrawn(id, "burst"));
}

INSTANTIATE_TEST_SUITE_P(Servers, X11PresenterPixelsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "SharingMemory" : "WithoutSharedMemory";
                         });

}  // namespace

namespace {

// An abstract socket address where X clients look for display `n` first.
sockaddr_un DisplayAddress(int n, socklen_t& length) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  std::memcpy(at.sun_path + 1, path.data(), path.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
  return at;
}

// A display in front of the test's Xvfb that acts as an X server resetting itself after its last client
// went: the first `drops` connections are closed once their setup request has come, as such a server
// closes them; the later ones reach the Xvfb through it.
class ResettingDisplay {
 public:
  ResettingDisplay(const std::string& real, int drops) : real_(std::stoi(real.substr(1))), drops_(drops) {
    // Far above the numbers the tests' own X servers take, which count up from 0.
    for (int n = 800; n < 900 && name_.empty(); ++n) {
      listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      socklen_t length;
      const sockaddr_un at = DisplayAddress(n, length);
      if (::bind(listener_, reinterpret_cast<const sockaddr*>(&at), length) == 0 && ::listen(listener_, 8) == 0) {
        name_ = ":" + std::to_string(n);
      } else {
        ::close(listener_);
        listener_ = -1;
      }
    }
    if (listener_ >= 0) accepting_ = std::thread([this] { Accept(); });
  }
  ~ResettingDisplay() {
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (accepting_.joinable()) accepting_.join();
    {
      std::lock_guard guard(lock_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& pump : pumps_) pump.join();
    for (int fd : open_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
  }
  const std::string& name() const { return name_; }
  int dropped() const { return dropped_; }

 private:
  void Accept() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      if (dropped_ < drops_) {
        char setup[12];
        size_t got = 0;
        while (got < sizeof setup) {
          const ssize_t n = ::read(client, setup + got, sizeof setup - got);
          if (n <= 0) break;
          got += static_cast<size_t>(n);
        }
        ::close(client);
        ++dropped_;
        continue;
      }
      const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      socklen_t length;
      const sockaddr_un at = DisplayAddress(real_, length);
      if (::connect(server, reinterpret_cast<const sockaddr*>(&at), length) != 0) {
        ::close(server);
        ::close(client);
        continue;
      }
      std::lock_guard guard(lock_);
      open_.push_back(client);
      open_.push_back(server);
      pumps_.emplace_back([client, server] { Pump(client, server); });
      pumps_.emplace_back([client, server] { Pump(server, client); });
    }
  }
  // What one end sends goes to the other, until either ends.
  static void Pump(int from, int to) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(from, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t sent = 0; sent < n;) {
        const ssize_t m = ::send(to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
        if (m <= 0) {
          ::shutdown(from, SHUT_RDWR);
          return;
        }
        sent += m;
      }
    }
    ::shutdown(to, SHUT_RDWR);
  }

  const int real_;
  const int drops_;
  std::string name_;
  int listener_ = -1;
  std::atomic<int> dropped_{0};
  std::thread accepting_;
  std::mutex lock_;
  std::vector<int> open_;
  std::vector<std::thread> pumps_;
};

// A program started again at once after its end, when it was the display's only client, finds the server
// resetting itself: the connections it makes meanwhile are closed unanswered. It asks again, and shows.
TEST_F(X11PresenterTest, ADisplayResettingAfterItsLastClientWentIsAskedAgain) {
  ResettingDisplay resetting(xvfb_.name(), 3);
  ASSERT_FALSE(resetting.name().empty());
  ASSERT_TRUE(presenter_.Start(desktop_, resetting.name()));
  EXPECT_EQ(resetting.dropped(), 3);
  Paint(desktop_, desktop_.Create(Shown("after the reset", 10)), 0x0000FF);
  EXPECT_TRUE(StacksAs({"after the reset"}));
  presenter_.Stop();  // while its connection's way is open
}

}  // namespace
