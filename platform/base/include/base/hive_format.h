// The settings hive in memory and in its file (base/hive.h keeps it in the sysroot). The file is text: a
// snapshot of the tree, then a journal of the changes made since it was written.
//   "TAVRIN-REGISTRY 3 <stamp>" (the stamp, 16 hex digits, is new at every snapshot)
//   "K <depth> <name>"          a key; depth 1 is a hive root, a key's parent is the last key one level up
//   "V <type> <name>=<data>"    a value of the key above
//   "R <length> <crc>"          a journal record (the first line starting with R begins the journal): one
//                               change, the <length> bytes of steps that follow, whose CRC-32 is <crc> (8 hex
//                               digits); a record cut short or not matching its CRC ends the journal (its
//                               writer was stopped while writing it) and is left out
// A record's steps, one a line:
//   "K <path>"                  the key at <path> (names from a hive root, each escaped, joined by \),
//                               made with the keys above it when missing; the V and D steps after it are of it
//   "V <type> <name>=<data>"    a value set, as in the snapshot
//   "D <name>"                  a value deleted
//   "X <path>"                  a key deleted with everything below it
// Names and data escape %, =, \ and every byte outside printable ASCII as %XX. Version 2 files (a
// snapshot without a journal) and version 1 files (each "K" line naming the whole path,
// "K <name>\<name>...") are still read.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>


namespace tavrin::base::hive {

constexpr int kVersion = 3;
// Names in a key's path, its hive root counted; deeper keys are neither made nor read.
constexpr size_t kMaxDepth = 512;

struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

struct Value {
  std::string name;
  uint32_t type;
  std::string data;
};

class Key {
 public:
  Key() = default;
  ~Key();  // takes the tree apart without recursing, however deep it is
  Key(Key&&) noexcept = default;
  Key& operator=(Key&&) noexcept = default;

  // Subkeys in name order, ignoring case.
  std::map<std::string, std::unique_ptr<Key>, NoCaseLess> subkeys;

  Key* Child(std::string_view name) const;
  Key& EnsureChild(const std::string& name);

  // Values in the order they were first set; found by name (ignoring case) in O(log n).
  const std::vector<Value>& values() const { return values_; }
  const Value* FindValue(std::string_view name) const;
  void SetValue(const std::string& name, uint32_t type, std::string data);
  bool DeleteValue(std::string_view name);

 private:
  std::vector<Value> values_;
  std::map<std::string, size_t, NoCaseLess> index_;  // name -> place in values_
};

using KeyPath = std::vector<std::string>;
// The key at `path` below root, or null.
Key* Find(Key& root, const KeyPath& path);
const Key* Find(const Key& root, const KeyPath& path);

// The steps of one change: each alters the tree at once and is kept in the journal's form, so that the
// file gets the change whole, as one record.
class Edit {
 public:
  explicit Edit(Key& root) : root_(root) {}
  const Key& root() const { return root_; }
  const Key* Find(const KeyPath& path) const { return hive::Find(root_, path); }
  // The key at `path` with the keys above it, made when missing. Paths are of 1 to kMaxDepth names, none
  // empty; false for any other, and when the key was there.
  bool CreateKey(const KeyPath& path);
  // On the key at `path`, made when missing; false for a path CreateKey refuses.
  bool SetValue(const KeyPath& path, const std::string& name, uint32_t type, std::string data);
  // False when the key or the value is not there.
  bool DeleteValue(const KeyPath& path, std::string_view name);
  // The key at `path` with everything below it; false when it is not there.
  bool DeleteKey(const KeyPath& path);

  // The steps taken so far ("" when none).
  const std::string& steps() const { return steps_; }

 private:
  void Select(const KeyPath& path);

  Key& root_;
  std::string steps_;
  KeyPath selected_;  // the key of the last "K" step; empty when none stands
};

// The journal record of a change's steps.
std::string Record(std::string_view steps);

struct Replayed {
  size_t end = 0;      // bytes taken by the whole records at the start of the journal
  size_t records = 0;  // whole records found
  size_t bad = 0;      // of them, records whose steps could not be read: left out
};
// Carries out, in order, the whole records at the start of `journal`.
Replayed Replay(std::string_view journal, Key& root);

struct Parsed {
  enum class State {
    kGood,
    kDamaged,         // no header (version 0: nothing is taken), or lines that could not be read (they are
                      // left out with the keys below them, the rest is kept)
    kUnknownVersion,  // a header of a version this system does not read: nothing is taken from it
  };
  Key root;
  State state = State::kGood;
  int version = 0;
  size_t badLines = 0;  // and journal records that could not be read
  uint64_t stamp = 0;
  size_t journalStart = 0;  // where the journal begins (the end of the text without one)
  size_t end = 0;           // the end of its last whole record (where the next one goes)
};

Parsed Parse(std::string_view text);
// The snapshot of a tree, without a journal. Without recursing; keys deeper than kMaxDepth are left out.
std::string Serialize(const Key& root, uint64_t stamp);
// The stamp of a file's first line (0 when it has none).
uint64_t StampOf(std::string_view firstLine);

}  // namespace tavrin::base::hive
