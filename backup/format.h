// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The archive format shared by the writer and the reader; FORMAT.md describes it.
namespace nv::format {

// Opens every data section: "EC2" and a zero byte.
inline constexpr std::string_view kSignature{"EC2\0", 4};
// Source bytes per chunk, and the size of the reader's and writer's input and output areas.
inline constexpr std::size_t kChunkSize = 16384;
// No chunk is begun once a volume has reached its size limit less this: one full chunk with
// its length, the terminator and the volume-change record.
inline constexpr std::int32_t kVolumeMargin = 16484;
// Name of the file-ID list entry, always the first entry when present.
inline constexpr std::string_view kFileListName = "FILE:LIST";
// A name beginning with this is a volume-change record; three digits of the next volume follow.
inline constexpr std::string_view kNextDiskPrefix = "NEXT:DISK";
inline constexpr std::size_t kNextDiskNameLength = 12;
// Volumes 2 to 999 get the extensions ".002" to ".999".
inline constexpr int kMaxVolumes = 999;
// The archive name that means "the caller's stream" instead of a file.
inline constexpr std::string_view kStreamName = ":STREAM";
// Names longer than this are taken for damage: no file system accepts such a path.
inline constexpr std::int32_t kMaxNameLength = 32767;

}  // namespace nv::format
