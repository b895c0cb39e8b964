#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "testsupport/child_process.h"
#include "testsupport/sysroot.h"
#include "winsys/file.h"
#include "winsys/profile.h"
#include "winsys/sysroot.h"

namespace {

class ProfileTest : public tavrin::test::SysrootTest {
 protected:
  void WriteRaw(const std::string& bytes) {
    std::ofstream(tavrin::sysroot::WindowsDir() / "TavrinConf.ini", std::ios::binary) << bytes;
  }
  std::string ReadRaw() {
    std::ifstream in(tavrin::sysroot::WindowsDir() / "TavrinConf.ini", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Sets the file's modification time; the change time moves to now.
  void SetModified(time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, (tavrin::sysroot::WindowsDir() / "TavrinConf.ini").c_str(), times, 0), 0);
  }
  std::string Get(const char* section, const char* key, const char* fallback = "", DWORD size = 30) {
    std::vector<char> buffer(size, 'Z');
    DWORD n = GetPrivateProfileString(section, key, fallback, buffer.data(), size, "TavrinConf.ini");
    return std::string(buffer.data(), n);
  }
};

TEST_F(ProfileTest, ReadsServerConfigurationText) {
  WriteRaw("[GeneralSettings]\r\nserver_model=3\r\nfw_version = 1.2.3 \r\n"
           "[BasicSettings]\r\n; comment=not a key\r\nSERVER_NAME=\"Office Server\"\r\n"
           "[ConnectionTable]\r\nport_no1=1\r\nclient_ip1=192.168.0.10\r\nport_no2=3\r\nport_no3=-2\r\n");
  EXPECT_EQ(GetPrivateProfileInt("GeneralSettings", "server_model", 0, "TavrinConf.ini"), 3u);
  EXPECT_EQ(Get("generalsettings", "FW_VERSION"), "1.2.3");
  EXPECT_EQ(Get("BasicSettings", "server_name"), "Office Server");
  EXPECT_EQ(Get("BasicSettings", "; comment"), "");
  EXPECT_EQ(Get("Password", "password", "dflt  "), "dflt");
  EXPECT_EQ(GetPrivateProfileInt("Password", "enable", 1, "TavrinConf.ini"), 1u);
  EXPECT_EQ(GetPrivateProfileInt("ConnectionTable", "client_ip1", 5, "TavrinConf.ini"), 192u);
  EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("ConnectionTable", "port_no3", 0, "TavrinConf.ini")), -2);
  EXPECT_EQ(Get("ConnectionTable", "port_no2", "", 30), "3");
  // The full path names the same file as the bare name.
  char value[30];
  GetPrivateProfileString("ConnectionTable", "client_ip1", "", value, sizeof value, "c:\\windows\\tavrinconf.INI");
  EXPECT_STREQ(value, "192.168.0.10");

  // Lists: NUL after each name, a second NUL at the end.
  EXPECT_EQ(Get(nullptr, nullptr, "", 100), std::string("GeneralSettings\0BasicSettings\0ConnectionTable\0", 46));
  EXPECT_EQ(Get("BASICSETTINGS", nullptr, "", 100), std::string("SERVER_NAME\0", 12));
  EXPECT_EQ(Get("Missing", nullptr, "", 100), "");
}

TEST_F(ProfileTest, TruncatesValuesAndListsToTheBuffer) {
  WriteRaw("[BasicSettings]\nserver_name=" + std::string(40, 'n') + "\n[S2]\n[S3]\n");
  std::vector<char> buffer(30, 'Z');
  EXPECT_EQ(GetPrivateProfileString("BasicSettings", "server_name", "", buffer.data(), 30, "TavrinConf.ini"), 29u);
  EXPECT_EQ(strlen(buffer.data()), 29u);  // a 30-character field gets 29 characters and its NUL

  buffer.assign(30, 'Z');
  EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", buffer.data(), 10, "TavrinConf.ini"), 8u);
  EXPECT_EQ(std::string(buffer.data(), 10), std::string("BasicSet\0\0", 10));
  EXPECT_EQ(buffer[10], 'Z');
  EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", buffer.data(), 1, "TavrinConf.ini"), 0u);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(GetPrivateProfileString("BasicSettings", "server_name", "", buffer.data(), 0, "TavrinConf.ini"), 0u);
}

TEST_F(ProfileTest, WritesKeepOrderAndUseCrLf) {
  // Created in the Windows directory when missing.
  ASSERT_TRUE(WritePrivateProfileString("BasicSettings", "server_name", "srv", "TavrinConf.ini"));
  ASSERT_TRUE(WritePrivateProfileString("NetworkSettings", "ip_address", "10.0.0.2", "TavrinConf.ini"));
  ASSERT_TRUE(WritePrivateProfileString("NetworkSettings", "net_mask", "255.0.0.0", "TavrinConf.ini"));
  ASSERT_TRUE(WritePrivateProfileString("basicsettings", "SERVER_NAME", "renamed", "TavrinConf.ini"));
  EXPECT_EQ(ReadRaw(),
            "[BasicSettings]\r\nserver_name=renamed\r\n\r\n"
            "[NetworkSettings]\r\nip_address=10.0.0.2\r\nnet_mask=255.0.0.0\r\n");

  ASSERT_TRUE(WritePrivateProfileString("BasicSettings", "extra", "1", "TavrinConf.ini"));  // before the blank line
  ASSERT_TRUE(WritePrivateProfileString("NetworkSettings", "ip_address", nullptr, "TavrinConf.ini"));
  EXPECT_EQ(ReadRaw(),
            "[BasicSettings]\r\nserver_name=renamed\r\nextra=1\r\n\r\n"
            "[NetworkSettings]\r\nnet_mask=255.0.0.0\r\n");
  ASSERT_TRUE(WritePrivateProfileString("BASICSETTINGS", nullptr, nullptr, "TavrinConf.ini"));
  EXPECT_EQ(ReadRaw(), "[NetworkSettings]\r\nnet_mask=255.0.0.0\r\n");
  EXPECT_EQ(Get("BasicSettings", "server_name", "gone"), "gone");

  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", "C:\\missing\\x.ini"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  ASSERT_TRUE(SetFileAttributes("C:\\WINDOWS\\TavrinConf.ini", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", "TavrinConf.ini"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// Reads are served from a parsed copy: every way the file can change under it must show.
TEST_F(ProfileTest, ReadsTheFileAnewWhenItChanges) {
  WriteRaw("[BasicSettings]\r\nserver_name=one\r\n");
  SetModified(1'000'000'000, 1);
  EXPECT_EQ(Get("BasicSettings", "server_name"), "one");

  // Rewritten in place with the same size and a time in the same second.
  WriteRaw("[BasicSettings]\r\nserver_name=two\r\n");
  SetModified(1'000'000'000, 2);
  EXPECT_EQ(Get("BasicSettings", "server_name"), "two");

  // Rewritten by another process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WriteRaw("[BasicSettings]\r\nserver_name=three\r\n");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Get("BasicSettings", "server_name"), "three");

  // Rewritten in place by this process through the file functions, the times set back as they were.
  struct stat before {};
  ASSERT_EQ(stat((tavrin::sysroot::WindowsDir() / "TavrinConf.ini").c_str(), &before), 0);
  HANDLE file = CreateFile("C:\\WINDOWS\\TavrinConf.ini", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string four = "[BasicSettings]\r\nserver_name=four!\r\n";
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, four.data(), static_cast<DWORD>(four.size()), &written, nullptr));
  CloseHandle(file);
  SetModified(before.st_mtim.tv_sec, before.st_mtim.tv_nsec);
  EXPECT_EQ(Get("BasicSettings", "server_name"), "four!");

  // Written through the profile functions, then removed.
  ASSERT_TRUE(WritePrivateProfileString("BasicSettings", "server_name", "five!", "TavrinConf.ini"));
  EXPECT_EQ(Get("BasicSettings", "server_name"), "five!");
  ASSERT_TRUE(DeleteFile("C:\\WINDOWS\\TavrinConf.ini"));
  EXPECT_EQ(Get("BasicSettings", "server_name", "none"), "none");
}

// Two processes writing keys of their own into one file at once: each one's read, change and write of the
// file comes whole between the other's, and no key is lost.
TEST_F(ProfileTest, ProcessesWritingOneFileAtOnceLoseNoKey) {
  constexpr int kKeys = 100;
  tavrin::test::NumberPipe start;
  std::vector<pid_t> writers;
  for (const char* who : {"a", "b"}) {
    const pid_t child = tavrin::test::ForkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
      start.CloseWriting();
      if (start.Receive() != -1) _exit(2);  // both begin once the test closes the pipe
      for (int i = 0; i < kKeys; ++i)
        if (!WritePrivateProfileString("Keys", (who + std::to_string(i)).c_str(), "1", "TavrinConf.ini")) _exit(1);
      _exit(0);
    }
    writers.push_back(child);
  }
  start.CloseWriting();
  for (const pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }
  int lost = 0;
  for (const char* who : {"a", "b"})
    for (int i = 0; i < kKeys; ++i) lost += Get("Keys", (who + std::to_string(i)).c_str()) != "1";
  EXPECT_EQ(lost, 0) << "keys lost of " << 2 * kKeys;
}

// Rounds of a child writing numbered keys, each told to the test once written, killed at a random point of
// its work. The test reads every key it was told of while the child goes on writing, and every slot once
// the child is gone: no acknowledged key may be lost, and the next writer sweeps what killed ones left.
TEST_F(ProfileTest, KilledWritersLoseNoAcknowledgedKeyAndLeaveNoTemporaryBehind) {
  using Clock = std::chrono::steady_clock;
  // A kill leaves what the writer handed to the file system as it was; what reaches the disk is not in
  // question here. A memory file system, where there is one, lets thousands of rounds run in seconds.
  std::filesystem::path memory;
  if (std::filesystem::is_directory("/dev/shm")) {
    char folder[] = "/dev/shm/tavrin-profile-XXXXXX";
    if (mkdtemp(folder)) memory = folder;
  }
  struct Restore {
    std::filesystem::path memory, root;
    ~Restore() {
      tavrin::sysroot::SetRoot(root);
      std::error_code ec;
      if (!memory.empty()) std::filesystem::remove_all(memory, ec);
    }
  } restore{memory, root()};
  if (!memory.empty()) tavrin::sysroot::SetRoot(memory);

  constexpr int kSlots = 40, kKills = 3000;
  constexpr auto kBudget = std::chrono::seconds(12);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto sectionOf = [](int n) { return "S" + std::to_string(n % kSlots % 4); };
  auto keyOf = [](int n) { return "k" + std::to_string(n % kSlots); };
  auto valueOf = [](int n) {
    char text[16];
    snprintf(text, sizeof text, "%08d", n);  // one width: the file keeps its size from write to write
    return std::string(text);
  };
  auto read = [&](int n) { return atoi(Get(sectionOf(n).c_str(), keyOf(n).c_str(), "-1", 16).c_str()); };

  // Per slot, the last value acknowledged and the values of writes killed before their acknowledgement
  // (each may or may not have landed) since then.
  std::vector<int> acknowledged(kSlots, -1);
  std::vector<std::set<int>> unsure(kSlots);
  int next = 0, kills = 0;
  // How long one write takes, measured as the rounds go: the kill falls anywhere within about one write.
  Clock::duration writing = std::chrono::milliseconds(1), measured{};
  int timed = 0;
  const Clock::time_point start = Clock::now();
  for (; kills < kKills && Clock::now() - start < kBudget; ++kills) {
    tavrin::test::NumberPipe acks;
    const pid_t child = tavrin::test::ForkChild();
    ASSERT_GE(child, 0);
    if (child == 0) {
      acks.CloseReading();
      for (int n = next;; ++n)
        if (!WritePrivateProfileString(sectionOf(n).c_str(), keyOf(n).c_str(), valueOf(n).c_str(), "TavrinConf.ini") ||
            !acks.Send(n))
          _exit(1);
    }
    acks.CloseWriting();
    int last = next - 1;
    auto acknowledge = [&](int n) {
      ASSERT_EQ(n, last + 1) << "the writer failed";
      last = n;
      acknowledged[n % kSlots] = n;
      unsure[n % kSlots].clear();
    };
    // A few writes, each read back while the child writes the next ones (a slot is written again only
    // kSlots writes later).
    Clock::time_point previous{};
    for (int i = std::uniform_int_distribution(0, 2)(random); i > 0; --i) {
      ASSERT_NO_FATAL_FAILURE(acknowledge(acks.Receive()));
      const Clock::time_point now = Clock::now();
      if (previous != Clock::time_point{}) measured += now - previous, ++timed;
      previous = now;
      const int got = read(last);
      ASSERT_TRUE(got >= last && got % kSlots == last % kSlots) << "key " << last << " read as " << got;
    }
    if (timed >= 16) writing = measured / timed, measured = {}, timed = 0;
    // Then killed anywhere in one of the next writes.
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(writing).count() * 3 / 2;
    const auto kill = Clock::now() + std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, span)(random));
    while (Clock::now() < kill) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed";
    for (int n; (n = acks.Receive()) >= 0;) ASSERT_NO_FATAL_FAILURE(acknowledge(n));
    unsure[(last + 1) % kSlots].insert(last + 1);
    next = last + 2;

    for (int slot = 0; slot < kSlots; ++slot) {
      const int got = read(slot);
      ASSERT_TRUE(got == acknowledged[slot] || unsure[slot].count(got))
          << "after kill " << kills << ", slot " << slot << " reads " << got << ", acknowledged "
          << acknowledged[slot];
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%d kills in %.1f s (%s), %d keys acknowledged, a write taking %lld us\n", kills, seconds,
              memory.empty() ? "the test's folder" : "memory", next,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(writing).count()));
  EXPECT_GE(kills, 100);  // thousands on an idle computer; a loaded one does fewer in the time

  ASSERT_TRUE(WritePrivateProfileString("S0", "after", "all", "TavrinConf.ini"));
  int left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tavrin::sysroot::WindowsDir()))
    left += entry.path().filename().string().rfind("TavrinConf.ini.", 0) == 0;
  EXPECT_EQ(left, 0) << "temporaries left beside the file";
}

}  // namespace

