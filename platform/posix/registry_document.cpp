// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/registry_document.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "platform/posix/utf16.h"
#include "platform/text.h"

namespace nv::posix {

namespace {

// Translates between the text of a regedit file and a RegistryDocument that can be searched and
// changed. ParseRegistryFile settles the encoding and hands UTF-8 text to Parser, which splits it
// into lines, opens a section at each key line and puts the values that follow into it.
// SerializeRegistryFile goes the other way through AppendValue, which chooses the written form by
// the value's type. Sections and values live in vectors that keep their order, while maps beside
// them hold positions in those vectors, so adding or removing an element must update both.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kLineBreak = "\r\n";  // as regedit writes it, so Windows reads it too
constexpr std::size_t kHexLineLimit = 76;

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Drops empty components, so "A\\B\" and "A\B" name the same key.
std::string NormalizeKeyPath(std::string_view path) {
  std::string normal;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      if (!normal.empty()) normal += '\\';
      normal += path.substr(start, end - start);
    }
    start = end + 1;
  }
  return normal;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Empty text and signs are refused, and so is text longer than `max_digits`. Callers pass at most
// 8, which keeps the number within 32 bits: "1f" is 1 * 16 + 15 = 31.
std::optional<std::uint32_t> ParseHexNumber(std::string_view text, std::size_t max_digits) {
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  std::uint32_t number = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    number = number * 16 + static_cast<std::uint32_t>(digit);
  }
  return number;
}

// Empty text is valid and means no bytes. Otherwise each piece between commas must hold one or two
// digits, so "0a,ff" gives 10 and 255, while "0a," fails on the empty piece after its comma. The
// loop runs while start <= size in order to see that last piece.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  text = Trim(text);
  if (text.empty()) return bytes;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const auto byte = ParseHexNumber(Trim(text.substr(start, end - start)), 2);
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*byte));
    start = end + 1;
  }
  return bytes;
}

// Reads a quoted text at the start of `text` with regedit's escapes (\\ and \"); a backslash
// before any other character stands for itself. Returns the text and the rest after the quote.
std::optional<std::pair<std::string, std::string_view>> ParseQuoted(std::string_view text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string result;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return std::make_pair(std::move(result), text.substr(i + 1));
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      result += text[++i];
    } else {
      result += c;
    }
  }
  return std::nullopt;
}

std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// Reads the text of one file. `document_` fills up during Parse and is moved out at its end, so a
// Parser serves for one text. It keeps only a view of the file name, which must outlive it.
class Parser {
 public:
  Parser(std::string_view file_name) : file_name_(file_name) {}

  Result<RegistryDocument> Parse(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }

    bool header_seen = false;
    RegistrySection* section = nullptr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      line_ = i + 1;
      std::string_view line = Trim(lines[i]);
      // Blank lines and comments are skipped before the header check, so they may stand above the
      // header. A text with nothing else ends as an empty document.
      if (line.empty() || line.front() == ';') continue;
      if (!header_seen) {
        if (line != kHeader) return Fail("the first line is not \"" + std::string(kHeader) + "\"");
        header_seen = true;
        continue;
      }
      if (line.front() == '[') {
        // A lone "[" fails here too, as its last character is not "]". The line below therefore
        // has at least 2 characters and size - 2 cannot wrap around.
        if (line.back() != ']') return Fail("a key line must end with \"]\"");
        const std::string_view path = line.substr(1, line.size() - 2);
        if (!path.empty() && path.front() == '-') return Fail("deleting keys is not supported");
        const std::string normal = NormalizeKeyPath(path);
        if (normal.empty()) return Fail("empty key name");
        // "[\-x]" names the key "-x", which written back would read as its deletion.
        if (normal.front() == '-') return Fail("a key name beginning with \"-\"");
        // A path has one component more than it has backslashes, so 512 levels with 511
        // backslashes pass and 512 backslashes are refused.
        if (static_cast<std::size_t>(std::count(normal.begin(), normal.end(), '\\')) >=
            kMaxKeyDepth)
          return Fail("a key nested deeper than " + std::to_string(kMaxKeyDepth) + " levels");
        // A key that appears twice continues its first section. The pointer is set anew at each
        // key line because adding a section may move the earlier ones in memory.
        section = &document_.AddSection(normal);
        continue;
      }
      if (line.front() != '"' && line.front() != '@') return Fail("unexpected text");
      if (section == nullptr) return Fail("a value before the first key");
      // Long hex data continues on the next lines after a final backslash.
      std::string logical(line);
      while (!logical.empty() && logical.back() == '\\' && i + 1 < lines.size()) {
        logical.pop_back();
        // Advancing `i` here keeps the outer loop from reading the continuation as a line of its
        // own, and Trim drops its indent and carriage return. `line_` stays on the first line of
        // the value, so errors name that one.
        logical += Trim(lines[++i]);
      }
      auto value = ParseValue(logical);
      if (!value) return Error{value.error()};
      section->Put(std::move(*value), false);
    }
    return std::move(document_);
  }

  Error Fail(const std::string& what) const {
    return MakeError("Registry file \"" + std::string(file_name_) + "\", line " +
                     std::to_string(line_) + ": " + what + ".");
  }

 private:
  Result<RegistryValue> ParseValue(std::string_view line) {
    RegistryValue value;
    std::string_view rest;
    if (line.front() == '@') {
      rest = line.substr(1);
    } else {
      auto name = ParseQuoted(line);
      if (!name) return Fail("a value name without its closing quote");
      value.name = std::move(name->first);
      rest = name->second;
    }
    rest = Trim(rest);
    if (rest.empty() || rest.front() != '=') return Fail("\"=\" expected after the value name");
    rest = Trim(rest.substr(1));

    if (!rest.empty() && rest.front() == '"') {
      auto text = ParseQuoted(rest);
      if (!text) return Fail("a text value without its closing quote");
      if (!Trim(text->second).empty()) return Fail("unexpected text after a text value");
      value.type = RegistryType::kString;
      value.text = std::move(text->first);
      return value;
    }
    if (rest == "-") return Fail("deleting values is not supported");
    if (StartsWithIgnoringAsciiCase(rest, "dword:")) {
      const auto number = ParseHexNumber(Trim(rest.substr(6)), 8);
      if (!number) return Fail("a dword value needs 1 to 8 hexadecimal digits");
      value.type = RegistryType::kDword;
      value.dword = *number;
      return value;
    }
    int raw_type = 3;  // REG_BINARY
    if (StartsWithIgnoringAsciiCase(rest, "hex:")) {
      rest = rest.substr(4);
    } else if (StartsWithIgnoringAsciiCase(rest, "hex(")) {
      // For "hex(7):01" `close` is 5: the type is the "7" at position 4 and the data begins at
      // position 7. Type 7 has no case of its own below, so it becomes kOther.
      const std::size_t close = rest.find("):");
      const auto number = close == std::string_view::npos
                              ? std::nullopt
                              : ParseHexNumber(rest.substr(4, close - 4), 8);
      if (!number) return Fail("a hex(type) value needs a hexadecimal type and \"):\"");
      // A type above 0x7fffffff becomes a negative int. AppendValue casts it back to unsigned, so
      // the same number is written again.
      raw_type = static_cast<int>(*number);
      rest = rest.substr(close + 2);
    } else {
      return Fail("unknown value type");
    }
    auto bytes = ParseHexBytes(rest);
    if (!bytes) return Fail("hex data must be two-digit bytes separated by commas");

    switch (raw_type) {
      case 1:  // REG_SZ
      case 2:  // REG_EXPAND_SZ
        value.type = raw_type == 1 ? RegistryType::kString : RegistryType::kExpandString;
        value.text = Utf16LeToUtf8(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        return value;
      case 3:
        value.type = RegistryType::kBinary;
        value.data = std::move(*bytes);
        return value;
      case 4:  // REG_DWORD, little-endian
        // The lowest byte comes first: 01,02,00,00 gives 1 + 2 * 256 = 513. Data of another length
        // is no dword and ends as kOther with type 4, which keeps its bytes for rewriting.
        if (bytes->size() == 4) {
          value.type = RegistryType::kDword;
          value.dword = static_cast<std::uint32_t>((*bytes)[0]) |
                        static_cast<std::uint32_t>((*bytes)[1]) << 8 |
                        static_cast<std::uint32_t>((*bytes)[2]) << 16 |
                        static_cast<std::uint32_t>((*bytes)[3]) << 24;
          return value;
        }
        break;
      default:
        break;
    }
    value.type = RegistryType::kOther;
    value.raw_type = raw_type;
    value.data = std::move(*bytes);
    return value;
  }

  std::string_view file_name_;
  std::size_t line_ = 1;
  RegistryDocument document_;
};

void AppendHex(std::string& out, std::size_t line_length, std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
    line_length += 2;
    if (i + 1 < bytes.size()) {
      out += ',';
      ++line_length;
      if (line_length >= kHexLineLimit) {
        out += "\\";
        out += kLineBreak;
        out += "  ";
        line_length = 2;
      }
    }
  }
}

std::string_view AsChars(const std::vector<std::uint8_t>& data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

void AppendValue(std::string& out, const RegistryValue& value) {
  const std::size_t line_start = out.size();
  out += value.name.empty() ? std::string("@") : Quote(value.name);
  out += '=';
  const auto hex = [&](std::string_view prefix, std::string_view bytes) {
    out += prefix;
    AppendHex(out, out.size() - line_start, bytes);
  };
  switch (value.type) {
    case RegistryType::kString:
      // Line breaks and zeros cannot stand in a quoted text line.
      if (value.text.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos) {
        out += Quote(value.text);
      } else {
        hex("hex(1):", Utf8ToUtf16Le(value.text));
      }
      break;
    case RegistryType::kExpandString:
      // Written in hex even when it is plain text, because ParseValue turns every quoted value
      // into a kString and the type would be lost.
      hex("hex(2):", Utf8ToUtf16Le(value.text));
      break;
    case RegistryType::kDword: {
      char number[16];
      std::snprintf(number, sizeof number, "dword:%08x", static_cast<unsigned>(value.dword));
      out += number;
      break;
    }
    case RegistryType::kBinary:
      hex("hex:", AsChars(value.data));
      break;
    case RegistryType::kOther: {
      char prefix[24];
      std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.raw_type));
      hex(prefix, AsChars(value.data));
      break;
    }
  }
  out += kLineBreak;
}

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) { return EqualIgnoringAsciiCase(a, b); }

const RegistryValue* RegistrySection::Find(std::string_view name) const {
  const auto found = index_.find(LowerAscii(name));
  return found == index_.end() ? nullptr : &values_[found->second];
}

// try_emplace is given the position the value will have if it is appended; for a known name it
// changes nothing and yields the stored position. Replacing in place leaves the index right, since
// the lower-case form of the name stays the same.
void RegistrySection::Put(RegistryValue value, bool keep_stored_name) {
  const auto [found, added] = index_.try_emplace(LowerAscii(value.name), values_.size());
  if (added) {
    values_.push_back(std::move(value));
    return;
  }
  RegistryValue& stored = values_[found->second];
  if (keep_stored_name) value.name = std::move(stored.name);
  stored = std::move(value);
}

bool RegistrySection::Remove(std::string_view name) {
  const auto found = index_.find(LowerAscii(name));
  if (found == index_.end()) return false;
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(found->second));
  // Removals are rare (the start-up value), so the positions are simply counted again.
  index_.clear();
  for (std::size_t i = 0; i < values_.size(); ++i) index_.emplace(LowerAscii(values_[i].name), i);
  return true;
}

const RegistrySection* RegistryDocument::FindSection(std::string_view path) const {
  const auto found = index_.find(LowerAscii(NormalizeKeyPath(path)));
  return found == index_.end() ? nullptr : &sections_[found->second];
}

RegistrySection* RegistryDocument::FindSection(std::string_view path) {
  // as_const selects the const overload, without which this method would call itself forever.
  // Casting const away is allowed because this object is not const here.
  return const_cast<RegistrySection*>(std::as_const(*this).FindSection(path));
}

// Walks down the key tree from node 0, one component at a time. With "A\B\C" as the only section,
// "a\b" is found after two steps and "a\x" fails at the second. An empty path names no key.
bool RegistryDocument::KeyExists(std::string_view path) const {
  const std::string lower = LowerAscii(NormalizeKeyPath(path));
  if (lower.empty()) return false;
  std::size_t node = 0;
  for (std::size_t start = 0; start <= lower.size();) {
    const std::size_t end = std::min(lower.find('\\', start), lower.size());
    const auto& children = keys_[node].children;
    const auto found = children.find(lower.substr(start, end - start));
    if (found == children.end()) return false;
    node = found->second;
    start = end + 1;
  }
  return true;
}

RegistrySection& RegistryDocument::AddSection(std::string_view path) {
  std::string normal = NormalizeKeyPath(path);
  std::string lower = LowerAscii(normal);
  const auto [found, added] = index_.try_emplace(lower, sections_.size());
  if (!added) return sections_[found->second];
  sections_.emplace_back(std::move(normal));
  // Every ancestor exists implicitly; "A\B\C" makes "a", "a\b" and "a\b\c" exist.
  std::size_t node = 0;
  for (std::size_t start = 0; start <= lower.size();) {
    const std::size_t end = std::min(lower.find('\\', start), lower.size());
    const auto [child, made] =
        keys_[node].children.try_emplace(lower.substr(start, end - start), keys_.size());
    // Read before emplace_back, which may relocate the nodes and make `child` invalid. A new child
    // was given keys_.size(), which is the position emplace_back fills next.
    node = child->second;
    if (made) keys_.emplace_back();
    start = end + 1;
  }
  return sections_.back();
}

Result<RegistryDocument> ParseRegistryFile(std::string_view bytes, std::string_view file_name) {
  Parser parser(file_name);
  // `decoded` must live until Parse returns, since `text` may be a view of it. The document itself
  // holds its own strings.
  std::string decoded;
  std::string_view text = bytes;
  if (bytes.starts_with("\xff\xfe")) {
    if (bytes.size() % 2 != 0) return parser.Fail("UTF-16 text with an odd number of bytes");
    decoded = Utf16LeToUtf8(bytes.substr(2));
    text = decoded;
  } else if (bytes.starts_with("\xfe\xff")) {
    return parser.Fail("big-endian UTF-16 is not supported");
  } else if (bytes.starts_with("\xef\xbb\xbf")) {
    text.remove_prefix(3);
  }
  return parser.Parse(text);
}

// Only sections are written; ancestors that exist implicitly are not, as AddSection makes them
// again on reading. No byte-order mark is written, so ParseRegistryFile takes the result as plain
// UTF-8.
std::string SerializeRegistryFile(const RegistryDocument& document) {
  std::string out(kHeader);
  out += kLineBreak;
  for (const RegistrySection& section : document.sections()) {
    out += kLineBreak;
    out += '[';
    out += section.path();
    out += ']';
    out += kLineBreak;
    for (const RegistryValue& value : section.values()) AppendValue(out, value);
  }
  return out;
}

}  // namespace nv::posix
