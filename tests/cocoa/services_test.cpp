// IOKit user clients against an in-process host, printers, and the socket seam.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "cocoa/IOKitLib.h"
#include "cocoa/PrintCore.h"
#include "cocoa/bsd.h"
#include "cocoa/iokit_host.h"
#include "testsupport/sysroot.h"

namespace {

using cocoa::iokit::Host;
using cocoa::iokit::Service;
using cocoa::iokit::UserClient;

std::atomic<int> g_closed{0};

// Answers selector 0 with the sum of its scalars and selector 5 with its input reversed.
class EchoClient : public UserClient {
 public:
  IOReturn ScalarMethod(uint32_t selector, const std::vector<int64_t>& in, std::vector<int64_t>& out,
                        uint32_t) override {
    if (selector != 0) return kIOReturnBadArgument;
    int64_t sum = 0;
    for (int64_t v : in) sum += v;
    out.push_back(sum);
    return kIOReturnSuccess;
  }
  IOReturn StructMethod(uint32_t selector, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                        uint32_t) override {
    if (selector != 5) return kIOReturnBadArgument;
    out.assign(in.rbegin(), in.rend());
    return kIOReturnSuccess;
  }
  void Closed() override { ++g_closed; }
};

class EchoService : public Service {
 public:
  explicit EchoService(int64_t tag) : Service("EchoDriver", {{"tag", tag}}) {}
  std::unique_ptr<UserClient> NewUserClient(uint32_t type) override {
    return type == 0 ? std::make_unique<EchoClient>() : nullptr;
  }
};

class IOKitTest : public tavrin::test::SysrootTest {
 protected:
  // The services of that class, as handles (released by the caller).
  static std::vector<io_service_t> Match(const char* name) {
    mach_port_t master = 0;
    EXPECT_EQ(IOMasterPort(MACH_PORT_NULL, &master), KERN_SUCCESS);
    io_iterator_t iterator = 0;
    EXPECT_EQ(IOServiceGetMatchingServices(master, IOServiceMatching(name), &iterator), KERN_SUCCESS);
    std::vector<io_service_t> found;
    while (io_service_t s = IOIteratorNext(iterator)) found.push_back(s);
    IOObjectRelease(iterator);
    return found;
  }
  // A connection (type 0) to the only service of that class.
  static io_connect_t OpenOnly(const char* name) {
    auto services = Match(name);
    EXPECT_EQ(services.size(), 1u);
    io_connect_t connect = 0;
    if (!services.empty()) {
      EXPECT_EQ(IOServiceOpen(services[0], mach_task_self(), 0, &connect), KERN_SUCCESS);
    }
    for (auto service : services) IOObjectRelease(service);
    return connect;
  }
};

TEST_F(IOKitTest, WithoutAHostNothingMatchesAndNothingOpens) {
  CFSTR("IOProviderClass");  // a constant string: made before counting
  const long before = cocoa::LiveObjectCount();
  EXPECT_TRUE(Match("EchoDriver").empty());
  int out = 0;
  EXPECT_NE(IOConnectMethodScalarIScalarO(IO_OBJECT_NULL, 0, 0, 0), KERN_SUCCESS);
  EXPECT_NE(IOConnectMethodScalarIScalarO(1234, 0, 0, 1, &out), KERN_SUCCESS);
  EXPECT_EQ(cocoa::LiveObjectCount(), before);  // the matching dictionary was consumed
}

TEST_F(IOKitTest, UserClientCallsReachTheFirstMatchingService) {
  Host host;
  ASSERT_TRUE(host.Start());
  host.Register(std::make_shared<EchoService>(1));
  host.Register(std::make_shared<EchoService>(2));
  host.Register(std::make_shared<Service>("Other"));

  auto services = Match("EchoDriver");
  ASSERT_EQ(services.size(), 2u);
  io_name_t name;
  ASSERT_EQ(IOObjectGetClass(services[0], name), KERN_SUCCESS);
  EXPECT_STREQ(name, "EchoDriver");
  auto tag = static_cast<CFNumberRef>(IORegistryEntryCreateCFProperty(services[0], CFSTR("tag"), nullptr, 0));
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->intValue(), 1);
  CFRelease(tag);

  io_connect_t refused = 0;
  EXPECT_EQ(IOServiceOpen(services[0], mach_task_self(), 1, &refused), kIOReturnUnsupported);
  io_connect_t connect = 0;
  ASSERT_EQ(IOServiceOpen(services[0], mach_task_self(), 0, &connect), KERN_SUCCESS);
  for (auto s : services) IOObjectRelease(s);

  int sum = 0;
  EXPECT_EQ(IOConnectMethodScalarIScalarO(connect, 0, 3, 1, 4, 5, -2, &sum), KERN_SUCCESS);
  EXPECT_EQ(sum, 7);
  EXPECT_EQ(IOConnectMethodScalarIScalarO(connect, 9, 0, 0), kIOReturnBadArgument);

  uint8_t in[6] = {1, 2, 3, 4, 5, 6}, out[4] = {};
  IOByteCount size = sizeof out;
  EXPECT_EQ(IOConnectMethodStructureIStructureO(connect, 5, sizeof in, &size, in, out), KERN_SUCCESS);
  EXPECT_EQ(size, 4u);  // never more than the room given
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(out[3], 3);

  const int closedBefore = g_closed;
  EXPECT_EQ(IOServiceClose(connect), KERN_SUCCESS);
  host.Stop();  // joins the connection's thread: Closed has run
  EXPECT_EQ(g_closed, closedBefore + 1);
  EXPECT_NE(IOConnectMethodScalarIScalarO(connect, 0, 0, 0), KERN_SUCCESS);
}

TEST_F(IOKitTest, StoppingTheHostEndsOpenConnections) {
  Host host;
  ASSERT_TRUE(host.Start());
  host.Register(std::make_shared<EchoService>(1));
  const io_connect_t connect = OpenOnly("EchoDriver");
  ASSERT_NE(connect, 0u);
  const int closedBefore = g_closed;
  host.Stop();
  EXPECT_EQ(g_closed, closedBefore + 1);
  EXPECT_NE(IOConnectMethodScalarIScalarO(connect, 0, 0, 0), KERN_SUCCESS);
  IOServiceClose(connect);
  // A second host takes over the socket file the first left.
  Host again;
  EXPECT_TRUE(again.Start());
}

// A connection to the host's socket that says nothing (-1 when it cannot be made).
int Idle(const std::filesystem::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  strncpy(at.sun_path, socket.c_str(), sizeof at.sun_path - 1);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

// Whether the host closed the connection within the time (it reads the end).
bool ClosedByHost(int fd, std::chrono::milliseconds within) {
  timeval tv{static_cast<time_t>(within.count() / 1000), static_cast<suseconds_t>(within.count() % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char byte;
  return recv(fd, &byte, 1, 0) == 0;
}

size_t Threads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(IOKitTest, TheHostServesSoManyConnectionsAndClosesOnesThatAskForNothing) {
  using namespace std::chrono_literals;
  Host host(Host::DefaultSocketPath(), {.maxConnections = 4, .firstRequestTimeout = 1s});
  ASSERT_TRUE(host.Start());
  host.Register(std::make_shared<EchoService>(1));
  const io_connect_t connect = OpenOnly("EchoDriver");
  ASSERT_NE(connect, 0u);
  const size_t threads = Threads();

  // Three that say nothing fill the places; many more are closed as they come, and take no thread.
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(Idle(host.socketPath()));
  std::vector<int> excess;
  for (int i = 0; i < 50; ++i) excess.push_back(Idle(host.socketPath()));
  for (int fd : excess) {
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ClosedByHost(fd, 10s));
    ::close(fd);
  }
  EXPECT_LE(Threads(), threads + 3);
  // The silent ones go after the first time-out, the open connection stays however long it waits.
  for (int fd : idle) {
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ClosedByHost(fd, 10s));
    ::close(fd);
  }
  int sum = 0;
  EXPECT_EQ(IOConnectMethodScalarIScalarO(connect, 0, 2, 1, 40, 2, &sum), KERN_SUCCESS);
  EXPECT_EQ(sum, 42);
  // Their places are free again.
  auto services = Match("EchoDriver");
  EXPECT_EQ(services.size(), 1u);
  for (auto service : services) IOObjectRelease(service);
  EXPECT_EQ(IOServiceClose(connect), KERN_SUCCESS);
  host.Stop();
}

class PrintCoreTest : public tavrin::test::SysrootTest {};

TEST_F(PrintCoreTest, PrintersHaveNamesStatesAndOneDefault) {
  ASSERT_TRUE(cocoa::printing::AddPrinter("Office Laser/2"));
  ASSERT_TRUE(cocoa::printing::AddPrinter("Lab"));
  ASSERT_TRUE(cocoa::printing::SetDefaultPrinter("Office Laser/2"));
  ASSERT_TRUE(cocoa::printing::SetPrinterState("Office Laser/2", kPMPrinterProcessing));
  EXPECT_FALSE(cocoa::printing::SetPrinterState("Nobody", kPMPrinterIdle));
  CFArrayRef list = nullptr;
  ASSERT_EQ(PMServerCreatePrinterList(kPMServerLocal, &list), noErr);
  ASSERT_EQ(CFArrayGetCount(list), 2);
  auto lab = static_cast<PMPrinter>(const_cast<void*>(CFArrayGetValueAtIndex(list, 0)));
  auto office = static_cast<PMPrinter>(const_cast<void*>(CFArrayGetValueAtIndex(list, 1)));
  EXPECT_STREQ(PMPrinterGetName(lab)->UTF8String(), "Lab");
  EXPECT_STREQ(PMPrinterGetName(office)->UTF8String(), "Office Laser/2");
  EXPECT_FALSE(PMPrinterIsDefault(lab));
  EXPECT_TRUE(PMPrinterIsDefault(office));
  PMPrinterState state = 0;
  EXPECT_EQ(PMPrinterGetState(office, &state), noErr);
  EXPECT_EQ(state, kPMPrinterProcessing);
  EXPECT_EQ(PMPrinterGetState(lab, &state), noErr);
  EXPECT_EQ(state, kPMPrinterIdle);
  CFRelease(list);
}

TEST(SocketSeam, ProductionAddressesGoWhereTheSettingsSay) {
  // A port free at the moment on loopback.
  int probe = bsd::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = bsd::inet_addr("127.0.0.1");
  socklen_t probeLength = sizeof loopback;
  ASSERT_EQ(bsd::bind(probe, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  bsd::getsockname(probe, reinterpret_cast<sockaddr*>(&loopback), &probeLength);
  bsd::close(probe);
  const uint16_t port = ntohs(loopback.sin_port);
  bsd::ResetNetwork();
  bsd::SetBindAddress("127.0.0.1");
  bsd::SetBroadcastAddress("127.0.0.1");
  bsd::MapPort(6000, port);
  EXPECT_EQ(bsd::NetworkSettingsText(), "bind=127.0.0.1;broadcast=127.0.0.1;6000=" + std::to_string(port) + ";");

  int receiver = bsd::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(6000);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bsd::bind(receiver, reinterpret_cast<sockaddr*>(&any), sizeof any), 0) << strerror(errno);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  bsd::getsockname(receiver, reinterpret_cast<sockaddr*>(&bound), &length);
  EXPECT_EQ(ntohs(bound.sin_port), port);
  EXPECT_STREQ(bsd::inet_ntoa(bound.sin_addr), "127.0.0.1");

  int sender = bsd::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in everyone = any;
  everyone.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  ASSERT_EQ(bsd::sendto(sender, "hi", 2, 0, reinterpret_cast<sockaddr*>(&everyone), sizeof everyone), 2);
  char text[8] = {};
  EXPECT_EQ(bsd::recv(receiver, text, sizeof text, 0), 2);
  EXPECT_STREQ(text, "hi");
  bsd::close(sender);
  bsd::close(receiver);
  bsd::ResetNetwork();
  EXPECT_EQ(bsd::NetworkSettingsText(), "");
}

// A datagram socket on the address, at a port the system chose (`at` is where it is).
int BoundDatagram(const char* address, sockaddr_in& at) {
  int fd = bsd::socket(AF_INET, SOCK_DGRAM, 0);
  at = sockaddr_in{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = bsd::inet_addr(address);
  socklen_t length = sizeof at;
  EXPECT_EQ(bsd::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  bsd::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
  return fd;
}

// Two servers' datagram sockets on loopback addresses of their own, each on a port the system chose, as the
// seam's broadcast list: a datagram to 255.255.255.255 port 1341 reaches both.
struct TwoServers {
  TwoServers() {
    bsd::ResetNetwork();
    bsd::SetBroadcastAddress("127.0.0.5,127.0.0.6");
    one = Bound("127.0.0.5");
    two = Bound("127.0.0.6");
  }
  ~TwoServers() {
    bsd::close(one);
    bsd::close(two);
    bsd::ResetNetwork();
  }
  static int Bound(const char* address) {
    sockaddr_in at;
    const int fd = BoundDatagram(address, at);
    bsd::MapPort(1341, ntohs(at.sin_port), address);
    return fd;
  }
  static sockaddr_in Everyone() {
    sockaddr_in everyone{};
    everyone.sin_family = AF_INET;
    everyone.sin_port = htons(1341);
    everyone.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return everyone;
  }
  int one = -1, two = -1;
};

TEST(SocketSeam, ABroadcastToAListReachesEachAddressOnItsOwnPort) {
  TwoServers servers;
  int sender = bsd::socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in everyone = TwoServers::Everyone();
  ASSERT_EQ(bsd::sendto(sender, "Tavrin", 6, 0, reinterpret_cast<const sockaddr*>(&everyone), sizeof everyone), 6);
  char text[8] = {};
  EXPECT_EQ(bsd::recv(servers.one, text, sizeof text, 0), 6);
  EXPECT_EQ(bsd::recv(servers.two, text, sizeof text, 0), 6);
  EXPECT_STREQ(text, "Tavrin");
  EXPECT_NE(bsd::NetworkSettingsText().find("broadcast=127.0.0.5,127.0.0.6;"), std::string::npos);
  bsd::close(sender);
}

// In tests, a search's receive on a busy computer: its time-out does not end it while an address asked
// has not answered (up to the bound), and counts as before once all have.
TEST(SocketSeam, AReceiveAwaitsEveryAddressAskedWhenATestSaysSo) {
  using namespace std::chrono_literals;
  TwoServers servers;
  bsd::AwaitEveryAnswer(30s);
  sockaddr_in self;
  const int searcher = BoundDatagram("127.0.0.1", self);
  const timeval window{0, 50 * 1000};
  bsd::setsockopt(searcher, SOL_SOCKET, SO_RCVTIMEO, &window, sizeof window);
  const sockaddr_in everyone = TwoServers::Everyone();
  ASSERT_EQ(bsd::sendto(searcher, "Tavrin", 6, 0, reinterpret_cast<const sockaddr*>(&everyone), sizeof everyone), 6);

  auto answer = [&](int from) { ::sendto(from, "answer", 6, 0, reinterpret_cast<sockaddr*>(&self), sizeof self); };
  auto receive = [&](std::string* sender) {
    char text[8];
    sockaddr_in who{};
    socklen_t whoLength = sizeof who;
    const ssize_t n = bsd::recvfrom(searcher, text, sizeof text, 0, reinterpret_cast<sockaddr*>(&who), &whoLength);
    if (n >= 0 && sender) *sender = bsd::inet_ntoa(who.sin_addr);
    return n;
  };
  answer(servers.one);
  std::string sender;
  EXPECT_EQ(receive(&sender), 6);
  EXPECT_EQ(sender, "127.0.0.5");
  // The second answers well after the window: still heard.
  std::thread late([&] {
    std::this_thread::sleep_for(300ms);  // six windows of quiet
    answer(servers.two);
  });
  EXPECT_EQ(receive(&sender), 6);
  EXPECT_EQ(sender, "127.0.0.6");
  late.join();
  // Everyone has answered: the window ends the search again.
  EXPECT_EQ(receive(nullptr), -1);
  EXPECT_EQ(errno, EAGAIN);
  bsd::close(searcher);
}


}  // namespace
