// The window automation service's reading of a request from its socket, and the input command it carries
// carried out on a window of ours as the Win32 service does (a window with an edit control, headless).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "gui/automation.h"
#include "user/controls.h"
#include "user/window_manager.h"
#include "user/windows.h"

namespace {

HWND g_window = nullptr;
HWND g_edit = nullptr;

// The window lasts the run (a click or a key that closed it has it made again); its edit control is made
// for each input and destroyed after it, so that inputs do not build on each other. It has no caption nor
// system menu: a key that opens a menu would wait there for a person.
void MakeWindows() {
  if (!g_window || !IsWindow(g_window))
    g_window = CreateWindowEx(0, "FuzzedHost", "Fuzzed", WS_POPUP | WS_VISIBLE, 40, 40, 300,
                              200, nullptr, nullptr, nullptr, nullptr);
  g_edit = CreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 200, 24, g_window, nullptr,
                          nullptr, nullptr);
  if (!g_window || !g_edit) abort();
}

void Pump() {
  MSG msg;
  for (int i = 0; i < 10000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A sysroot of the run's own: the window's record and the service's socket are made there.
  char folder[] = "/tmp/tavrin-automation-fuzz-XXXXXX";
  if (!mkdtemp(folder)) abort();
  setenv("TAVRIN_SYSROOT", folder, 1);
  setenv("TAVRIN_DISPLAY", "headless", 1);
  tavrin::controls::RegisterStandardControls();
  WNDCLASS host{};
  host.lpfnWndProc = DefWindowProc;
  host.lpszClassName = "FuzzedHost";
  RegisterClass(&host);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  const auto read = [&](void* out, size_t wanted) {
    if (size - at < wanted) return false;
    std::memcpy(out, data + at, wanted);
    at += wanted;
    return true;
  };
  tavrin::gui::automation::Request request;
  std::string command;
  if (!tavrin::gui::automation::ReadRequest(read, request, command)) return 0;
  if (command.size() > static_cast<size_t>(tavrin::gui::automation::kMaxCommand)) __builtin_trap();
  if (request.op != static_cast<uint32_t>(tavrin::gui::automation::Op::kInput)) return 0;
  MakeWindows();
  SetFocus(g_edit);
  tavrin::win::RunInputCommand(g_edit, command);
  Pump();
  if (IsWindow(g_edit)) DestroyWindow(g_edit);
  Pump();
  return 0;
}
