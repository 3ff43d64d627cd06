// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/archive_scanner.h"

#include "backup/archive_parser.h"

namespace nv {
namespace {

// Hands the parser's events on as whole entries: begin, data, and the end with the size once
// the entry's last volume is read.
class ScanHandler final : public ArchiveParser::Handler {
 public:
  explicit ScanHandler(const ArchiveScanner::Handlers& handlers) : handlers_(handlers) {}

  void Header(std::int32_t total_bytes, std::int32_t file_count) override {
    if (handlers_.header) handlers_.header(total_bytes, file_count);
  }

  // A volume change brings no Entry call, so only the next entry, or the end of the archive, shows
  // that the one before is complete; it is ended here first.
  bool Entry(const std::string& name, DosDateTime date) override {
    EndEntry();
    in_entry_ = true;
    name_ = name;
    size_ = 0;
    return !handlers_.begin || handlers_.begin(name, date);
  }

  // Passed-over chunks come as null but with their decoded size, since the scanner reads strictly,
  // so `end` gets the full length either way: 16384 and 500 give 16884. The section's terminator
  // adds 0.
  bool Chunk(const std::uint8_t* content, std::size_t size, bool) override {
    size_ += static_cast<std::int64_t>(size);
    return content == nullptr || !handlers_.data || handlers_.data(content, size);
  }

  void EndEntry() {
    if (in_entry_ && handlers_.end) handlers_.end(size_);
    in_entry_ = false;
  }

  const std::string& name() const { return name_; }

 private:
  const ArchiveScanner::Handlers& handlers_;
  bool in_entry_ = false;
  std::string name_;
  std::int64_t size_ = 0;
};

// The last entry has no successor to end it, so that is done here, and only on kComplete: an entry
// cut off by damage or a failed handler gets no `end` call.
Result<void> Scan(ArchiveParser& parser, const ArchiveScanner::Handlers& handlers) {
  ScanHandler handler(handlers);
  const ArchiveParser::Outcome outcome = parser.Run(handler);
  switch (outcome.kind) {
    case ArchiveParser::Outcome::kComplete:
      handler.EndEntry();
      return {};
    case ArchiveParser::Outcome::kHandlerFailed:
      return MakeError("cannot write " + handler.name());
    case ArchiveParser::Outcome::kStopped:
      return MakeError(parser.path() + ": stopped");
    case ArchiveParser::Outcome::kDamaged:
    default:
      // A volume that cannot be opened says why in the system's words.
      if (outcome.damage == ArchiveDamage::kVolumeMissing) return MakeError(outcome.what);
      return MakeError(parser.path() + ": damaged archive: " + outcome.what);
  }
}

}  // namespace

Result<void> ArchiveScanner::ScanFile(const std::string& path) {
  auto parser = ArchiveParser::OpenFile(path, ArchiveParser::Strictness::kStrict, keys_);
  if (!parser) return MakeError(parser.error());
  // Must come before Scan, which runs the parser and moves its path on to later volumes.
  if (held_ != nullptr) held_->Watch(parser->CheckBeside());
  return Scan(*parser, handlers_);
}

Result<void> ArchiveScanner::ScanStream(std::istream& stream) {
  ArchiveParser parser(stream, ArchiveParser::Strictness::kStrict);
  return Scan(parser, handlers_);
}

}  // namespace nv
