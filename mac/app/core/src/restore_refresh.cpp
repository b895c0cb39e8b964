// Factory restore (command 1) and the refresh of a server's connected clients (command 6).
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "TavrinMac/serverManager.h"
#include "TavrinMac/sockets.h"

namespace {
using tavrinmac::ServerLog;
using tavrinmac::Ui;
using tavrinmac::View;
constexpr int kTableEntries = 16;

// The wait beside the clients field shows while a refresh reads them.
void ShowClientsWait(bool shown) {
  {
    std::lock_guard guard(serverManager::lock());
    serverManager::view().checkingText = shown ? "Please Wait.." : "";
    serverManager::view().checkingShown = shown;
  }
  Ui().Changed(View::kServerDetails);
}
}  // namespace

void serverManager::restoreFactorySettings(id) {
  ServerNode* server = selectedServer();
  if (!server) return;
  const std::string address = server->recvIpAddres();
  if (server->clientsChecked() == 2) {
    server->release();
    return ServerLog("%s:Restore Failed", address.c_str());
  }
  if (Ui().Alert({"Pelko Admin", "Restore Factory Settings", {"Ok", "Cancel"}}) != 0) {
    server->release();
    return;
  }
  if (!StartWorker([server] {
        restoreThread(server);
        server->release();
      }))
    server->release();
}

void serverManager::restoreThread(ServerNode* server) {
  NSAutoreleasePool* pool = alloc<NSAutoreleasePool>()->init();
  const std::string address = server->recvIpAddres();
  int s = createTCPSocket(address.c_str());
  server->setClientChecked(2);
  if (!s) {
    ServerLog(" %s Restore Failed by Network", address.c_str());
  } else {
    set_command(1, nullptr, s, address.c_str());
    const CommandExchange& x = lastExchange();
    if (!x.answered) ServerLog("Restore %s: [ %s ]", address.c_str(), x.failure.c_str());
    server->setClientChecked(1);
  }
  pool->drain();
}

void serverManager::refreshClientsMenuAction(id) {
  ServerNode* server = selectedServer();
  if (!server) return;
  if (server->clientsChecked() == 2) {
    server->release();
    {
      std::lock_guard guard(lock());
      view().clientsText = "Unable to Retrieve Information";
    }
    Ui().Changed(View::kServerDetails);
    return;
  }
  ShowClientsWait(true);
  if (!StartWorker([server] {
        refreshClientsThread(server);
        ShowClientsWait(false);
        server->release();
      })) {
    ShowClientsWait(false);
    server->release();
  }
}

namespace {

// The table's pairs from `start`: the first `room` into `entries`, every one counted in `pairs`; the
// position where the parse stopped.
int ParseTable(int start, const char* table, conn_table* entries, int room, int& pairs) {
  pairs = 0;
  if (!table) return start;
  const int length = static_cast<int>(strlen(table));
  int at = start < 0 ? 0 : start;
  while (at < length && table[at] != ']') ++at;  // the end of the section header
  bool havePort = false;
  while (at < length && table[at] != '[') {
    if (table[at] != '=') {
      ++at;
      continue;
    }
    int end = ++at;
    while (end < length && table[end] != '\n' && table[end] != '\r') ++end;
    if (!havePort) {
      if (pairs < room && entries) entries[pairs].port_no = atoi(std::string(table + at, end - at).c_str());
      havePort = true;
    } else {
      if (pairs < room && entries) CopyField(entries[pairs].client_ip, table + at, static_cast<size_t>(end - at));
      havePort = false;
      ++pairs;  // pairs past the table's room are counted, not kept
    }
    at = end;
  }
  return at;
}

}  // namespace

int serverManager::get_cTable(int start, const char* table, conn_table* entries) {
  int pairs = 0;
  const int at = ParseTable(start, table, entries, kTableEntries, pairs);
  devcount = pairs < kTableEntries ? pairs : kTableEntries;
  return at;
}

void serverManager::refreshClientsThread(ServerNode* server) {
  NSAutoreleasePool* pool = alloc<NSAutoreleasePool>()->init();
  const std::string address = server->recvIpAddres();
  server->setClientChecked(2);
  int s = createTCPSocket(address.c_str());
  if (!s) {
    ServerLog("%s: Refresh Failed", address.c_str());
    pool->drain();
    return;
  }
  server->setClientChecked(1);
  set_command(6, nullptr, s, address.c_str());
  const CommandExchange& x = lastExchange();
  if (!x.answered) {
    // The clients known before stay; what failed is said.
    ServerLog("RefreshClients %s: [ %s ]", address.c_str(), x.failure.c_str());
    {
      std::lock_guard guard(lock());
      view().clientsText = "Unable to Retrieve Information";
    }
    Ui().Changed(View::kServerDetails);
    pool->drain();
    return;
  }
  conn_table entries[kTableEntries] = {};
  int pairs = 0;
  ParseTable(0, x.data.c_str(), entries, kTableEntries, pairs);
  const int count = pairs < kTableEntries ? pairs : kTableEntries;
  server->setClientCount(count);
  NSMutableArray* clients = alloc<NSMutableArray>()->init();
  std::string text;
  for (int i = 0; i < count; ++i) {
    ConnectedClientsNode* client = alloc<ConnectedClientsNode>()->init();
    client->setClientPortNum(entries[i].port_no);
    client->setClientAddres(NSString::stringWithUTF8String(entries[i].client_ip));
    clients->addObject(client);
    client->release();
    std::string line = cocoa::Format("%s  ::  %d\n", entries[i].client_ip, entries[i].port_no);
    if (text.size() + line.size() <= 1000) text += line;
  }
  if (pairs > count) {
    // More than the table holds: those it holds, and how many there are.
    text += cocoa::Format("(%d clients; the first %d shown)\n", pairs, count);
    ServerLog("RefreshClients %s: %d clients, the first %d shown", address.c_str(), pairs, count);
  }
  {
    std::lock_guard guard(lock());
    server->setClientsArray(clients);
    view().clientsText = text;
  }
  clients->release();
  Ui().Changed(View::kServerDetails);
  pool->drain();
}
