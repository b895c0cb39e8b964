// TavrinAdmin run in a timing program's own process, in a sysroot of its own: its main frame at 1024 x 768
// on screen and its document's lists holding servers and their devices as the broadcasts and the drivers'
// answers leave them, the functional pane showing them.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "admin/TavrinAdminDoc.h"
#include "admin/ui/FunctionView.h"
#include "admin/ui/MainFrame.h"
#include "testsupport/admin_app.h"
#include "testsupport/sysroot.h"
#include "winsys/sysroot.h"

namespace bench {

class AdminProgram {
 public:
  // `name` names the sysroot's folder.
  AdminProgram(const std::string& name, int servers, int devices)
      : root_(tavrin::test::MakeTempDir(("tavrin-" + name + "-").c_str())) {
    tavrin::sysroot::SetRoot(root_);
    tavrin::test::SetAdminTestParameters(5000);
    tavrin::test::StartAdminApp(app_);
    doc_ = app_->GetDocument();
    frame_ = app_->GetMainFrame();
    pane_ = frame_->GetFunctionView();
    doc_->CreateEventsAndLocks();
    for (int n = 0; n < servers; ++n) {
      ServerPresenceEntry server{};
      snprintf(server.ServerIp, sizeof server.ServerIp, "%s", ServerAddress(n).c_str());
      server.Active = 1;
      server.RequestStatus = ARRM_STATUS_SUCCESS;
      server.PresenceCount = 1;
      doc_->m_ServerPresenceList.AddTail(server);
      for (int d = 0; d < devices; ++d) {
        DeviceEntry device{};
        memcpy(device.ServerIp, server.ServerIp, sizeof device.ServerIp);
        device.PortNum = static_cast<WORD>(d + 1);
        device.Class = d % 2 ? 8 : 7;
        device.Vid = 0x03F0;
        device.Pid = static_cast<WORD>(0x1000 + d);
        device.Rev = 0x0100;
        device.State = DEVICE_STATE_FREE;
        device.RequestStatus = ARRM_STATUS_SUCCESS;
        device.ProductStringState = 2;
        device.SeenCount = 1;
        doc_->m_DeviceList.AddTail(device);
      }
    }
    const auto start = std::chrono::steady_clock::now();
    pane_->RefreshServerList();
    pane_->RefreshDeviceTree();
    fillMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    frame_->MoveWindow(0, 0, 1024, 768);
    frame_->ShowWindow(SW_SHOW);
  }
  ~AdminProgram() {
    pane_->DeleteAllTreeItems();
    doc_->m_DeviceList.RemoveAll();
    doc_->CleanUp();
    tavrin::test::StopAdminApp(app_);
    std::filesystem::remove_all(root_);
  }
  AdminProgram(const AdminProgram&) = delete;
  AdminProgram& operator=(const AdminProgram&) = delete;

  // Server n's address: 127.0.1.2 on.
  static std::string ServerAddress(int n) {
    return "127.0." + std::to_string(1 + n / 250) + "." + std::to_string(2 + n % 250);
  }

  CTavrinAdminDoc* Doc() const { return doc_; }
  CMainFrame* Frame() const { return frame_; }
  CFunctionView* Pane() const { return pane_; }
  // The first refresh, which added every row.
  double FillMs() const { return fillMs_; }

 private:
  std::filesystem::path root_;
  std::unique_ptr<CTavrinAdminApp> app_;
  CTavrinAdminDoc* doc_ = nullptr;
  CMainFrame* frame_ = nullptr;
  CFunctionView* pane_ = nullptr;
  double fillMs_ = 0;
};

}  // namespace bench
