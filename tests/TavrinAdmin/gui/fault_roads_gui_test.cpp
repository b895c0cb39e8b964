// TavrinAdmin's roads off the happy road, as a person meets them on the X display: a server that refuses,
// stays silent, answers garbage or closes the connection; the close box or Esc while a command runs; a
// second command while one runs. Every road shows its message in a real window, leaves no wait window
// behind and keeps the program answering (the fixture checks after every step), and the same road works
// again once the server is mended. The program's command time-outs are shortened through its
// TAVRIN_ADMIN_NET (a silent server is given up after a second), the bus driver's negotiation through the
// kernel host's command line.
#include <fstream>
#include <span>

#include "admin_gui_fixture.h"
#include "zarnet/sim/faults.h"

namespace admin_gui {
namespace {

// The faults of the command service a command may meet; each is asked for one command number.
struct CommandFault {
  const char* name;
  const char* spec;
};
constexpr CommandFault kCommandFaults[] = {
    {"refused", "status number=2"},        {"silent", "silence"},
    {"answer of another command", "wrong-rsp number=9"},
    {"answer without its end", "missing-end"},
    {"answer cut short", "truncate size=12"}, {"connection closed", "early-close"},
};
// One of each kind (refused, silent, garbage, closed), for the steps that follow another command.
constexpr CommandFault kEachKind[] = {kCommandFaults[0], kCommandFaults[1], kCommandFaults[2], kCommandFaults[5]};

class FaultRoadsGuiTest : public AdminGuiTest {
 protected:
  void SetUp() override {
    AdminGuiTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // (a slow build on a busy computer is given more time a receive, so a held answer's blanks stay in time)
    network_ += ";receive=" + std::to_string(tavrin::test::Patient(std::chrono::milliseconds(100)).count()) +
                ";answer=60000;pause=50";
  }
  std::vector<std::string> HostOptions() const override { return {"--negotiation-timeout", "3000"}; }

  // The server's faults: only this one.
  static void Only(zarnet::sim::Server& server, const std::string& spec) {
    server.ClearFaults();
    std::string error;
    const std::optional<zarnet::sim::Fault> fault = zarnet::sim::ParseFault(spec, &error);
    ASSERT_TRUE(fault) << spec << ": " << error;
    server.AddFault(*fault);
  }
  static std::string ForCommand(const CommandFault& fault, int command) {
    return std::string(fault.spec) + " command=" + std::to_string(command);
  }
  // The answer to `command` kept back until the server's faults are cleared: the wait window stays up
  // until the test has seen it and done what a person does meanwhile (closing a dialog in the middle),
  // however slow the listing. The blanks that keep the program reading come well within its receive's
  // time-out, the whole within the answer's.
  static std::string Held(int command) { return "hold command=" + std::to_string(command); }

  // The close box of a shown top-level window, at the right end of its title bar.
  void ClickCloseBox(const char* caption) {
    Window dialog;
    ASSERT_TRUE(Dialog(caption, &dialog)) << "no " << caption;
    Click(dialog.right - 12, dialog.top + 12);
  }
  // The server's row shows `status` in the Server Manager's list of `rows`.
  bool RowStatus(const std::string& ip, size_t rows, const std::string& status) {
    return Eventually([&] {
      Row row;
      return ServerRow(ip, rows, &row) && HasCell(row, status);
    });
  }

  // Server Manager > Unlock, the password typed and Enter.
  void UnlockWith(const std::string& password) {
    Key(XK_s, XK_Alt_L);
    Key(XK_u);
    ASSERT_TRUE(DialogOnScreen("PassWord")) << "no unlock dialog";
    Type(password);
    Key(XK_Return);
  }
  // A save (of a new name, or of the IP settings) whose command `command` meets the fault: the message,
  // and the dialog goes.
  void SaveFails(zarnet::sim::Server& server, int command, const CommandFault& fault, bool address) {
    server.ClearFaults();
    ASSERT_NO_FATAL_FAILURE(OpenConfiguration());
    if (address) {
      ASSERT_NO_FATAL_FAILURE(ClickTab("IP Settings"));
      ASSERT_TRUE(ClickControl(1067, "Button"));  // Modify
    } else {
      ASSERT_NO_FATAL_FAILURE(NewName("lab2"));
    }
    ASSERT_NO_FATAL_FAILURE(Only(server, ForCommand(fault, command)));
    ASSERT_TRUE(ClickControl(1069, "Button"));  // Save
    EXPECT_TRUE(Answered("Error in saving the configiration !!"));
    EXPECT_TRUE(DialogGoes("Server Configuration"));
    EXPECT_TRUE(WaitWindowGoes()) << "the wait window stays";
  }
  // Server Manager > Restore Factory Defaults, confirmed.
  void RestoreConfirmed() {
    Key(XK_s, XK_Alt_L);
    Key(XK_r);
    EXPECT_TRUE(Answered("Restoring factory default values. Do you want to continue?"));
  }
};

TEST_F(FaultRoadsGuiTest, UnlockFailsOnEveryFaultThenUnlocksAndEscOrTheCloseBoxWaitForTheAnswer) {
  zarnet::sim::Server& first = StartServer(93, [](zarnet::sim::ServerOptions& options) {
    options.password_enable = true;
    options.password = "lab";
  });
  zarnet::sim::Server& second = StartServer(97, [](zarnet::sim::ServerOptions& options) {
    options.password_enable = true;
    options.password = "lab";
  });
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SelectServer("127.0.0.93", 3));

  for (const CommandFault& fault : kCommandFaults) {
    SCOPED_TRACE(fault.name);
    ASSERT_NO_FATAL_FAILURE(Only(first, ForCommand(fault, 3)));
    ASSERT_NO_FATAL_FAILURE(UnlockWith("lab"));
    EXPECT_TRUE(Answered("Unlock Failed!!"));
    EXPECT_TRUE(DialogGoes("PassWord"));
    EXPECT_TRUE(WaitWindowGoes()) << "the wait window stays";
    // (a garbled answer may come from a server that did unlock: the program tells what it knows)
  }
  Shot("refused");
  EXPECT_TRUE(RowStatus("127.0.0.93", 3, "Locked"));

  // Esc while the password is out: the dialog waits for the answer, which is shown and marks the row.
  ASSERT_NO_FATAL_FAILURE(Only(first, Held(3)));
  ASSERT_NO_FATAL_FAILURE(UnlockWith("lab"));
  ASSERT_TRUE(WaitWindowShows(30000)) << "no wait window";
  Window dialog;
  ASSERT_TRUE(Dialog("PassWord", &dialog));
  Click((dialog.left + dialog.right) / 2, dialog.top + 10);  // the dialog's title: its keys again
  Key(XK_Escape);
  Shot("escaped");
  EXPECT_TRUE(Dialog("PassWord", nullptr, 10)) << "Esc closed the dialog";
  first.ClearFaults();  // the answer comes
  EXPECT_TRUE(Answered("Unlock successful !!"));
  EXPECT_TRUE(DialogGoes("PassWord"));
  EXPECT_TRUE(WaitWindowGoes()) << "the wait window stays";
  EXPECT_TRUE(RowStatus("127.0.0.93", 3, "Unlocked"));

  // The close box likewise, on the other locked server; afterwards the program still runs commands that
  // need the wait window (the details of a server not seen yet).
  Row row;
  ASSERT_TRUE(ServerRow("127.0.0.97", 3, &row));
  ClickCentre(row);
  ASSERT_TRUE(DetailsShown("127.0.0.97"));
  ASSERT_NO_FATAL_FAILURE(Only(second, Held(3)));
  ASSERT_NO_FATAL_FAILURE(UnlockWith("lab"));
  ASSERT_TRUE(WaitWindowShows(30000)) << "no wait window";
  ClickCloseBox("PassWord");
  EXPECT_TRUE(Dialog("PassWord", nullptr, 10)) << "the close box closed the dialog";
  second.ClearFaults();
  EXPECT_TRUE(Answered("Unlock successful !!"));
  EXPECT_TRUE(WaitWindowGoes()) << "the wait window stays";
  EXPECT_FALSE(second.locked());
  EXPECT_TRUE(RowStatus("127.0.0.97", 3, "Unlocked"));
  ASSERT_TRUE(ServerRow("127.0.0.91", 3, &row));
  ClickCentre(row);
  EXPECT_TRUE(ShownRow({"Server name: zarnet-91"}, nullptr)) << "the details of another server do not come";
}

TEST_F(FaultRoadsGuiTest, ConfigurationReadAndSaveFailOnEveryFault) {
  zarnet::sim::Server& server = StartServer(94, [](zarnet::sim::ServerOptions& options) { options.name = "bench"; });
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SelectServer("127.0.0.94", 2));

  // The read: the message, and the dialog never shows.
  for (const CommandFault& fault : kCommandFaults) {
    SCOPED_TRACE(std::string("read, ") + fault.name);
    ASSERT_NO_FATAL_FAILURE(Only(server, ForCommand(fault, 4)));
    Key(XK_s, XK_Alt_L);
    Key(XK_c);
    EXPECT_TRUE(Answered("Error in getting the configiration !!"));
    EXPECT_FALSE(Dialog("Server Configuration", nullptr, 10)) << "the dialog stays";
    EXPECT_TRUE(WaitWindowGoes()) << "the wait window stays";
  }
  for (const CommandFault& fault : kCommandFaults) {
    SCOPED_TRACE(std::string("save, ") + fault.name);
    ASSERT_NO_FATAL_FAILURE(SaveFails(server, 5, fault, false));
  }
}

// The question for connected computers before an IP change and the reset that follows a save meet every
// kind of fault; mended, the close box while the save is out waits for the answer, which is reported.
TEST_F(FaultRoadsGuiTest, ConfigurationChecksAndResetFailThenTheCloseBoxWaitsForTheSave) {
  zarnet::sim::Server& server = StartServer(94, [](zarnet::sim::ServerOptions& options) { options.name = "bench"; });
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SelectServer("127.0.0.94", 2));
  // (the reset comes last: the configuration it follows was taken)
  for (const int command : {6, 2}) {
    for (const CommandFault& fault : kEachKind) {
      SCOPED_TRACE(std::string(command == 6 ? "connected computers, " : "reset after the save, ") + fault.name);
      ASSERT_NO_FATAL_FAILURE(SaveFails(server, command, fault, command == 6));
    }
  }
  Shot("refused");

  // Mended, and the close box while the save is out: the dialog waits for the answer, which is reported.
  ASSERT_NO_FATAL_FAILURE(Only(server, Held(5)));
  ASSERT_NO_FATAL_FAILURE(OpenConfiguration());
  ASSERT_NO_FATAL_FAILURE(NewName("Front Desk"));
  ASSERT_TRUE(ClickControl(1069, "Button"));
  ASSERT_TRUE(WaitWindowShows(30000)) << "no wait window";
  ASSERT_NO_FATAL_FAILURE(ClickCloseBox("Server Configuration"));
  Shot("closed");
  EXPECT_TRUE(Dialog("Server Configuration", nullptr, 10)) << "the close box closed the dialog";
  server.ClearFaults();
  EXPECT_TRUE(Answered("Server  ( 127.0.0.94 ) configuration saved successfully !!"));
  EXPECT_TRUE(DialogGoes("Server Configuration"));
  EXPECT_TRUE(WaitWindowGoes()) << "the wait window stays";
  EXPECT_EQ(server.configuration().server_name, "Front Desk");
  EXPECT_TRUE(ShownRow({"Server  ( 127.0.0.94 ) configuration saved successfully !!"}, nullptr)) << "not in the log";
}

// Server Configuration chosen while the details of the server just chosen are still fetched (a double click
// on its row does both; here the command comes from outside while the wait window shows): the
// configuration waits for the details' fetch, then reads and shows.
TEST_F(FaultRoadsGuiTest, ConfigurationChosenWhileTheDetailsAreFetchedWaitsItsTurn) {
  zarnet::sim::Server& server = StartServer(94, [](zarnet::sim::ServerOptions& options) { options.name = "bench"; });
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SearchUntilListed(2));
  ASSERT_NO_FATAL_FAILURE(Only(server, Held(4)));
  Row row;
  ASSERT_TRUE(ServerRow("127.0.0.94", 2, &row));
  ClickCentre(row);
  ASSERT_TRUE(WaitWindowShows(30000)) << "the details ask nothing";
  ASSERT_EQ(Ctl("command 32777"), 0);  // Server Configuration
  server.ClearFaults();  // the details come after the command was posted, and end the wait
  ASSERT_TRUE(DialogOnScreen("Server Configuration")) << "the configuration does not show";
  Window name;
  ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "Edit" && w.id == 1071 && w.visible; }, &name));
  EXPECT_EQ(name.text, "bench");
  EXPECT_FALSE(BoxShows("Error in getting the configiration !!"));
  EXPECT_TRUE(ShownRow({"Server name: bench"}, nullptr)) << "the details did not come";
  Shot("both");
  ASSERT_TRUE(ClickControl(1068, "Button"));  // Cancel
  EXPECT_TRUE(DialogGoes("Server Configuration"));
  EXPECT_TRUE(WaitWindowGoes());
}

TEST_F(FaultRoadsGuiTest, RestoreFailsOnEveryFaultOfItsCommandAndItsResetThenRestoresAndASecondCommandWaits) {
  zarnet::sim::Server& server = StartServer(96, [](zarnet::sim::ServerOptions& options) {
    options.restart_delay = std::chrono::milliseconds(20);
  });
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SelectServer("127.0.0.96", 2));
  for (const int command : {1, 2}) {
    for (const CommandFault& fault : command == 1 ? std::span<const CommandFault>(kCommandFaults) : kEachKind) {
      SCOPED_TRACE(std::string(command == 1 ? "restore, " : "reset, ") + fault.name);
      ASSERT_NO_FATAL_FAILURE(Only(server, ForCommand(fault, command)));
      ASSERT_NO_FATAL_FAILURE(RestoreConfirmed());
      EXPECT_TRUE(Answered("Restored Factory Defaults Failed !!"));
      EXPECT_TRUE(WaitWindowGoes()) << "the wait window stays";
    }
  }
  server.ClearFaults();
  ASSERT_NO_FATAL_FAILURE(RestoreConfirmed());
  EXPECT_TRUE(Answered("Restore factory default values successful !!"));
  EXPECT_TRUE(WaitWindowGoes()) << "the wait window stays";

  // A restore asked for while the details of another server are fetched waits its turn and runs (on that
  // server: it is the one chosen now).
  const int restarts = office_->restarts();
  ASSERT_NO_FATAL_FAILURE(Only(*office_, Held(4)));
  Row office;
  ASSERT_TRUE(ServerRow("127.0.0.91", 2, &office));
  ClickCentre(office);
  ASSERT_TRUE(WaitWindowShows(30000)) << "the details ask nothing";
  ASSERT_EQ(Ctl("command 32778"), 0);  // Restore Factory Defaults, from outside while the frame waits
  office_->ClearFaults();
  EXPECT_TRUE(Answered("Restoring factory default values. Do you want to continue?"));
  EXPECT_TRUE(Answered("Restore factory default values successful !!"));
  EXPECT_TRUE(WaitWindowGoes()) << "the wait window stays";
  EXPECT_TRUE(office_->WaitUntil([&] { return office_->restarts() > restarts; }, std::chrono::seconds(30)));
}

TEST_F(FaultRoadsGuiTest, ConnectedClientsFailOnEveryFaultAndANewSearchAsksForTheDetailsAnew) {
  zarnet::sim::Server& server = StartServer(94, [](zarnet::sim::ServerOptions& options) {
    options.name = "bench";
    zarnet::sim::Device held;
    held.port = 3;
    held.device_class = 8;
    held.vid = 0x0781;
    held.pid = 0x5567;
    held.busy = true;
    held.client_ip = "127.0.0.77";
    options.devices = {held};
  });
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SearchUntilListed(2));
  // The office's row first each time: its own details replace the others (and a second click on the
  // same row would be a double click, which opens the configuration).
  const auto choose = [&](const char* ip, const char* shown) {
    Row row;
    ASSERT_TRUE(ServerRow(ip, 2, &row));
    ClickCentre(row);
    EXPECT_TRUE(ShownRow({shown}, nullptr)) << ip << " does not show " << shown;
    EXPECT_TRUE(WaitWindowGoes()) << "the wait window stays";
  };
  for (const CommandFault& fault : kCommandFaults) {
    SCOPED_TRACE(fault.name);
    ASSERT_NO_FATAL_FAILURE(choose("127.0.0.91", "127.0.0.200 : 2"));
    ASSERT_NO_FATAL_FAILURE(Only(server, ForCommand(fault, 6)));
    ASSERT_NO_FATAL_FAILURE(choose("127.0.0.94", "Unable to get the details"));
    EXPECT_TRUE(ShownRow({"Server name: bench"}, nullptr));
  }
  Shot("refused");
  server.ClearFaults();
  ASSERT_NO_FATAL_FAILURE(choose("127.0.0.91", "127.0.0.200 : 2"));
  ASSERT_NO_FATAL_FAILURE(choose("127.0.0.94", "127.0.0.77 : 3"));

  // The server renamed (and the details kept): a new search forgets them, and they are asked anew.
  ASSERT_NO_FATAL_FAILURE(OpenConfiguration());
  ASSERT_NO_FATAL_FAILURE(NewName("lab2"));
  ASSERT_TRUE(ClickControl(1069, "Button"));
  EXPECT_TRUE(Answered("Server  ( 127.0.0.94 ) configuration saved successfully !!"));
  ASSERT_NO_FATAL_FAILURE(SearchUntilListed(2));
  ASSERT_NO_FATAL_FAILURE(choose("127.0.0.94", "Server name: lab2"));
}

TEST_F(FaultRoadsGuiTest, FirmwareUpgradeFailsOnEveryFaultOfItsCommandThenUpgrades) {
  const char image[] = "zarnet-update-1.0.0.13.bin";
  zarnet::sim::Server& server = StartUpgradableServer(95, image, 20 * 1024);
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SelectServer("127.0.0.95", 2));

  const auto upgrade = [&](const char* result) {
    ASSERT_NO_FATAL_FAILURE(ChooseImage(image));
    ASSERT_TRUE(ClickControl(1046, "Button"));  // Transfer
    ASSERT_TRUE(DialogOnScreen("Firmware Upgrade Status")) << "no status dialog";
    Window ok;
    ASSERT_TRUE(Control(1096, "Button", &ok, 60000)) << "OK does not show";
    EXPECT_TRUE(FindWindow(
        [&](const Window& w) { return w.id == 1085 && w.visible && w.rows.size() == 1 && HasCell(w.rows[0], result); },
        nullptr))
        << "the row does not say " << result;
    ClickCentre(ok);
    EXPECT_TRUE(DialogGoes("Firmware Upgrade Status"));
    EXPECT_TRUE(DialogGoes("Select File"));
    EXPECT_TRUE(Eventually([] { return !TftpServerRuns(); })) << "the TFTP server stays";
  };
  for (const CommandFault& fault : kCommandFaults) {
    SCOPED_TRACE(fault.name);
    ASSERT_NO_FATAL_FAILURE(Only(server, ForCommand(fault, 8)));
    ASSERT_NO_FATAL_FAILURE(upgrade("Upgrade Fail"));
  }
  server.ClearFaults();
  ASSERT_NO_FATAL_FAILURE(upgrade("Upgrade Successful"));
  EXPECT_EQ(server.configuration().fw_version, "1.0.0.13");
}

// Servers that do not answer the search, or answer it with more than a reply holds, are not listed; Esc
// leaves the search running, its close box ends it at once; mended, every server is found.
TEST_F(FaultRoadsGuiTest, TheSearchListsOnlyTheServersThatAnswerItAndEscDoesNotEndIt) {
  zarnet::sim::Server& silent = StartServer(98);
  zarnet::sim::Server& talkative = StartServer(99);
  ASSERT_NO_FATAL_FAILURE(Only(silent, "silence target=discovery"));
  ASSERT_NO_FATAL_FAILURE(Only(talkative, "oversize size=60 target=discovery"));
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SearchFromTheMenu());
  ASSERT_TRUE(DialogOnScreen("Searching for Servers..."));
  Key(XK_Escape);
  ASSERT_NO_FATAL_FAILURE(WaitForTheSearch());
  Window list = ServerList(1);
  ASSERT_EQ(list.rows.size(), 1u) << "a server that did not answer is listed";
  EXPECT_NE(list.rows[0].cells.find("127.0.0.91"), std::string::npos);
  Shot("found-one");

  silent.ClearFaults();
  talkative.ClearFaults();
  ASSERT_NO_FATAL_FAILURE(SearchFromTheMenu());
  ASSERT_TRUE(DialogOnScreen("Searching for Servers..."));
  ASSERT_NO_FATAL_FAILURE(ClickCloseBox("Searching for Servers..."));
  EXPECT_TRUE(DialogGoes("Searching for Servers...")) << "the close box does not end the search";
  ASSERT_NO_FATAL_FAILURE(SearchUntilListed(3));
}

// Connect meets a server that refuses the device, closes the connection, answers another protocol or
// stays silent: the row says "Loading Failed" and the log says so; Disconnect frees it again. While a
// silent server holds the bus driver, another device still connects and the program answers.
TEST_F(FaultRoadsGuiTest, ConnectFailsOnEveryFaultOfTheDataServiceAndAnotherConnectGoesOnMeanwhile) {
  Row keyboard;
  ASSERT_NO_FATAL_FAILURE(MapAndFindTheKeyboard(&keyboard));
  zarnet::sim::Server& lab = sim_.server(1);
  const int x = keyboard.left + 30, y = (keyboard.top + keyboard.bottom) / 2;
  // The row's menu (Connect and Disconnect) and one of its two items.
  const auto menuItem = [&](int rowX, int rowY, bool first) {
    Click(rowX, rowY);
    Window menu;
    Click(rowX, rowY, 3);
    ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "#32768" && w.visible; }, &menu)) << "no menu";
    const int quarter = (menu.bottom - menu.top) / 4;
    Click((menu.left + menu.right) / 2, first ? menu.top + quarter : menu.bottom - quarter);
  };
  for (const char* fault : {"busy target=data", "early-close target=data", "wrong-signature target=data",
                            "silence target=data"}) {
    SCOPED_TRACE(fault);
    ASSERT_NO_FATAL_FAILURE(Only(lab, fault));
    ASSERT_NO_FATAL_FAILURE(menuItem(x, y, true));
    if (std::string(fault).rfind("silence", 0) == 0) {
      // The bus driver waits for the silent server: the office's printer is connected meanwhile.
      Row printer;
      ASSERT_TRUE(ShownRow({kPrinterName, "Free"}, &printer));
      ASSERT_NO_FATAL_FAILURE(menuItem(printer.left + 30, (printer.top + printer.bottom) / 2, true));
      EXPECT_TRUE(ShownRow({kPrinterName, "Connected"}, nullptr)) << "the printer does not connect";
      Shot("both-connecting");
    }
    EXPECT_TRUE(ShownRow({"USB Keyboard", "Loading Failed"}, nullptr)) << "no word of the failure";
    EXPECT_TRUE(ShownRow({"Device 127.0.0.92 : 1 Connect Intimation Failed!"}, nullptr)) << "not in the log";
    ASSERT_NO_FATAL_FAILURE(menuItem(x, y, false));  // Disconnect
    EXPECT_TRUE(ShownRow({"USB Keyboard", "Free"}, nullptr)) << "the keyboard stays failed";
  }
  lab.ClearFaults();
  ASSERT_NO_FATAL_FAILURE(menuItem(x, y, true));
  EXPECT_TRUE(ShownRow({"USB Keyboard", "Connected"}, nullptr)) << "the keyboard does not connect";
  ASSERT_NO_FATAL_FAILURE(menuItem(x, y, false));
  EXPECT_TRUE(ShownRow({"USB Keyboard", "Free"}, nullptr)) << "the keyboard stays connected";
}

// A printer set to connect by itself meets a server that closes the connection while a job waits: the row
// and the log say so, and the waiting job asks again until the server takes it; the job's end frees it.
TEST_F(FaultRoadsGuiTest, APrinterThatConnectsByItselfIsRefusedThenConnectsOnceTheServerTakesItAgain) {
  ASSERT_EQ(Ctl(std::string("add-printer '") + kPrinterName + "' 127.0.0.91 1 0x03F0 0x2B17 0x0100"), 0);
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(StartMappingFromTheMenu());
  ASSERT_TRUE(ShownRow({kPrinterName, "Free"}, nullptr)) << "the printer is not served";
  ASSERT_NO_FATAL_FAILURE(Only(*office_, "early-close target=data"));
  ASSERT_EQ(Ctl(std::string("print '") + kPrinterName + "'"), 0);
  EXPECT_TRUE(ShownRow({"Device 127.0.0.91 : 1 Connect Intimation Failed!"}, nullptr)) << "no word of the refusal";
  EXPECT_TRUE(ShownRow({kPrinterName, "Loading Failed"}, nullptr));
  Shot("refused");
  office_->ClearFaults();
  EXPECT_TRUE(ShownRow({kPrinterName, "Connected"}, nullptr)) << "the waiting job does not connect the printer";
  ASSERT_EQ(Ctl(std::string("print-done '") + kPrinterName + "'"), 0);
  EXPECT_TRUE(ShownRow({kPrinterName, "Free"}, nullptr)) << "the printer stays connected";
}

// Saving the Server Manager's log into a folder that went away says so; into one that is there, the file
// holds the log's rows.
TEST_F(FaultRoadsGuiTest, SavingTheLogWhereNoFileCanBeMadeSaysSoAndThenSaves) {
  StartServer(96, [](zarnet::sim::ServerOptions& options) { options.restart_delay = std::chrono::milliseconds(20); });
  StartAdmin();
  ShowFrame();
  ASSERT_NO_FATAL_FAILURE(SelectServer("127.0.0.96", 2));
  ASSERT_NO_FATAL_FAILURE(RestoreConfirmed());  // lines in the Server Manager's log
  EXPECT_TRUE(Answered("Restore factory default values successful !!"));
  // Save to File from the log's menu, Browse, and in the Save As dialog: up from the Windows folder, into
  // "logs", the name typed.
  const auto saveTo = [&](const std::string& name) {
    Window log;
    ASSERT_TRUE(FindWindow([](const Window& w) { return w.id == 1002 && w.visible; }, &log)) << "no Server Manager log";
    Click((log.left + log.right) / 2, log.CentreY(), 3);
    Window menu;
    ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "#32768" && w.visible; }, &menu)) << "no menu";
    Click((menu.left + menu.right) / 2, menu.bottom - (menu.bottom - menu.top) / 4);  // Save to File
    ASSERT_TRUE(DialogOnScreen("Select File")) << "no Select File dialog";
    ASSERT_TRUE(ClickControl(1045, "Button"));  // Browse
    ASSERT_TRUE(DialogOnScreen("Save As")) << "no Save As dialog";
    for (const std::string entry : {"[..]", "[logs]"}) {
      Row row;
      ASSERT_TRUE(Entry(entry, &row)) << "no entry " << entry;
      ClickCentre(row, 2);
    }
    Window field;
    ASSERT_TRUE(Control(1152, "Edit", &field));
    ClickCentre(field);
    Type(name);
    Key(XK_Return);
    ASSERT_TRUE(DialogGoes("Save As"));
    Window path;
    ASSERT_TRUE(FindWindow([](const Window& w) { return w.cls == "Edit" && w.id == 1061; }, &path));
    EXPECT_EQ(path.text, "C:\\logs\\" + name + ".txt");
  };
  fs::create_directories(tavrin::sysroot::MapPath("C:\\logs"));
  ASSERT_NO_FATAL_FAILURE(saveTo("servers"));
  fs::remove_all(tavrin::sysroot::MapPath("C:\\logs"));  // gone before OK
  ASSERT_TRUE(ClickControl(1, "Button"));                   // OK
  EXPECT_TRUE(Answered("Unable to create of open file"));
  EXPECT_TRUE(DialogGoes("Select File"));

  fs::create_directories(tavrin::sysroot::MapPath("C:\\logs"));
  ASSERT_NO_FATAL_FAILURE(saveTo("servers"));
  ASSERT_TRUE(ClickControl(1, "Button"));
  EXPECT_TRUE(DialogGoes("Select File"));
  EXPECT_TRUE(Eventually([] {
    std::ifstream in(tavrin::sysroot::MapPath("C:\\logs\\servers.txt"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("Restoring factory default values...") != std::string::npos;
  })) << "the file does not hold the log";
}

}  // namespace
}  // namespace admin_gui
