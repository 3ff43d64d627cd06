// SPDX-License-Identifier: GPL-3.0-or-later
#include "backup/chunk_codec.h"

namespace nv {

ChunkEncoder::ChunkEncoder(int level) : level_(level) {}

ChunkEncoder::~ChunkEncoder() {
  if (started_) deflateEnd(&stream_);
}

std::int32_t ChunkEncoder::Encode(const std::uint8_t* input, std::size_t size) {
  if (!started_) {
    if (deflateInit2(&stream_, level_, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    started_ = true;
  } else if (deflateReset(&stream_) != Z_OK) {
    return 0;
  }
  stream_.next_in = const_cast<Bytef*>(input);
  stream_.avail_in = static_cast<uInt>(size);
  stream_.next_out = output_.data();
  stream_.avail_out = static_cast<uInt>(output_.size());
  const int rc = deflate(&stream_, Z_FINISH);
  if (rc == Z_STREAM_END) return static_cast<std::int32_t>(stream_.total_out);
  // The output area filled before the stream could end.
  if ((rc == Z_OK || rc == Z_BUF_ERROR) && stream_.avail_out == 0)
    return -static_cast<std::int32_t>(size);
  return 0;
}

ChunkDecoder::ChunkDecoder() = default;

ChunkDecoder::~ChunkDecoder() {
  if (started_) inflateEnd(&stream_);
}

bool ChunkDecoder::Decode(const std::uint8_t* input, std::size_t size, std::size_t& produced) {
  produced = 0;
  if (!started_) {
    if (inflateInit2(&stream_, 15) != Z_OK) return false;
    started_ = true;
  } else if (inflateReset(&stream_) != Z_OK) {
    return false;
  }
  stream_.next_in = const_cast<Bytef*>(input);
  stream_.avail_in = static_cast<uInt>(size);
  stream_.next_out = output_.data();
  stream_.avail_out = static_cast<uInt>(output_.size());
  const int rc = inflate(&stream_, Z_NO_FLUSH);
  produced = output_.size() - stream_.avail_out;
  // Anything but a finished stream is damage: a stream that wants more room than one chunk, or
  // more input than its Length gave, was never written by the writer.
  return rc == Z_STREAM_END;
}

}  // namespace nv
