// What tavrin-mac-ctl asks of a running TavrinMac, on the sysroot's run/TavrinMac.sock: the tree's rows,
// the logs, the details and the toolbar; a row selected, a toolbar item pressed, a menu item chosen, a tab
// shown, the program quit. Each request is one line of text, each answer the lines of text that follow
// "ok" or "error: why"; both travel as a 32-bit length and the text. The work runs on the main thread,
// where the windows live; presses and clicks go through the window core as a person's do.
#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace tavrin::base::local {
class Connection;
}

namespace tavrinmac::ui {

class MainWindowController;

// One message of the control socket: a 32-bit length and the text, at most 1 MiB. False on a closed
// connection, a longer message or an error.
bool ReceiveControlMessage(tavrin::base::local::Connection& connection, std::string& text);
bool SendControlMessage(tavrin::base::local::Connection& connection, const std::string& text);

// A request line taken apart: its first word and the rest of the line after the blanks that follow it;
// for "menu", the rest split at its first '/' into menu and item (both empty without one).
struct ControlRequest {
  std::string verb, argument;
  std::string menu, item;
};
ControlRequest ParseControlRequest(const std::string& line);

// The socket's file name in the run folder.
inline constexpr const char* kControlSocketName = "TavrinMac.sock";
// Connections served at once; one more is closed at once.
inline constexpr size_t kMaxControlConnections = 8;

// How long a connection may stay without a request: before its first, and between requests after it. A
// connection past either ends, giving its place among the few served at once to another.
struct ControlTimeouts {
  std::chrono::milliseconds firstRequest = std::chrono::seconds(5);
  std::chrono::milliseconds idle = std::chrono::seconds(10);
};

class ControlService {
 public:
  explicit ControlService(ControlTimeouts timeouts = {});
  ~ControlService();  // stops it
  ControlService(const ControlService&) = delete;
  ControlService& operator=(const ControlService&) = delete;

  // Serves the window's controller (the current main window when asked) until Stop.
  bool Start(std::string* error = nullptr);
  void Stop();

  // One request answered on the calling thread, which must be the main thread (tests, the service).
  static std::string Answer(const std::string& request);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The client's side: sends the request to the running program and answers its reply ("" and false when
// no program answers).
bool SendControlRequest(const std::string& request, std::string& reply);

}  // namespace tavrinmac::ui
