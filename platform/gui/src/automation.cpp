// The automation service: one local server per process, at an abstract name made of the process id
// (nothing on disk), each connection one request.
#include "gui/automation.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

#include "base/local_socket.h"
#include "base/wait.h"

namespace tavrin::gui::automation {
namespace {

// The service's name in the abstract namespace: nothing on disk.
std::string ServiceName(uint32_t pid) { return "tavrin-win-" + std::to_string(pid); }

sockaddr_un ServiceAddress(uint32_t pid, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = ServiceName(pid);
  memcpy(address.sun_path + 1, name.data(), name.size());  // abstract: a leading NUL
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

void SetTimeouts(int fd, int timeoutMs) {
  timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

}  // namespace

class Service::Runner {
 public:
  explicit Runner(Handlers handlers) : handlers_(std::move(handlers)) {}

  void Acquire() {
    std::lock_guard guard(lock_);
    if (users_++ > 0 || stopping_) return;  // a stop under way starts the service again when it is done
    Start();
  }

  void Release() {
    std::unique_lock guard(lock_);
    if (users_ == 0 || --users_ > 0 || stopping_ || !server_.running()) return;
    stopping_ = true;
    guard.unlock();
    // Requests read from now on go unanswered; those being answered are answered first, since their
    // answers may wait for this very thread (the stop itself would then wait for them for ever).
    {
      std::lock_guard closing(base::WaitLock());
      closing_ = true;
    }
    auto idle = [this] { return answering_ == 0; };
    if (handlers_.waitForEnd) {
      handlers_.waitForEnd(idle);
    } else {
      std::unique_lock wait(base::WaitLock());
      base::WaitChanged().wait(wait, idle);
    }
    // Stopped without the lock (while stopping_ holds, no Acquire starts anew meanwhile): what is left are
    // connections still being read, which the stop ends.
    server_.Stop();
    {
      std::lock_guard closing(base::WaitLock());
      closing_ = false;
    }
    guard.lock();
    stopping_ = false;
    if (users_ > 0) Start();  // acquired again while the service stopped
  }

 private:
  // Called with lock_ held.
  void Start() {
    base::local::Server::Options options;
    options.maxConnections = kMaxConnections;
    options.name = "window automation";
    options.firstRequestTimeout = options.idleTimeout = std::chrono::milliseconds(kReplyTimeoutMs);
    // On failure other processes cannot reach our windows; local use goes on.
    server_.Start(base::local::Address::Abstract(ServiceName(static_cast<uint32_t>(getpid()))),
                  [this](const std::shared_ptr<base::local::Connection>& client) { Serve(*client); }, options);
  }

  // Serves one request on the connection's thread (the server has checked that the peer is of our own user).
  void Serve(base::local::Connection& client) {
    client.SetSendTimeout(std::chrono::milliseconds(kReplyTimeoutMs));
    Request request{};
    std::string command;
    if (!ReadRequest([&client](void* data, size_t size) { return client.ReceiveAll(data, size); }, request, command))
      return;
    {
      std::lock_guard taking(base::WaitLock());
      if (closing_) return;
      ++answering_;
    }
    Answer(client, request, command);
    {
      std::lock_guard done(base::WaitLock());
      --answering_;
    }
    base::NotifyWaiters();
  }

  void Answer(base::local::Connection& client, const Request& request, const std::string& command) {
    if (handlers_.answersAlone && handlers_.answerAlone && handlers_.answersAlone(request.op)) {
      handlers_.answerAlone(request, [&client](const Reply& reply) {
        client.SendAll(&reply, sizeof reply);
        client.Shutdown();
      });
      return;
    }
    Reply reply{};
    std::string payload;
    {
      std::lock_guard one(answerLock_);  // one request at a time, as the toolkits expect
      if (handlers_.answer) handlers_.answer(request, command, reply, payload);
    }
    if (payload.size() > kMaxPayload) payload.clear();
    reply.payloadLength = static_cast<uint32_t>(payload.size());
    if (client.SendAll(&reply, sizeof reply)) client.SendAll(payload.data(), payload.size());
  }

  // Beyond it a connection is closed at once: peers are tools, a few at a time.
  static constexpr size_t kMaxConnections = 16;

  const Handlers handlers_;
  std::mutex lock_;
  int users_ = 0;
  bool stopping_ = false;
  bool closing_ = false;  // guarded by base::WaitLock(): a stop is under way, requests read go unanswered
  int answering_ = 0;     // guarded by base::WaitLock(): requests being answered
  std::mutex answerLock_;
  base::local::Server server_;
};

Service::Service(Handlers handlers) : runner_(std::make_unique<Runner>(std::move(handlers))) {}
Service::~Service() = default;
void Service::Acquire() { runner_->Acquire(); }
void Service::Release() { runner_->Release(); }

bool Ask(uint32_t pid, Request request, Reply& reply, const std::string& command, std::string* payload,
         int timeoutMs) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  SetTimeouts(fd, timeoutMs);
  socklen_t length;
  sockaddr_un address = ServiceAddress(pid, length);
  request.magic = kRequestMagic;
  request.argument = command.empty() ? request.argument : static_cast<int32_t>(command.size());
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            send(fd, &request, sizeof request, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request) &&
            (command.empty() ||
             send(fd, command.data(), command.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(command.size())) &&
            recv(fd, &reply, sizeof reply, MSG_WAITALL) == static_cast<ssize_t>(sizeof reply) && reply.found;
  if (ok && payload) {
    // The payload's length comes from the peer: bounded before anything is allocated.
    if (reply.payloadLength > kMaxPayload) {
      ok = false;
    } else {
      payload->resize(reply.payloadLength);
      size_t got = 0;
      while (ok && got < payload->size()) {
        ssize_t n = recv(fd, payload->data() + got, payload->size() - got, 0);
        if (n <= 0) ok = false;
        else got += static_cast<size_t>(n);
      }
    }
  }
  close(fd);
  return ok;
}

bool ReadRequest(const std::function<bool(void* data, size_t size)>& read, Request& request, std::string& command) {
  request = Request{};
  command.clear();
  if (!read(&request, sizeof request) || request.magic != kRequestMagic) return false;
  if (request.op != static_cast<uint32_t>(Op::kInput)) return true;
  // The command's length comes from the peer: bounded before anything is allocated.
  if (request.argument < 0 || request.argument > kMaxCommand) return false;
  command.resize(static_cast<size_t>(request.argument));
  return command.empty() || read(command.data(), command.size());
}

bool ParseInputCommand(const std::string& command, InputCommand& input) {
  std::istringstream in(command);
  std::string verb;
  in >> verb;
  input = InputCommand{};
  if (verb == "click" || verb == "move") {
    input.verb = verb == "click" ? InputCommand::Verb::kClick : InputCommand::Verb::kMove;
    if (!(in >> input.at.x >> input.at.y)) return false;
    std::string button = "left";
    int count = 1;
    in >> button >> count;
    input.button = button == "right" ? PointerButton::kRight : button == "middle" ? PointerButton::kMiddle
                                                                                   : PointerButton::kLeft;
    input.count = std::clamp(count, 1, 3);
    return true;
  }
  if (verb == "text") {
    input.verb = InputCommand::Verb::kText;
    std::getline(in, input.text);
    if (!input.text.empty() && input.text[0] == ' ') input.text.erase(0, 1);
    return true;
  }
  if (verb == "key") {
    input.verb = InputCommand::Verb::kKey;
    std::string state = "press";
    if (!(in >> input.key)) return false;
    in >> state;
    input.press = state != "up";
    input.release = state != "down";
    return true;
  }
  return false;
}

void RunPointerCommand(Desktop& desktop, const draw::Rect& window, const InputCommand& input) {
  PointerEvent event;
  event.screen = draw::Point{window.left + input.at.x, window.top + input.at.y};
  event.button = input.button;
  if (input.verb == InputCommand::Verb::kMove) {
    desktop.Pointer(event);
    return;
  }
  if (input.verb != InputCommand::Verb::kClick) return;
  for (int i = 0; i < input.count; ++i) {
    event.kind = PointerEvent::Kind::kPress;
    desktop.Pointer(event);
    event.kind = PointerEvent::Kind::kRelease;
    desktop.Pointer(event);
  }
}

std::string ListLine(const ListedWindow& window) {
  // One line whatever the text holds: its control characters are written as escapes.
  std::string text;
  for (unsigned char c : window.text) {
    if (c == '\n') text += "\\n";
    else if (c == '\r') text += "\\r";
    else if (c == '\t') text += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", c);
      text += escape;
    } else {
      text += static_cast<char>(c);
    }
  }
  char head[64], tail[128];
  snprintf(head, sizeof head, "%*s0x%llx", window.depth * 2, "", static_cast<unsigned long long>(window.handle));
  snprintf(tail, sizeof tail, "\" rect=%d,%d,%d,%d visible=%d enabled=%d", window.rect.left, window.rect.top,
           window.rect.right, window.rect.bottom, window.visible ? 1 : 0, window.enabled ? 1 : 0);
  std::string line = std::string(head) + " class=\"" + window.className + "\" id=" + std::to_string(window.id) +
                     " text=\"" + text + tail;
  if (window.focused) line += " focused=1";
  if (!window.role.empty()) line += " role=\"" + window.role + "\"";
  if (window.textChecked)
    line += " cut=" + std::to_string(window.textCut ? 1 : 0) + " missing=" + std::to_string(window.missingGlyphs);
  return line;
}

}  // namespace tavrin::gui::automation
