#include "base/hive.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <thread>

#include "base/files.h"
#include "base/sysroot.h"

namespace fs = std::filesystem;

namespace tavrin::base::hive {
namespace {

struct FileIdentity {
  dev_t dev;
  ino_t ino;
  off_t size;
  timespec mtime;
  uint64_t stamp;  // a replaced file of the same size, in the same clock tick, still differs by its stamp
  // The file of the same snapshot: only its journal may have grown since.
  bool SameSnapshot(const FileIdentity& o) const { return dev == o.dev && ino == o.ino && stamp == o.stamp; }
  bool operator==(const FileIdentity& o) const {
    return SameSnapshot(o) && size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

// The hive file open for one load (and the change that follows it), closed when it goes.
struct OpenHive {
  int fd = -1;
  bool writable = false;
  OpenHive() = default;
  OpenHive(const OpenHive&) = delete;
  OpenHive& operator=(const OpenHive&) = delete;
  ~OpenHive() { Close(); }
  void Open(const fs::path& file, bool forWriting) {
    Close();
    fd = open(file.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    writable = forWriting && fd >= 0;
    if (forWriting && fd < 0 && errno != ENOENT) fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

std::optional<FileIdentity> Identify(int fd) {
  struct stat st;
  char head[64] = {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  ssize_t n = pread(fd, head, sizeof head - 1, 0);
  if (n < 0) return std::nullopt;
  std::string_view first(head, static_cast<size_t>(n));
  first = first.substr(0, first.find('\n'));
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, StampOf(first)};
}

// The `size` bytes at `offset`, fewer where the file ends.
bool ReadAt(int fd, off_t offset, size_t size, std::string& bytes) {
  bytes.resize(size);
  size_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, bytes.data() + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return true;
}

bool WriteAt(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    ssize_t n = pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
    offset += n;
  }
  return true;
}

struct HiveCache {
  std::mutex lock;  // guards the members and orders this process's changes
  bool loaded = false;
  fs::path file;
  std::optional<FileIdentity> identity;
  Key root;
  // A file of this system's version, good and read from the hive itself, takes records at `end`, after the
  // journal that starts at `journalStart`; any other is written anew.
  bool appendable = false;
  size_t journalStart = 0, end = 0;
  std::string unwrittenFill;  // the steps of fills since the file was read, written with the next change
  std::string problem;       // what is wrong with the file last read, "" when nothing
  bool copyPending = false;  // the damaged file is to be copied before it is written over
  Fill filled = nullptr;     // the fill applied since the file was read
  // Written but not yet on the disk; the committer puts it there once changes have been quiet a moment.
  bool uncommitted = false;
  std::chrono::steady_clock::time_point lastChange;
  std::condition_variable changed;
  pid_t committerOf = 0;  // the process whose committer runs (a forked child starts its own)
};

// How long changes must be quiet before they are committed: a run of writes costs one commit.
constexpr std::chrono::milliseconds kQuiet{50};

// The journal is folded into a new snapshot once it would outgrow the snapshot (and this): a change costs
// the same however big the hive, and a load reads at most about twice the snapshot.
constexpr size_t kFoldAtLeast = 64 * 1024;

fs::path CommittedName(const fs::path& hive) { return hive.parent_path() / "registry.committed"; }

HiveCache& Cache() {
  static auto* cache = new HiveCache;  // never destroyed: keys may be closed during static teardown
  return *cache;
}

uint64_t NewStamp() {
  static std::mt19937_64 random{std::random_device{}()};
  uint64_t stamp;
  do stamp = random();
  while (stamp == 0);
  return stamp;
}

// Where a damaged hive is kept: registry.hive.damaged, or .damaged.N beside an earlier, different one.
fs::path DamagedCopyName(const fs::path& file, const std::string& bytes) {
  fs::path chosen;
  for (int n = 0; n < 100; ++n) {
    std::string name = file.string() + ".damaged";
    if (n) name += '.' + std::to_string(n);
    const fs::path candidate = name;
    std::string existing;
    std::error_code ec;
    if (!fs::exists(candidate, ec)) return chosen.empty() ? candidate : chosen;
    if (files::ReadWhole(candidate, existing) && existing == bytes) return candidate;  // kept already
    if (chosen.empty() && n == 99) chosen = candidate;
  }
  return chosen;
}

void SetProblem(HiveCache& c, const std::string& what) { c.problem = "The registry hive " + c.file.string() + " " + what; }

// Reads the hive file whole: it is not the one held (another process wrote a new snapshot, or the sysroot
// moved).
void ReloadLocked(HiveCache& c, const fs::path& file, const std::optional<FileIdentity>& identity, int fd) {
  c.file = file;
  c.identity = identity;
  c.loaded = true;
  c.problem.clear();
  c.copyPending = false;
  c.filled = nullptr;
  c.appendable = false;
  c.journalStart = c.end = 0;
  c.unwrittenFill.clear();
  std::string text;
  std::error_code ec;
  if (!identity) {
    c.root = Key{};
    if (fs::exists(file, ec)) SetProblem(c, "cannot be read.");
  } else if (!ReadAt(fd, 0, static_cast<size_t>(identity->size), text)) {
    c.root = Key{};
    SetProblem(c, "cannot be read.");
  } else {
    // The machine went down between a write and its commit: the last committed hive stands.
    std::string committed;
    const bool useCommitted = text.empty() && files::ReadWhole(CommittedName(file), committed) &&
                              Parse(committed).state == Parsed::State::kGood;
    if (useCommitted) text = std::move(committed);
    Parsed parsed = Parse(text);
    c.root = std::move(parsed.root);
    c.appendable = !useCommitted && parsed.state == Parsed::State::kGood && parsed.version == kVersion;
    c.journalStart = parsed.journalStart;
    c.end = parsed.end;
    if (parsed.state != Parsed::State::kGood) {
      c.copyPending = true;
      fs::path copy = DamagedCopyName(file, text);
      std::string why = parsed.state == Parsed::State::kUnknownVersion
                            ? "has version " + std::to_string(parsed.version) + ", which this system cannot read"
                        : parsed.version == 0 ? "is damaged: its header is missing"
                                              : "is damaged: " + std::to_string(parsed.badLines) +
                                                    " lines could not be read";
      SetProblem(c, why + "; it is kept as " + copy.filename().string() + " before it is written again.");
    }
  }
  c.root.EnsureChild(kMachineRoot);
  c.root.EnsureChild(kCurrentUserRoot);
  c.root.EnsureChild(kUsersRoot);
}

// Carries out the records appended to the file held since it was read; false when it must be read whole
// instead.
bool CatchUpLocked(HiveCache& c, int fd, const FileIdentity& identity) {
  if (static_cast<size_t>(identity.size) > c.end) {
    std::string grown;
    if (!ReadAt(fd, static_cast<off_t>(c.end), static_cast<size_t>(identity.size) - c.end, grown)) return false;
    Replayed replayed = Replay(grown, c.root);
    if (replayed.bad) return false;  // damage, told when the file is read whole
    if (replayed.records) {
      // Fills not yet written may clash with the records: the file as it stands is read with the fill again.
      if (!c.unwrittenFill.empty()) return false;
      c.end += replayed.end;
      c.filled = nullptr;  // the records may have taken away what it adds
    }
  }
  c.identity = identity;
  return true;
}

// Brings the hive held up to the file, which is left open in `hive` (for writing too when asked, under the
// exclusive file lock).
void LoadLocked(HiveCache& c, Fill fill, OpenHive& hive, bool writing = false) {
  const fs::path file = sysroot::Root() / "registry.hive";
  std::optional<files::FileLock> settled;  // taken by a reader that found damage
  for (;;) {
    hive.Open(file, writing);
    std::optional<FileIdentity> identity = Identify(hive.fd);
    bool current = c.loaded && c.file == file && identity.has_value() == c.identity.has_value();
    if (current && identity)
      current = c.appendable ? identity->SameSnapshot(*c.identity) &&
                                   static_cast<size_t>(identity->size) >= c.end && CatchUpLocked(c, hive.fd, *identity)
                             : *identity == *c.identity;
    if (current) break;
    ReloadLocked(c, file, identity, hive.fd);
    // What a reader takes for damage may be a record that a writer is writing over the unfinished one of a
    // killed writer: it is read again while no writer is at work.
    if (writing || settled || !c.copyPending) {
      if (!c.problem.empty()) std::fprintf(stderr, "%s\n", c.problem.c_str());
      break;
    }
    settled.emplace(file.parent_path() / "registry.lock", files::FileLock::Kind::kShared);
    c.loaded = false;
  }
  if (fill && c.filled != fill) {
    Edit edit(c.root);
    fill(edit);
    c.unwrittenFill += edit.steps();
    c.filled = fill;
  }
}

// A change's record appended to the file held; false when the file could not take it.
bool AppendLocked(HiveCache& c, const OpenHive& hive, const std::string& record) {
  // Bytes after the last whole record are one that a killed writer left unfinished: they go first, or the
  // journal would end before this record.
  if (static_cast<size_t>(c.identity->size) > c.end && ftruncate(hive.fd, static_cast<off_t>(c.end)) != 0)
    return false;
  if (!WriteAt(hive.fd, record, static_cast<off_t>(c.end))) {
    // The file as it was; failing that, the part written is a record cut short, which readers leave out.
    (void)!ftruncate(hive.fd, static_cast<off_t>(c.end));
    return false;
  }
  c.end += record.size();
  c.identity->size = static_cast<off_t>(c.end);  // the rest of its identity stands for a journal's file
  return true;
}

// The hive held written as a new snapshot, with an empty journal.
bool WriteSnapshotLocked(HiveCache& c) {
  const std::string text = Serialize(c.root, NewStamp());
  if (files::ReplaceContents(c.file, text, files::Durability::kUnsynced) != 0) return false;
  OpenHive written;
  written.fd = open(c.file.c_str(), O_RDONLY | O_CLOEXEC);
  c.identity = Identify(written.fd);
  c.appendable = true;
  c.journalStart = c.end = text.size();
  if (!c.identity) c.loaded = false;  // gone at once: whatever stands is read next time
  return true;
}

// Under the cache's lock.
void CommitLocked(HiveCache& c) {
  if (!c.uncommitted) return;
  c.uncommitted = false;
  std::error_code ec;
  if (!fs::exists(c.file, ec)) return;  // the sysroot is gone: the lock must not make it again
  files::FileLock fileLock(c.file.parent_path() / "registry.lock");
  if (!fileLock.held()) return;
  // Under the lock no writer is at work; a commit is seldom enough to sweep what killed writers left.
  files::RemoveStaleReplacements(c.file);
  // Whatever hive stands now holds this process's changes: later writers started from them.
  if (files::SyncToDisk(c.file) != 0) return;
  // The committed hive is a second name of this file, kept when later writes replace the hive.
  const fs::path committed = CommittedName(c.file), fresh = committed.string() + ".new";
  if (fs::equivalent(c.file, committed, ec)) return;  // another process committed it already
  fs::remove(fresh, ec);
  fs::create_hard_link(c.file, fresh, ec);
  if (!ec) fs::rename(fresh, committed, ec);
  files::SyncToDisk(committed);
}

void CommitAtExit() {
  HiveCache& c = Cache();
  std::lock_guard guard(c.lock);
  CommitLocked(c);
}

void CommitWhenQuiet() {
  HiveCache& c = Cache();
  std::unique_lock guard(c.lock);
  for (;;) {
    c.changed.wait(guard, [&] { return c.uncommitted; });
    if (std::chrono::steady_clock::now() < c.lastChange + kQuiet) {
      c.changed.wait_until(guard, c.lastChange + kQuiet);
      continue;
    }
    CommitLocked(c);
  }
}

// Under the cache's lock, after a change was written.
void NoteUncommittedLocked(HiveCache& c) {
  const bool first = !c.uncommitted;  // the committer sleeps until the first; later ones it finds on waking
  c.uncommitted = true;
  c.lastChange = std::chrono::steady_clock::now();
  if (c.committerOf != getpid()) {
    if (c.committerOf == 0) {
      std::atexit(CommitAtExit);
      // No fork while the committer holds the lock (and the hive's file lock): the child would inherit both.
      // The child has no committer: a condition that the parent's committer waits on would hang the
      // child's first notice, so the child starts from a new one (the old one's storage is reused as is).
      pthread_atfork([] { Cache().lock.lock(); }, [] { Cache().lock.unlock(); },
                     [] {
                       new (&Cache().changed) std::condition_variable;
                       Cache().lock.unlock();
                     });
    }
    c.committerOf = getpid();
    std::thread(CommitWhenQuiet).detach();
  }
  if (first) c.changed.notify_all();
}

}  // namespace

std::string AnsweredData(const Value& v) {
  std::string data = v.data;
  if (v.type == kString || v.type == kExpandString) {
    if (data.empty() || data.back() != '\0') data.push_back('\0');
  } else if (v.type == kMultiString && data != std::string(1, '\0')) {
    while (data.size() < 2 || data[data.size() - 1] != '\0' || data[data.size() - 2] != '\0') data.push_back('\0');
  }
  return data;
}

void Read(const std::function<void(Key& root)>& read, Fill fill) {
  HiveCache& c = Cache();
  std::lock_guard guard(c.lock);
  OpenHive hive;
  LoadLocked(c, fill, hive);
  read(c.root);
}

ChangeResult Change(const std::function<void(Edit& edit)>& change, Fill fill) {
  using Commit = ChangeResult::Commit;
  HiveCache& c = Cache();
  std::lock_guard guard(c.lock);
  files::FileLock fileLock(sysroot::Root() / "registry.lock");
  if (!fileLock.held()) return {Commit::kLockFailed, fileLock.error()};
  OpenHive hive;
  LoadLocked(c, fill, hive, true);
  Edit edit(c.root);
  change(edit);
  if (edit.steps().empty()) return {Commit::kDone};
  if (c.copyPending) {
    std::string bytes;
    fs::path copy = files::ReadWhole(c.file, bytes) ? DamagedCopyName(c.file, bytes) : fs::path();
    if (copy.empty() || files::ReplaceContents(copy, bytes) != 0) {
      c.loaded = false;
      return {Commit::kWriteFailed};  // the damaged hive is not written over before it is kept
    }
    c.copyPending = false;
  }
  const std::string record = Record(c.unwrittenFill + edit.steps());
  const bool append = c.appendable && hive.writable &&
                      c.end - c.journalStart + record.size() <= std::max(kFoldAtLeast, c.journalStart);
  if (!(append ? AppendLocked(c, hive, record) : WriteSnapshotLocked(c))) {
    c.loaded = false;  // memory must not claim what the file lacks
    return {Commit::kWriteFailed};
  }
  c.unwrittenFill.clear();
  NoteUncommittedLocked(c);
  return {Commit::kDone};
}

void Commit() {
  HiveCache& c = Cache();
  std::lock_guard guard(c.lock);
  CommitLocked(c);
}

std::string Problem() {
  HiveCache& c = Cache();
  std::lock_guard guard(c.lock);
  OpenHive hive;
  LoadLocked(c, nullptr, hive);
  return c.problem;
}

void DropCache() {
  HiveCache& c = Cache();
  std::lock_guard guard(c.lock);
  CommitLocked(c);  // the hive left behind keeps what was written to it
  c.loaded = false;
  c.root = Key{};
  c.problem.clear();
  c.filled = nullptr;
  c.unwrittenFill.clear();
}

}  // namespace tavrin::base::hive
