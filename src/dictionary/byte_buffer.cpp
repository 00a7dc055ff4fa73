#include "dictionary/byte_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tolkar {

void ByteBuffer::Reserve(size_t capacity) {
  if (capacity > reserved_) Remap(capacity);
}

void ByteBuffer::Resize(size_t size) {
  if (size == 0) {
    Release();
    return;
  }
  if (size > reserved_) {
    const size_t doubled = reserved_ > SIZE_MAX / 2 ? SIZE_MAX : 2 * reserved_;
    Remap(size > doubled ? size : doubled);
  }
  size_ = size;
}

#if defined(__linux__)

namespace {

size_t PageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// Returns `size` rounded up to whole pages; throws std::bad_alloc when that overflows.
size_t RoundToPages(size_t size) {
  const size_t page = PageSize();
  if (size > SIZE_MAX - page) throw std::bad_alloc();
  return (size + page - 1) / page * page;
}

// From this size on a buffer asks for transparent huge pages: a 6 MB dictionary then takes a
// few page faults instead of about 1,500, each of which costs about as much as folding 4 KB.
constexpr size_t kHugePageHint = size_t{2} << 20;

// Returns the room a buffer of `size` bytes takes: whole pages, and from kHugePageHint on whole
// huge pages when that adds at most an eighth. A huge page only backs a whole aligned 2 MiB, so
// the last part of a 6.1 MB block would otherwise take 230 small pages, which cost more to
// back than the two huge pages before them (0.97 against 0.21 ms for the whole block).
size_t RoomFor(size_t size) {
  const size_t pages = RoundToPages(size);
  if (pages < kHugePageHint || pages > SIZE_MAX - kHugePageHint) return pages;
  const size_t huge = (pages + kHugePageHint - 1) / kHugePageHint * kHugePageHint;
  return huge - pages <= pages / 8 ? huge : pages;
}

constexpr int kProtection = PROT_READ | PROT_WRITE;
constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

// Returns a new mapping of `size` bytes (whole pages), or nullptr. MAP_NORESERVE: room reserved
// ahead is only address space until it is written. A large block starts on a huge-page
// boundary, so huge pages can back all of it rather than only its aligned middle.
char* MapNew(size_t size) {
  const auto plain = [size]() -> char* {
    void* block = mmap(nullptr, size, kProtection, kFlags, -1, 0);
    return block == MAP_FAILED ? nullptr : static_cast<char*>(block);
  };
  if (size < kHugePageHint || size > SIZE_MAX - kHugePageHint) return plain();
  const size_t wide_size = size + kHugePageHint;
  void* wide = mmap(nullptr, wide_size, kProtection, kFlags, -1, 0);
  if (wide == MAP_FAILED) return plain();
  // The aligned block inside the wide one; the pages before and behind it are given back.
  void* aligned = wide;
  size_t space = wide_size;
  std::align(kHugePageHint, size, aligned, space);
  char* const start = static_cast<char*>(wide);
  char* const block = static_cast<char*>(aligned);
  if (block > start) munmap(start, static_cast<size_t>(block - start));
  char* const end = start + wide_size;
  if (end > block + size) munmap(block + size, static_cast<size_t>(end - (block + size)));
  return block;
}

// Moves the pages of `data` (`old_size` bytes) into a new block of `size` bytes, or returns
// nullptr and leaves them where they are. A large block is moved onto a huge-page boundary
// (MREMAP_FIXED onto a fresh aligned mapping), which a plain mremap would not keep.
char* Grow(char* data, size_t old_size, size_t size) {
  if (size >= kHugePageHint) {
    if (char* target = MapNew(size)) {
      void* moved = mremap(data, old_size, size, MREMAP_MAYMOVE | MREMAP_FIXED, target);
      if (moved != MAP_FAILED) return static_cast<char*>(moved);
      munmap(target, size);
    }
  }
  void* moved = mremap(data, old_size, size, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : static_cast<char*>(moved);
}

}  // namespace

void ByteBuffer::Remap(size_t reserved) {
  reserved = RoomFor(reserved);
  if (reserved == reserved_) return;
  char* block = data_ == nullptr ? MapNew(reserved) : Grow(data_, reserved_, reserved);
  if (block == nullptr) throw std::bad_alloc();
  // Only a hint: without huge pages the buffer works the same.
  if (reserved >= kHugePageHint && reserved > reserved_) madvise(block, reserved, MADV_HUGEPAGE);
  data_ = block;
  reserved_ = reserved;
}

void ByteBuffer::ShrinkToFit() noexcept {
  if (data_ == nullptr) return;
  if (size_ == 0) {
    Release();
    return;
  }
  const size_t keep = RoomFor(size_);
  // Unmapping the tail keeps the block where it is and cannot fail for lack of memory.
  if (keep < reserved_ && munmap(data_ + keep, reserved_ - keep) == 0) reserved_ = keep;
}

void ByteBuffer::Prefault() noexcept {
#if defined(MADV_POPULATE_WRITE)
  if (data_ != nullptr) madvise(data_, reserved_, MADV_POPULATE_WRITE);
#endif
}

void ByteBuffer::Release() noexcept {
  if (data_ != nullptr) munmap(data_, reserved_);
  data_ = nullptr;
  size_ = 0;
  reserved_ = 0;
}

#else  // !defined(__linux__)

void ByteBuffer::Remap(size_t reserved) {
  void* block = std::realloc(data_, reserved);
  if (block == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(block);
  reserved_ = reserved;
}

void ByteBuffer::ShrinkToFit() noexcept {
  if (size_ == 0) {
    Release();
    return;
  }
  if (size_ < reserved_) {
    if (void* block = std::realloc(data_, size_)) {
      data_ = static_cast<char*>(block);
      reserved_ = size_;
    }
  }
}

void ByteBuffer::Prefault() noexcept {}

void ByteBuffer::Release() noexcept {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  reserved_ = 0;
}

#endif

}  // namespace tolkar
