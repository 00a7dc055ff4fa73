#include "dictionary/byte_buffer.h"

#include <cstdint>
#include <cstdlib>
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

// Returns a new mapping of `size` bytes (whole pages), or MAP_FAILED. MAP_NORESERVE: room
// reserved ahead is only address space until it is written. A large block starts on a huge-page
// boundary, so huge pages can back all of it rather than only its aligned middle.
void* MapNew(size_t size) {
  constexpr int kProtection = PROT_READ | PROT_WRITE;
  constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  if (size < kHugePageHint || size > SIZE_MAX - kHugePageHint) {
    return mmap(nullptr, size, kProtection, kFlags, -1, 0);
  }
  void* wide = mmap(nullptr, size + kHugePageHint, kProtection, kFlags, -1, 0);
  if (wide == MAP_FAILED) return mmap(nullptr, size, kProtection, kFlags, -1, 0);
  const auto start = reinterpret_cast<uintptr_t>(wide);
  const uintptr_t aligned = (start + kHugePageHint - 1) & ~uintptr_t{kHugePageHint - 1};
  if (aligned > start) munmap(wide, aligned - start);
  const uintptr_t end = start + size + kHugePageHint;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  return reinterpret_cast<void*>(aligned);
}

}  // namespace

void ByteBuffer::Remap(size_t reserved) {
  reserved = RoundToPages(reserved);
  if (reserved == reserved_) return;
  void* block =
      data_ == nullptr ? MapNew(reserved) : mremap(data_, reserved_, reserved, MREMAP_MAYMOVE);
  if (block == MAP_FAILED) throw std::bad_alloc();
  // Only a hint: without huge pages the buffer works the same.
  if (reserved >= kHugePageHint && reserved > reserved_) madvise(block, reserved, MADV_HUGEPAGE);
  data_ = static_cast<char*>(block);
  reserved_ = reserved;
}

void ByteBuffer::ShrinkToFit() noexcept {
  if (data_ == nullptr) return;
  if (size_ == 0) {
    Release();
    return;
  }
  const size_t page = PageSize();
  const size_t keep = (size_ + page - 1) / page * page;
  // Unmapping the tail keeps the block where it is and cannot fail for lack of memory.
  if (keep < reserved_ && munmap(data_ + keep, reserved_ - keep) == 0) reserved_ = keep;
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

void ByteBuffer::Release() noexcept {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  reserved_ = 0;
}

#endif

}  // namespace tolkar
