// The Mac's own TFTP service, which serves /private/tftpboot: here the TFTP server stand-in in this
// process, started and stopped by "service tftp start" / "service tftp stop" (tavrinmac::ServiceCommand),
// and telling the firmware road how each server's fetch of its image went.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "TavrinMac/system_commands.h"

namespace tavrinmac {

class TftpService {
 public:
  // Where it listens: the production port 69 on every address, unless TAVRIN_TFTP_ADDRESS,
  // TAVRIN_TFTP_PORT, TAVRIN_TFTP_TIMEOUT_MS and TAVRIN_TFTP_RETRIES say otherwise (as for the program).
  TftpService();
  // A given address and port (tests).
  TftpService(const std::string& address, uint16_t port);
  ~TftpService();  // stops and gives the service commands back
  TftpService(const TftpService&) = delete;
  TftpService& operator=(const TftpService&) = delete;

  // Answers "service tftp" and the firmware road's questions from now on.
  void Install();
  // Serving or not; a start while serving and a stop while stopped change nothing.
  bool Start();
  void Stop();
  bool serving() const;

 private:
  void Started(const std::string& client);
  void Ended(const std::string& client, uint32_t result);
  Fetch Wait(const std::string& server, uint64_t after, int startMs);

  struct Seen {
    uint64_t started = 0, ended = 0;  // the marks of its last start and end
    uint32_t result = 0;
  };
  struct Impl;  // the TFTP server, apart: its Windows-layer names meet the Mac side's
  std::unique_ptr<Impl> impl_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Seen> seen_;  // by client address
  uint64_t mark_ = 0;
  bool installed_ = false;
  bool closing_ = false;
  int waiters_ = 0;
};

}  // namespace tavrinmac
