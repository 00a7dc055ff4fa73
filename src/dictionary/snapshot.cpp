#include "dictionary/snapshot.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "dictionary/cache_folder.h"
#include "dictionary/decompress.h"

namespace tolkar {
namespace {

constexpr CheckedFormat<SnapshotHeader> kFormat{.magic = kSnapshotMagic,
                                                .version = kSnapshotVersion,
                                                .byte_order_mark = kSnapshotByteOrderMark,
                                                .section_align = kSnapshotSectionAlign};

uint32_t Crc(std::string_view bytes) { return Crc32(bytes); }

uint64_t AlignUp(uint64_t offset) { return kFormat.AlignUp(offset); }

bool SectionInside(uint64_t offset, uint64_t size, uint64_t file_size) {
  return kFormat.SectionInside(offset, size, file_size);
}

// The CRC-32 of the bytes behind the header but the text, which its Adler-32 covers and which
// is most of the file: the path, the padding and the card table. When the text section does
// not lie inside the bytes, of everything behind the header.
uint32_t BodyCrc(std::string_view bytes, const SnapshotHeader& h) {
  if (!SectionInside(h.text_offset, h.text_size, bytes.size())) {
    return Crc(bytes.substr(sizeof h));
  }
  const uint32_t before = Crc(bytes.substr(sizeof h, h.text_offset - sizeof h));
  const uint64_t end = h.text_offset + h.text_size;
  return Crc32(bytes.data() + end, bytes.size() - end, before);
}

// Where the writer puts each section of a snapshot of a path, a text and cards of these sizes.
struct Layout {
  uint64_t path_offset, text_offset, starts_offset, lengths_offset, runs_offset, file_size;
};
Layout LayoutOf(uint64_t path_size, uint64_t text_size, uint64_t card_count, uint64_t run_count) {
  Layout l{};
  const uint64_t table_size = card_count * sizeof(uint32_t);
  l.path_offset = AlignUp(sizeof(SnapshotHeader));
  l.text_offset = AlignUp(l.path_offset + path_size);
  l.starts_offset = AlignUp(l.text_offset + text_size);
  l.lengths_offset = AlignUp(l.starts_offset + table_size);
  l.runs_offset = AlignUp(l.lengths_offset + table_size);
  l.file_size = l.runs_offset + run_count * sizeof(SnapshotRun);
  return l;
}

// The CRC-32 of the letter runs of a snapshot whose header is `h`, or of what of them lies in
// `bytes`.
uint32_t RunsCrc(std::string_view bytes, const SnapshotHeader& h) {
  if (h.runs_offset > bytes.size()) return Crc({});
  return Crc(bytes.substr(h.runs_offset, uint64_t{h.run_count} * sizeof(SnapshotRun)));
}

// Returns the header at the start of `head`, the first bytes of a snapshot of `file_size`
// bytes, when it passes every check of its own: size, magic, byte order, version, rules,
// header size, header checksum, the file size it claims and its path section, which must lie
// inside `head`.
std::optional<SnapshotHeader> CheckedHead(std::string_view head, uint64_t file_size) {
  const std::optional<SnapshotHeader> intro = kFormat.HeaderOf(head);
  if (!intro) return std::nullopt;
  const SnapshotHeader& header = *intro;
  if (header.rules != kSnapshotRules || header.file_size != file_size ||
      header.path_size > kSnapshotMaxPathSize || header.text_size > kMaxInflatedSize ||
      header.card_count > header.text_size || header.run_count > header.card_count ||
      !SectionInside(header.path_offset, header.path_size, head.size())) {
    return std::nullopt;
  }
  // Every section where the writer puts it, so the file is no larger than its text and table
  // need (and is never read when it claims to be).
  const Layout l =
      LayoutOf(header.path_size, header.text_size, header.card_count, header.run_count);
  if (header.path_offset != l.path_offset || header.text_offset != l.text_offset ||
      header.starts_offset != l.starts_offset || header.lengths_offset != l.lengths_offset ||
      header.runs_offset != l.runs_offset || header.file_size != l.file_size) {
    return std::nullopt;
  }
  return header;
}

std::optional<SnapshotHeader> CheckedHeader(std::string_view bytes) {
  return CheckedHead(bytes, bytes.size());
}

// The key the checked `header` of `bytes` names.
SnapshotKey KeyOfHeader(const SnapshotHeader& header, std::string_view bytes) {
  return SnapshotKey{.path = std::string(bytes.substr(header.path_offset, header.path_size)),
                     .size = header.dic_size,
                     .mtime_ns = header.dic_mtime_ns,
                     .device = header.dic_device,
                     .inode = header.dic_inode,
                     .check_value = header.dic_check};
}

// Returns the key of the dictionary file open as `fd` (`path` as the program names it), or
// nullopt when it has none: not a regular file, too short to hold a zlib stream, or unreadable.
std::optional<SnapshotKey> KeyOfOpenFile(int fd, const std::string& path) {
  struct stat st {};
  // The smallest zlib stream is 8 bytes: header, an empty final block, Adler-32.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 8) return std::nullopt;
  unsigned char trailer[4];
  if (!ReadAt(fd, static_cast<uint64_t>(st.st_size) - 4, sizeof trailer, trailer)) {
    return std::nullopt;
  }
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  SnapshotKey key;
  key.path = resolved;
  std::free(resolved);
  key.size = static_cast<uint64_t>(st.st_size);
  key.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  key.device = static_cast<uint64_t>(st.st_dev);
  key.inode = static_cast<uint64_t>(st.st_ino);
  key.check_value = uint32_t{trailer[0]} << 24 | uint32_t{trailer[1]} << 16 |
                    uint32_t{trailer[2]} << 8 | uint32_t{trailer[3]};
  return key;
}

std::optional<SnapshotKey> KeyOfPath(const std::string& path) {
  // O_NONBLOCK: a FIFO given as the dictionary does not block here; it has no key.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  return KeyOfOpenFile(fd.get(), path);
}

// The name of the snapshot of the dictionary at `resolved_path` in the cache folder.
std::string SnapshotFileName(const std::string& resolved_path) {
  // The same path always gives the same name.
  const uint64_t hash = Fnv1aOf(resolved_path);
  const size_t slash = resolved_path.rfind('/');
  const std::string base =
      slash == std::string::npos ? resolved_path : resolved_path.substr(slash + 1);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return base + "-" + hex + kSnapshotSuffix;
}

// Returns the first bytes of the snapshot open as `file`: enough for its header and any path.
std::string HeadOf(const CacheFile& file) {
  std::string head(sizeof(SnapshotHeader) + kSnapshotSectionAlign + kSnapshotMaxPathSize, '\0');
  const ssize_t n = ::pread(file.fd.get(), head.data(), head.size(), 0);
  head.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return head;
}

// The text is taken in pieces of this size: each is summed and folded while it is still in the
// processor's cache, and the reader does both right after reading it.
constexpr size_t kTextPiece = size_t{256} << 10;

// The checks of the snapshot in `bytes` that need no pass over its text: the header, the key
// (it must be the snapshot of `expected`), a card table of at least one card, every section
// inside the bytes, and the CRC of everything behind the header but the text. Returns the
// header when they all hold.
std::optional<SnapshotHeader> CheckedSections(std::string_view bytes, const SnapshotKey& expected) {
  const std::optional<SnapshotHeader> checked = CheckedHeader(bytes);
  if (!checked || KeyOfHeader(*checked, bytes) != expected) return std::nullopt;
  const SnapshotHeader& h = *checked;
  const uint64_t file_size = bytes.size();
  const uint64_t table_size = uint64_t{h.card_count} * sizeof(uint32_t);
  // No cards: the writer never makes such a snapshot (an empty dictionary inflates at once).
  if (h.card_count == 0 || h.text_size > kMaxInflatedSize || h.card_count > kMaxInflatedSize ||
      !SectionInside(h.text_offset, h.text_size, file_size) ||
      !SectionInside(h.starts_offset, table_size, file_size) ||
      !SectionInside(h.lengths_offset, table_size, file_size) ||
      !SectionInside(h.runs_offset, uint64_t{h.run_count} * sizeof(SnapshotRun), file_size) ||
      h.runs_crc != RunsCrc(bytes, h) || h.body_crc != BodyCrc(bytes, h)) {
    return std::nullopt;
  }
  return h;
}

// One pass over the text, in order: its Adler-32 and its folded copy. The folded copy is made
// anew rather than stored and checked: a copy that is not the fold of the text could put a hit
// where the text has a line end, outside every card, and making it costs about what reading and
// checking a stored one would.
struct TextPass {
  TextPass(uint64_t text_size, Folding folding)
      : fold(folding == Folding::kWithTheLoad), folded(fold ? static_cast<size_t>(text_size) : 0) {}
  uint32_t adler = 1;  // of the text passed so far
  bool fold;           // false: the folded copy is left to the caller
  ByteBuffer folded;   // Fold of the text passed so far, at the same offsets
};

// Passes over text[from, to), which follows what `pass` has seen.
void PassOver(std::string_view text, size_t from, size_t to, TextPass& pass) {
  for (size_t at = from; at < to; at += kTextPiece) {
    const std::string_view piece = text.substr(at, std::min(kTextPiece, to - at));
    pass.adler = libdeflate_adler32(pass.adler, piece.data(), piece.size());
    if (pass.fold) CardStore::Fold(piece, pass.folded.data() + at);
  }
}

// The letter runs of `index`, a store of `card_count` cards: each entry and the cards up to the
// next one.
std::vector<SnapshotRun> RunsOf(const LetterIndex& index, int32_t card_count) {
  std::vector<SnapshotRun> runs(static_cast<size_t>(index.count()));
  for (int32_t k = 0; k < index.count(); ++k) {
    const LetterIndexEntry& e = index.entry(k);
    const int32_t end = k + 1 < index.count() ? index.entry(k + 1).first_card : card_count;
    runs[k] = SnapshotRun{.letter = e.letter,
                          .first_card = static_cast<uint32_t>(e.first_card),
                          .card_count = static_cast<uint32_t>(end - e.first_card),
                          .text_crc = 0,
                          .table_crc = 0,
                          .reserved = 0};
  }
  return runs;
}

// True when the letter runs of the checked snapshot in `bytes` hold exactly the entries and the
// runs of `index`.
bool RunsAreTheIndex(std::string_view bytes, const SnapshotHeader& h, const LetterIndex& index) {
  const std::vector<SnapshotRun> expected = RunsOf(index, static_cast<int32_t>(h.card_count));
  if (expected.size() != h.run_count) return false;
  for (size_t k = 0; k < expected.size(); ++k) {
    SnapshotRun run;
    std::memcpy(&run, bytes.data() + h.runs_offset + k * sizeof run, sizeof run);
    if (run.letter != expected[k].letter || run.first_card != expected[k].first_card ||
        run.card_count != expected[k].card_count) {
      return false;
    }
  }
  return true;
}

// The CRC-32 of the part of a card table `starts`, `lengths` that the run of `count` cards from
// `first` takes: its starts, then its lengths.
uint32_t RunTableCrc(const uint32_t* starts, const uint32_t* lengths, size_t count) {
  return Crc32(lengths, count * sizeof(uint32_t), Crc32(starts, count * sizeof(uint32_t)));
}

// The checks that follow the pass over the whole text of `bytes`, whose header `h` passed
// CheckedSections: the text's Adler-32 against the dictionary file's, and the card table
// against the text (CardStore::TableFits). Returns the dictionary when they hold; its cards are
// views into `bytes`, which `owner` keeps alive.
std::optional<Dictionary> Finish(std::string_view bytes, const SnapshotHeader& h, TextPass pass,
                                 std::shared_ptr<const void> owner) {
  const std::string_view text = bytes.substr(h.text_offset, h.text_size);
  // The text is the one the dictionary file's stream holds: its Adler-32 is the stream's.
  if (pass.adler != h.dic_check) return std::nullopt;
  // The sections start at multiples of 64 of a page-aligned buffer (or of a string's storage),
  // so the tables are aligned for uint32.
  const auto table = [&bytes](uint64_t offset, uint32_t count) {
    const char* at = bytes.data() + offset;
    if (reinterpret_cast<uintptr_t>(at) % alignof(uint32_t) != 0)
      return std::span<const uint32_t>();
    return std::span<const uint32_t>(reinterpret_cast<const uint32_t*>(at), count);
  };
  const std::span<const uint32_t> starts = table(h.starts_offset, h.card_count);
  const std::span<const uint32_t> lengths = table(h.lengths_offset, h.card_count);
  // The check of the table writes each card's first byte, from which the index is made.
  std::string first_bytes(h.card_count, '\0');
  if (starts.size() != h.card_count ||
      !CardStore::TableFits(text, starts, lengths, first_bytes.data())) {
    return std::nullopt;
  }
  Dictionary dictionary;
  dictionary.cards =
      pass.fold
          ? CardStore::FromSnapshot(std::move(owner), text, starts, lengths, std::move(pass.folded))
          : CardStore::FromSnapshotUnfolded(std::move(owner), text, starts, lengths);
  // The index is rebuilt from the first bytes the table's check gave, rather than trusted. The
  // letter runs must be that index, so a look-up of one letter's run (LoadLetterRun) reads the
  // cards this load would scan; their CRC-32s are checked by the reads that use them.
  dictionary.index = LetterIndex(first_bytes);
  if (!RunsAreTheIndex(bytes, h, dictionary.index)) return std::nullopt;
  return dictionary;
}

// Returns the dictionary of the opened snapshot `file` when it is the sound snapshot of `key`.
// The file is read whole into memory of the process's own, a piece at a time, and each piece
// of the text is summed (and folded, unless `folding` leaves that to the caller) as soon as it
// is in: a file changed or cut afterwards changes nothing that was checked, no read of it can
// fault, and the text is fetched from memory once for both. The checks are DecodeSnapshot's,
// on the bytes read.
std::optional<Dictionary> ReadSnapshot(const CacheFile& file, const SnapshotKey& key,
                                       Folding folding) {
  const auto size = static_cast<uint64_t>(file.st.st_size);
  // The header is checked first, and the rest read only when it is the snapshot of `key`: a
  // snapshot of a file that changed costs no more than its header, and a file that claims
  // more than its header allows is never read into memory.
  const std::string head = HeadOf(file);
  const std::optional<SnapshotHeader> header = CheckedHead(head, size);
  if (!header || KeyOfHeader(*header, head) != key) return std::nullopt;
  try {
    ByteBuffer bytes(static_cast<size_t>(size));
    bytes.Prefault();  // one call for all its pages, not a fault per page as the reads fill it
    TextPass pass(header->text_size, folding);
    const uint64_t text_begin = header->text_offset;
    const uint64_t text_end = text_begin + header->text_size;
    const std::string_view text(bytes.data() + text_begin, header->text_size);
    for (uint64_t done = 0; done < size;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kTextPiece, size - done));
      if (!ReadAt(file.fd.get(), done, want, bytes.data() + done)) {
        return std::nullopt;  // cut meanwhile, or the read failed
      }
      const uint64_t end = done + want;
      const uint64_t from = std::max(done, text_begin);
      const uint64_t to = std::min(end, text_end);
      if (from < to) PassOver(text, from - text_begin, to - text_begin, pass);
      done = end;
    }
    // The header read with the rest must be the one the pass followed.
    if (std::memcmp(bytes.data(), head.data(), sizeof(SnapshotHeader)) != 0) return std::nullopt;
    const std::optional<SnapshotHeader> checked = CheckedSections(bytes.view(), key);
    if (!checked) return std::nullopt;
    auto owner = std::make_shared<const ByteBuffer>(std::move(bytes));
    const std::string_view owned = owner->view();
    return Finish(owned, *checked, std::move(pass), std::move(owner));
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // the load inflates
  }
}

// What a run read alone keeps alive: its text and its part of the card table, the starts made
// relative to the run's text.
struct RunBytes {
  ByteBuffer text;
  std::vector<uint32_t> starts;
  std::vector<uint32_t> lengths;
};

// Returns the run of `letter` in the opened snapshot `file` when it is the snapshot of `key`
// and every piece read passes its check (see DictionaryCache::LoadLetterRun).
// `read(offset, size, to)` reads exactly `size` bytes at `offset` of a snapshot of `file_size`
// bytes whose first bytes are `head` (HeadOf), or returns false.
template <typename Read>
std::optional<LetterRun> ReadRun(std::string_view head, uint64_t file_size, const Read& read,
                                 const SnapshotKey& key, unsigned char letter) {
  const std::optional<SnapshotHeader> header = CheckedHead(head, file_size);
  if (!header || KeyOfHeader(*header, head) != key || header->card_count == 0) {
    return std::nullopt;
  }
  const SnapshotHeader& h = *header;
  // The letter runs, checked by the header's CRC of them; the letter must have one entry.
  std::vector<SnapshotRun> runs(h.run_count);
  if (!read(h.runs_offset, runs.size() * sizeof(SnapshotRun), runs.data()) ||
      Crc32(runs.data(), runs.size() * sizeof(SnapshotRun)) != h.runs_crc) {
    return std::nullopt;
  }
  // The runs as the writer puts them: one after another from the first entry's card to the
  // last card, neighbours of other letters.
  const SnapshotRun* run = nullptr;
  for (size_t k = 0; k < runs.size(); ++k) {
    const SnapshotRun& r = runs[k];
    const uint64_t next = k + 1 < runs.size() ? runs[k + 1].first_card : h.card_count;
    if (r.card_count == 0 || uint64_t{r.first_card} + r.card_count != next ||
        (k > 0 && runs[k - 1].letter == r.letter)) {
      return std::nullopt;
    }
    if (r.letter != letter) continue;
    if (run != nullptr) return std::nullopt;  // several runs: the whole store is scanned
    run = &r;
  }
  if (run == nullptr || run->card_count == 0 || run->first_card >= h.card_count ||
      run->card_count > h.card_count - run->first_card) {
    return std::nullopt;
  }
  // Its part of the card table, checked by the run's CRC of it.
  auto bytes = std::make_shared<RunBytes>();
  bytes->starts.resize(run->card_count);
  bytes->lengths.resize(run->card_count);
  const uint64_t table_size = uint64_t{run->card_count} * sizeof(uint32_t);
  if (!read(h.starts_offset + uint64_t{run->first_card} * sizeof(uint32_t), table_size,
            bytes->starts.data()) ||
      !read(h.lengths_offset + uint64_t{run->first_card} * sizeof(uint32_t), table_size,
            bytes->lengths.data()) ||
      RunTableCrc(bytes->starts.data(), bytes->lengths.data(), run->card_count) != run->table_crc) {
    return std::nullopt;
  }
  // Its text, from its first card to the end of its last, checked by the run's CRC of it.
  const uint64_t begin = bytes->starts.front();
  const uint64_t end = uint64_t{bytes->starts.back()} + bytes->lengths.back();
  if (begin > end || end > h.text_size) return std::nullopt;
  bytes->text = ByteBuffer(static_cast<size_t>(end - begin));
  if (!read(h.text_offset + begin, bytes->text.size(), bytes->text.data()) ||
      Crc(bytes->text.view()) != run->text_crc) {
    return std::nullopt;
  }
  for (uint32_t& start : bytes->starts) {
    if (start < begin) return std::nullopt;
    start -= static_cast<uint32_t>(begin);
  }
  const std::string_view text = bytes->text.view();
  if (!CardStore::TableFits(text, bytes->starts, bytes->lengths)) return std::nullopt;
  LetterRun result;
  result.first_card = static_cast<int32_t>(run->first_card);
  result.card_count = static_cast<int32_t>(h.card_count);
  const std::span<const uint32_t> starts = bytes->starts;
  const std::span<const uint32_t> lengths = bytes->lengths;
  result.cards.cards = CardStore::FromSnapshotUnfolded(std::move(bytes), text, starts, lengths);
  result.cards.index = LetterIndex(result.cards.cards);
  // The run's cards are those of one entry, the run's own.
  if (result.cards.index.count() != 1 || result.cards.index.entry(0).letter != letter ||
      result.cards.index.entry(0).first_card != 0) {
    return std::nullopt;
  }
  return result;
}

// True when the snapshot open as `file` belongs to no dictionary file any more: its header
// names a path where nothing is, or it is no snapshot this program can read at all.
bool SnapshotOrphaned(const CacheFile& file) {
  const std::string head = HeadOf(file);
  const std::optional<SnapshotHeader> header =
      CheckedHead(head, static_cast<uint64_t>(file.st.st_size));
  if (!header) return true;
  const std::string path = KeyOfHeader(*header, head).path;
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// True when the snapshot open as `file` fits the cache's budget alone. One that does not (made
// under a larger budget) is not used, so the save after the load removes it.
bool WithinBudget(const CacheFile& file, const CacheOptions& options) {
  return static_cast<uint64_t>(file.st.st_size) <= options.budget;
}

// A snapshot as three pieces that follow each other in the file: the header, the path and the
// padding up to the text; the text itself (a view into the store, so writing it copies nothing);
// the padding and the card table.
struct EncodedSnapshot {
  std::string head;
  std::string_view text;
  std::string tail;
};

EncodedSnapshot EncodeInPieces(const Dictionary& dictionary, const SnapshotKey& key) {
  const CardStore& cards = dictionary.cards;
  assert(cards.count() > 0);
  SnapshotHeader header{};
  kFormat.Start(header);
  header.path_size = static_cast<uint32_t>(key.path.size());
  header.rules = kSnapshotRules;
  header.dic_size = key.size;
  header.dic_mtime_ns = key.mtime_ns;
  header.dic_device = key.device;
  header.dic_inode = key.inode;
  header.dic_check = key.check_value;
  header.card_count = static_cast<uint32_t>(cards.count());
  header.text_size = cards.text().size();
  std::vector<SnapshotRun> runs = RunsOf(dictionary.index, cards.count());
  for (SnapshotRun& run : runs) {
    const auto first = static_cast<int32_t>(run.first_card);
    const int32_t last = first + static_cast<int32_t>(run.card_count) - 1;
    const size_t begin = cards.start(first);
    const size_t end = cards.start(last) + cards.card(last).size();
    run.text_crc = Crc(cards.text().substr(begin, end - begin));
    run.table_crc =
        RunTableCrc(cards.starts().data() + first, cards.lengths().data() + first, run.card_count);
  }
  header.run_count = static_cast<uint32_t>(runs.size());
  const uint64_t table_size = uint64_t{header.card_count} * sizeof(uint32_t);
  const uint64_t runs_size = uint64_t{header.run_count} * sizeof(SnapshotRun);
  const Layout layout =
      LayoutOf(header.path_size, header.text_size, header.card_count, header.run_count);
  header.path_offset = layout.path_offset;
  header.text_offset = layout.text_offset;
  header.starts_offset = layout.starts_offset;
  header.lengths_offset = layout.lengths_offset;
  header.runs_offset = layout.runs_offset;
  header.file_size = layout.file_size;

  EncodedSnapshot encoded;
  encoded.head.assign(header.text_offset, '\0');
  std::memcpy(encoded.head.data() + header.path_offset, key.path.data(), key.path.size());
  encoded.text = cards.text();
  const uint64_t tail_start = header.text_offset + header.text_size;
  encoded.tail.assign(header.file_size - tail_start, '\0');
  std::memcpy(encoded.tail.data() + (header.starts_offset - tail_start), cards.starts().data(),
              table_size);
  std::memcpy(encoded.tail.data() + (header.lengths_offset - tail_start), cards.lengths().data(),
              table_size);
  if (runs_size > 0) {
    std::memcpy(encoded.tail.data() + (header.runs_offset - tail_start), runs.data(), runs_size);
  }
  header.runs_crc =
      Crc(std::string_view(encoded.tail).substr(header.runs_offset - tail_start, runs_size));
  // As BodyCrc reads the whole file: the bytes behind the header but the text.
  const uint32_t head_crc = Crc(std::string_view(encoded.head).substr(sizeof header));
  header.body_crc = Crc32(encoded.tail.data(), encoded.tail.size(), head_crc);
  kFormat.Seal(header);
  std::memcpy(encoded.head.data(), &header, sizeof header);
  return encoded;
}

}  // namespace

std::string EncodeSnapshot(const Dictionary& dictionary, const SnapshotKey& key) {
  const EncodedSnapshot encoded = EncodeInPieces(dictionary, key);
  std::string bytes;
  bytes.reserve(encoded.head.size() + encoded.text.size() + encoded.tail.size());
  bytes.append(encoded.head).append(encoded.text).append(encoded.tail);
  return bytes;
}

void SealSnapshot(std::string& bytes) {
  if (bytes.size() < sizeof(SnapshotHeader)) return;
  SnapshotHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  header.runs_crc = RunsCrc(bytes, header);
  header.body_crc = BodyCrc(bytes, header);
  kFormat.Seal(header);
  std::memcpy(bytes.data(), &header, sizeof header);
}

std::optional<SnapshotKey> SnapshotKeyOf(std::string_view bytes) {
  const std::optional<SnapshotHeader> header = CheckedHeader(bytes);
  if (!header) return std::nullopt;
  return KeyOfHeader(*header, bytes);
}

std::optional<LetterRun> DecodeLetterRun(std::string_view bytes, const SnapshotKey& expected,
                                         unsigned char letter) {
  try {
    const std::string_view head =
        bytes.substr(0, sizeof(SnapshotHeader) + kSnapshotSectionAlign + kSnapshotMaxPathSize);
    return ReadRun(
        head, bytes.size(),
        [bytes](uint64_t offset, size_t size, void* to) {
          if (offset > bytes.size() || size > bytes.size() - offset) return false;
          if (size > 0) std::memcpy(to, bytes.data() + offset, size);
          return true;
        },
        expected, letter);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<Dictionary> DecodeSnapshot(std::string_view bytes, const SnapshotKey& expected,
                                         std::shared_ptr<const void> owner) {
  const std::optional<SnapshotHeader> h = CheckedSections(bytes, expected);
  if (!h) return std::nullopt;
  TextPass pass(h->text_size, Folding::kWithTheLoad);
  PassOver(bytes.substr(h->text_offset, h->text_size), 0, h->text_size, pass);
  return Finish(bytes, *h, std::move(pass), std::move(owner));
}

namespace {
// The NoCacheScopes alive; read from any thread.
std::atomic<int> no_cache_scopes{0};
}  // namespace

NoCacheScope::NoCacheScope() { ++no_cache_scopes; }
NoCacheScope::~NoCacheScope() { --no_cache_scopes; }

CacheOptions CacheOptions::FromEnvironment(bool no_cache) {
  CacheOptions options;
  const char* off = std::getenv("TOLKAR_NO_CACHE");
  options.enabled = !no_cache && no_cache_scopes.load() == 0 &&
                    (off == nullptr || *off == '\0' || std::strcmp(off, "0") == 0);
  // A relative XDG_CACHE_HOME is invalid and ignored, as is a relative HOME.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    options.folder = std::string(xdg) + "/tolkar";
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    options.folder = std::string(home) + "/.cache/tolkar";
  }
  return options;
}

std::string SnapshotPath(const std::string& folder, const std::string& resolved_path) {
  return folder + "/" + SnapshotFileName(resolved_path);
}

DictionaryCache::~DictionaryCache() {
  if (writer_.joinable()) writer_.join();
}

Dictionary DictionaryCache::Load(const std::string& path, Folding folding) {
  source_ = LoadSource::kDictionaryFile;
  key_.reset();
  untrusted_.clear();
  if (!options_.enabled) return LoadDictionaryFile(path);
  // A file without a key (missing, a directory, too short) loads as without the cache, which
  // also gives its error.
  std::optional<SnapshotKey> key = KeyOfPath(path);
  if (!key) return LoadDictionaryFile(path);
  if (!options_.folder.empty()) {
    const CacheFolder folder = OpenCacheFolder(options_.folder, false, options_.owner);
    if (!folder.untrusted.empty()) {
      untrusted_ = "not using the load cache " + options_.folder + ": " + folder.untrusted;
    } else if (folder.fd.valid()) {
      const std::string name = SnapshotFileName(key->path);
      const CacheFile file = OpenCacheFile(folder.fd.get(), name, options_.owner);
      if (!file.untrusted.empty()) {
        untrusted_ =
            "not using the load snapshot " + options_.folder + "/" + name + ": " + file.untrusted;
      } else if (file.fd.valid() && WithinBudget(file, options_)) {
        if (std::optional<Dictionary> read = ReadSnapshot(file, *key, folding)) {
          MarkCacheFileUsed(file);
          source_ = LoadSource::kSnapshot;
          return std::move(*read);
        }
      }
    }
  }
  StreamFacts facts;
  Dictionary dictionary = LoadDictionaryFile(path, &facts);
  // A snapshot is made only where its checks can tie it to the file: one stream that ends at
  // the file's end (so the key's last four bytes are its Adler-32), a text without a NUL (so
  // the text is all the stream holds) and at least one card. Any other file (trailing bytes,
  // a NUL, nothing inflated, or a file changed between the key and the read) just inflates at
  // every start.
  if (untrusted_.empty() && facts.stream_size == facts.file_size && facts.file_size == key->size &&
      facts.check_value == key->check_value &&
      facts.inflated_size == dictionary.cards.text().size() && dictionary.cards.count() > 0) {
    key_ = std::move(key);
  }
  return dictionary;
}

std::optional<LetterRun> DictionaryCache::LoadLetterRun(const std::string& path,
                                                        unsigned char letter) {
  if (!options_.enabled || options_.folder.empty()) return std::nullopt;
  try {
    const std::optional<SnapshotKey> key = KeyOfPath(path);
    if (!key) return std::nullopt;
    const CacheFolder folder = OpenCacheFolder(options_.folder, false, options_.owner);
    if (!folder.untrusted.empty() || !folder.fd.valid()) return std::nullopt;
    const CacheFile file =
        OpenCacheFile(folder.fd.get(), SnapshotFileName(key->path), options_.owner);
    if (!file.untrusted.empty() || !file.fd.valid() || !WithinBudget(file, options_)) {
      return std::nullopt;
    }
    const int fd = file.fd.get();
    std::optional<LetterRun> run = ReadRun(
        HeadOf(file), static_cast<uint64_t>(file.st.st_size),
        [fd](uint64_t offset, size_t size, void* to) { return ReadAt(fd, offset, size, to); }, *key,
        letter);
    if (run) {
      MarkCacheFileUsed(file);
      source_ = LoadSource::kSnapshot;
      key_.reset();
      untrusted_.clear();
    }
    return run;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

bool DictionaryCache::SaveSnapshot(const Dictionary& dictionary) {
  save_error_.clear();
  if (!options_.enabled) return true;
  if (!untrusted_.empty()) {
    save_error_ = std::exchange(untrusted_, {});
    return false;
  }
  if (!key_) return true;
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
  const CacheFolder folder = OpenCacheFolder(options_.folder, true, options_.owner);
  if (!folder.untrusted.empty()) {
    save_error_ = "not using the load cache " + options_.folder + ": " + folder.untrusted;
    return false;
  }
  if (!folder.fd.valid()) return fail(options_.folder, folder.error);
  const std::string name = SnapshotFileName(key.path);
  // Whatever is at the name and is not this user's own stays as it is.
  if (const CacheFile there = OpenCacheFile(folder.fd.get(), name, options_.owner);
      !there.untrusted.empty()) {
    save_error_ =
        "not using the load snapshot " + options_.folder + "/" + name + ": " + there.untrusted;
    return false;
  }
  const PruneRules prune{.suffix = kSnapshotSuffix,
                         .max_unused = kSnapshotMaxUnused,
                         .max_total_bytes = options_.budget,
                         .keep = name,
                         .orphaned = SnapshotOrphaned};
  // A snapshot that alone takes more than the budget would only be pruned at the next write;
  // it is not written, and an old one at its name goes with the others past the budget.
  const uint64_t size = LayoutOf(key.path.size(), dictionary.cards.text().size(),
                                 static_cast<uint64_t>(dictionary.cards.count()),
                                 static_cast<uint64_t>(dictionary.index.count()))
                            .file_size;
  if (size > options_.budget) {
    PruneRules without_keep = prune;
    without_keep.keep.clear();
    PruneCacheFolder(folder.fd.get(), without_keep, options_.owner);
    return true;
  }
  try {
    const EncodedSnapshot encoded = EncodeInPieces(dictionary, key);
    const std::string_view pieces[] = {encoded.head, encoded.text, encoded.tail};
    if (const int error = WriteCacheFile(folder.fd.get(), name, pieces); error != 0) {
      return fail(options_.folder + "/" + name, error);
    }
  } catch (const std::bad_alloc&) {
    return fail(options_.folder + "/" + name, ENOMEM);
  }
  PruneCacheFolder(folder.fd.get(), prune, options_.owner);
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
  const CacheFolder folder = OpenCacheFolder(options.folder, false, options.owner);
  if (!folder.untrusted.empty()) {
    status.untrusted = "the folder: " + folder.untrusted;
    return status;
  }
  if (!folder.fd.valid()) return status;
  const CacheFile file = OpenCacheFile(folder.fd.get(), SnapshotFileName(key->path), options.owner);
  status.exists = file.exists;
  status.untrusted = file.untrusted;
  status.matches = file.fd.valid() && ReadSnapshot(file, *key, Folding::kLeftToCaller).has_value();
  return status;
}

}  // namespace tolkar
