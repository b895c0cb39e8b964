// The command connection: a failed connect leaves no socket behind, descriptor 0 is never handed out, and
// a connect nobody answers ends at its time-out or at a stop.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "TavrinMac/sockets.h"
#include "cocoa/bsd.h"
#include "mac_fixture.h"
#include "testsupport/ports.h"

namespace tavrinmac::test {
namespace {

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
  closedir(dir);
  return count;
}

class CommandSocketTest : public MacTest {};

TEST_F(CommandSocketTest, AFailedConnectClosesItsSocketAndZeroIsNeverAConnection) {
  // Nobody listens there: refused.
  tavrin::test::HeldPort nobody(tavrin::test::HeldPort::kStream, "127.0.0.9");
  bsd::MapPort(1341, nobody.port(), "127.0.0.9");
  const int before = OpenDescriptors();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(createTCPSocket("127.0.0.9"), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(" 111 - "), std::string::npos);  // refused, said so
  EXPECT_EQ(OpenDescriptors(), before);

  // With descriptor 0 free, a connection still gets another number (no other thread runs to take 0).
  const int listener = CommandListener("127.0.0.9");
  ASSERT_GE(listener, 0);
  const int saved = dup(0);
  close(0);
  const int s = createTCPSocket("127.0.0.9");
  EXPECT_GT(s, 0);
  EXPECT_EQ(fcntl(0, F_GETFD), -1);  // 0 is free again
  if (s > 0) bsd::close(s);
  dup2(saved, 0);
  close(saved);
  close(listener);
}

TEST_F(CommandSocketTest, AConnectNobodyAnswersEndsAtItsTimeOutOrAtAStop) {
  int listener, queued;
  ASSERT_TRUE(UnansweringListener("127.0.0.9", listener, queued));
  const int before = OpenDescriptors();

  SetConnectTimeoutMs(200);
  testing::internal::CaptureStderr();
  EXPECT_EQ(createTCPSocket("127.0.0.9"), 0);
  EXPECT_EQ(errno, ETIMEDOUT);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("HERE EINPROGRESS in connect() - selecting 127.0.0.9\n"), std::string::npos) << said;
  EXPECT_NE(said.find("Timeout in select() - Cancelling - 127.0.0.9!\n"), std::string::npos) << said;

  SetConnectTimeoutMs(60000);
  std::atomic<bool> stop{true};
  tavrinmac::StopWhen scope(stop);
  testing::internal::CaptureStderr();
  EXPECT_EQ(createTCPSocket("127.0.0.9"), 0);
  EXPECT_EQ(errno, ECANCELED);
  said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Stopped in select() - Cancelling - 127.0.0.9!\n"), std::string::npos) << said;
  EXPECT_EQ(OpenDescriptors(), before);
  close(queued);
  close(listener);
}

}  // namespace
}  // namespace tavrinmac::test
