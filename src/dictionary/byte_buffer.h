// An owned block of bytes that the inflater and the store use to hold a dictionary of any size
// at its size and no more. On Linux it is a private anonymous mapping: room reserved ahead costs
// no memory until it is written, growing past it moves pages with mremap instead of copying
// bytes, and ShrinkToFit gives the unused pages back (elsewhere it is realloc). New room is never
// zero-filled. Movable, not copyable; a moved-from buffer is empty.
#ifndef TOLKAR_DICTIONARY_BYTE_BUFFER_H_
#define TOLKAR_DICTIONARY_BYTE_BUFFER_H_

#include <cstddef>
#include <string_view>
#include <utility>

namespace tolkar {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  // Makes a buffer of `size` bytes whose contents are unspecified. Throws std::bad_alloc.
  explicit ByteBuffer(size_t size) { Resize(size); }
  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        reserved_(std::exchange(other.reserved_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      reserved_ = std::exchange(other.reserved_, 0);
    }
    return *this;
  }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { Release(); }

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(data_, size_); }
  // Returns the bytes of address space the buffer holds: at least size(), in whole pages on
  // Linux. After ShrinkToFit, the memory it takes.
  size_t reserved() const { return reserved_; }

  // Makes room for `capacity` bytes without changing size(); does nothing when there is room.
  // The block may move. Throws std::bad_alloc and then leaves the buffer as it was.
  void Reserve(size_t capacity);
  // Makes the buffer `size` bytes long, keeping its first min(size, size()) bytes; bytes
  // beyond them are unspecified. Growing past the room doubles it (at least to `size`), so
  // repeated growth moves the block only a few times. Resize(0) releases the block. Throws
  // std::bad_alloc and then leaves the buffer as it was.
  void Resize(size_t size);
  // Gives back the room beyond size() (whole pages on Linux). Never throws; the block stays.
  void ShrinkToFit() noexcept;
  // Backs the whole room with memory now, in one call, rather than a page fault at a time as
  // it is first written: for a buffer about to be filled in full (a read). Only a hint; the
  // buffer works the same where the system lacks it.
  void Prefault() noexcept;

 private:
  void Release() noexcept;
  // Makes the block exactly `reserved` bytes of room (in whole pages on Linux).
  void Remap(size_t reserved);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t reserved_ = 0;
};

}  // namespace tolkar

#endif  // TOLKAR_DICTIONARY_BYTE_BUFFER_H_
