#include "dictionary/snapshot.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "dictionary/decompress.h"
#include "text/fold.h"

namespace tolkar {
namespace {

uint32_t Crc(std::string_view bytes) { return libdeflate_crc32(0, bytes.data(), bytes.size()); }

// The CRC-32 of the whole header with its header_crc field taken as 0.
uint32_t HeaderCrc(SnapshotHeader header) {
  header.header_crc = 0;
  return Crc(std::string_view(reinterpret_cast<const char*>(&header), sizeof header));
}

uint64_t AlignUp(uint64_t offset) {
  return (offset + kSnapshotSectionAlign - 1) / kSnapshotSectionAlign * kSnapshotSectionAlign;
}

// True when [offset, offset + size) lies behind the header and inside a file of `file_size`
// bytes, and starts on a section boundary.
bool SectionInside(uint64_t offset, uint64_t size, uint64_t file_size) {
  return offset >= sizeof(SnapshotHeader) && offset % kSnapshotSectionAlign == 0 &&
         offset <= file_size && size <= file_size - offset;
}

// Returns the header of `bytes` when it passes every check of its own: size, magic, byte
// order, version, header size, header checksum, the file size it claims and its path section.
std::optional<SnapshotHeader> CheckedHeader(std::string_view bytes) {
  if (bytes.size() < sizeof(SnapshotHeader)) return std::nullopt;
  SnapshotHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.magic, kSnapshotMagic, sizeof kSnapshotMagic) != 0 ||
      header.byte_order != kSnapshotByteOrderMark || header.version != kSnapshotVersion ||
      header.header_size != sizeof(SnapshotHeader) || header.header_crc != HeaderCrc(header) ||
      header.file_size != bytes.size() || header.path_size > kSnapshotMaxPathSize ||
      !SectionInside(header.path_offset, header.path_size, bytes.size())) {
    return std::nullopt;
  }
  return header;
}

// The key the checked `header` of `bytes` names.
SnapshotKey KeyOfHeader(const SnapshotHeader& header, std::string_view bytes) {
  return SnapshotKey{.path = std::string(bytes.substr(header.path_offset, header.path_size)),
                     .size = header.dic_size,
                     .mtime_ns = header.dic_mtime_ns,
                     .device = header.dic_device,
                     .inode = header.dic_inode,
                     .trailer = header.dic_trailer};
}

// True when the card table holds what the split gives: the first card at 0, each card inside
// the text and starting behind the end of the one before it (a line end lies between), and
// cards exactly when there is text.
bool CardTableSound(std::span<const uint32_t> starts, std::span<const uint32_t> lengths,
                    uint64_t text_size) {
  if (starts.empty() != (text_size == 0)) return false;
  uint64_t previous_end = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    const uint64_t start = starts[i];
    if (i == 0 ? start != 0 : start <= previous_end) return false;
    previous_end = start + lengths[i];
    if (previous_end > text_size) return false;
  }
  return true;
}

// Returns the letter index of the records when they hold its invariants and each first card is
// one of `card_count`; nullopt otherwise.
std::optional<std::vector<LetterIndexEntry>> CheckedIndex(
    std::span<const SnapshotIndexRecord> records, uint32_t card_count) {
  std::vector<LetterIndexEntry> entries;
  entries.reserve(records.size());
  for (size_t k = 0; k < records.size(); ++k) {
    const SnapshotIndexRecord& r = records[k];
    const auto letter = static_cast<char>(r.letter);
    const bool ordered = k == 0 || r.first_card > records[k - 1].first_card;
    const bool new_letter = k == 0 || r.letter != records[k - 1].letter;
    if (r.first_card >= card_count || !ordered || !new_letter || FoldChar(letter) != letter ||
        r.letter == 39 || r.letter == 45 || r.letter == 151) {
      return std::nullopt;
    }
    entries.push_back(LetterIndexEntry{r.letter, static_cast<int32_t>(r.first_card)});
  }
  return entries;
}

// A read-only mapping of a snapshot file, unmapped when the last store using it goes.
class Mapping {
 public:
  Mapping(void* data, size_t size) : data_(data), size_(size) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() { munmap(data_, size_); }
  std::string_view bytes() const {
    return std::string_view(static_cast<const char*>(data_), size_);
  }

 private:
  void* data_;
  size_t size_;
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::optional<SnapshotKey> KeyOfPath(const std::string& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  return KeyOfOpenFile(fd.get(), path);
}

// Returns the dictionary of the snapshot file at `snapshot_path` when it is the sound snapshot
// of `key`, mapped read-only.
std::optional<Dictionary> MapSnapshot(const std::string& snapshot_path, const SnapshotKey& key) {
  const FileDescriptor fd(::open(snapshot_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) < sizeof(SnapshotHeader)) {
    return std::nullopt;
  }
  const auto size = static_cast<size_t>(st.st_size);
  // MAP_POPULATE: the checksum reads every page at once, so they are mapped in one go.
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
  if (data == MAP_FAILED) return std::nullopt;
  try {
    auto mapping = std::make_shared<const Mapping>(data, size);
    const std::string_view bytes = mapping->bytes();
    return DecodeSnapshot(bytes, key, std::move(mapping));
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // the mapping, if made, is gone again; the load inflates
  }
}

// Makes `folder` and the folders above it that are missing, each 0700. Returns 0 or the error.
int MakeFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string prefix = folder.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) return 0;
  }
}

// Writes `bytes` to `target` atomically: a temporary file of the same folder, written, synced
// and renamed over it. Returns 0 or the error; the temporary file never stays.
int WriteReplacing(const std::string& target, std::string_view bytes) {
  std::string temp = target + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data());  // 0600
  if (fd < 0) return errno;
  int error = 0;
  if (::fchmod(fd, 0600) != 0) error = errno;
  for (size_t done = 0; error == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

}  // namespace

std::optional<SnapshotKey> KeyOfOpenFile(int fd, const std::string& path) {
  struct stat st {};
  // The smallest zlib stream is 8 bytes: header, an empty final block, Adler-32.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 8) return std::nullopt;
  unsigned char trailer[4];
  if (::pread(fd, trailer, sizeof trailer, st.st_size - 4) != 4) return std::nullopt;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  SnapshotKey key;
  key.path = resolved;
  std::free(resolved);
  key.size = static_cast<uint64_t>(st.st_size);
  key.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  key.device = static_cast<uint64_t>(st.st_dev);
  key.inode = static_cast<uint64_t>(st.st_ino);
  key.trailer = uint32_t{trailer[0]} << 24 | uint32_t{trailer[1]} << 16 |
                uint32_t{trailer[2]} << 8 | uint32_t{trailer[3]};
  return key;
}

std::string EncodeSnapshot(const Dictionary& dictionary, const SnapshotKey& key) {
  const CardStore& cards = dictionary.cards;
  const LetterIndex& index = dictionary.index;
  SnapshotHeader header{};
  std::memcpy(header.magic, kSnapshotMagic, sizeof kSnapshotMagic);
  header.version = kSnapshotVersion;
  header.byte_order = kSnapshotByteOrderMark;
  header.header_size = sizeof(SnapshotHeader);
  header.path_size = static_cast<uint32_t>(key.path.size());
  header.dic_size = key.size;
  header.dic_mtime_ns = key.mtime_ns;
  header.dic_device = key.device;
  header.dic_inode = key.inode;
  header.dic_trailer = key.trailer;
  header.card_count = static_cast<uint32_t>(cards.count());
  header.index_count = static_cast<uint32_t>(index.count());
  header.text_size = cards.text().size();
  const uint64_t table_size = uint64_t{header.card_count} * sizeof(uint32_t);
  header.path_offset = AlignUp(sizeof(SnapshotHeader));
  header.text_offset = AlignUp(header.path_offset + key.path.size());
  header.folded_offset = AlignUp(header.text_offset + header.text_size);
  header.starts_offset = AlignUp(header.folded_offset + header.text_size);
  header.lengths_offset = AlignUp(header.starts_offset + table_size);
  header.index_offset = AlignUp(header.lengths_offset + table_size);
  header.file_size =
      header.index_offset + uint64_t{header.index_count} * sizeof(SnapshotIndexRecord);

  std::string bytes(header.file_size, '\0');
  const auto put = [&bytes](uint64_t offset, const void* data, size_t size) {
    if (size > 0) std::memcpy(bytes.data() + offset, data, size);
  };
  put(header.path_offset, key.path.data(), key.path.size());
  put(header.text_offset, cards.text().data(), cards.text().size());
  put(header.folded_offset, cards.folded_text().data(), cards.folded_text().size());
  put(header.starts_offset, cards.starts().data(), table_size);
  put(header.lengths_offset, cards.lengths().data(), table_size);
  for (int32_t k = 0; k < index.count(); ++k) {
    const SnapshotIndexRecord record{
        static_cast<uint32_t>(index.entry(k).first_card), index.entry(k).letter, {}};
    put(header.index_offset + uint64_t(k) * sizeof record, &record, sizeof record);
  }
  put(0, &header, sizeof header);
  SealSnapshot(bytes);
  return bytes;
}

void SealSnapshot(std::string& bytes) {
  if (bytes.size() < sizeof(SnapshotHeader)) return;
  SnapshotHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  header.body_crc = Crc(std::string_view(bytes).substr(sizeof header));
  header.header_crc = HeaderCrc(header);
  std::memcpy(bytes.data(), &header, sizeof header);
}

std::optional<SnapshotKey> SnapshotKeyOf(std::string_view bytes) {
  const std::optional<SnapshotHeader> header = CheckedHeader(bytes);
  if (!header) return std::nullopt;
  return KeyOfHeader(*header, bytes);
}

std::optional<Dictionary> DecodeSnapshot(std::string_view bytes, const SnapshotKey& expected,
                                         std::shared_ptr<const void> owner) {
  const std::optional<SnapshotHeader> checked = CheckedHeader(bytes);
  if (!checked || KeyOfHeader(*checked, bytes) != expected) return std::nullopt;
  const SnapshotHeader& h = *checked;
  const uint64_t file_size = bytes.size();
  const uint64_t table_size = uint64_t{h.card_count} * sizeof(uint32_t);
  const uint64_t index_size = uint64_t{h.index_count} * sizeof(SnapshotIndexRecord);
  if (h.text_size > kMaxInflatedSize || h.card_count > kMaxInflatedSize ||
      !SectionInside(h.text_offset, h.text_size, file_size) ||
      !SectionInside(h.folded_offset, h.text_size, file_size) ||
      !SectionInside(h.starts_offset, table_size, file_size) ||
      !SectionInside(h.lengths_offset, table_size, file_size) ||
      !SectionInside(h.index_offset, index_size, file_size) ||
      h.body_crc != Crc(bytes.substr(sizeof(SnapshotHeader)))) {
    return std::nullopt;
  }
  // The sections start at multiples of 64 of a page-aligned mapping (or of a string's
  // storage), so the tables are aligned for uint32.
  const auto table = [&bytes](uint64_t offset, uint32_t count) {
    const char* at = bytes.data() + offset;
    if (reinterpret_cast<uintptr_t>(at) % alignof(uint32_t) != 0)
      return std::span<const uint32_t>();
    return std::span<const uint32_t>(reinterpret_cast<const uint32_t*>(at), count);
  };
  const std::span<const uint32_t> starts = table(h.starts_offset, h.card_count);
  const std::span<const uint32_t> lengths = table(h.lengths_offset, h.card_count);
  if (starts.size() != h.card_count || lengths.size() != h.card_count ||
      !CardTableSound(starts, lengths, h.text_size)) {
    return std::nullopt;
  }
  std::vector<SnapshotIndexRecord> records(h.index_count);
  if (index_size > 0) std::memcpy(records.data(), bytes.data() + h.index_offset, index_size);
  std::optional<std::vector<LetterIndexEntry>> entries = CheckedIndex(records, h.card_count);
  if (!entries) return std::nullopt;

  Dictionary dictionary;
  dictionary.cards =
      CardStore::FromMapped(std::move(owner), bytes.substr(h.text_offset, h.text_size),
                            bytes.substr(h.folded_offset, h.text_size), starts, lengths);
  dictionary.index = LetterIndex(std::move(*entries));
  return dictionary;
}

CacheOptions CacheOptions::FromEnvironment(bool no_cache) {
  CacheOptions options;
  const char* off = std::getenv("TOLKAR_NO_CACHE");
  options.enabled = !no_cache && (off == nullptr || *off == '\0' || std::strcmp(off, "0") == 0);
  // A relative XDG_CACHE_HOME is invalid and ignored, as is a relative HOME.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    options.folder = std::string(xdg) + "/tolkar";
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    options.folder = std::string(home) + "/.cache/tolkar";
  }
  return options;
}

std::string SnapshotPath(const std::string& folder, const std::string& resolved_path) {
  // FNV-1a, 64 bits: the same path always gives the same name.
  uint64_t hash = 14695981039346656037ull;
  for (const char c : resolved_path) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  const size_t slash = resolved_path.rfind('/');
  const std::string base =
      slash == std::string::npos ? resolved_path : resolved_path.substr(slash + 1);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return folder + "/" + base + "-" + hex + ".snapshot";
}

DictionaryCache::~DictionaryCache() {
  if (writer_.joinable()) writer_.join();
}

Dictionary DictionaryCache::Load(const std::string& path) {
  source_ = LoadSource::kDictionaryFile;
  key_.reset();
  if (!options_.enabled) return LoadDictionaryFile(path);
  // A file without a key (missing, a directory, too short) loads as without the cache, which
  // also gives its error.
  std::optional<SnapshotKey> key = KeyOfPath(path);
  if (!key) return LoadDictionaryFile(path);
  if (!options_.folder.empty()) {
    if (std::optional<Dictionary> mapped =
            MapSnapshot(SnapshotPath(options_.folder, key->path), *key)) {
      source_ = LoadSource::kSnapshot;
      return std::move(*mapped);
    }
  }
  Dictionary dictionary = LoadDictionaryFile(path);
  key_ = std::move(key);
  return dictionary;
}

bool DictionaryCache::SaveSnapshot(const Dictionary& dictionary) {
  save_error_.clear();
  if (!options_.enabled || !key_) return true;
  const SnapshotKey key = *std::exchange(key_, std::nullopt);
  // A file changed since it was read gets no snapshot: it might hold the old cards.
  if (KeyOfPath(key.path) != key) return true;
  if (options_.folder.empty()) {
    save_error_ = "cannot write the load snapshot: neither XDG_CACHE_HOME nor HOME is set";
    return false;
  }
  const auto fail = [this](const std::string& what, int error) {
    save_error_ = "cannot write the load snapshot " + what + ": " + std::strerror(error);
    return false;
  };
  if (const int error = MakeFolders(options_.folder); error != 0) {
    return fail(options_.folder, error);
  }
  const std::string target = SnapshotPath(options_.folder, key.path);
  try {
    if (const int error = WriteReplacing(target, EncodeSnapshot(dictionary, key)); error != 0) {
      return fail(target, error);
    }
  } catch (const std::bad_alloc&) {
    return fail(target, ENOMEM);
  }
  return true;
}

void DictionaryCache::SaveSnapshotInBackground(const Dictionary& dictionary) {
  if (writer_.joinable()) writer_.join();
  if (!options_.enabled || !key_) return;
  writer_ = std::thread([this, &dictionary] { SaveSnapshot(dictionary); });
}

SnapshotStatus SnapshotStatusOf(const std::string& path, const CacheOptions& options) {
  SnapshotStatus status;
  const std::optional<SnapshotKey> key = KeyOfPath(path);
  if (!key || options.folder.empty()) return status;
  status.snapshot_path = SnapshotPath(options.folder, key->path);
  struct stat st {};
  status.exists = ::stat(status.snapshot_path.c_str(), &st) == 0;
  status.matches = status.exists && MapSnapshot(status.snapshot_path, *key).has_value();
  return status;
}

}  // namespace tolkar
