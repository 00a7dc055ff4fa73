#include "dictionary/card_store.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dictionary/decompress.h"
#include "text/fold.h"

namespace tolkar {
namespace {

#if defined(__SSE2__)
// Returns bit k set when byte k of the 16 at `text` is CR or LF.
unsigned LineEndMask(const char* text) noexcept {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
      _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')))));
}
#endif

// Returns the number of lines SplitLines finds in text[0, size): one per line end (CR LF, or a
// CR or LF on its own), plus the last line when no line end closes it. Counted without a
// branch per line: the CR and LF bytes less the CRs that stand right before an LF.
size_t CountLines(const char* text, size_t size) noexcept {
  size_t ends = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen byte-wide counters, each adding 1 (subtracting the compare's -1) per hit, are
  // summed into `ends` before any of them can pass 255.
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  const auto sum_bytes = [zero](__m128i counters) {
    const __m128i sums = _mm_sad_epu8(counters, zero);
    return static_cast<size_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  };
  while (i + 17 <= size) {
    __m128i any_count = zero;
    __m128i pair_count = zero;
    for (int round = 0; round < 255 && i + 17 <= size; ++round, i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 1));
      const __m128i is_cr = _mm_cmpeq_epi8(block, cr);
      any_count = _mm_sub_epi8(any_count, _mm_or_si128(is_cr, _mm_cmpeq_epi8(block, lf)));
      pair_count = _mm_sub_epi8(pair_count, _mm_and_si128(is_cr, _mm_cmpeq_epi8(next, lf)));
    }
    ends += sum_bytes(any_count) - sum_bytes(pair_count);
  }
#endif
  // The same sums byte by byte. A CR LF is taken off where its CR stands, also when the CR
  // closes the last block above and the LF opens this tail.
  for (; i < size; ++i) {
    if (text[i] == '\n') {
      ++ends;
    } else if (text[i] == '\r') {
      if (i + 1 == size || text[i + 1] != '\n') ++ends;
    }
  }
  const bool open_last_line = size > 0 && text[size - 1] != '\r' && text[size - 1] != '\n';
  return ends + (open_last_line ? 1 : 0);
}

// Calls on_line(start, length) for each line of text[0, size), in order. A line runs up to the
// next CR or LF; then one CR is stepped over, and after it one LF, so CR LF, LF and CR each end
// one line while LF CR and CR CR end two with an empty line between. The last line needs no
// line end, and a line end at the very end adds no line.
// Every CR ends a line, so an LF right behind a CR is always the second half of a CR LF and
// ends nothing; every other CR or LF ends the line that began behind the previous line end.
// That lets the scan visit only the CR and LF bytes, sixteen bytes at a time.
template <typename OnLine>
void SplitLines(const char* text, size_t size, OnLine on_line) noexcept {
  size_t line_start = 0;
  const auto at_line_end = [&](size_t p) {
    if (!(text[p] == '\n' && p > 0 && text[p - 1] == '\r')) on_line(line_start, p - line_start);
    line_start = p + 1;
  };
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= size; i += 16) {
    for (unsigned mask = LineEndMask(text + i); mask != 0; mask &= mask - 1) {
      at_line_end(i + static_cast<size_t>(__builtin_ctz(mask)));
    }
  }
#endif
  for (; i < size; ++i) {
    if (text[i] == '\r' || text[i] == '\n') at_line_end(i);
  }
  if (line_start < size) on_line(line_start, size - line_start);
}

// Writes FoldCase of from[0, size) to `to`. The same map as FoldInto, computed sixteen bytes at
// a time (a table lookup cannot be vectorised): A..Z and А..Я (0xC0..0xDF) gain 0x20, Ё (0xA8)
// and ё (0xB8) become е (0xE5). The tail goes through FoldInto itself; a test compares the
// two on every byte value.
void FoldBuffer(const char* from, char* to, size_t size) noexcept {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i latin_a = _mm_set1_epi8('A');
  const __m128i latin_span = _mm_set1_epi8(25);                       // 'Z' - 'A'
  const __m128i cyrillic_a = _mm_set1_epi8(static_cast<char>(0xC0));  // А
  const __m128i cyrillic_span = _mm_set1_epi8(31);                    // Я - А
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i capital_yo = _mm_set1_epi8(static_cast<char>(0xA8));  // Ё
  const __m128i small_yo = _mm_set1_epi8(static_cast<char>(0xB8));    // ё
  const __m128i ye = _mm_set1_epi8(static_cast<char>(0xE5));          // е
  for (; i + 16 <= size; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    // t <= span as unsigned bytes: min(t, span) == t.
    const __m128i latin = _mm_sub_epi8(x, latin_a);
    const __m128i cyrillic = _mm_sub_epi8(x, cyrillic_a);
    const __m128i capital =
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(latin, latin_span), latin),
                     _mm_cmpeq_epi8(_mm_min_epu8(cyrillic, cyrillic_span), cyrillic));
    const __m128i yo = _mm_or_si128(_mm_cmpeq_epi8(x, capital_yo), _mm_cmpeq_epi8(x, small_yo));
    const __m128i lowered = _mm_add_epi8(x, _mm_and_si128(capital, case_bit));
    const __m128i folded = _mm_or_si128(_mm_andnot_si128(yo, lowered), _mm_and_si128(yo, ye));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), folded);
  }
#endif
  FoldInto(from + i, to + i, size - i);
}

constexpr bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

CardStore::CardStore(std::string text) {
  const size_t nul = text.find('\0');
  const size_t size = nul == std::string::npos ? text.size() : nul;
  ByteBuffer bytes(size);
  if (size > 0) std::memcpy(bytes.data(), text.data(), size);
  text.clear();
  text.shrink_to_fit();
  *this = CardStore(std::move(bytes));
}

CardStore::CardStore(ByteBuffer text) {
  const void* nul = text.size() == 0 ? nullptr : std::memchr(text.data(), '\0', text.size());
  if (nul != nullptr) {
    // Shrinking keeps the block where it is; the bytes from the NUL on are gone.
    text.Resize(static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
  }
  text.ShrinkToFit();
  const size_t size = text.size();
  if (size > kMaxInflatedSize) throw EDictionaryTooLarge(kMaxInflatedSize);

  // Counting the lines first sizes the card table exactly: no slack, and a hostile text of
  // nothing but line ends asks for its whole table at once, which either fits or fails
  // cleanly with std::bad_alloc, instead of failing halfway through repeated growth.
  const size_t lines = CountLines(text.data(), size);
  own_starts_.resize(lines);
  own_lengths_.resize(lines);
  size_t n = 0;
  SplitLines(text.data(), size, [this, &n, lines](size_t start, size_t length) {
    // Both fit: size <= kMaxInflatedSize < 2^32. The count agrees with the split (the fuzz
    // target and the tests hold them to it); the bound only keeps a slip from writing past.
    if (n == lines) return;
    own_starts_[n] = static_cast<uint32_t>(start);
    own_lengths_[n] = static_cast<uint32_t>(length);
    ++n;
  });

  ByteBuffer folded = MakeFolded(text.view());
  own_text_ = std::move(text);
  own_folded_ = std::move(folded);
  text_ = own_text_.view();
  folded_ = own_folded_.view();
  starts_ = own_starts_;
  lengths_ = own_lengths_;
}

bool CardStore::TableFits(std::string_view text, std::span<const uint32_t> starts,
                          std::span<const uint32_t> lengths, char* first_bytes) {
  if (starts.size() != lengths.size() || starts.empty() != text.empty()) return false;
  if (starts.empty()) return true;
  if (starts[0] != 0) return false;
  const uint64_t size = text.size();
  // True when text[from, to) is one line end as the split reads it; nothing at all only
  // behind the last card.
  const auto one_line_end = [text, size](uint64_t from, uint64_t to, bool last) {
    if (to < from || to > size) return false;
    switch (to - from) {
      case 0:
        return last;
      case 1:
        if (text[from] == '\n') return from == 0 || text[from - 1] != '\r';
        if (text[from] == '\r') return to == size || text[to] != '\n';
        return false;
      case 2:
        return text[from] == '\r' && text[from + 1] == '\n';
      default:
        return false;
    }
  };
  for (size_t i = 0; i < starts.size(); ++i) {
    const uint64_t end = uint64_t{starts[i]} + lengths[i];
    const bool last = i + 1 == starts.size();
    const uint64_t next = last ? size : uint64_t{starts[i + 1]};
    if (end > size || !one_line_end(end, next, last)) return false;
    // A card neither begins nor ends with a line end byte, so a card moved or grown by one
    // byte over a line end does not fit either.
    if (lengths[i] > 0 && (IsLineEnd(text[starts[i]]) || IsLineEnd(text[end - 1]))) return false;
    if (first_bytes != nullptr) first_bytes[i] = lengths[i] > 0 ? text[starts[i]] : '\'';
  }
  return true;
}

CardStore CardStore::FromSnapshot(std::shared_ptr<const void> owner, std::string_view text,
                                  std::span<const uint32_t> starts,
                                  std::span<const uint32_t> lengths) {
  assert(TableFits(text, starts, lengths));
  return FromSnapshot(std::move(owner), text, starts, lengths, MakeFolded(text));
}

CardStore CardStore::FromSnapshot(std::shared_ptr<const void> owner, std::string_view text,
                                  std::span<const uint32_t> starts,
                                  std::span<const uint32_t> lengths, ByteBuffer folded) {
  CardStore store = FromSnapshotUnfolded(std::move(owner), text, starts, lengths);
  store.SetFolded(std::move(folded));
  return store;
}

CardStore CardStore::FromSnapshotUnfolded(std::shared_ptr<const void> owner, std::string_view text,
                                          std::span<const uint32_t> starts,
                                          std::span<const uint32_t> lengths) {
  assert(TableFits(text, starts, lengths));
  CardStore store;
  store.late_ = std::make_unique<LateFold>();
  store.mapping_ = std::move(owner);
  store.text_ = text;
  store.starts_ = starts;
  store.lengths_ = lengths;
  return store;
}

ByteBuffer CardStore::MakeFolded(std::string_view text) {
  ByteBuffer folded(text.size());
  FoldBuffer(text.data(), folded.data(), text.size());
  return folded;
}

std::string_view CardStore::LateFolded() const {
  assert(late_ != nullptr);
  std::call_once(late_->once, [this] { late_->folded = MakeFolded(text_); });
  return late_->folded.view();
}

void CardStore::SetFolded(ByteBuffer folded) {
  assert(folded.size() == text_.size());
  own_folded_ = std::move(folded);
  folded_ = own_folded_.view();
  late_.reset();
}

void CardStore::Fold(std::string_view text, char* to) noexcept {
  FoldBuffer(text.data(), to, text.size());
}

CardStore& CardStore::operator=(CardStore&& other) noexcept {
  if (this != &other) {
    // The views stay valid: a ByteBuffer, a vector and a mapping keep their bytes in place
    // when they move.
    own_text_ = std::move(other.own_text_);
    own_folded_ = std::move(other.own_folded_);
    own_starts_ = std::move(other.own_starts_);
    own_lengths_ = std::move(other.own_lengths_);
    mapping_ = std::move(other.mapping_);
    late_ = std::move(other.late_);
    text_ = std::exchange(other.text_, {});
    folded_ = std::exchange(other.folded_, {});
    starts_ = std::exchange(other.starts_, {});
    lengths_ = std::exchange(other.lengths_, {});
  }
  return *this;
}

int32_t CardStore::CardAt(uint32_t offset) const {
  assert(offset < text_.size());
  // The last card that starts at or before `offset`. Starts strictly increase: every line but
  // the last is followed by a line end of at least one byte before the next line starts.
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const auto k = static_cast<int32_t>(after - starts_.begin()) - 1;
  if (offset < starts_[k] + lengths_[k]) return k;
  return k + 1;  // on the line end behind card k
}

size_t CardStore::MemoryUsage() const {
  if (mapping_ != nullptr) {
    return sizeof(CardStore) + text_.size() + own_folded_.reserved() +
           (starts_.size() + lengths_.size()) * sizeof(uint32_t);
  }
  return sizeof(CardStore) + own_text_.reserved() + own_folded_.reserved() +
         own_starts_.capacity() * sizeof(uint32_t) + own_lengths_.capacity() * sizeof(uint32_t);
}

}  // namespace tolkar
