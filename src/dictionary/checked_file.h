// What every binary file of the program's own (the load snapshot, the word-form table) is made
// of and checked by: a header that opens with a magic, a version, a byte-order mark and its own
// size and that carries a CRC-32 of itself, then sections that each start on a multiple of the
// format's alignment behind the header, all inside the file; and the read of exactly so many
// bytes at an offset of a file, which a file cut meanwhile makes fail rather than come short.
// Also FNV-1a, the hash that names and keys those files.
#ifndef TOLKAR_DICTIONARY_CHECKED_FILE_H_
#define TOLKAR_DICTIONARY_CHECKED_FILE_H_

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tolkar {

// FNV-1a, 64 bits, byte by byte, usable at compile time. Example:
//   Fnv1a hash; hash.Add("dic.dat"); hash.value()
class Fnv1a {
 public:
  constexpr void Add(unsigned char byte) { hash_ = (hash_ ^ byte) * 1099511628211ull; }
  constexpr void Add(std::string_view bytes) {
    for (const char c : bytes) Add(static_cast<unsigned char>(c));
  }
  constexpr uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 14695981039346656037ull;
};

constexpr uint64_t Fnv1aOf(std::string_view bytes) {
  Fnv1a hash;
  hash.Add(bytes);
  return hash.value();
}

static_assert(Fnv1aOf("") == 0xcbf29ce484222325ull && Fnv1aOf("a") == 0xaf63dc4c8601ec8cull);

// The CRC-32 of `size` bytes at `data`, continuing `crc` (0 to start).
uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);
inline uint32_t Crc32(std::string_view bytes, uint32_t crc = 0) {
  return Crc32(bytes.data(), bytes.size(), crc);
}

// Reads exactly `size` bytes at `offset` of `fd` into `to`, again after an interruption and
// after a short read; false when the file holds fewer (it was cut meanwhile) or a read fails.
// `pread` reads one piece as the system's pread(2) does: the cache folder passes its own calls,
// which a test can make fail.
template <typename Pread>
bool ReadAtWith(Pread&& pread, int fd, uint64_t offset, size_t size, void* to) {
  auto* const bytes = static_cast<char*>(to);
  for (size_t done = 0; done < size;) {
    const auto n = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// ReadAtWith the system's pread(2).
bool ReadAt(int fd, uint64_t offset, size_t size, void* to);

// One checked file format over the header struct `Header`, which has the fields magic (char[8]),
// version, byte_order, header_size and header_crc (uint32 each).
template <typename Header>
struct CheckedFormat {
  static_assert(std::is_trivially_copyable_v<Header>);
  const char* magic;  // 8 bytes
  uint32_t version;
  uint32_t byte_order_mark;  // reads as itself only on a machine of the writer's byte order
  uint64_t section_align;    // every section starts at a multiple of this

  // The least multiple of the alignment at or after `offset`.
  constexpr uint64_t AlignUp(uint64_t offset) const {
    return (offset + section_align - 1) / section_align * section_align;
  }

  // True when [offset, offset + size) lies behind the header and inside a file of `file_size`
  // bytes, and starts on a section boundary.
  constexpr bool SectionInside(uint64_t offset, uint64_t size, uint64_t file_size) const {
    return offset >= sizeof(Header) && offset % section_align == 0 && offset <= file_size &&
           size <= file_size - offset;
  }

  // The CRC-32 of the whole header with its header_crc field taken as 0.
  uint32_t HeaderCrc(Header header) const {
    header.header_crc = 0;
    return Crc32(&header, sizeof header);
  }

  // Fills in the fields this format decides (magic, version, byte order, header size) of a
  // header the writer starts.
  void Start(Header& header) const {
    std::memcpy(header.magic, magic, sizeof header.magic);
    header.version = version;
    header.byte_order = byte_order_mark;
    header.header_size = sizeof(Header);
  }

  // Sets the header's own checksum, the writer's last step on it.
  void Seal(Header& header) const { header.header_crc = HeaderCrc(header); }

  // Returns the header at the start of `bytes` when they hold one whose magic, version, byte
  // order, header size and header checksum are this format's; nullopt otherwise. The fields
  // behind them are the caller's to check.
  std::optional<Header> HeaderOf(std::string_view bytes) const {
    if (bytes.size() < sizeof(Header)) return std::nullopt;
    Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.magic, magic, sizeof header.magic) != 0 || header.version != version ||
        header.byte_order != byte_order_mark || header.header_size != sizeof(Header) ||
        header.header_crc != HeaderCrc(header)) {
      return std::nullopt;
    }
    return header;
  }
};

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_CHECKED_FILE_H_
