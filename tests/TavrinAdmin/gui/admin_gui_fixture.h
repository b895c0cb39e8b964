// The fixture of the tests that drive TavrinAdmin as a person does: the installed program on a private
// Xvfb display behind its tray icon, two simulated servers on loopback and the kernel host with the bus
// driver. Input goes only as real X events (XTest); state is read back through the automation protocol's
// window listing (what "tavrin-ctl windows" prints), as another program sees it. A screenshot of each step is kept beside the test program when a test fails.
#pragma once
#include <gtest/gtest.h>
// Xlib's macros meet gtest's names: the X headers come after it, their clashing macros undone.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Bool
#undef Status
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "draw/png.h"
#include "draw/surface.h"
#include "gui/automation.h"
#include "gui/sysroot_windows.h"
#include "testsupport/child_process.h"
#include "testsupport/eventually.h"
#include "testsupport/kernel_host_process.h"
#include "testsupport/sanitizers.h"
#include "testsupport/sysroot.h"
#include "testsupport/x_input.h"
#include "testsupport/x_screen.h"
#include "testsupport/xvfb.h"
#include "winsys/sysroot.h"
#include "zarnet/sim/simulator.h"

namespace admin_gui {

namespace fs = std::filesystem;
using tavrin::test::Eventually;

inline constexpr int kOffice = 91;  // 127.0.0.91: a printer (free) and a device another computer holds
inline constexpr int kLab = 92;     // 127.0.0.92: a keyboard
inline constexpr char kPrinterName[] = "Office LaserPrinter 1020";

// One row of a list (or the panes of a status bar), its cells joined by "|", where it shows.
struct Row {
  std::string cells;
  int left = 0, top = 0, right = 0, bottom = 0;
};

// One window of "tavrin-ctl windows": its line's fields and the rows a list shows.
struct Window {
  int depth = 0;
  std::string handle, cls, text;
  long id = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool visible = false, enabled = false, focused = false;
  int checked = -1;
  int cut = -1, missing = -1;  // what became of the text it drew: -1 where the program did not say
  std::vector<Row> rows;
  int CentreY() const { return (top + bottom) / 2; }
};

// Whether one of the row's cells is exactly `text`.
bool HasCell(const Row& row, const std::string& text);
// The fields of one line of "tavrin-ctl windows": `key="text"` or `key=word`; "" when missing.
std::string Field(const std::string& line, const std::string& key);
// Every window of a "tavrin-ctl windows" listing, in its order, with the rows its lists show.
std::vector<Window> ParseWindows(const std::string& listing);
// Whether the TFTP server program serves (its event exists exactly while it does).
bool TftpServerRuns();
using tavrin::test::ThreadStacks;

class AdminGuiTest : public tavrin::test::SysrootTest {
 protected:
  void SetUp() override {
    SysrootTest::SetUp();
    const std::string xvfb = tavrin::test::XvfbServer::Find();
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed: TavrinAdmin on X is not tested";
    ASSERT_TRUE(xvfb_.Start(xvfb, ScreenWidth(), ScreenHeight()));
    ASSERT_TRUE(Eventually([&] { return (x_ = tavrin::test::OpenXDisplay(xvfb_.name())) != nullptr; })) << "no Xvfb";

    // The product installed: parameters, and the program in the Windows directory (its About box reads
    // the version of that file).
    ASSERT_EQ(Ctl("install --trace-level 1 --refresh 1000 --stop-period 5000"), 0);
    const fs::path installed = tavrin::sysroot::MapPath("C:\\WINDOWS\\TavrinAdmin.exe");
    fs::copy_file(TAVRIN_ADMIN_PROGRAM, installed, fs::copy_options::overwrite_existing);
    program_ = installed.string();

    host_ = std::make_unique<tavrin::test::KernelHostProcess>(KERNEL_HOST_PROGRAM, root().string(), HostOptions());
    ASSERT_TRUE(host_->WaitReady(30000));

    const uint16_t listenPort = zarnet::sim::FreeLoopbackPort(SOCK_DGRAM);
    zarnet::sim::ServerOptions office = zarnet::sim::LoopbackServerOptions(kOffice, listenPort);
    zarnet::sim::Device printer;
    printer.port = 1;
    printer.device_class = 7;
    printer.subclass = 1;
    printer.protocol = 2;
    printer.vid = 0x03F0;
    printer.pid = 0x2B17;
    printer.rev = 0x0100;
    printer.product = kPrinterName;
    zarnet::sim::Device held;
    held.port = 2;
    held.device_class = 8;
    held.subclass = 6;
    held.protocol = 0x50;
    held.vid = 0x0781;
    held.pid = 0x5567;
    held.busy = true;
    held.client_ip = "127.0.0.200";
    held.product = "Cruzer Blade";
    office.devices = {printer, held};
    office_ = &sim_.AddServer(office);
    std::string error;
    ASSERT_TRUE(sim_.Start(&error)) << error;  // its ports are known once it runs
    zarnet::sim::ServerOptions lab = zarnet::sim::LoopbackServerOptions(kLab, listenPort);
    zarnet::sim::Device keyboard;
    keyboard.port = 1;
    keyboard.device_class = 3;
    keyboard.subclass = 1;
    keyboard.protocol = 1;
    keyboard.vid = 0x046D;
    keyboard.pid = 0xC31C;
    keyboard.product = "USB Keyboard";
    lab.devices = {keyboard};
    lab.command_port = office_->command_port();  // one port for the commands of both, one for their data
    lab.data_port = office_->data_port();
    ASSERT_TRUE(sim_.AddServer(lab).Start(&error)) << error;
    network_ = "bind=127.0.0.1;devicelist=" + std::to_string(listenPort) + ";broadcast=127.0.0." +
               std::to_string(kOffice) + ";discovery=" + std::to_string(office_->command_port()) +
               ";command=" + std::to_string(office_->command_port()) + ";data=" + std::to_string(office_->data_port());
  }

  // The X screen's size.
  virtual int ScreenWidth() const { return 1024; }
  virtual int ScreenHeight() const { return 768; }

  // The kernel host's command line (a test of slow servers shortens the bus driver's waits).
  virtual std::vector<std::string> HostOptions() const { return {}; }

  void TearDown() override {
    if (HasFailure() || getenv("KEEP_SHOTS")) KeepShots();
    DropShots();
    StopAdmin();
    for (auto& server : servers_) server->Stop();
    sim_.Stop();
    host_.reset();
    if (x_) XCloseDisplay(x_);
    xvfb_.Stop();
    SysrootTest::TearDown();
  }

  // A further server on 127.0.0.`n`, answering on the office's command port with a data port of its own,
  // started now and asked by the search (before StartAdmin). `adjust` changes its settings first.
  zarnet::sim::Server& StartServer(int n, const std::function<void(zarnet::sim::ServerOptions&)>& adjust = {}) {
    zarnet::sim::ServerOptions options = zarnet::sim::LoopbackServerOptions(n, office_->options().broadcast_port);
    options.command_port = office_->command_port();
    options.data_port = 0;
    if (adjust) adjust(options);
    servers_.push_back(std::make_unique<zarnet::sim::Server>(options));
    std::string error;
    EXPECT_TRUE(servers_.back()->Start(&error)) << error;
    const std::string list = "broadcast=127.0.0." + std::to_string(kOffice);
    network_.insert(network_.find(list) + list.size(), ",127.0.0." + std::to_string(n));
    return *servers_.back();
  }

  // A further server at firmware 1.0.0.12 that fetches its images from a TFTP server of this test:
  // TftpServer.exe installed, its address and port given to the program (before StartAdmin), and the
  // image `file` of `size` bytes in C:\images.
  zarnet::sim::Server& StartUpgradableServer(int n, const std::string& file, size_t size) {
    const uint16_t tftpPort = zarnet::sim::FreeLoopbackPort(SOCK_DGRAM, "127.0.0.1");
    zarnet::sim::Server& server = StartServer(n, [&](zarnet::sim::ServerOptions& options) {
      options.fw_major = 1;
      options.fw_minor = 12;
      options.tftp_port = tftpPort;
      options.restart_delay = std::chrono::milliseconds(20);
    });
    environment_ = {{"TAVRIN_TFTP_ADDRESS", "127.0.0.1"}, {"TAVRIN_TFTP_PORT", std::to_string(tftpPort)},
                    {"TAVRIN_TFTP_TIMEOUT_MS", "200"}};
    fs::copy_file(TFTPSERVER_PROGRAM, tavrin::sysroot::MapPath("C:\\WINDOWS\\TftpServer.exe"),
                  fs::copy_options::overwrite_existing);
    fs::create_directories(tavrin::sysroot::MapPath("C:\\images"));
    std::ofstream(tavrin::sysroot::MapPath("C:\\images\\" + file), std::ios::binary) << std::string(size, 'z');
    return server;
  }

  // ---- the program ----

  void StartAdmin() {
    tavrin::test::ChildSetup setup;
    setup.Set("DISPLAY", xvfb_.name())
        .Set("TAVRIN_DISPLAY", "x11")
        .Set("TAVRIN_ADMIN_NET", network_)
        .Unset("TAVRIN_MSGBOX_ANSWER");
    for (const auto& [name, value] : environment_) setup.Set(name, value);
    admin_ = tavrin::test::StartChild({program_}, setup);
    ASSERT_GT(admin_, 0);
  }
  // The program's exit code once it ended within the time, else -1.
  int WaitAdmin(int ms) {
    if (admin_ <= 0) return -1;
    const std::optional<int> code = tavrin::test::WaitForExit(admin_, std::chrono::milliseconds(ms));
    if (!code) return -1;
    admin_ = -1;
    return *code;
  }
  void StopAdmin() {
    if (admin_ <= 0) return;
    kill(admin_, SIGKILL);
    waitpid(admin_, nullptr, 0);
    admin_ = -1;
  }

  static int Ctl(const std::string& arguments) {
    return tavrin::test::RunShell(std::string("exec '") + TAVRIN_CTL_PROGRAM + "' " + arguments + " >/dev/null 2>&1");
  }
  // The windows that the running program lists. A program too busy to answer within the listing's time
  // (a sanitizer build on a loaded machine) is left out of a listing, and its windows would look gone:
  // while it runs and has windows, it is asked again until it answers.
  std::vector<Window> Windows() const {
    std::string listing = Listing();
    if (listing.find("process ") == std::string::npos && AdminRuns() && HasWindows())
      Eventually([&] {
        listing = Listing();
        return listing.find("process ") != std::string::npos || !AdminRuns();
      });
    return ParseWindows(listing);
  }
  // The listing "tavrin-ctl windows" prints, asked from here: no program starts for each look, and a busy
  // program is given as long as the build needs (a sanitizer's) rather than left out and asked again. A
  // window that lives a few seconds is then seen by the looks made meanwhile.
  static std::string Listing() {
    namespace automation = tavrin::gui::automation;
    const int limit = static_cast<int>(
        tavrin::test::Patient(std::chrono::milliseconds(automation::kReplyTimeoutMs)).count());
    std::string listing;
    uint32_t listed = 0;
    for (const automation::PublishedWindow& window : automation::OtherProcessesWindows()) {
      if (window.pid == listed) continue;  // one listing a process
      listed = window.pid;
      automation::Request request;
      request.op = static_cast<uint32_t>(automation::Op::kList);
      request.window = window.handle;
      automation::Reply reply;
      std::string lines;
      if (!automation::Ask(window.pid, request, reply, {}, &lines, limit)) continue;
      listing += "process " + std::to_string(window.pid) + "\n" + lines;
    }
    return listing;
  }
  // Whether a process has published a top-level window (a record without an extension).
  static bool HasWindows() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tavrin::sysroot::RunDir() / "windows", ec))
      if (entry.path().extension().empty()) return true;
    return false;
  }
  // Whether the program runs (an ended one is left for WaitAdmin to collect).
  bool AdminRuns() const {
    if (admin_ <= 0) return false;
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(admin_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }
  // The first window that matches, looked for until the time is up (long by default: a busy computer is
  // slow to show what the program does; a check that something stays away passes a short time).
  bool FindWindow(const std::function<bool(const Window&)>& match, Window* found, int ms = 30000) {
    return Eventually(
        [&] {
          for (const Window& w : Windows())
            if (match(w)) {
              if (found) *found = w;
              return true;
            }
          return false;
        },
        std::chrono::milliseconds(ms));
  }
  // A row of a shown list that `matches`, looked for until the time is up.
  bool ShownRowWhere(const std::function<bool(const Row&)>& matches, Row* found, int ms = 30000) {
    return FindWindow(
        [&](const Window& w) {
          if (!w.visible) return false;
          for (const Row& row : w.rows)
            if (matches(row)) {
              if (found) *found = row;
              return true;
            }
          return false;
        },
        nullptr, ms);
  }
  // A row of a shown list holding every one of the texts.
  bool ShownRow(std::initializer_list<const char*> parts, Row* found, int ms = 30000) {
    return ShownRowWhere(
        [&](const Row& row) {
          for (const char* part : parts)
            if (row.cells.find(part) == std::string::npos) return false;
          return true;
        },
        found, ms);
  }
  // A row of a shown list with a cell that is exactly `text` (an icon's label, not a longer name holding it).
  bool ShownRowWithCell(const char* text, Row* found, int ms = 30000) {
    return ShownRowWhere([&](const Row& row) { return HasCell(row, text); }, found, ms);
  }
  static bool TopLevel(const Window& w, const char* text) { return w.depth == 0 && w.text == text; }
  Window Frame() {
    Window frame;
    FindWindow([](const Window& w) { return TopLevel(w, "Pelko Admin"); }, &frame);
    return frame;
  }
  // The tray icon's window, where it shows.
  bool TrayIcon(Window* found, int ms = 30000) {
    return FindWindow([](const Window& w) { return w.depth == 0 && w.cls == "TavrinTrayIcon" && w.visible; }, found,
                      ms);
  }
  // Shows the hidden frame with a double click on the tray icon and waits until it shows.
  void ShowFrame() {
    Window tray;
    ASSERT_TRUE(TrayIcon(&tray)) << "no tray icon";  // made with the frame, after the splash
    Click((tray.left + tray.right) / 2, tray.CentreY(), 1, 2);
    ASSERT_TRUE(FindWindow([](const Window& w) { return TopLevel(w, "Pelko Admin") && w.visible; }, nullptr));
  }
  // The button `id` of the shown message box that says `text`.
  bool BoxButton(const std::string& text, long id, Window* button) {
    bool inShownBox = false, saysIt = false, found = false;
    for (const Window& w : Windows()) {
      if (w.depth == 0) {
        if (saysIt && found) return true;
        inShownBox = w.cls == "#32770" && w.visible;
        saysIt = found = false;
      } else if (inShownBox) {
        if (w.text == text) saysIt = true;
        if (w.cls == "Button" && w.id == id && w.visible && w.enabled) {
          *button = w;
          found = true;
        }
      }
    }
    return saysIt && found;
  }
  // Whether a shown top-level window has a child showing `text` (a message box's text).
  bool BoxShows(const std::string& text) {
    bool inShownBox = false;
    for (const Window& w : Windows()) {
      if (w.depth == 0) inShownBox = w.cls == "#32770" && w.visible;
      else if (inShownBox && w.text == text) return true;
    }
    return false;
  }
  // The status bar's panes, joined by "|".
  std::string StatusPanes() {
    for (const Window& w : Windows())
      if (w.cls == "msctls_statusbar32" && !w.rows.empty()) return w.rows[0].cells;
    return "";
  }
  // Whether a window of that size is mapped on the screen.
  bool OnScreen(int width, int height) { return XWindowOfSize(width, height) != 0; }
  // The mapped X window of that size; 0 when there is none.
  ::Window XWindowOfSize(int width, int height) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(x_, children[i], &attributes) && attributes.map_state == IsViewable &&
          attributes.width == width && attributes.height == height)
        found = children[i];
    }
    if (children) XFree(children);
    return found;
  }

  // ---- the program answers ----

  // After each step of a person the program's user-interface threads answer the automation within 2 s
  // (longer under a sanitizer): a ping, which each of them answers as it next takes its messages. Else the
  // test fails, with every thread's stack. Nothing to ask while the program has no windows.
  void ExpectAnswering(const std::string& step) {
    if (!AdminRuns()) return;
    const auto limit = tavrin::test::kAnswerAllowance;
    // Asked on a thread of its own: the stacks are taken while the program still hangs.
    std::mutex lock;
    std::condition_variable answered;
    bool done = false, ok = false;
    const auto start = std::chrono::steady_clock::now();
    std::thread asker([&] {
      tavrin::gui::automation::Request request;
      request.magic = tavrin::gui::automation::kRequestMagic;
      request.op = static_cast<uint32_t>(tavrin::gui::automation::Op::kPing);
      tavrin::gui::automation::Reply reply;
      const bool pinged = tavrin::gui::automation::Ask(static_cast<uint32_t>(admin_), request, reply, {}, nullptr,
                                                       static_cast<int>((limit + std::chrono::seconds(30)).count()));
      std::lock_guard hold(lock);
      ok = pinged;
      done = true;
      answered.notify_all();
    });
    std::string stacks;
    {
      std::unique_lock hold(lock);
      if (!answered.wait_for(hold, limit, [&] { return done; })) {
        hold.unlock();
        stacks = ThreadStacks(admin_);
      }
    }
    asker.join();
    // A refusal at once: nobody serves (no windows yet, or any more), which is no hang.
    if (stacks.empty() && (ok || std::chrono::steady_clock::now() - start < limit || !AdminRuns())) return;
    ADD_FAILURE() << "TavrinAdmin does not answer within " << limit.count() << " ms after " << step
                  << "; its threads:\n"
                  << stacks;
  }

  // ---- real input ----

  void Move(int x, int y) {
    XTestFakeMotionEvent(x_, -1, x, y, 0);
    XFlush(x_);
  }
  void Click(int x, int y, unsigned button = 1, int count = 1) {
    tavrin::test::WaitXWindowAt(x_, x, y);
    Move(x, y);
    for (int i = 0; i < count; ++i) {
      XTestFakeButtonEvent(x_, button, True, 0);
      XTestFakeButtonEvent(x_, button, False, 0);
    }
    XFlush(x_);
    ExpectAnswering("a click at " + std::to_string(x) + "," + std::to_string(y));
  }
  void Key(KeySym symbol, KeySym modifier = 0) {
    const KeyCode code = XKeysymToKeycode(x_, symbol);
    const KeyCode held = modifier ? XKeysymToKeycode(x_, modifier) : 0;
    if (held) XTestFakeKeyEvent(x_, held, True, 0);
    XTestFakeKeyEvent(x_, code, True, 0);
    XTestFakeKeyEvent(x_, code, False, 0);
    if (held) XTestFakeKeyEvent(x_, held, False, 0);
    XFlush(x_);
    const char* name = XKeysymToString(symbol);
    ExpectAnswering(std::string("the key ") + (name ? name : "?"));
  }

  // Text typed key by key as a person types it, with Shift where a character takes it.
  void Type(const std::string& text) {
    EXPECT_TRUE(tavrin::test::XType(x_, text)) << "no key types some character of \"" << text << "\"";
    ExpectAnswering("typing \"" + text + "\"");
  }
  void ClickCentre(const Window& w, int count = 1) { Click((w.left + w.right) / 2, w.CentreY(), 1, count); }
  void ClickCentre(const Row& row, int count = 1) { Click((row.left + row.right) / 2, (row.top + row.bottom) / 2, 1, count); }
  // The shown, enabled control of `cls` with that id.
  bool Control(long id, const std::string& cls, Window* found, int ms = 30000) {
    return FindWindow([&](const Window& w) { return w.id == id && w.cls == cls && w.visible && w.enabled; }, found, ms);
  }
  // Clicks the shown, enabled control of `cls` with that id; false when there is none.
  bool ClickControl(long id, const std::string& cls, int count = 1) {
    Window control;
    if (!Control(id, cls, &control)) return false;
    ClickCentre(control, count);
    return true;
  }

  // The program started and shown, mapping started from its menu, and the lab's keyboard listed free (the
  // office printer is one the printer monitor connects, never a person).
  void MapAndFindTheKeyboard(Row* keyboard) {
    StartAdmin();
    ASSERT_NO_FATAL_FAILURE(ShowFrame());
    ASSERT_NO_FATAL_FAILURE(StartMappingFromTheMenu());
    ASSERT_TRUE(ShownRow({"USB Keyboard", "Free"}, keyboard)) << "no free keyboard";
  }

  // A right click on the row and a click on the first item of its menu (Connect) or the second one
  // (Disconnect).
  void ChooseFromTheRowsMenu(const Row& row, bool first) {
    const int x = row.left + 30, y = (row.top + row.bottom) / 2;
    Window menu;
    Click(x, y, 3);
    ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "#32768" && w.visible; }, &menu)) << "no menu";
    Shot("menu");
    const int quarter = (menu.bottom - menu.top) / 4;
    Click((menu.left + menu.right) / 2, first ? menu.top + quarter : menu.bottom - quarter);
  }

  // Device Mapping > Start Device Mapping, from the keyboard, on the shown frame.
  void StartMappingFromTheMenu() {
    ASSERT_NO_FATAL_FAILURE(FocusFrame());
    Key(XK_d, XK_Alt_L);
    Key(XK_s);
  }
  // Device Mapping > Stop Device Mapping, from the keyboard, until its question shows.
  static constexpr char kStopQuestion[] = "Stopping the Device Mapping functionality. Do you want to continue?";
  void StopMappingFromTheMenu() {
    Key(XK_d, XK_Alt_L);
    Key(XK_o);
    ASSERT_TRUE(Eventually([&] { return BoxShows(kStopQuestion); })) << "the stop asks nothing";
  }
  // The Server Manager's view, then Server Manager > Search Servers, from the keyboard.
  void SearchFromTheMenu() {
    ASSERT_NO_FATAL_FAILURE(FocusFrame());
    Key(XK_n, XK_Alt_L);  // Functions > Server Manger
    Key(XK_s);
    Key(XK_s, XK_Alt_L);  // Server Manager > Search Servers
    Key(XK_s);
  }
  // The search's dialog has come and gone.
  void WaitForTheSearch() {
    const auto searching = [](const Window& w) { return TopLevel(w, "Searching for Servers...") && w.visible; };
    ASSERT_TRUE(FindWindow(searching, nullptr));
    ASSERT_TRUE(Eventually([&] { return !FindWindow(searching, nullptr, 10); })) << "the search goes on";
  }
  // The Server Manager's list once it has `rows` rows.
  Window ServerList(size_t rows) {
    Window list;
    FindWindow([&](const Window& w) { return w.id == 1016 && w.visible && w.rows.size() == rows; }, &list);
    return list;
  }

  // A search from the menu, stopped with its Stop button as soon as its list shows `rows` servers.
  void SearchUntilListed(size_t rows) {
    ASSERT_NO_FATAL_FAILURE(SearchFromTheMenu());
    ASSERT_TRUE(FindWindow([&](const Window& w) { return w.id == 1050 && w.visible && w.rows.size() == rows; }, nullptr))
        << "the search does not list " << rows << " servers";
    ASSERT_TRUE(ClickControl(1048, "Button"));  // Stop
    ASSERT_TRUE(DialogGoes("Searching for Servers...")) << "Stop leaves the search open";
  }
  // The shown wait window, looked for a short while.
  bool WaitWindowShows(int ms = 10) {
    return FindWindow([](const Window& w) { return w.text == "Please Wait..." && w.visible; }, nullptr, ms);
  }
  bool WaitWindowGoes() { return Eventually([&] { return !WaitWindowShows(); }); }
  // The row of `ip` in the Server Manager's list of `rows` servers.
  bool ServerRow(const std::string& ip, size_t rows, Row* found) {
    const Window list = ServerList(rows);
    for (const Row& row : list.rows)
      if (HasCell(row, ip)) {
        *found = row;
        return true;
      }
    return false;
  }
  // Searches (stopped once the servers are listed), then clicks the server's row in the Server Manager's
  // list of `rows`, which asks the server for its details behind the wait window; returns once that window
  // went.
  void SelectServer(const std::string& ip, size_t rows) {
    ASSERT_NO_FATAL_FAILURE(SearchUntilListed(rows));
    Row chosen;
    ASSERT_TRUE(ServerRow(ip, rows, &chosen)) << ip << " is not listed";
    ClickCentre(chosen);
    ASSERT_TRUE(DetailsShown(ip)) << "the details of " << ip << " are not shown";
  }
  // The details of the server at `ip` are shown (or said to be out of reach) and their fetch is over. The
  // wait window alone cannot tell: it may not be open yet when the test looks, and keys typed as it opens
  // go to a frame it disables.
  bool DetailsShown(const std::string& ip) {
    const std::string address = "ServerIP: " + ip;
    return Eventually([&] {
      return (ShownRow({address.c_str()}, nullptr, 10) || ShownRow({"Unable to get the details"}, nullptr, 10)) &&
             !ShownRow({"Gettting the Details..."}, nullptr, 10) && !WaitWindowShows();
    });
  }

  // ---- dialogs and their boxes ----

  // The frame's menu bar takes the keys once a click on the status bar gave it the focus.
  void FocusFrame() {
    Window status;
    ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "msctls_statusbar32" && w.visible; }, &status));
    Click(status.left + 10, status.CentreY());
  }

  // The shown top-level window of that caption.
  bool Dialog(const char* caption, Window* found = nullptr, int ms = 30000) {
    return FindWindow([caption](const Window& w) { return TopLevel(w, caption) && w.visible; }, found, ms);
  }
  // The same once it is on the X screen, where a click reaches it.
  bool DialogOnScreen(const char* caption, Window* found = nullptr) {
    Window dialog;
    if (!Dialog(caption, &dialog)) return false;
    if (found) *found = dialog;
    return Eventually([&] { return OnScreen(dialog.right - dialog.left, dialog.bottom - dialog.top); });
  }
  bool DialogGoes(const char* caption) {
    return Eventually([this, caption] { return !Dialog(caption, nullptr, 10); });
  }
  // Server Manager > Server Configuration, from the keyboard; the dialog once it shows.
  void OpenConfiguration() {
    Key(XK_s, XK_Alt_L);
    Key(XK_c);
    ASSERT_TRUE(DialogOnScreen("Server Configuration")) << "the dialog does not show";
  }
  // Basic Settings: Modify ticked, the name's whole text replaced by `name`, of which the field keeps its
  // first 15 characters.
  void NewName(const std::string& name) {
    ASSERT_TRUE(ClickControl(1074, "Button"));
    Window edit;
    ASSERT_TRUE(Control(1071, "Edit", &edit)) << "the name stays disabled";
    // A double click takes the whole text; the keys typed at once, before a busy program has handled the
    // click, still reach the edit.
    ClickCentre(edit, 2);
    Type(name);
    ASSERT_TRUE(Eventually([&] { return Control(1071, "Edit", &edit, 10) && edit.text == name.substr(0, 15); }))
        << edit.text;
  }
  // A click on the property sheet's tab of that caption; returns once its page shows.
  void ClickTab(const std::string& caption) {
    Window tabs;
    ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "SysTabControl32" && w.visible && w.id == 12320; }, &tabs));
    const Row* tab = nullptr;
    for (const Row& row : tabs.rows)
      if (row.cells == caption) tab = &row;
    ASSERT_NE(tab, nullptr) << "no tab " << caption;
    ClickCentre(*tab);
    ASSERT_TRUE(FindWindow([&](const Window& w) { return w.cls == "#32770" && w.text == caption && w.visible; }, nullptr));
  }
  // The shown list box entry of that text.
  bool Entry(const std::string& text, Row* found) {
    Window list;
    if (!FindWindow(
            [&](const Window& w) {
              if (w.cls != "ListBox" || !w.visible) return false;
              for (const Row& row : w.rows)
                if (row.cells == text && row.bottom > row.top) return true;
              return false;
            },
            &list))
      return false;
    for (const Row& row : list.rows)
      if (row.cells == text) *found = row;
    return true;
  }
  // Upgrade Firmware from the menu bar, Browse, and the image chosen in the Open dialog by double clicks
  // (up from the Windows folder, into "images", on the file), or its path typed into the name field and
  // Enter.
  void ChooseImage(const std::string& file, bool typed = false) {
    Key(XK_s, XK_Alt_L);
    Key(XK_f);
    ASSERT_TRUE(DialogOnScreen("Select File")) << "no Select File dialog";
    ASSERT_TRUE(ClickControl(1083, "Button"));  // Browse
    ASSERT_TRUE(DialogOnScreen("Open")) << "no Open dialog";
    if (typed) {
      Type("C:\\images\\" + file);
      Key(XK_Return);
    } else {
      for (const std::string& entry : {std::string("[..]"), std::string("[images]"), file}) {
        Row row;
        ASSERT_TRUE(Entry(entry, &row)) << "no entry " << entry;
        ClickCentre(row, 2);
      }
    }
    ASSERT_TRUE(DialogGoes("Open"));
    Window path;
    ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "Edit" && w.id == 1044 && w.visible; }, &path));
    EXPECT_EQ(path.text, "C:\\images\\" + file);
    Shot("chosen");
  }
  // A message box's text: it shows, and Enter closes it.
  ::testing::AssertionResult Answered(const std::string& text) {
    if (!Eventually([&] { return BoxShows(text); })) return ::testing::AssertionFailure() << "no box \"" << text << "\"";
    Shot("box");
    // Its OK button clicked where it shows (the keys go wherever the focus is when they arrive), else Enter.
    Window ok;
    if (BoxButton(text, 1, &ok)) ClickCentre(ok);  // IDOK
    else Key(XK_Return);
    if (!Eventually([&] { return !BoxShows(text); })) return ::testing::AssertionFailure() << "the box stays";
    return ::testing::AssertionSuccess();
  }

  // ---- the steps' pictures ----

  // The screen's pixels in a rectangle (screen coordinates), row by row.
  std::vector<uint32_t> Pixels(int left, int top, int right, int bottom) {
    std::vector<uint32_t> pixels;
    XImage* image = tavrin::test::CopyXScreen(x_);
    if (!image) return pixels;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return pixels;
  }

  // The screen as it is now; turned into a picture only when the test failed (a copy is quick).
  void Shot(const std::string& step) {
    if (XImage* image = tavrin::test::CopyXScreen(x_)) shots_.emplace_back(step, image);
    ExpectAnswering("the step " + step);
  }
  void KeepShots() {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The program's own log tells what it did with the steps (what it sent, what it waited for).
    std::error_code ec;
    const fs::path log = tavrin::sysroot::MapPath("C:\\WINDOWS\\TavrinAdmin.log");
    if (fs::exists(log, ec) && fs::copy_file(log, fs::absolute(test + "_TavrinAdmin.log"), fs::copy_options::overwrite_existing, ec))
      printf("its log is kept beside the test program (%s_TavrinAdmin.log)\n", test.c_str());
    for (size_t i = 0; i < shots_.size(); ++i) {
      char name[256];
      snprintf(name, sizeof name, "%s_%02zu_%s.png", test.c_str(), i + 1, shots_[i].first.c_str());
      tavrin::draw::WritePngFile(tavrin::test::SurfaceOfXImage(shots_[i].second), fs::absolute(name).string());
    }
    if (!shots_.empty()) printf("the steps' screenshots are kept beside the test program (%s_*.png)\n", test.c_str());
  }
  void DropShots() {
    for (auto& shot : shots_) XDestroyImage(shot.second);
    shots_.clear();
  }

  tavrin::test::XvfbServer xvfb_;
  Display* x_ = nullptr;
  std::unique_ptr<tavrin::test::KernelHostProcess> host_;
  zarnet::sim::Simulator sim_;
  zarnet::sim::Server* office_ = nullptr;
  std::vector<std::unique_ptr<zarnet::sim::Server>> servers_;  // StartServer's
  std::vector<std::pair<std::string, std::string>> environment_;  // more for the program's environment
  std::string network_, program_;
  pid_t admin_ = -1;
  std::vector<std::pair<std::string, XImage*>> shots_;
};

}  // namespace admin_gui
