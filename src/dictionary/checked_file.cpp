/*
 * Binds the header's checksum and exact reads to libdeflate and pread(2).
 */
#include "dictionary/checked_file.h"

#include <libdeflate.h>
#include <unistd.h>

#include <cerrno>

namespace tolkar {

// Feeding pieces in order, each with the previous result, equals one pass over them joined.
uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
  return libdeflate_crc32(crc, data, size);
}

bool ReadAt(int fd, uint64_t offset, size_t size, void* to) {
  return ReadAtWith(::pread, fd, offset, size, to);
}

}  // namespace tolkar
