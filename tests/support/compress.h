// The two compressed forms the tests and benchmarks build their fixtures in: a zlib stream (the
// form of dic.dat) and a gzip member (the form of a dictd .dict.dz). Header-only, so that the
// benchmarks, built without the tests, use the same code.
#ifndef TOLKAR_TESTS_SUPPORT_COMPRESS_H_
#define TOLKAR_TESTS_SUPPORT_COMPRESS_H_

#include <zlib.h>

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

}  // namespace tolkar

#endif  // TOLKAR_TESTS_SUPPORT_COMPRESS_H_
