// A discovery reply as the Mac's search takes it: the bytes the receive got (it asks for 10) and the
// sender's address, then the servers table's cells of the node made from them.
#include <cstdint>
#include <cstring>
#include <string>

#include "TavrinMac/serverManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // First byte: how many bytes the receive says came (the buffer holds 10); then the sender's text (up
  // to the buffer's 20 bytes, as the conversion gives it) and the reply.
  const long received = static_cast<long>(data[0] % 12);
  char sender[20] = {};
  const size_t senderLength = data[1] % sizeof sender;
  size_t at = 2;
  for (size_t i = 0; i < senderLength && at < size; ++i) sender[i] = static_cast<char>(data[at++]);
  char reply[10] = {};
  for (size_t i = 0; i < sizeof reply && at < size; ++i) reply[i] = static_cast<char>(data[at++]);
  NSAutoreleasePool* pool = alloc<NSAutoreleasePool>()->init();
  ServerNode* server = serverManager::serverFromReply(reply, received, sender);
  if ((server != nullptr) != (received == 10)) __builtin_trap();
  if (server) {
    if (strlen(server->recvIpAddres()) > 15) __builtin_trap();
    if (memcmp(server->macAddress(), reply + 1, 6) != 0) __builtin_trap();
    {
      std::lock_guard guard(serverManager::lock());
      serverManager::serversArray()->addObject(server);
    }
    server->release();
    for (const char* column : {"0", "1", "2", "3", "4", "5"})
      if (serverManager::serverCellText(column, 0).size() > 64) __builtin_trap();
    std::lock_guard guard(serverManager::lock());
    serverManager::serversArray()->removeAllObjects();
  }
  pool->drain();
  return 0;
}
