// The server command client: one request per connection, the reply read at its fixed positions.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "TavrinMac/serverManager.h"
#include "TavrinMac/sockets.h"
#include "cocoa/bsd.h"

std::atomic<char> globalStatus{0};
NSString* serverConfigDataGlobal = nullptr;
serverdata* serverDataGlobal = nullptr;
char cTableGlobal[2048] = {};
std::atomic<char> lastStatusGlobal{0};

namespace {

constexpr size_t kRequestSize = 700;
// An answer longer than this is refused: the longest a server sends (a connection table of thousands of
// clients) stays well below it.
constexpr size_t kReplyLimit = 1 << 20;
constexpr long kProductOffset = 53;

void Alert(const std::string& title, const std::string& message, const char* button = "Ok") {
  tavrinmac::Ui().Alert({title, message, {button}});
}

// The DATA text from byte 35 up to the next '<' (within what arrived).
std::string DataText(const char* reply, long length) {
  std::string text;
  for (long i = 35; i < length && reply[i] != '<'; ++i) text += reply[i];
  return text;
}

thread_local iproduct_string t_product{};
thread_local CommandExchange t_exchange;

// The program-wide copies of the last results, which two exchanges may write at once.
std::mutex g_resultsLock;

// Reads an answer until its end tag, the connection's end, the limit or the deadline; "" or what failed.
std::string ReadAnswer(int socket, std::string& reply) {
  using Clock = std::chrono::steady_clock;
  const int answerMs = tavrinmac::CommandAnswerTimeoutMs();
  const auto deadline = Clock::now() + std::chrono::milliseconds(answerMs);
  const auto seconds = [](int ms) { return cocoa::Format("%d.%d", ms / 1000, ms % 1000 / 100); };
  char chunk[4096];
  for (;;) {
    if (tavrinmac::StopAsked()) return "stopped";
    const long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return reply.empty() ? cocoa::Format("no answer within %s seconds", seconds(answerMs).c_str())
                           : cocoa::Format("the answer did not end within %s seconds (%zu bytes came)",
                                           seconds(answerMs).c_str(), reply.size());
    }
    pollfd p{socket, POLLIN, 0};
    const int ready = bsd::poll(&p, 1, static_cast<int>(std::min<long>(left, tavrinmac::CommandReceiveTimeoutMs())));
    if (ready < 0 && errno != EINTR) return cocoa::Format("the connection failed: %s", strerror(errno));
    if (ready <= 0) continue;
    const size_t room = std::min(sizeof chunk, kReplyLimit + 1 - reply.size());
    ssize_t n = bsd::read(socket, chunk, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      printf("Read: Failed - %d (%s)\n", error, strerror(error));
      return cocoa::Format("the connection failed: %s", strerror(error));
    }
    if (n == 0) {
      return reply.empty() ? "the connection closed without an answer"
                           : cocoa::Format("the answer ended before its end tag (%zu bytes came)", reply.size());
    }
    const size_t before = reply.size();
    reply.append(chunk, static_cast<size_t>(n));
    // The tag may straddle two parts.
    const size_t from = before >= zarnet::kTagRspEnd.size() ? before - zarnet::kTagRspEnd.size() + 1 : 0;
    if (reply.find(zarnet::kTagRspEnd, from) != std::string::npos) return "";
    if (reply.size() > kReplyLimit) return cocoa::Format("the answer is longer than %zu bytes", kReplyLimit);
  }
}

}  // namespace

const CommandExchange& serverManager::lastExchange() { return t_exchange; }

iproduct_string* serverManager::set_command(int command, const char* data, int socket, const char* address) {
  CommandExchange result;
  const auto finish = [&result](iproduct_string* answer) {
    t_exchange = std::move(result);  // after any reset the answer asked for, which is an exchange of its own
    return answer;
  };
  const char* text = data ? data : "";
  const char* form = "<CMD=%d>\n</CMD>";
  if (command == 3 || command == 5) form = "<CMD=%d>\n<DATA>\n%s\n</DATA>\n</CMD>";
  else if (command == 7) form = "<CMD=%d>\n<SCMD=3>\n</SCMD>\n<DATA>\n%s\n</DATA>\n</CMD>";
  else if (command == 8) form = "<CMD=%d>\n%s\n</CMD>";
  char request[kRequestSize];
  int length = snprintf(request, sizeof request, form, command, text);
  if (length < 0 || static_cast<size_t>(length) >= sizeof request) {
    printf("Request too long for command %d\n", command);  // no caller makes one: refused whole
    bsd::close(socket);
    result.failure = "the request is too long";
    return finish(nullptr);
  }
  if (command == 8) printf("%s", request);
  for (int sent = 0; sent < length;) {
    ssize_t n = bsd::write(socket, request + sent, static_cast<size_t>(length - sent));
    if (n <= 0) {
      int error = errno;
      printf("No socket connection - %d (%s)\n", error, strerror(error));
      Alert("ERROR:", cocoa::Format("Client: No socket connection - %d (%s)", error, strerror(error)));
      bsd::close(socket);
      result.failure = cocoa::Format("the request could not be sent: %s", strerror(error));
      return finish(nullptr);
    }
    sent += static_cast<int>(n);
  }
  std::string reply;
  result.failure = ReadAnswer(socket, reply);
  bsd::close(socket);
  result.length = reply.size();
  if (!result.failure.empty()) return finish(nullptr);
  const long size = static_cast<long>(reply.size());
  auto at = [&](long i) -> char { return i < size ? reply[static_cast<size_t>(i)] : 0; };
  // An answer to another command is none to this one, whatever it says.
  if (reply.compare(0, 5, "<RSP=") != 0 || at(6) != '>') {
    result.failure = "the answer is not a reply";
    return finish(nullptr);
  }
  if (at(5) != '0' + command) {
    result.failure = cocoa::Format("the answer is to command %c", at(5));
    return finish(nullptr);
  }
  result.answered = true;
  const bool framed = at(17) == '>';
  result.status = command == 7 ? at(33) : (framed ? at(16) : 0);
  const bool zero = result.status == '0', zeroOrOne = zero || result.status == '1';
  result.success = command == 4 || command == 6 || command == 7 ? zero : zeroOrOne;
  if ((command == 4 || command == 6) && zero && at(34) == '>') result.data = DataText(reply.data(), size);
  if (!result.success) result.failure = cocoa::Format("the server answered with status %c", result.status ? result.status : '?');
  iproduct_string* answer = read_response(reply.data(), size, address);
  return finish(command == 7 ? answer : nullptr);
}

iproduct_string* serverManager::read_response(const char* reply, long length, const char* address) {
  // Positions past what arrived read as zero bytes.
  auto at = [&](long i) -> char { return i < length ? reply[i] : 0; };
  const char kind = at(5);
  const std::string server = address ? address : "";
  if (kind != '7' && !memmem(reply, static_cast<size_t>(length), "</RSP>", 6)) return nullptr;
  if (at(6) != '>') return nullptr;
  const char status = at(16);
  const bool framed = at(17) == '>';
  lastStatusGlobal = kind == '7' ? at(33) : (framed ? status : 0);
  switch (kind) {
    case '1':
      if (status == '0' && framed) printf("status returned is Success");
      break;
    case '2':
      if ((status == '0' || status == '1') && framed)
        tavrinmac::ServerLog("Reset Server : %s Done\n", server.c_str());
      break;
    case '3':
      globalStatus = (status == '0' || status == '1') && framed ? 1 : 0;
      break;
    case '4':
      if (status == '0' && framed) {
        globalStatus = 1;
        if (at(34) == '>') {
          std::string text = DataText(reply, length);
          set_data_toFile(text.c_str(), 3333);
          serverdata* record = add_to_struct(text.c_str(), '4');
          std::lock_guard lock(g_resultsLock);
          Assign<NSString>(serverConfigDataGlobal, NSString::stringWithStd(text));
          free(serverDataGlobal);
          serverDataGlobal = record;
        }
      } else {
        globalStatus = 0;
      }
      break;
    case '5':
      // '1' is success too: the server then wants a reset, which follows below.
      if ((status == '0' || status == '1') && framed) {
        globalStatus = 1;
      } else {
        globalStatus = 0;
        Alert("password", "wrong pwd", "ok");
      }
      break;
    case '6':
      if (status == '0' && framed) {
        globalStatus = 1;
        if (at(34) == '>') {
          std::string text = DataText(reply, length);
          set_data_toFile(text.c_str(), 3333);
          std::lock_guard lock(g_resultsLock);
          CopyField(cTableGlobal, text.c_str(), text.size());
        } else {
          std::lock_guard lock(g_resultsLock);
          cTableGlobal[0] = 0;
        }
      } else {
        globalStatus = 0;
      }
      break;
    case '7': {
      if (at(33) != '0') return nullptr;
      memset(&t_product, 0, sizeof t_product);
      for (long i = 0; i < static_cast<long>(sizeof t_product); ++i)
        reinterpret_cast<char*>(&t_product)[i] = at(kProductOffset + i);
      uint32_t n = t_product.length;
      if (n == 0) return nullptr;
      size_t limit = n < zarnet::kMaxProductString ? n : zarnet::kMaxProductString - 1;
      size_t end = 0;
      while (end < limit && t_product.text[end] != '\n' && t_product.text[end] != 0) ++end;
      t_product.text[end] = 0;
      return &t_product;
    }
    default:
      break;
  }
  switch (status) {
    case '2':
      Alert("Server Response", "Invalid Command");
      break;
    case '1':
      if (kind != '2') {
        // The reset the server asked for: a failure of its own is said, the answer it follows stands.
        if (int s = createTCPSocket(server.c_str())) {
          set_command(2, nullptr, s, server.c_str());
          if (!t_exchange.answered) tavrinmac::ServerLog("Reset %s: [ %s ]", server.c_str(), t_exchange.failure.c_str());
        } else {
          tavrinmac::ServerLog("Reset %s: [ %s ]", server.c_str(), strerror(errno));
        }
      }
      break;
    case '3':
      if (kind == '3') Alert("Server Response", cocoa::Format("Invalid Password - %c(%s)(%c)", '3', server.c_str(), '3'));
      break;
    case '4':
      if (kind == '4' || kind == '6' || kind == '7')
        Alert("Server Response", cocoa::Format("Device Not Found - %c(%s)", '4', server.c_str()));
      break;
    default:
      break;
  }
  return nullptr;
}
