// What TavrinMac once asked of the system's shell, done without one: file operations in the Mac root
// and the restart of a system service ("service tftp stop" / "service tftp start") through a handler
// that stands in for the service (the program sets the TFTP server's; none: the command only says so).
#pragma once
#include <functional>
#include <string>

namespace tavrinmac {

inline constexpr const char* kTftpRoot = "/private/tftpboot";

// Copies the file into the TFTP folder under `name`, replacing an older file of that name.
bool CopyIntoTftpRoot(const std::string& source, const std::string& name);
// A copy on the user's desktop (the desktop of the home folder; replaced likewise).
bool CopyToDesktop(const std::string& source);
void SetHomeDirectory(const std::string& macPath);
std::string HomeDirectory();
// Read, write and execute for everyone (what "chmod 777" gave).
bool MakeReadableByAll(const std::string& macPath);

// "service NAME ACTION": the handler's answer, false when no handler stands in for the service.
using ServiceHandler = std::function<bool(const std::string& action)>;
void SetServiceHandler(const std::string& name, ServiceHandler handler);
bool ServiceCommand(const std::string& name, const std::string& action);
// The pause between stopping and starting the TFTP service (1 s; tests shorten it).
void SetServiceRestartPauseMs(int ms);
int ServiceRestartPauseMs();

// How a server's fetch of a firmware image went, as the TFTP service that served it saw it.
struct Fetch {
  enum class Result { kUnknown, kFetched, kFailed };  // kUnknown: no service says
  Result result = Result::kUnknown;
  std::string why;  // kFailed: what went wrong
};
// The service that can say: `mark` names what it has seen so far; `wait` waits up to `startMs` for the
// server's next fetch after `mark` to begin, then until it ends.
struct FetchWatcher {
  std::function<uint64_t()> mark;
  std::function<Fetch(const std::string& server, uint64_t after, int startMs)> wait;
};
void SetFetchWatcher(FetchWatcher watcher);  // empty: none
uint64_t FetchMark();
Fetch WaitForFetch(const std::string& server, uint64_t after);
// How long a server has, after it took the upgrade command, to begin its fetch (10 s; tests shorten it).
void SetFetchStartTimeoutMs(int ms);

}  // namespace tavrinmac
