#include "TavrinMac/tftp_service.h"

#include <chrono>
#include <cstdio>

#include "cocoa/mac_root.h"
#include "tftpserver/TftpServer.h"
#include "winsys/winsock.h"

namespace tavrinmac {

struct TftpService::Impl {
  tftp::ServerOptions options;
  std::unique_ptr<tftp::Server> server;
};

namespace {

std::string WhyFailed(uint32_t result) {
  switch (result) {
    case tftp::kErrorFileNotFound: return "the TFTP service has no such image";
    case tftp::kErrorAccessViolation: return "the TFTP service may not read the image";
    default: break;
  }
  if (result == tftp::kResultSystemBase + WSAETIMEDOUT) return "the server stopped fetching the image";
  if (result < tftp::kResultSystemBase) return "the fetch of the image ended with TFTP error " + std::to_string(result);
  return "the fetch of the image failed (" + std::to_string(result - tftp::kResultSystemBase) + ")";
}

}  // namespace

TftpService::TftpService() : impl_(std::make_unique<Impl>()) {
  // The program's own reading of the environment; the root it asks for is not used (the folder is).
  if (auto options = tftp::OptionsFromCommandLine(std::string(tftp::kRootPrefix) + "mac")) impl_->options = *options;
}

TftpService::TftpService(const std::string& address, uint16_t port) : impl_(std::make_unique<Impl>()) {
  impl_->options.address = address;
  impl_->options.port = port;
}

TftpService::~TftpService() {
  if (installed_) {
    SetServiceHandler("tftp", nullptr);
    SetFetchWatcher({});
  }
  Stop();
  // A firmware road still waiting is told that nothing more will be seen.
  std::unique_lock lock(mutex_);
  closing_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return waiters_ == 0; });
}

void TftpService::Install() {
  installed_ = true;
  SetServiceHandler("tftp", [this](const std::string& action) {
    if (action == "stop") {
      Stop();
      return true;
    }
    return action == "start" && Start();
  });
  SetFetchWatcher({[this] {
                     std::lock_guard lock(mutex_);
                     return mark_;
                   },
                   [this](const std::string& server, uint64_t after, int startMs) { return Wait(server, after, startMs); }});
}

bool TftpService::Start() {
  std::lock_guard lock(mutex_);
  if (impl_->server) return true;
  static bool winsock = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!winsock) return false;
  tftp::ServerOptions options = impl_->options;
  options.root.clear();
  options.folder = cocoa::MacPath(kTftpRoot);
  options.started = [this](const std::string& client) { Started(client); };
  options.ended = [this](const std::string& client, uint32_t result) { Ended(client, result); };
  auto server = std::make_unique<tftp::Server>();
  std::string error;
  if (!server->Start(options, &error)) {
    printf("service tftp start: %s\n", error.c_str());
    return false;
  }
  impl_->server = std::move(server);
  return true;
}

void TftpService::Stop() {
  std::unique_ptr<tftp::Server> server;
  {
    std::lock_guard lock(mutex_);
    server = std::move(impl_->server);
  }
  // Stopped without the lock: its transfers tell how they ended while they stop.
  if (server) server->Stop();
}

bool TftpService::serving() const {
  std::lock_guard lock(mutex_);
  return impl_->server != nullptr;
}

void TftpService::Started(const std::string& client) {
  {
    std::lock_guard lock(mutex_);
    seen_[client].started = ++mark_;
  }
  changed_.notify_all();
}

void TftpService::Ended(const std::string& client, uint32_t result) {
  {
    std::lock_guard lock(mutex_);
    Seen& seen = seen_[client];
    if (seen.started < seen.ended) seen.started = ++mark_;  // refused before it began
    seen.ended = ++mark_;
    seen.result = result;
  }
  changed_.notify_all();
}

Fetch TftpService::Wait(const std::string& server, uint64_t after, int startMs) {
  std::unique_lock lock(mutex_);
  ++waiters_;
  struct Leave {
    TftpService* service;
    ~Leave() {
      --service->waiters_;
      service->changed_.notify_all();
    }
  } leave{this};
  const auto began = [&] { return closing_ || seen_[server].started > after; };
  if (!changed_.wait_for(lock, std::chrono::milliseconds(startMs), began)) {
    char why[80];
    snprintf(why, sizeof why, "the server did not fetch the image within %d.%d seconds", startMs / 1000,
             startMs % 1000 / 100);
    return {Fetch::Result::kFailed, why};
  }
  // The transfer ends by itself: the TFTP server gives up a client that stops answering.
  changed_.wait(lock, [&] { return closing_ || seen_[server].ended > seen_[server].started; });
  if (closing_) return {Fetch::Result::kFailed, "the TFTP service has gone"};
  const uint32_t result = seen_[server].result;
  if (result == tftp::kResultSuccess) return {Fetch::Result::kFetched, ""};
  return {Fetch::Result::kFailed, WhyFailed(result)};
}

}  // namespace tavrinmac
