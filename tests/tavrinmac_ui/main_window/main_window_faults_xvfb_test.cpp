// Connect and disconnect through the main window on Xvfb with real X input, against a server whose
// device service fails the driver's negotiation the simulator's ways: busy, silent, closing, cut short,
// another version. The refusal shows as an alert window, nothing stays waiting, the program goes on
// answering (the person's watchdog), and Connect once the server is well takes the device.
#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the key symbols come after it.
#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <vector>

#include "gui/desktop.h"
#include "main_window_person.h"
#include "zarnet/sim/faults.h"

namespace tavrinmac::test {
namespace {

using namespace std::chrono_literals;

struct ConnectFault {
  std::string name;
  const char* fault;  // on the device-data service of the office server
};

void PrintTo(const ConnectFault& c, std::ostream* out) { *out << c.name << " (" << c.fault << ")"; }

class ConnectFaults : public MainWindowOnXvfb, public ::testing::WithParamInterface<ConnectFault> {
 protected:
  void SetUp() override {
    MainWindowOnXvfb::SetUp();
    driver_->SetStepTimeout(1500ms);  // a server that says nothing is given up soon, a busy one is not
  }
};

TEST_P(ConnectFaults, ARefusedConnectShowsItsAlertAndConnectsOnceTheServerIsWell) {
  Launch();
  std::string error;
  auto fault = zarnet::sim::ParseFault(GetParam().fault, &error);
  ASSERT_TRUE(fault) << error;
  zarnet::sim::Server& office = server("127.0.0.2");
  office.AddFault(*fault);
  const std::string printer = "Office LaserPrinter 1020";
  Person([&] {
    auto connect = [&] {
      XClickAt(window_->mainWindow, OnMain([&] { return TreeRowPoint(TreeRow(printer)); }));
      ASSERT_TRUE(Await([&] { return Enabled("Connect"); })) << "Connect never enabled";
      XClickAt(window_->mainWindow, OnMain([&] { return ToolbarItemPoint("Connect"); }));
    };
    connect();
    // The refusal as a window of its own, answered with its button.
    ASSERT_TRUE(Await([] { return NSApp->modalWindow() && NSApp->modalWindow()->title()->str() == "Error:"; }));
    ASSERT_TRUE(Await([&] { return XViewable("Error:"); }));
    const std::string text = OnMain([] {
      NSArray* views = NSApp->modalWindow()->contentView()->subviews();
      for (NSUInteger i = 0; i < views->count(); ++i)
        if (auto* words = dynamic_cast<NSText*>(views->objectAtIndex(i)); words && words->string()) return words->string()->str();
      return std::string();
    });
    EXPECT_EQ(text, "Unable to connect");
    XKey(XK_Return);
    ASSERT_TRUE(Await([] { return NSApp->modalWindow() == nullptr; }));
    EXPECT_TRUE(Await([&] { return HasLine(LogLines(), "127.0.0.2 | " + printer + " Made Busy Failed"); }));
    EXPECT_EQ(OnMain([&] { return TreeCell(TreeRow(printer), "3"); }), "Free");
    EXPECT_FALSE(Busy("127.0.0.2", 1));

    office.ClearFaults();
    connect();
    ASSERT_TRUE(Await([&] { return HasLine(LogLines(), "127.0.0.2 | " + printer + " Made Busy Success"); }));
    ASSERT_TRUE(Await([&] { return TreeCell(TreeRow(printer), "3") == "Connected"; }));
    EXPECT_TRUE(Busy("127.0.0.2", 1));
    EXPECT_EQ(OnMain([] { return NSApp->modalWindow(); }), nullptr);
  });
  EXPECT_EQ(driver_->slotsInUse(), std::vector<int>{1});
}

INSTANTIATE_TEST_SUITE_P(DeviceData, ConnectFaults,
                         ::testing::Values(ConnectFault{"Busy", "busy target=data"},
                                           ConnectFault{"Silent", "silence target=data"},
                                           ConnectFault{"Closed", "early-close target=data"},
                                           ConnectFault{"CutShort", "truncate target=data size=2"},
                                           ConnectFault{"AnotherVersion", "wrong-signature target=data"}),
                         [](const ::testing::TestParamInfo<ConnectFault>& info) { return info.param.name; });

TEST_F(MainWindowOnXvfb, ASecondConnectAtOnceDoesNothingAndARefusedDisconnectIsSaid) {
  Launch();
  driver_->SetStepTimeout(1500ms);
  zarnet::sim::Server& office = server("127.0.0.2");
  office.AddFault({zarnet::sim::FaultKind::kSilence, zarnet::sim::FaultTarget::kData});
  const std::string printer = "Office LaserPrinter 1020";
  const int before = office.negotiation().connections;
  // The first connect waits at the driver's door until the second click has been handled, however late
  // a busy computer handles it; a worker left there would hold the window's end.
  connectGate_.Hold();
  struct Open {
    ConnectGate& gate;
    ~Open() { gate.Release(); }
  } open{connectGate_};
  Person([&] {
    XClickAt(window_->mainWindow, OnMain([&] { return TreeRowPoint(TreeRow(printer)); }));
    ASSERT_TRUE(Await([&] { return Enabled("Connect"); }));
    const NSPoint connect = OnMain([&] { return ToolbarItemPoint("Connect"); });
    XClickAt(window_->mainWindow, connect);
    ASSERT_TRUE(Await([&] { return connectGate_.arrived() == 1; }));
    XClickAt(window_->mainWindow, connect);  // while the first is on its way
    // The pointer moved on after the click: once the program has seen the movement, it has handled the
    // click before it (one queue of input).
    const NSPoint away = NSMakePoint(750, connect.y - 250);  // over the details
    XMoveTo(window_->mainWindow, away);
    const auto [x, y] = OnX(window_->mainWindow, away);
    const int height = OnMain([] { return tavrin::gui::TheDesktop().ScreenBounds().height(); });
    ASSERT_TRUE(Await([&, x = x, y = y] {
      const NSPoint at = NSEvent::mouseLocation();
      return static_cast<int>(at.x) == x && height - static_cast<int>(at.y) == y;
    })) << "the movement after the second click did not come";
    connectGate_.Release();
    ASSERT_TRUE(Await([&] { return office.negotiation().connections > before; }));
    ASSERT_TRUE(Await([] { return NSApp->modalWindow() && NSApp->modalWindow()->title()->str() == "Error:"; }));
    XKey(XK_Return);
    ASSERT_TRUE(Await([] { return NSApp->modalWindow() == nullptr; }));
    // Before the join: a second request's alert would wait for an answer the join keeps from coming.
    ASSERT_EQ(connectGate_.arrived(), 1) << "the second click sent a request of its own";
    window_->controller()->joinWorkers();
    EXPECT_EQ(office.negotiation().connections, before + 1);  // one request, one alert
    EXPECT_EQ(OnMain([] { return NSApp->modalWindow(); }), nullptr);

    // Connected, then the driver refusing: DisConnect is refused with its alert, and works once it agrees.
    office.ClearFaults();
    XClickAt(window_->mainWindow, connect);
    ASSERT_TRUE(Await([&] { return TreeCell(TreeRow(printer), "3") == "Connected"; }));
    refuseDisconnects_ = true;
    XClickAt(window_->mainWindow, OnMain([&] { return TreeRowPoint(TreeRow(printer)); }));
    ASSERT_TRUE(Await([&] { return Enabled("DisConnect"); }));
    const NSPoint disconnect = OnMain([&] { return ToolbarItemPoint("DisConnect"); });
    XClickAt(window_->mainWindow, disconnect);
    ASSERT_TRUE(Await([] { return NSApp->modalWindow() && NSApp->modalWindow()->title()->str() == "Error:"; }));
    XKey(XK_Return);
    ASSERT_TRUE(Await([] { return NSApp->modalWindow() == nullptr; }));
    EXPECT_TRUE(Await([&] { return HasLine(LogLines(), "127.0.0.2 | " + printer + " Made Free Failed"); }));
    refuseDisconnects_ = false;
    XClickAt(window_->mainWindow, disconnect);
    ASSERT_TRUE(Await([&] { return HasLine(LogLines(), "127.0.0.2 | " + printer + " Made Free"); }));
    EXPECT_TRUE(Await([&] { return !Busy("127.0.0.2", 1); }));
  });
}

}  // namespace
}  // namespace tavrinmac::test
