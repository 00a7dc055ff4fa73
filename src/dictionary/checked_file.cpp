#include "dictionary/checked_file.h"

#include <libdeflate.h>
#include <unistd.h>

#include <cerrno>

#include "dictionary/cache_folder.h"

namespace tolkar {

uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
  return libdeflate_crc32(crc, data, size);
}

bool ReadAt(int fd, uint64_t offset, size_t size, void* to) {
  auto* const bytes = static_cast<char*>(to);
  for (size_t done = 0; done < size;) {
    // Through the cache's calls, so that a test can make a read fail.
    const ssize_t n =
        CurrentCacheCalls().Pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace tolkar
