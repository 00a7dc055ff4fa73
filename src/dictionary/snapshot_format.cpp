#include "dictionary/snapshot_format.h"

#include <libdeflate.h>
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "dictionary/byte_buffer.h"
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

std::optional<LetterRun> ReadLetterRun(const CacheFile& file, const SnapshotKey& key,
                                       unsigned char letter) {
  const int fd = file.fd.get();
  return ReadRun(
      HeadOf(file), static_cast<uint64_t>(file.st.st_size),
      [fd](uint64_t offset, size_t size, void* to) { return ReadAt(fd, offset, size, to); }, key,
      letter);
}

std::optional<SnapshotKey> SnapshotKeyOf(const CacheFile& file) {
  const std::string head = HeadOf(file);
  const std::optional<SnapshotHeader> header =
      CheckedHead(head, static_cast<uint64_t>(file.st.st_size));
  if (!header) return std::nullopt;
  return KeyOfHeader(*header, head);
}

std::optional<int32_t> SnapshotCardCount(const CacheFile& file, const SnapshotKey& key) {
  const std::string head = HeadOf(file);
  const std::optional<SnapshotHeader> header =
      CheckedHead(head, static_cast<uint64_t>(file.st.st_size));
  if (!header || KeyOfHeader(*header, head) != key || header->card_count == 0 ||
      header->card_count > static_cast<uint32_t>(INT32_MAX)) {
    return std::nullopt;
  }
  return static_cast<int32_t>(header->card_count);
}

uint64_t SnapshotFileSize(const Dictionary& dictionary, const SnapshotKey& key) {
  return LayoutOf(key.path.size(), dictionary.cards.text().size(),
                  static_cast<uint64_t>(dictionary.cards.count()),
                  static_cast<uint64_t>(dictionary.index.count()))
      .file_size;
}

EncodedSnapshot EncodeSnapshotInPieces(const Dictionary& dictionary, const SnapshotKey& key) {
  return EncodeInPieces(dictionary, key);
}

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

}  // namespace tolkar
