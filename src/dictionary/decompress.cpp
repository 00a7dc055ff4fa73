#include "dictionary/decompress.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

namespace tolkar {
namespace {

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Ends zlib's inflation on every way out of ZlibFault.
class InflateGuard {
 public:
  explicit InflateGuard(z_stream* stream) : stream_(stream) {}
  InflateGuard(const InflateGuard&) = delete;
  InflateGuard& operator=(const InflateGuard&) = delete;
  ~InflateGuard() { inflateEnd(stream_); }

 private:
  z_stream* stream_;
};

// The fault of a failed zlib call, told by zlib's own message for it.
DecompressFault FaultOfZlibResult(int zlib_result, const z_stream& stream) {
  if (zlib_result == Z_MEM_ERROR) throw std::bad_alloc();
  const std::string_view message = stream.msg != nullptr ? stream.msg : "";
  if (message == "incorrect header check" || message == "unknown compression method" ||
      message == "invalid window size") {
    return DecompressFault::kNotZlib;
  }
  if (message == "incorrect data check") return DecompressFault::kBadCheck;
  return DecompressFault::kDamaged;
}

// Says why `source` does not inflate. libdeflate only answers "bad data", so the stream is
// inflated once more with zlib, whose messages tell a wrong header from a cut or a wrong check
// value. The output goes into one small scratch block and is dropped: only the way the stream
// fails counts. A rare path, taken only for a file that will not load. `max_output` bounds the
// work on a stream that never fails.
DecompressFault ZlibFault(std::string_view source, size_t max_output) {
  z_stream stream{};
  const int init = inflateInit(&stream);
  if (init != Z_OK) return FaultOfZlibResult(init, stream);
  InflateGuard guard(&stream);
  const auto scratch = std::make_unique<char[]>(size_t{1} << 16);
  // zlib counts its input in 32-bit units, so a source past 4 GiB is handed over in pieces.
  const char* in_next = source.data();
  size_t in_left = source.size();
  size_t total = 0;
  for (;;) {
    if (stream.avail_in == 0 && in_left > 0) {
      const auto chunk = static_cast<uInt>(std::min<size_t>(in_left, UINT_MAX));
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in_next));
      stream.avail_in = chunk;
      in_next += chunk;
      in_left -= chunk;
    }
    stream.next_out = reinterpret_cast<Bytef*>(scratch.get());
    stream.avail_out = uInt{1} << 16;
    const uInt in_before = stream.avail_in;
    const int result = inflate(&stream, Z_FINISH);
    const uInt written = (uInt{1} << 16) - stream.avail_out;
    total += written;
    // The stream inflates after all (libdeflate and zlib disagree): call it damaged.
    if (result == Z_STREAM_END || total > max_output) return DecompressFault::kDamaged;
    // Z_NEED_DICT (positive) asks for a preset dictionary, which dic.dat never has.
    if (result != Z_BUF_ERROR && result != Z_OK) return FaultOfZlibResult(result, stream);
    // With room left and no input left, the stream was cut before its end marker; too short
    // for even the two header bytes is no zlib stream at all.
    if (stream.avail_out != 0 && stream.avail_in == 0 && in_left == 0) {
      return stream.total_in < 2 ? DecompressFault::kNotZlib : DecompressFault::kCutShort;
    }
    // zlib never stops with room and input both left; should it ever, failing beats a loop.
    if (written == 0 && stream.avail_in == in_before) return DecompressFault::kDamaged;
  }
}

}  // namespace

ByteBuffer DecompressToBuffer(std::string_view source, size_t max_size, size_t* stream_size) {
  if (stream_size != nullptr) *stream_size = 0;
  const size_t n = source.size();
  if (n == 0) return ByteBuffer();

  // The output never needs more than max_size + 1 bytes: one byte past the limit proves the
  // stream too large without holding the rest of it.
  const size_t cap_limit = max_size + 1;
  // The first room: four times the source rounded up to 256 bytes. Text deflates to about
  // 40 %, so a usual dictionary fits at once; the room is only address space until written.
  const size_t step = n > SIZE_MAX / 8 ? SIZE_MAX / 8 : (n + 255) / 256 * 256;
  size_t room = std::min(4 * step, cap_limit);

  const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  if (decompressor == nullptr) throw std::bad_alloc();
  ByteBuffer out;
  for (;;) {
    // A new block each round, not a grown one: the bytes of a round that ran out of room are
    // of no use, and a fresh block starts on a huge-page boundary.
    out = ByteBuffer();
    out = ByteBuffer(room);
    size_t in_used = 0;
    size_t total = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        decompressor.get(), source.data(), n, out.data(), room, &in_used, &total);
    if (result == LIBDEFLATE_SUCCESS) {
      if (total > max_size) throw EDictionaryTooLarge(max_size);
      if (stream_size != nullptr) *stream_size = in_used;
      // Cut to the inflated size; the room behind it goes back to the system.
      out.Resize(total);
      out.ShrinkToFit();
      return out;
    }
    if (result != LIBDEFLATE_INSUFFICIENT_SPACE) {
      out = ByteBuffer();
      throw EDecompressionError(ZlibFault(source, cap_limit));
    }
    if (room >= cap_limit) throw EDictionaryTooLarge(max_size);
    room = room > cap_limit / 2 ? cap_limit : 2 * room;
  }
}

std::string DecompressStream(std::string_view source) {
  const ByteBuffer out = DecompressToBuffer(source);
  return std::string(out.view());
}

}  // namespace tolkar
