#include "dictionary/decompress.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace tolkar {
namespace {

// Ends the inflation on every way out of DecompressToBuffer, failures included.
class InflateGuard {
 public:
  explicit InflateGuard(z_stream* stream) : stream_(stream) {}
  InflateGuard(const InflateGuard&) = delete;
  InflateGuard& operator=(const InflateGuard&) = delete;
  ~InflateGuard() { inflateEnd(stream_); }

 private:
  z_stream* stream_;
};

// Throws what a failed zlib call means. `stream` tells bad data from a bad header or check
// value by zlib's own message for it.
[[noreturn]] void Fail(int zlib_result, const z_stream& stream) {
  if (zlib_result == Z_MEM_ERROR) throw std::bad_alloc();
  const std::string_view message = stream.msg != nullptr ? stream.msg : "";
  DecompressFault fault = DecompressFault::kDamaged;
  if (message == "incorrect header check" || message == "unknown compression method" ||
      message == "invalid window size") {
    fault = DecompressFault::kNotZlib;
  } else if (message == "incorrect data check") {
    fault = DecompressFault::kBadCheck;
  }
  throw EDecompressionError(fault);
}

}  // namespace

ByteBuffer DecompressToBuffer(std::string_view source, size_t max_size) {
  const size_t n = source.size();
  if (n == 0) return ByteBuffer();

  // The step: n rounded up to a multiple of 256 (n = 1000 gives 1024, n = 1024 gives 1024).
  const size_t step = n > SIZE_MAX - 255 ? SIZE_MAX - 255 : (n + 255) / 256 * 256;
  // The output never holds more than max_size + 1 bytes: one byte past the limit proves the
  // stream too large without holding the rest of it.
  const size_t cap_limit = max_size + 1;
  ByteBuffer out(std::min(step, cap_limit));
  // Text deflates to about 40 %, so four steps hold a usual dictionary without moving the block;
  // the room is only address space until the inflater writes it.
  out.Reserve(step > cap_limit / 4 ? cap_limit : 4 * step);

  z_stream stream{};
  const int init = inflateInit(&stream);
  if (init != Z_OK) Fail(init, stream);
  InflateGuard guard(&stream);

  // zlib counts its input and its output room in 32-bit units, so a source or a room past
  // 4 GiB is handed to it in pieces.
  const char* in_next = source.data();
  size_t in_left = n;
  size_t total = 0;
  for (;;) {
    if (stream.avail_in == 0 && in_left > 0) {
      const auto chunk = static_cast<uInt>(std::min<size_t>(in_left, UINT_MAX));
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in_next));
      stream.avail_in = chunk;
      in_next += chunk;
      in_left -= chunk;
    }
    if (total == out.size()) {
      // The output is full: grow it by one step and go on behind the bytes already written.
      if (out.size() >= cap_limit) throw EDictionaryTooLarge(max_size);
      out.Resize(out.size() + std::min(step, cap_limit - out.size()));
    }
    const auto room = static_cast<uInt>(std::min<size_t>(out.size() - total, UINT_MAX));
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + total);
    stream.avail_out = room;
    const uInt in_before = stream.avail_in;
    const int result = inflate(&stream, Z_FINISH);
    total += room - stream.avail_out;
    if (result == Z_STREAM_END) break;
    // With Z_FINISH, zlib answers Z_BUF_ERROR whenever the stream has not ended yet: the output
    // filled (go on) or the input ran out (go on with the next piece, if any). With the output
    // not full and no input left, the stream was cut before its end marker.
    // Z_NEED_DICT (positive) asks for a preset dictionary, which dic.dat never has: calling
    // again would only repeat it, so it fails like damaged data.
    if (result != Z_BUF_ERROR && result != Z_OK) Fail(result, stream);
    if (stream.avail_out != 0 && stream.avail_in == 0 && in_left == 0) {
      // Too short for even the two header bytes is no zlib stream at all.
      throw EDecompressionError(stream.total_in < 2 ? DecompressFault::kNotZlib
                                                    : DecompressFault::kCutShort);
    }
    // zlib never stops with room and input both left; should it ever, failing beats a loop.
    if (stream.avail_out == room && stream.avail_in == in_before) {
      throw EDecompressionError(DecompressFault::kDamaged);
    }
  }
  if (total > max_size) throw EDictionaryTooLarge(max_size);
  // Cut to the inflated size; the room behind it goes back to the system.
  out.Resize(total);
  out.ShrinkToFit();
  return out;
}

std::string DecompressStream(std::string_view source) {
  const ByteBuffer out = DecompressToBuffer(source);
  return std::string(out.view());
}

}  // namespace tolkar
