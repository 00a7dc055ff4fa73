// The two compressed forms the tests and benchmarks build their fixtures in: a zlib stream (the
// form of dic.dat) and a gzip member (the form of a dictd .dict.dz). Header-only, so that the
// benchmarks, built without the tests, use the same code.
#ifndef TOLKAR_TESTS_SUPPORT_COMPRESS_H_
#define TOLKAR_TESTS_SUPPORT_COMPRESS_H_

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolkar {

namespace compress_internal {

// Deflates `bytes` in one call with the given window bits (15: zlib, 15 + 16: gzip).
inline std::string Deflate(std::string_view bytes, int level, int window_bits) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

}  // namespace compress_internal

// Returns the zlib stream of `bytes` (level 9 unless told).
inline std::string Compress(std::string_view bytes, int level = 9) {
  return compress_internal::Deflate(bytes, level, 15);
}

// Returns the gzip form of `bytes` (one member, level 9), as dictzip writes it.
inline std::string Gzip(std::string_view bytes) {
  return compress_internal::Deflate(bytes, 9, 15 + 16);
}

// Returns a zlib stream of `mebibytes` MiB of zero bytes, made in milliseconds for any size:
// one MiB deflated after a full flush (which forgets the history) deflates to the same bytes
// every time, so that block is repeated; then an empty final block and the Adler-32 of the
// zeros. About 1 KiB per MiB: a stream that inflates past 2 GiB is 2 MB.
inline std::string ZerosStream(size_t mebibytes) {
  z_stream stream{};
  if (deflateInit(&stream, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
  const std::string zeros(size_t{1} << 20, '\0');
  std::string block(deflateBound(&stream, static_cast<uLong>(zeros.size())) + 64, '\0');
  const auto deflate_one = [&] {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(block.data());
    stream.avail_out = static_cast<uInt>(block.size());
    if (deflate(&stream, Z_FULL_FLUSH) != Z_OK || stream.avail_in != 0) {
      throw std::runtime_error("deflate failed");
    }
    return block.substr(0, block.size() - stream.avail_out);
  };
  std::string out = deflate_one();  // with the zlib header
  if (mebibytes > 1) {
    const std::string again = deflate_one();
    out.reserve(out.size() + again.size() * (mebibytes - 1) + 6);
    for (size_t i = 1; i < mebibytes; ++i) out += again;
  }
  deflateEnd(&stream);
  out += std::string("\x03\x00", 2);  // a final fixed-code block holding only its end
  // Adler-32 of n zeros: the first sum stays 1, the second is n sums of 1.
  const uint32_t adler = static_cast<uint32_t>(((mebibytes << 20) % 65521) << 16 | 1);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(adler >> shift & 0xFF);
  return out;
}

}  // namespace tolkar

#endif  // TOLKAR_TESTS_SUPPORT_COMPRESS_H_
