// The local-socket server the kernel host, the IOKit host and the window automation stand on: taking over a
// socket file left by a server that ended, an abstract name, refusing a second server, the connection limit,
// and a stop that ends handlers blocked in a receive; our own user's alone; peers that never speak or fall
// silent, and sends that find no room; the hang-up watch; and memory shared with a peer, handed over by its
// descriptor.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/local_socket.h"
#include "base/shared_memory.h"
#include "testsupport/eventually.h"
#include "testsupport/sysroot.h"

namespace {

namespace local = tavrin::base::local;

// Something one thread waits for until another says it happened.
class Signal {
 public:
  void Raise() {
    std::lock_guard guard(lock_);
    raised_ = true;
    changed_.notify_all();
  }
  bool Wait() {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(30), [&] { return raised_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool raised_ = false;
};

class LocalSocketTest : public tavrin::test::SysrootTest {
 protected:
  local::Address address() const { return local::Address::File(root() / "test.sock"); }

  // A handler that answers every byte with the byte plus one until the peer ends.
  static void Echo(const std::shared_ptr<local::Connection>& connection) {
    uint8_t byte;
    while (connection->ReceiveAll(&byte, 1)) {
      ++byte;
      if (!connection->SendAll(&byte, 1)) return;
    }
  }
  static bool RoundTrip(local::Connection& connection, uint8_t sent) {
    uint8_t answer = 0;
    return connection.SendAll(&sent, 1) && connection.ReceiveAll(&answer, 1) && answer == sent + 1;
  }
};

TEST_F(LocalSocketTest, AServerAnswersTakesOverAStaleSocketFileAndRemovesItsOwnAtTheStop) {
  std::ofstream(root() / "test.sock") << "left by a server that ended";
  local::Server server;
  std::string error;
  ASSERT_TRUE(server.Start(address(), Echo, {}, &error)) << error;
  EXPECT_TRUE(local::Listening(address()));
  local::Connection first = local::Connect(address());
  local::Connection second = local::Connect(address());
  ASSERT_TRUE(first.valid() && second.valid());
  EXPECT_TRUE(RoundTrip(first, 1));
  EXPECT_TRUE(RoundTrip(second, 41));
  EXPECT_TRUE(RoundTrip(first, 254));
  server.Stop();
  EXPECT_FALSE(std::filesystem::exists(root() / "test.sock"));
  EXPECT_FALSE(local::Connect(address()).valid());
}

TEST_F(LocalSocketTest, ASecondServerAtALiveAddressIsRefusedAndTheFirstKeepsServing) {
  local::Server first, second;
  ASSERT_TRUE(first.Start(address(), Echo, {}));
  std::string error;
  EXPECT_FALSE(second.Start(address(), Echo, {}, &error));
  EXPECT_EQ(errno, EADDRINUSE);
  EXPECT_FALSE(error.empty());
  local::Connection client = local::Connect(address());
  EXPECT_TRUE(RoundTrip(client, 7));
}

// A program stopped a moment ago still has its socket for a while: one started again at once waits for it
// to go, and serves in its place.
TEST_F(LocalSocketTest, AServerStartedAgainAtOnceTakesTheAddressOnceTheEndingOneLetsItGo) {
  const int ending = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  const std::string path = (root() / "test.sock").string();
  std::memcpy(at.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(ending, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(listen(ending, 64), 0);
  local::Server server;
  std::atomic<pid_t> starter{0};
  bool started = false;
  std::string error;
  std::thread starting([&] {
    starter = tavrin::test::KernelThreadId();
    started = server.Start(address(), Echo, {}, &error);
  });
  EXPECT_TRUE(tavrin::test::EventuallyBlocked(starter));  // waiting for the ending one
  close(ending);
  starting.join();
  EXPECT_TRUE(started) << error;
  local::Connection client = local::Connect(address());
  EXPECT_TRUE(RoundTrip(client, 3));
}

// The window automation's address: a name no file stands for, taken once, and free again at the stop.
TEST_F(LocalSocketTest, AnAbstractNameIsServedOnceLeavesNothingOnDiskAndIsFreedAtTheStop) {
  const local::Address at = local::Address::Abstract("tavrin-test-" + std::to_string(getpid()));
  local::Server first, second;
  std::string error;
  ASSERT_TRUE(first.Start(at, Echo, {}, &error)) << error;
  local::Connection client = local::Connect(at);
  EXPECT_TRUE(RoundTrip(client, 9));
  EXPECT_FALSE(second.Start(at, Echo, {}));
  EXPECT_EQ(errno, EADDRINUSE);
  EXPECT_FALSE(std::filesystem::exists(at.name));
  first.Stop();
  EXPECT_FALSE(local::Connect(at).valid());
  ASSERT_TRUE(second.Start(at, Echo, {}, &error)) << error;
  client = local::Connect(at);
  EXPECT_TRUE(RoundTrip(client, 10));
}

TEST_F(LocalSocketTest, ANameTooLongForASocketIsRefused) {
  local::Server server;
  EXPECT_FALSE(server.Start(local::Address::File(root() / std::string(200, 'x')), Echo, {}));
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_FALSE(local::Connect(local::Address::File(root() / std::string(200, 'x'))).valid());
}

TEST_F(LocalSocketTest, BeyondTheLimitANewConnectionIsClosedAtOnceAndOneIsTakenAgainWhenASlotFrees) {
  local::Server server;
  local::Server::Options options;
  options.maxConnections = 2;
  options.name = "limit test";
  ASSERT_TRUE(server.Start(address(), Echo, options));
  local::Connection a = local::Connect(address());
  local::Connection b = local::Connect(address());
  ASSERT_TRUE(RoundTrip(a, 1));
  ASSERT_TRUE(RoundTrip(b, 2));
  local::Connection refused = local::Connect(address());
  ASSERT_TRUE(refused.valid());  // the kernel queues it; the server closes it without reading
  uint8_t byte = 3;
  refused.SendAll(&byte, 1);
  EXPECT_FALSE(refused.ReceiveAll(&byte, 1));

  a = local::Connection();  // its handler returns, and its slot is free once the server has seen that
  EXPECT_TRUE(tavrin::test::Eventually([&] {
    local::Connection c = local::Connect(address());
    return RoundTrip(c, 4);
  }));
  EXPECT_TRUE(RoundTrip(b, 5));
}

TEST_F(LocalSocketTest, TheSocketFileIsOurUsersAloneWhateverTheUmask) {
  local::Server server;
  const mode_t saved = umask(0);
  const bool started = server.Start(address(), Echo, {});
  umask(saved);
  ASSERT_TRUE(started);
  struct stat st {};
  ASSERT_EQ(stat(address().name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The file's permissions aside (root passes them, and a socket may be reached through a descriptor), the
// server serves processes of our own user only.
TEST_F(LocalSocketTest, APeerOfAnotherUserIsClosedUnserved) {
  if (getuid() != 0) GTEST_SKIP() << "only root can play a peer of another user";
  const std::filesystem::path open = tavrin::test::MakeTempDir("tavrin-peer");
  ASSERT_EQ(chmod(open.c_str(), 0755), 0);
  const local::Address at = local::Address::File(open / "test.sock");
  std::atomic<int> served{0};
  local::Server server;
  ASSERT_TRUE(server.Start(
      at,
      [&](const std::shared_ptr<local::Connection>& connection) {
        ++served;
        Echo(connection);
      },
      {}));
  ASSERT_EQ(chmod(at.name.c_str(), 0666), 0);  // opened for the test: only the peer check stands
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  std::strncpy(where.sun_path, at.name.c_str(), sizeof where.sun_path - 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {  // system calls alone: other threads held who knows what at the fork
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) _exit(2);
    uint8_t byte = 1;
    if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) _exit(0);  // closed already
    _exit(recv(fd, &byte, 1, 0) == 1 ? 1 : 0);            // 1: answered
  }
  const std::optional<int> exit = tavrin::test::WaitForExit(child, std::chrono::seconds(30));
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(*exit, 0) << (*exit == 1 ? "served another user" : "the peer could not try");
  EXPECT_EQ(served, 0);
  local::Connection own = local::Connect(at);
  EXPECT_TRUE(RoundTrip(own, 9)) << "our own user is served";
  server.Stop();
  std::filesystem::remove_all(open);
}

// A peer that connects and says nothing, or says something and then falls silent, gives its slot back
// after the time-outs: it cannot keep others out for as long as it stays.
TEST_F(LocalSocketTest, APeerThatNeverSpeaksOrFallsSilentGivesItsSlotBack) {
  local::Server server;
  local::Server::Options options;
  options.maxConnections = 1;
  options.name = "time-out test";
  options.firstRequestTimeout = std::chrono::milliseconds(100);
  options.idleTimeout = std::chrono::milliseconds(300);
  ASSERT_TRUE(server.Start(address(), Echo, options));
  auto servedAgain = [&] {
    return tavrin::test::Eventually([&] {
      local::Connection c = local::Connect(address());
      return RoundTrip(c, 4);
    });
  };
  local::Connection silent = local::Connect(address());
  ASSERT_TRUE(silent.valid());
  EXPECT_TRUE(servedAgain()) << "a peer that never spoke keeps its slot";
  uint8_t byte = 0;
  EXPECT_FALSE(silent.ReceiveAll(&byte, 1)) << "its connection ends";

  local::Connection talker;
  ASSERT_TRUE(tavrin::test::Eventually([&] {
    talker = local::Connect(address());
    return RoundTrip(talker, 1);
  }));
  // Past the first request the idle time-out holds: it still answers, then falls silent.
  EXPECT_TRUE(RoundTrip(talker, 2));
  EXPECT_TRUE(servedAgain()) << "a peer fallen silent keeps its slot";
  EXPECT_FALSE(talker.ReceiveAll(&byte, 1));
}

// Entries of a /proc/self folder: the process's descriptors, or its threads.
size_t Entries(const char* folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST_F(LocalSocketTest, AConnectionGivesBackItsDescriptorAndThreadWhenItsHandlerEndsNotAtTheNextOne) {
  local::Server server;
  ASSERT_TRUE(server.Start(
      address(),
      [](const std::shared_ptr<local::Connection>& connection) {
        uint8_t byte;
        connection->ReceiveAll(&byte, 1);  // one byte, then the handler is done
      },
      {}));
  const size_t descriptors = Entries("/proc/self/fd"), threads = Entries("/proc/self/task");
  local::Connection client = local::Connect(address());
  ASSERT_TRUE(client.valid());
  const uint8_t byte = 1;
  ASSERT_TRUE(client.SendAll(&byte, 1));
  uint8_t end;
  EXPECT_FALSE(client.ReceiveAll(&end, 1));  // the server has shut the connection down
  // Only the client's own end is left, and no thread of the server's but its accepting one.
  EXPECT_TRUE(tavrin::test::Eventually([&] {
    return Entries("/proc/self/fd") == descriptors + 1 && Entries("/proc/self/task") == threads;
  }, std::chrono::seconds(5))) << Entries("/proc/self/fd") - descriptors << " descriptors more";
  server.Stop();
}

TEST_F(LocalSocketTest, AStopEndsHandlersBlockedInAReceiveAndTheirPeersSeeTheEnd) {
  std::atomic<int> running{0}, ended{0};
  Signal bothIn;
  local::Server server;
  ASSERT_TRUE(server.Start(
      address(),
      [&](const std::shared_ptr<local::Connection>& connection) {
        if (++running == 2) bothIn.Raise();
        uint8_t byte;
        connection->ReceiveAll(&byte, 1);  // the peers never send
        ++ended;
      },
      {}));
  local::Connection a = local::Connect(address());
  local::Connection b = local::Connect(address());
  ASSERT_TRUE(bothIn.Wait());
  server.Stop();
  EXPECT_EQ(ended, 2);
  uint8_t byte;
  EXPECT_FALSE(a.ReceiveAll(&byte, 1));
  EXPECT_FALSE(b.ReceiveAll(&byte, 1));
}

TEST_F(LocalSocketTest, TheHangupWatchTellsWhenAPeerGoesAlsoWhenItHadGoneAndNothingAfterARemove) {
  // The server's ends of the connections, in the order they came; held here so that they stay open.
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::shared_ptr<local::Connection>> serverSides;
  local::Server server;
  ASSERT_TRUE(server.Start(
      address(),
      [&](const std::shared_ptr<local::Connection>& connection) {
        {
          std::lock_guard guard(lock);
          serverSides.push_back(connection);
          arrived.notify_all();
        }
        uint8_t byte;
        while (connection->ReceiveAll(&byte, 1)) {
        }
      },
      {}));
  auto serverSide = [&](size_t index) {
    std::unique_lock guard(lock);
    arrived.wait_for(guard, std::chrono::seconds(30), [&] { return serverSides.size() > index; });
    return serverSides.size() > index ? serverSides[index] : nullptr;
  };

  local::HangupWatch watch;
  local::Connection first = local::Connect(address());
  auto firstServerSide = serverSide(0);
  ASSERT_TRUE(firstServerSide);
  Signal firstGone;
  std::atomic<int> firstCalls{0};
  const uint64_t firstId = watch.Add(firstServerSide->fd(), [&] {
    ++firstCalls;
    firstGone.Raise();
  });
  ASSERT_NE(firstId, 0u);
  first = local::Connection();  // closed
  ASSERT_TRUE(firstGone.Wait());
  watch.Remove(firstId);
  const int told = firstCalls;

  local::Connection second = local::Connect(address());
  auto secondServerSide = serverSide(1);
  ASSERT_TRUE(secondServerSide);
  second = local::Connection();  // gone before it is watched
  Signal secondGone;
  const uint64_t secondId = watch.Add(secondServerSide->fd(), [&] { secondGone.Raise(); });
  ASSERT_NE(secondId, 0u);
  EXPECT_TRUE(secondGone.Wait());
  watch.Remove(secondId);
  EXPECT_EQ(firstCalls, told);
}

TEST(LocalReceiveTest, AReceiveEndsAtItsTimeOutAndTakesBytesThatCameBeforeOrAfter) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  local::Connection waiting(pair[1]);
  ASSERT_TRUE(waiting.SetReceiveTimeout(std::chrono::milliseconds(20)));
  uint8_t got[2] = {};
  int descriptor = -1;
  // Nothing sent: both receives give up at the time-out rather than waiting for ever.
  EXPECT_FALSE(waiting.ReceiveAll(got, 1));
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_FALSE(local::ReceiveAllWithDescriptor(pair[1], got, 1, &descriptor));
  EXPECT_EQ(descriptor, -1);
  // A byte already there, then one that comes while the receive waits.
  const uint8_t bytes[2] = {5, 6};
  ASSERT_TRUE(local::SendAll(pair[0], bytes, 1));
  ASSERT_TRUE(waiting.SetReceiveTimeout(std::chrono::milliseconds(0)));
  std::thread late([&] { local::SendAll(pair[0], bytes + 1, 1); });
  EXPECT_TRUE(waiting.ReceiveAll(got, 2));
  late.join();
  EXPECT_EQ(got[0], 5);
  EXPECT_EQ(got[1], 6);
  close(pair[0]);
  EXPECT_FALSE(waiting.ReceiveAll(got, 1));  // the peer's end
}

TEST(LocalSendTest, ASendToAPeerThatTakesNothingEndsAtItsTimeOut) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  local::Connection sending(pair[0]);
  ASSERT_TRUE(sending.SetSendTimeout(std::chrono::milliseconds(20)));
  const std::vector<uint8_t> more(16u << 20);  // far beyond what the socket holds
  EXPECT_FALSE(sending.SendAll(more.data(), more.size()));
  EXPECT_EQ(errno, EAGAIN);
  close(pair[1]);
}

TEST(SharedMemoryTest, APeerMapsWhatWasHandedOverAndSeesTheSameBytesButNeverMoreThanThereIs) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  auto made = tavrin::base::SharedMemory::Create(64 * 1024);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->data()[100], 0);
  // The descriptor travels with the first byte; the bytes around it arrive as sent.
  uint8_t head[3] = {1, 2, 3};
  iovec parts[1] = {{head, sizeof head}};
  ASSERT_TRUE(local::SendAllParts(pair[0], parts, 1, made->descriptor()));
  uint8_t got[3] = {};
  int descriptor = -1;
  ASSERT_TRUE(local::ReceiveAllWithDescriptor(pair[1], got, sizeof got, &descriptor));
  EXPECT_EQ(got[2], 3);
  ASSERT_GE(descriptor, 0);
  auto mapped = tavrin::base::SharedMemory::Map(descriptor, 64 * 1024);
  ASSERT_NE(mapped, nullptr);
  made->data()[100] = 42;
  EXPECT_EQ(mapped->data()[100], 42);
  mapped->data()[65535] = 7;
  EXPECT_EQ(made->data()[65535], 7);
  // A size beyond the memory is refused rather than mapped past its end.
  EXPECT_EQ(tavrin::base::SharedMemory::Map(descriptor, 64 * 1024 + 1), nullptr);
  // The maker cannot shrink it under a peer's mapping.
  EXPECT_NE(ftruncate(descriptor, 4096), 0);
  close(descriptor);
  // Plain bytes bring no descriptor; a closed peer is a failure.
  ASSERT_TRUE(local::SendAll(pair[0], head, 1));
  ASSERT_TRUE(local::ReceiveAllWithDescriptor(pair[1], got, 1, &descriptor));
  EXPECT_EQ(descriptor, -1);
  close(pair[0]);
  EXPECT_FALSE(local::ReceiveAllWithDescriptor(pair[1], got, 1, &descriptor));
  close(pair[1]);
}

TEST(SharedMemoryTest, MemoryWrittenByItsMakerAloneIsReadByAPeerThatHasNoWayToWriteIt) {
  auto made = tavrin::base::SharedMemory::CreateWrittenHereOnly(64 * 1024);
  ASSERT_NE(made, nullptr);
  auto read = tavrin::base::SharedMemory::MapForReading(made->descriptor(), 64 * 1024);
  ASSERT_NE(read, nullptr);
  made->data()[4096] = 42;
  EXPECT_EQ(read->data()[4096], 42);
  // Neither a mapping for writing, nor a mapping turned writable, nor a write through the descriptor.
  EXPECT_EQ(tavrin::base::SharedMemory::Map(made->descriptor(), 64 * 1024), nullptr);
  EXPECT_NE(mprotect(read->data(), 4096, PROT_READ | PROT_WRITE), 0);
  const uint8_t byte = 7;
  EXPECT_LT(pwrite(made->descriptor(), &byte, 1, 4096), 0);
  EXPECT_NE(ftruncate(made->descriptor(), 128 * 1024), 0);
  EXPECT_EQ(read->data()[4096], 42);
  made->data()[65535] = 9;
  EXPECT_EQ(read->data()[65535], 9);
}

TEST(SharedMemoryTest, MemoryThatCouldShrinkUnderTheMappingIsRefused) {
  int fd = memfd_create("unsealed", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  EXPECT_EQ(tavrin::base::SharedMemory::Map(fd, 4096), nullptr);
  close(fd);
}

}  // namespace
