// The kernel link's frames and fields, which both sides read from a peer: every read stays within the bytes
// that came, and a frame longer than the link allows is refused before any of it is taken.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "wincommon/kernel_link.h"

namespace {

namespace link = tavrin::kernel_link;

DEFINE_GUID(kInterface, 0x28D78FAD, 0x5A12, 0x11D1, 0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2);

TEST(KernelLink, FieldsReadBackAsWrittenInTheirByteOrder) {
  link::Writer writer;
  writer.U8(7).U32(0xA1B2C3D4).U64(0x0102030405060708ull).Guid(kInterface).String("\\\\?\\USB#VID_1").String("");
  const std::vector<uint8_t>& bytes = writer.Data();
  EXPECT_EQ(bytes[1], 0xD4);  // little-endian throughout
  EXPECT_EQ(bytes[13], 0xAD);
  EXPECT_EQ(bytes[17], 0x12);  // the GUID's second field, low byte first
  EXPECT_EQ(bytes[18], 0x5A);

  link::Reader reader(bytes);
  EXPECT_EQ(reader.U8(), 7);
  EXPECT_EQ(reader.U32(), 0xA1B2C3D4u);
  EXPECT_EQ(reader.U64(), 0x0102030405060708ull);
  EXPECT_EQ(reader.Guid(), kInterface);
  EXPECT_EQ(reader.String(), "\\\\?\\USB#VID_1");
  EXPECT_EQ(reader.String(), "");
  EXPECT_FALSE(reader.failed());
  EXPECT_TRUE(reader.Rest().empty());
}

TEST(KernelLink, AReadPastTheBytesFailsWithZerosAndEveryLaterReadFailsToo) {
  link::Writer writer;
  writer.U32(1000).Bytes("abc", 3);  // a string that claims more than came
  link::Reader reader(writer.Data());
  EXPECT_EQ(reader.String(), "");
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(reader.U8(), 0);  // even though bytes are left

  const std::vector<uint8_t> three{1, 2, 3};
  link::Reader shortNumber(three);
  EXPECT_EQ(shortNumber.U32(), 0u);
  EXPECT_TRUE(shortNumber.failed());
  link::Reader shortGuid(three);
  EXPECT_EQ(shortGuid.Guid(), GUID{});
  EXPECT_TRUE(shortGuid.failed());
  const std::vector<uint8_t> hugeLength{0xFF, 0xFF, 0xFF, 0xFF, 'x'};  // a length near 4 GiB
  link::Reader huge(hugeLength);
  EXPECT_EQ(huge.String(), "");
  EXPECT_TRUE(huge.failed());
}

class LinkSockets : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0); }
  void TearDown() override {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int fds_[2] = {-1, -1};
};

TEST_F(LinkSockets, FramesCrossWholeAndAnOversizedOrCutFrameIsRefused) {
  link::Writer payload;
  payload.U32(0x22).String("path");
  const std::vector<uint8_t> tail(300000, 0x5A);  // more than one piece of the receiving side
  link::Message type{};
  std::vector<uint8_t> received;
  std::thread reader([&] { EXPECT_TRUE(link::Receive(fds_[0], &type, &received)); });
  EXPECT_TRUE(link::Send(fds_[1], link::Message::Ioctl, payload, tail));
  reader.join();
  EXPECT_EQ(type, link::Message::Ioctl);
  ASSERT_EQ(received.size(), payload.Data().size() + tail.size());
  EXPECT_EQ(received.back(), 0x5A);

  std::vector<uint8_t> tooLong(link::kMaxPayload + 1);
  EXPECT_FALSE(link::Send(fds_[1], link::Message::Ioctl, link::Writer(), tooLong));

  // A peer's head that claims more than the link allows: refused at once, nothing waited for.
  const uint8_t head[5] = {0x01, 0x00, 0x10, 0x00, static_cast<uint8_t>(link::Message::Opened)};
  ASSERT_EQ(write(fds_[1], head, sizeof head), 5);
  EXPECT_FALSE(link::Receive(fds_[0], &type, &received));

  // A frame cut short by the peer's end.
  const uint8_t cut[7] = {10, 0, 0, 0, static_cast<uint8_t>(link::Message::Opened), 1, 2};
  ASSERT_EQ(write(fds_[1], cut, sizeof cut), 7);
  close(fds_[1]);
  fds_[1] = -1;
  EXPECT_FALSE(link::Receive(fds_[0], &type, &received));
}

}  // namespace
