// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "backup/held_commits.h"
#include "backup/sealed_volume.h"
#include "platform/file_system.h"
#include "platform/result.h"

namespace nv {

// Reads a whole archive through the parser, strictly, for listing, checking and extracting outside
// the component: every chunk is decoded and must give its full size, volumes are followed to the
// files named after the first one, and the archive must end with its end marker and nothing after
// it.
class ArchiveScanner {
 public:
  struct Handlers {
    // An entry begins (the file-ID list included). Return false to pass its data over undecoded.
    std::function<bool(const std::string& name, DosDateTime date)> begin;
    // The next bytes of the current entry's content. Return false to stop with an error.
    std::function<bool(const std::uint8_t* bytes, std::size_t size)> data;
    // The current entry's content is complete (after all its volumes); `size` is its length.
    std::function<void(std::int64_t size)> end;
    // The header was read: the byte count of all contents and the number of files it declares.
    std::function<void(std::int32_t total_bytes, std::int32_t file_count)> header;
  };

  // `keys` opens sealed archives. Callers that write what they read pass `held`, which their
  // handlers put files in place through: it watches the check of the whole sealed archive.
  explicit ArchiveScanner(Handlers handlers, ArchiveKeys* keys = nullptr,
                          HeldCommits* held = nullptr)
      : handlers_(std::move(handlers)), keys_(keys), held_(held) {}

  // Scans the archive whose first volume is `path`. The error names what is wrong and where.
  Result<void> ScanFile(const std::string& path);
  // Scans an archive held in a stream; a volume-change record is an error there.
  Result<void> ScanStream(std::istream& stream);

 private:
  Handlers handlers_;
  ArchiveKeys* keys_;
  HeldCommits* held_;
};

}  // namespace nv
