#include "base/hive_format.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>

#include "base/files.h"
#include "base/hex.h"

namespace tavrin::base::hive {

bool NoCaseLess::operator()(std::string_view a, std::string_view b) const { return files::LessNoCase(a, b); }

Key* Find(Key& root, const KeyPath& path) {
  Key* key = &root;
  for (const std::string& name : path)
    if (!(key = key->Child(name))) return nullptr;
  return key;
}

const Key* Find(const Key& root, const KeyPath& path) { return Find(const_cast<Key&>(root), path); }

Key::~Key() {
  std::vector<std::unique_ptr<Key>> pending;
  for (auto& [name, child] : subkeys) pending.push_back(std::move(child));
  subkeys.clear();
  while (!pending.empty()) {
    std::unique_ptr<Key> key = std::move(pending.back());
    pending.pop_back();
    for (auto& [name, child] : key->subkeys) pending.push_back(std::move(child));
    key->subkeys.clear();
  }  // each key goes without children left
}

Key* Key::Child(std::string_view name) const {
  auto it = subkeys.find(name);
  return it == subkeys.end() ? nullptr : it->second.get();
}

Key& Key::EnsureChild(const std::string& name) {
  auto& child = subkeys[name];
  if (!child) child = std::make_unique<Key>();
  return *child;
}

const Value* Key::FindValue(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &values_[it->second];
}

void Key::SetValue(const std::string& name, uint32_t type, std::string data) {
  auto [it, added] = index_.try_emplace(name, values_.size());
  if (added) {
    values_.push_back(Value{name, type, std::move(data)});
  } else {
    values_[it->second].type = type;
    values_[it->second].data = std::move(data);
  }
}

bool Key::DeleteValue(std::string_view name) {
  auto it = index_.find(name);
  if (it == index_.end()) return false;
  size_t place = it->second;
  index_.erase(it);
  values_.erase(values_.begin() + static_cast<ptrdiff_t>(place));
  for (auto& entry : index_)
    if (entry.second > place) --entry.second;
  return true;
}

namespace {

constexpr std::string_view kMagic = "TAVRIN-REGISTRY ";

std::string Escape(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '%' && c != '=' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int high, low;
    if (text[i] == '%' && i + 2 < text.size() && (high = HexDigitValue(text[i + 1])) >= 0 &&
        (low = HexDigitValue(text[i + 2])) >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A decimal number of at most `digits` digits, all of the text.
bool Decimal(std::string_view text, size_t digits, uint64_t* out) {
  if (text.empty() || text.size() > digits) return false;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = n;
  return true;
}

std::string_view NextLine(std::string_view& text) {
  size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// "V <type> <name>=<data>"; false when the line is not one.
bool DecodeValue(std::string_view line, Value* out) {
  if (line.substr(0, 2) != "V ") return false;
  std::string_view rest = line.substr(2);
  size_t space = rest.find(' ');
  if (space == std::string_view::npos) return false;
  size_t equals = rest.find('=', space);
  uint64_t type;
  if (equals == std::string_view::npos || !Decimal(rest.substr(0, space), 10, &type) || type > 0xFFFFFFFF)
    return false;
  *out = Value{Unescape(rest.substr(space + 1, equals - space - 1)), static_cast<uint32_t>(type),
               Unescape(rest.substr(equals + 1))};
  return true;
}

// A value line on key; false when the line is not one.
bool ParseValue(std::string_view line, Key* key) {
  Value value;
  if (!key || !DecodeValue(line, &value)) return false;
  key->SetValue(value.name, value.type, std::move(value.data));
  return true;
}

std::string ValueLine(std::string_view name, uint32_t type, std::string_view data) {
  return "V " + std::to_string(type) + " " + Escape(name) + "=" + Escape(data) + "\n";
}

bool ValidPath(const KeyPath& path) {
  return !path.empty() && path.size() <= kMaxDepth &&
         std::none_of(path.begin(), path.end(), [](const std::string& name) { return name.empty(); });
}

std::string PathText(const KeyPath& path) {
  std::string text;
  for (const std::string& name : path) {
    if (!text.empty()) text += '\\';
    text += Escape(name);
  }
  return text;
}

bool DecodePath(std::string_view text, KeyPath* out) {
  out->clear();
  for (;;) {
    size_t sep = text.find('\\');
    out->push_back(Unescape(text.substr(0, sep)));
    if (sep == std::string_view::npos || out->size() > kMaxDepth) break;
    text.remove_prefix(sep + 1);
  }
  return ValidPath(*out);
}

uint32_t Crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

constexpr size_t kLengthDigits = 20;

// "R <length> <crc>" with its parts; false when the line is not one.
bool DecodeRecordHeader(std::string_view line, uint64_t* length, uint32_t* crc) {
  if (line.substr(0, 2) != "R ") return false;
  std::string_view rest = line.substr(2);
  size_t space = rest.find(' ');
  if (space == std::string_view::npos || !Decimal(rest.substr(0, space), kLengthDigits, length)) return false;
  std::string_view hex = rest.substr(space + 1);
  if (hex.size() != 8) return false;
  *crc = 0;
  for (char c : hex) {
    int digit = HexDigitValue(c);
    if (digit < 0) return false;
    *crc = *crc << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

// Whether what follows the last whole record is one its writer did not finish: the start of a header, or a
// whole header whose steps are cut short or do not match it. Anything else is damage.
bool IsTornRecord(std::string_view tail) {
  size_t newline = tail.find('\n');
  if (newline != std::string_view::npos) {
    uint64_t length;
    uint32_t crc;
    return DecodeRecordHeader(tail.substr(0, newline), &length, &crc);
  }
  // A header cut short: "R", a space, digits, a space, hex digits.
  if (tail.substr(0, 1) != "R") return false;
  std::string_view rest = tail.substr(1);
  if (rest.empty()) return true;
  if (rest[0] != ' ') return false;
  rest.remove_prefix(1);
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == rest.size()) return digits <= kLengthDigits;
  if (digits == 0 || digits > kLengthDigits || rest[digits] != ' ') return false;
  std::string_view hex = rest.substr(digits + 1);
  return hex.size() <= 8 && std::all_of(hex.begin(), hex.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

struct Step {
  char kind;  // K, V, D or X
  KeyPath path;
  Value value;
};

// A record's steps, all read before any is carried out; false when one cannot be read.
bool DecodeSteps(std::string_view text, std::vector<Step>* steps) {
  bool selected = false;  // V and D steps need a key
  while (!text.empty()) {
    std::string_view line = NextLine(text);
    Step step{line.empty() ? '\0' : line[0], {}, {}};
    switch (step.kind) {
      case 'K':
      case 'X':
        if (line.substr(1, 1) != " " || !DecodePath(line.substr(2), &step.path)) return false;
        selected = step.kind == 'K';
        break;
      case 'V':
        if (!selected || !DecodeValue(line, &step.value)) return false;
        break;
      case 'D':
        if (!selected || line.substr(1, 1) != " ") return false;
        step.value.name = Unescape(line.substr(2));
        break;
      default:
        return false;
    }
    steps->push_back(std::move(step));
  }
  return true;
}

void CarryOut(std::vector<Step>& steps, Key& root) {
  Edit edit(root);
  const KeyPath* selected = nullptr;
  for (Step& step : steps) {
    switch (step.kind) {
      case 'K':
        edit.CreateKey(step.path);
        selected = &step.path;
        break;
      case 'X':
        edit.DeleteKey(step.path);
        selected = nullptr;
        break;
      case 'V':
        edit.SetValue(*selected, step.value.name, step.value.type, std::move(step.value.data));
        break;
      case 'D':
        edit.DeleteValue(*selected, step.value.name);
        break;
    }
  }
}

// Version 1: "K <name>\<name>..." names the whole path.
void ParseVersion1(std::string_view text, Parsed& out) {
  Key* current = nullptr;
  while (!text.empty()) {
    std::string_view line = NextLine(text);
    if (line.substr(0, 2) == "K ") {
      current = nullptr;
      std::string_view rest = line.substr(2);
      std::vector<std::string_view> names;
      while (!rest.empty() && names.size() <= kMaxDepth) {
        size_t sep = rest.find('\\');
        std::string_view name = rest.substr(0, sep);
        rest.remove_prefix(sep == std::string_view::npos ? rest.size() : sep + 1);
        if (!name.empty()) names.push_back(name);
      }
      if (names.empty() || names.size() > kMaxDepth) {
        ++out.badLines;
        continue;
      }
      current = &out.root;
      for (std::string_view name : names) current = &current->EnsureChild(Unescape(name));
    } else if (!ParseValue(line, current)) {
      ++out.badLines;
    }
  }
}

void ParseVersion2(std::string_view text, Parsed& out) {
  std::vector<Key*> path{&out.root};  // the last key read and the keys above it
  Key* current = nullptr;
  while (!text.empty()) {
    std::string_view line = NextLine(text);
    if (line.substr(0, 2) == "K ") {
      current = nullptr;
      std::string_view rest = line.substr(2);
      size_t space = rest.find(' ');
      uint64_t depth = 0;
      if (space == std::string_view::npos || !Decimal(rest.substr(0, space), 10, &depth) || depth == 0 ||
          depth > path.size() || depth > kMaxDepth || space + 1 == rest.size()) {
        ++out.badLines;  // and the keys below it, whose depth now skips a level
        path.resize(std::min<size_t>(path.size(), depth));
        if (path.empty()) path.push_back(&out.root);
        continue;
      }
      path.resize(depth);
      current = &path.back()->EnsureChild(Unescape(rest.substr(space + 1)));
      path.push_back(current);
    } else if (!ParseValue(line, current)) {
      ++out.badLines;
    }
  }
}

}  // namespace

void Edit::Select(const KeyPath& path) {
  if (selected_ == path) return;
  steps_ += "K " + PathText(path) + "\n";
  selected_ = path;
}

bool Edit::CreateKey(const KeyPath& path) {
  if (!ValidPath(path)) return false;
  Key* key = &root_;
  bool created = false;
  for (const std::string& name : path) {
    Key* child = key->Child(name);
    if (!child) {
      child = &key->EnsureChild(name);
      created = true;
    }
    key = child;
  }
  if (created) {
    selected_.clear();  // a "K" step is what makes it
    Select(path);
  }
  return created;
}

bool Edit::SetValue(const KeyPath& path, const std::string& name, uint32_t type, std::string data) {
  if (!ValidPath(path)) return false;
  CreateKey(path);
  Select(path);
  steps_ += ValueLine(name, type, data);
  hive::Find(root_, path)->SetValue(name, type, std::move(data));
  return true;
}

bool Edit::DeleteValue(const KeyPath& path, std::string_view name) {
  Key* key = hive::Find(root_, path);
  if (!key || !key->DeleteValue(name)) return false;
  Select(path);
  steps_ += "D " + Escape(name) + "\n";
  return true;
}

bool Edit::DeleteKey(const KeyPath& path) {
  if (path.empty()) return false;
  Key* parent = hive::Find(root_, KeyPath(path.begin(), path.end() - 1));
  if (!parent || !parent->subkeys.erase(path.back())) return false;
  steps_ += "X " + PathText(path) + "\n";
  selected_.clear();  // it may have been the key deleted, or below it
  return true;
}

std::string Record(std::string_view steps) {
  char header[48];
  std::snprintf(header, sizeof header, "R %zu %08" PRIX32 "\n", steps.size(), Crc32(steps));
  std::string out = header;
  out += steps;
  return out;
}

Replayed Replay(std::string_view journal, Key& root) {
  Replayed out;
  std::string_view rest = journal;
  while (!rest.empty()) {
    size_t newline = rest.find('\n');
    uint64_t length;
    uint32_t crc;
    if (newline == std::string_view::npos || !DecodeRecordHeader(rest.substr(0, newline), &length, &crc) ||
        rest.size() - newline - 1 < length)
      break;
    std::string_view steps = rest.substr(newline + 1, length);
    if (Crc32(steps) != crc) break;
    ++out.records;
    std::vector<Step> decoded;
    if (DecodeSteps(steps, &decoded))
      CarryOut(decoded, root);
    else
      ++out.bad;
    rest.remove_prefix(newline + 1 + length);
    out.end = journal.size() - rest.size();
  }
  if (!rest.empty() && !IsTornRecord(rest)) {
    // Lines that are no record: damage, not a writer stopped.
    out.bad += static_cast<size_t>(std::count(rest.begin(), rest.end(), '\n')) + (rest.back() != '\n');
  }
  return out;
}

uint64_t StampOf(std::string_view firstLine) {
  if (firstLine.substr(0, kMagic.size()) != kMagic) return 0;
  std::string_view rest = firstLine.substr(kMagic.size());
  size_t space = rest.find(' ');
  if (space == std::string_view::npos || rest.size() - space - 1 != 16) return 0;
  uint64_t stamp = 0;
  for (char c : rest.substr(space + 1)) {
    int digit = HexDigitValue(c);
    if (digit < 0) return 0;
    stamp = stamp << 4 | static_cast<uint64_t>(digit);
  }
  return stamp;
}

Parsed Parse(std::string_view text) {
  Parsed out;
  std::string_view body = text;
  std::string_view header = NextLine(body);
  if (header.substr(0, kMagic.size()) != kMagic) {
    // Without its header the form is unknown: nothing is taken rather than keys put in wrong places.
    out.state = Parsed::State::kDamaged;
    return out;
  }
  std::string_view rest = header.substr(kMagic.size());
  uint64_t version = 0;
  if (!Decimal(rest.substr(0, rest.find(' ')), 9, &version) || version < 1 || version > 3) {
    out.state = Parsed::State::kUnknownVersion;
    out.version = static_cast<int>(std::min<uint64_t>(version, 999999999));
    return out;
  }
  out.version = static_cast<int>(version);
  out.stamp = StampOf(header);
  out.journalStart = out.end = text.size();
  if (version == 1) {
    ParseVersion1(body, out);
  } else if (version == 2) {
    ParseVersion2(body, out);
  } else {
    size_t journal = 0;  // the first line starting with R
    if (body.substr(0, 1) != "R") {
      journal = body.find("\nR");
      journal = journal == std::string_view::npos ? body.size() : journal + 1;
    }
    ParseVersion2(body.substr(0, journal), out);
    out.journalStart = text.size() - body.size() + journal;
    Replayed replayed = Replay(body.substr(journal), out.root);
    out.end = out.journalStart + replayed.end;
    out.badLines += replayed.bad;
  }
  if (out.badLines) out.state = Parsed::State::kDamaged;
  return out;
}

std::string Serialize(const Key& root, uint64_t stamp) {
  char header[64];
  std::snprintf(header, sizeof header, "TAVRIN-REGISTRY %d %016" PRIX64 "\n", kVersion, stamp);
  std::string out = header;
  struct Frame {
    const Key* key;
    std::map<std::string, std::unique_ptr<Key>, NoCaseLess>::const_iterator next;
  };
  std::vector<Frame> stack{{&root, root.subkeys.begin()}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.key->subkeys.end()) {
      stack.pop_back();
      continue;
    }
    const auto& [name, child] = *frame.next++;
    const size_t depth = stack.size();
    out += "K " + std::to_string(depth) + " " + Escape(name) + "\n";
    for (const Value& v : child->values()) out += ValueLine(v.name, v.type, v.data);
    if (depth < kMaxDepth) stack.push_back({child.get(), child->subkeys.begin()});
  }
  return out;
}

}  // namespace tavrin::base::hive
