// The application: modal runs ended from the main thread and from workers, the launch through
// NSApplicationMain, and a modal window keeping the others still.
#include <atomic>
#include <thread>

#include "appkit_fixture.h"

namespace {

using appkit_test::AppKitTest;

class Counter : public NSView {
 public:
  int downs = 0;
  void mouseDown(NSEvent*) override { ++downs; }
};

struct Stopper : NSObject {
  std::atomic<bool> ranOnMain{false};
  void Stop() {
    ranOnMain = NSThread::isMainThread_class();
    NSApp->stopModalWithCode(42);
  }
  void FromWorker(id) { performSelectorOnMainThread_withObject_waitUntilDone(&Stopper::Stop, nullptr, NO); }
};

TEST_F(AppKitTest, AModalRunAnswersTheCodeAWorkerEndsItWithOnTheMainThread) {
  NSWindow* panel = MakeWindow(NSMakeRect(100, 100, 200, 100));
  NSWindow* other = MakeWindow(NSMakeRect(400, 100, 200, 100));
  auto* counter = static_cast<Counter*>(alloc<Counter>()->initWithFrame(NSMakeRect(0, 0, 200, 100)));
  other->contentView()->addSubview(counter);
  other->orderFront(nullptr);

  auto* stopper = alloc<Stopper>();
  // While the run goes on, a click on the other window goes nowhere; then a worker ends the run.
  panel->performSelector_withObject_afterDelay(&NSWindow::update, nullptr, 0);
  NSRunLoop::mainRunLoop()->Enqueue(
      [&] {
        Click(other, NSMakePoint(50, 50));
        NSRunLoop::mainRunLoop()->Enqueue(
            [&] { NSThread::detachNewThreadSelector_toTarget_withObject(&Stopper::FromWorker, stopper, nullptr); }, 0.01);
      },
      0);
  EXPECT_EQ(NSApp->runModalForWindow(panel), 42);
  EXPECT_TRUE(stopper->ranOnMain);
  EXPECT_EQ(NSApp->modalWindow(), nullptr);
  EXPECT_EQ(counter->downs, 0);
  EXPECT_TRUE(panel->isKeyWindow());

  // After the run the other window takes clicks again.
  Click(other, NSMakePoint(50, 50));
  ASSERT_TRUE(Until([&] { return counter->downs == 1; }));
  cocoa::JoinDetachedThreads();
  stopper->release();
  counter->release();
  panel->close();
  other->close();
  panel->release();
  other->release();
}

// A window made key and front has the keys by the time the display first shows it: a person who types as
// soon as a panel appears types into it, not into the window below.
TEST_F(AppKitTest, AWindowMadeKeyAndFrontHasTheKeysWhenTheDisplayFirstShowsIt) {
  struct Watcher : tavrin::gui::Presenter {
    tavrin::gui::SurfaceId watched = 0;
    int shown = 0, shownWithoutKeys = 0;
    void SurfaceChanged(tavrin::gui::SurfaceId id) override {
      tavrin::gui::SurfaceState state;
      if (id != watched || !tavrin::gui::TheDesktop().State(id, state) || !state.visible) return;
      ++shown;
      if (tavrin::gui::TheDesktop().Focus() != id) ++shownWithoutKeys;
    }
    void SurfaceDestroyed(tavrin::gui::SurfaceId) override {}
    void SurfaceDamaged(tavrin::gui::SurfaceId, const tavrin::draw::Rect&) override {}
  } watcher;
  NSWindow* below = MakeWindow(NSMakeRect(100, 100, 200, 100));
  NSWindow* panel = MakeWindow(NSMakeRect(150, 150, 200, 100));
  below->makeKeyAndOrderFront(nullptr);
  watcher.watched = panel->SurfaceId();
  tavrin::gui::TheDesktop().AddPresenter(&watcher);
  panel->makeKeyAndOrderFront(nullptr);
  tavrin::gui::TheDesktop().RemovePresenter(&watcher);
  EXPECT_GT(watcher.shown, 0);
  EXPECT_EQ(watcher.shownWithoutKeys, 0) << "the panel showed while the keys were still the window's below";
  EXPECT_TRUE(panel->isKeyWindow());
  EXPECT_FALSE(below->isKeyWindow());
  panel->close();
  below->close();
  panel->release();
  below->release();
}

// A window that orders out passes the keys on, as on the platform: to the frontmost window still shown that
// can take them (a borderless one, such as the menu bar, cannot), or to a modal window still running. A
// panel closed with Escape gives them back to the window it was over.
TEST_F(AppKitTest, AWindowThatOrdersOutPassesTheKeysOnToTheFrontmostWindowOrTheModalOne) {
  NSWindow* back = MakeWindow(NSMakeRect(50, 50, 200, 100));
  NSWindow* main = MakeWindow(NSMakeRect(100, 100, 200, 100));
  NSWindow* bar = MakeWindow(NSMakeRect(0, 500, 400, 22), NSBorderlessWindowMask);
  NSWindow* panel = MakeWindow(NSMakeRect(150, 150, 200, 100));
  back->makeKeyAndOrderFront(nullptr);
  main->makeKeyAndOrderFront(nullptr);
  bar->orderFront(nullptr);
  panel->makeKeyAndOrderFront(nullptr);
  panel->orderOut(nullptr);
  EXPECT_TRUE(main->isKeyWindow()) << "the keys went nowhere when the panel ordered out";
  EXPECT_EQ(tavrin::gui::TheDesktop().Focus(), main->SurfaceId());
  // A click on the borderless window leaves them where they are.
  auto* counter = static_cast<Counter*>(alloc<Counter>()->initWithFrame(NSMakeRect(0, 0, 400, 22)));
  bar->contentView()->addSubview(counter);
  Click(bar, NSMakePoint(10, 10));
  ASSERT_TRUE(Until([&] { return counter->downs == 1; }));
  EXPECT_TRUE(main->isKeyWindow()) << "a click on the borderless window took the keys";

  // In a modal run, a window over the modal one orders out: the keys go back to the modal window, even
  // with another window in front of it.
  NSRunLoop::mainRunLoop()->Enqueue(
      [&] {
        panel->makeKeyAndOrderFront(nullptr);
        main->orderFront(nullptr);
        panel->orderOut(nullptr);
        EXPECT_TRUE(back->isKeyWindow());
        NSApp->stopModal();
      },
      0);
  NSApp->runModalForWindow(back);

  // The last window shown that can take them orders out: no window has the keys.
  main->orderOut(nullptr);
  back->orderOut(nullptr);
  EXPECT_EQ(NSApp->keyWindow(), nullptr);
  counter->release();
  for (NSWindow* window : {back, main, bar, panel}) {
    window->close();
    window->release();
  }
}

TEST_F(AppKitTest, ModalRunsNestAndEachEndsItsOwn) {
  NSWindow* outer = MakeWindow(NSMakeRect(100, 100, 200, 100));
  NSWindow* inner = MakeWindow(NSMakeRect(150, 150, 200, 100));
  NSInteger innerCode = 0;
  NSRunLoop::mainRunLoop()->Enqueue(
      [&] {
        NSRunLoop::mainRunLoop()->Enqueue([] { NSApp->stopModalWithCode(2); }, 0);
        innerCode = NSApp->runModalForWindow(inner);
        EXPECT_EQ(NSApp->modalWindow(), outer);
        NSApp->stopModalWithCode(1);
      },
      0);
  EXPECT_EQ(NSApp->runModalForWindow(outer), 1);
  EXPECT_EQ(innerCode, 2);
  outer->close();
  inner->close();
  outer->release();
  inner->release();
}

struct Delegate : NSApplicationDelegate {
  bool launched = false, willTerminate = false;
  bool refuseOnce = true;
  void applicationDidFinishLaunching(NSNotification*) override { launched = true; }
  NSApplicationTerminateReply applicationShouldTerminate(NSApplication*) override {
    if (refuseOnce) {
      refuseOnce = false;
      return NSTerminateCancel;
    }
    return NSTerminateNow;
  }
  void applicationWillTerminate(NSNotification*) override { willTerminate = true; }
};

TEST_F(AppKitTest, TheMainInterfaceIsLoadedAndTheApplicationRunsUntilItTerminates) {
  Delegate delegate;
  NSWindow* built = nullptr;
  appkit::SetMainInterface([&] {
    built = MakeWindow(NSMakeRect(100, 100, 200, 100));
    built->makeKeyAndOrderFront(nullptr);
    NSApp->setDelegate(&delegate);
    // The first request is refused by the delegate, the second ends the run.
    NSRunLoop::mainRunLoop()->Enqueue([] { NSApp->terminate(nullptr); }, 0);
    NSRunLoop::mainRunLoop()->Enqueue([] { NSApp->terminate(nullptr); }, 0.01);
  });
  const char* argv[] = {"test"};
  EXPECT_EQ(NSApplicationMain(1, argv), 0);
  appkit::SetMainInterface(nullptr);
  NSApp->setDelegate(nullptr);
  EXPECT_TRUE(delegate.launched);
  EXPECT_TRUE(delegate.willTerminate);
  ASSERT_NE(built, nullptr);
  EXPECT_TRUE(NSApp->windows()->containsObject(built));
  built->close();
  built->release();
}

}  // namespace
