// Inflating the dictionary file: one zlib stream (RFC 1950) at the start of the bytes.
#ifndef TOLKAR_DICTIONARY_DECOMPRESS_H_
#define TOLKAR_DICTIONARY_DECOMPRESS_H_

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dictionary/byte_buffer.h"

namespace tolkar {

// Why a stream did not inflate, for messages that tell the user what is wrong with the file.
enum class DecompressFault {
  kNotZlib,   // the bytes do not begin with a zlib header: not a dictionary file at all
  kCutShort,  // the stream ends before its end (the file was cut short)
  kBadCheck,  // the stream inflates, but its Adler-32 check value does not match the text
  kDamaged,   // the deflate data itself is invalid, or asks for a preset dictionary
};

// Raised when the bytes do not inflate: not a zlib stream, cut short, or a wrong check value.
// Its message is always "Error"; fault() tells which of these it was.
class EDecompressionError : public std::runtime_error {
 public:
  explicit EDecompressionError(DecompressFault fault = DecompressFault::kDamaged)
      : std::runtime_error("Error"), fault_(fault) {}
  DecompressFault fault() const { return fault_; }

 private:
  DecompressFault fault_;
};

// The largest inflated dictionary the store takes: 2,147,483,647 bytes (2 GiB - 1). Card offsets
// are 32-bit and the card count is a signed 32-bit number, which a text of this size still fits
// even if every byte ended a line.
inline constexpr size_t kMaxInflatedSize = INT32_MAX;

// Raised when a stream inflates to more bytes than the store can hold. Example message:
//   The dictionary inflates to more than 2147483647 bytes
class EDictionaryTooLarge : public std::runtime_error {
 public:
  explicit EDictionaryTooLarge(size_t max_size)
      : std::runtime_error("The dictionary inflates to more than " + std::to_string(max_size) +
                           " bytes") {}
};

// Returns the inflated bytes of the zlib stream that begins at source[0]. Bytes behind the end
// of the stream are ignored. An empty source gives an empty result.
// The stream is inflated in one call into room reserved for four times the source (rounded up
// to 256 bytes); only when that is too little is it inflated again into twice the room.
// Example: a 2,400,000-byte source inflating to 5,800,000 bytes inflates once into 9,600,000
// bytes of room, and the result is then cut to 5,800,000 bytes.
// Throws EDecompressionError when inflation fails (no zlib header, damaged data, a stream cut
// before its end, a wrong Adler-32, a stream that needs a preset dictionary),
// EDictionaryTooLarge when the output passes kMaxInflatedSize, std::bad_alloc when memory runs
// out.
std::string DecompressStream(std::string_view source);

// The same inflation into a ByteBuffer, which the load hands to CardStore without a copy.
// Throws EDictionaryTooLarge as soon as the output passes `max_size` bytes, and what
// DecompressStream throws otherwise. When `stream_size` is given, it is set to the number of
// bytes the stream took, up to and including its Adler-32 (source.size() when nothing follows
// the stream; 0 for an empty source). REQUIRES: max_size < SIZE_MAX.
ByteBuffer DecompressToBuffer(std::string_view source, size_t max_size = kMaxInflatedSize,
                              size_t* stream_size = nullptr);

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_DECOMPRESS_H_
