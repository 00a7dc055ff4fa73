// Inflating the dictionary file: one zlib stream (RFC 1950) at the start of the bytes.
#ifndef TOLKAR_DICTIONARY_DECOMPRESS_H_
#define TOLKAR_DICTIONARY_DECOMPRESS_H_

#include <stdexcept>
#include <string>
#include <string_view>

namespace tolkar {

// Raised when the bytes do not inflate: not a zlib stream, cut short, or a wrong check value.
// Its message is always "Error".
class EDecompressionError : public std::runtime_error {
 public:
  EDecompressionError() : std::runtime_error("Error") {}
};

// Returns the inflated bytes of the zlib stream that begins at source[0]. Bytes behind the end
// of the stream are ignored. An empty source gives an empty result.
// The output grows in steps of the source size rounded up to a multiple of 256.
// Throws EDecompressionError when inflation fails, std::bad_alloc when memory runs out.
std::string DecompressStream(std::string_view source);

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_DECOMPRESS_H_
