#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "dictionary/byte_buffer.h"
#include "dictionary/card_store.h"
#include "dictionary/decompress.h"
#include "dictionary/letter_index.h"
#include "dictionary/load_dictionary.h"
#include "support/files.h"
#include "support/gen_dictionary.h"
#include "support/make_dic.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"
#include "support/w.h"
#include "text/fold.h"

namespace tolkar {
namespace {

std::vector<std::string> Cards(const CardStore& store) {
  std::vector<std::string> cards;
  for (int32_t n = 0; n < store.count(); ++n) cards.emplace_back(store.card(n));
  return cards;
}

// "a/0 b/3 е/5" (UTF-8) for an index.
std::string Entries(const LetterIndex& index) {
  std::string out;
  for (int32_t k = 0; k < index.count(); ++k) {
    if (!out.empty()) out += ' ';
    out += U(std::string(1, static_cast<char>(index.entry(k).letter)));
    out += '/' + std::to_string(index.entry(k).first_card);
  }
  return out;
}

// The lines of `text` as the load must find them, written out step by step: up to the first
// NUL; a line runs to the next CR or LF; step over one CR, then over one LF.
std::vector<std::string> ReferenceCards(std::string text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(i, end - i));
    i = end;
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& utf8_cards) {
  std::string text;
  for (size_t i = 0; i < utf8_cards.size(); ++i) text += (i > 0 ? "\r\n" : "") + W(utf8_cards[i]);
  return text;
}

// Deflates `bytes` in one call through `stream`, set up by the caller, and ends it.
std::string FinishDeflate(z_stream& stream, std::string_view bytes) {
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A zlib stream that asks for a preset dictionary (FDICT set in its header).
std::string WithPresetDictionary(std::string_view bytes) {
  z_stream stream{};
  EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
  const std::string dictionary = "apple banana";
  deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                       static_cast<uInt>(dictionary.size()));
  return FinishDeflate(stream, bytes);
}

// The zlib stream of `count` copies of `byte`, made piece by piece so the text itself is never
// held: a gigabyte compresses to about a megabyte.
std::string RepeatedByteStream(char byte, size_t count) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15, 9, Z_RLE), Z_OK);
  const std::string piece(size_t{1} << 20, byte);
  std::string out;
  char buffer[1 << 16];
  size_t left = count;
  int flush = Z_NO_FLUSH;
  do {
    const size_t take = std::min(left, piece.size());
    left -= take;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(take);
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&stream);
  return out;
}

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string RandomBytes(uint32_t seed, size_t size) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// The message of what `load` throws, or "" when it returns.
std::string ErrorOf(const std::function<void()>& load) {
  try {
    load();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The fault of the EDecompressionError that inflating `source` throws. Fails the test when it
// throws none.
DecompressFault FaultOf(std::string_view source) {
  try {
    DecompressStream(source);
  } catch (const EDecompressionError& e) {
    return e.fault();
  }
  ADD_FAILURE() << "inflated without an error";
  return DecompressFault::kDamaged;
}

TEST(CardStore, LineEnds) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> cards;
  } rows[] = {
      {"CR LF", "apple\r\nbee\r\n", {"apple", "bee"}},
      {"LF", "apple\nbee\n", {"apple", "bee"}},
      {"CR", "apple\rbee\r", {"apple", "bee"}},
      {"LF CR ends two lines", "apple\n\rbee", {"apple", "", "bee"}},
      {"CR CR ends two lines", "apple\r\rbee", {"apple", "", "bee"}},
      {"CR LF twice", "apple\r\n\r\nbee", {"apple", "", "bee"}},
      {"last line without end", "apple\r\nbee", {"apple", "bee"}},
      {"a trailing line end adds no card", "apple\n", {"apple"}},
      {"a blank last line is a card", "apple\n\n", {"apple", ""}},
      {"empty text", "", {}},
      {"a lone line end", "\n", {""}},
      {"leading empty line", "\r\napple", {"", "apple"}},
      {"NUL ends the text", std::string("apple\r\nbe\0e\r\nant", 16), {"apple", "be"}},
      {"NUL first", std::string("\0apple", 6), {}},
      {"NUL behind a line end", std::string("apple\r\n\0bee", 11), {"apple"}},
      {"spaces and Cyrillic kept",
       W("cat  кот, кошка\r\nЁж  ёж"),
       {W("cat  кот, кошка"), W("Ёж  ёж")}},
      // Line ends on both sides of a 16-byte block edge.
      {"CR LF across a block edge",
       std::string(15, 'a') + "\r\n" + std::string(20, 'b'),
       {std::string(15, 'a'), std::string(20, 'b')}},
      // Former bug: a CR closing the last 16-byte block with its LF in the tail behind it
      // was taken off twice, and the last card was lost.
      {"CR LF between the last block and the tail",
       std::string(15, 'a') + "\r\nbb",
       {std::string(15, 'a'), "bb"}},
      {"LF at byte 16",
       std::string(16, 'a') + "\n\r" + std::string(16, 'b') + "\r",
       {std::string(16, 'a'), "", std::string(16, 'b')}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CardStore store(row.text);
    EXPECT_EQ(Cards(store), row.cards);
    for (int32_t n = 0; n < store.count(); ++n) {
      EXPECT_EQ(store.text().substr(store.start(n), store.card(n).size()), store.card(n));
      EXPECT_EQ(store.folded_card(n), FoldCase(store.card(n)));
    }
  }
}

TEST(CardStore, CardAt) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<int32_t> card_at;  // for every offset of the text
  } rows[] = {
      {"line ends belong to the next card", "ab\r\n\ncd", {0, 0, 1, 1, 2, 2, 2}},
      {"one card", "x", {0}},
      {"a line end behind the last card", "ab\n", {0, 0, 1}},
      {"empty cards", "\n\n\nx", {1, 2, 3, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CardStore store(row.text);
    for (uint32_t offset = 0; offset < row.card_at.size(); ++offset) {
      SCOPED_TRACE(offset);
      EXPECT_EQ(store.CardAt(offset), row.card_at[offset]);
    }
  }
}

// The fast split and the sixteen-byte fold against the plain rules, on texts with every byte
// value, line ends of every kind at every alignment, and NULs.
TEST(CardStore, MatchesPlainSplitAndFoldOnGeneratedText) {
  std::mt19937 random(7);
  for (int round = 0; round < 4000; ++round) {
    SCOPED_TRACE(round);
    std::string text(random() % 300, '\0');
    // From one line end in 50 bytes to nothing but line ends.
    const auto percent = static_cast<uint32_t>(1 + round % 50);
    for (char& c : text) {
      const auto roll = static_cast<uint32_t>(random() % 100);
      c = roll < percent ? (random() % 2 == 0 ? '\r' : '\n')
                         : static_cast<char>(1 + random() % 255);
    }
    if (round % 5 == 0 && !text.empty()) text[random() % text.size()] = '\0';
    const CardStore store(text);
    ASSERT_EQ(Cards(store), ReferenceCards(text));
    EXPECT_EQ(store.folded_text(), FoldCase(store.text()));
  }
  const CardStore generated(GenerateCards(3000));
  ASSERT_EQ(generated.count(), 3000);
  for (int32_t n = 0; n < generated.count(); ++n) {
    ASSERT_EQ(generated.folded_card(n), FoldCase(generated.card(n))) << n;
  }
}

// The card table of a load snapshot: the split's own table always fits its text, and moving
// any one start or length by one byte never does.
TEST(CardStore, TableFitsTheSplitAndNothingNearIt) {
  std::mt19937 random(11);
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE(round);
    std::string text(1 + random() % 60, '\0');
    for (char& c : text) {
      const auto roll = static_cast<uint32_t>(random() % 10);
      c = roll < 3   ? (random() % 2 == 0 ? '\r' : '\n')
          : roll < 4 ? "'-\x97"[random() % 3]  // bytes that start no entry
                     : static_cast<char>("abAB"[random() % 4]);
    }
    const CardStore store(text);
    std::vector<uint32_t> starts(store.starts().begin(), store.starts().end());
    std::vector<uint32_t> lengths(store.lengths().begin(), store.lengths().end());
    // The first bytes the check writes make the index the store makes.
    std::string first_bytes(starts.size(), '\0');
    ASSERT_TRUE(CardStore::TableFits(store.text(), starts, lengths, first_bytes.data()));
    const LetterIndex from_store(store), from_bytes(first_bytes);
    ASSERT_EQ(from_bytes.count(), from_store.count());
    for (int32_t k = 0; k < from_store.count(); ++k) {
      EXPECT_EQ(from_bytes.entry(k).letter, from_store.entry(k).letter);
      EXPECT_EQ(from_bytes.entry(k).first_card, from_store.entry(k).first_card);
    }
    for (std::vector<uint32_t>* table : {&starts, &lengths}) {
      for (size_t i = 0; i < table->size(); ++i) {
        for (const uint32_t delta : {1u, ~0u}) {
          (*table)[i] += delta;
          EXPECT_FALSE(CardStore::TableFits(store.text(), starts, lengths))
              << (table == &starts ? "start " : "length ") << i << " + " << int(delta);
          (*table)[i] -= delta;
        }
      }
    }
  }
  struct Row {
    const char* name;
    std::string text;
    std::vector<uint32_t> starts, lengths;
  } refused[] = {
      {"cards for no text", "", {0}, {0}},
      {"no cards for a text", "ab", {}, {}},
      {"more starts than lengths", "ab", {0, 1}, {1}},
      {"a byte between the cards", "ab\ncd", {0, 3}, {1, 2}},
      {"no line end between the cards", "abcd", {0, 2}, {2, 2}},
      {"two line ends between the cards", "ab\n\ncd", {0, 4}, {2, 2}},
      {"an LF that ends a CR LF the card holds", "ab\r\ncd", {0, 4}, {3, 2}},
      {"a CR whose LF begins the next card", "ab\r\ncd", {0, 3}, {2, 3}},
      {"an empty card inside a CR LF", "ab\r\ncd", {0, 3, 4}, {2, 0, 2}},
      {"text behind the last card", "ab\ncd", {0}, {2}},
      {"the last card past the text", "ab", {0}, {3}},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(CardStore::TableFits(row.text, row.starts, row.lengths));
  }
}

TEST(CardStore, MemoryStaysNearTwiceTheText) {
  const CardStore store(GenerateCards(20000));
  EXPECT_GT(store.MemoryUsage(), 2 * store.text().size());
  EXPECT_LT(store.MemoryUsage(), store.text().size() * 5 / 2);
}

TEST(LetterIndex, Runs) {
  struct Row {
    const char* name;
    std::vector<std::string> cards;
    const char* entries;
  } rows[] = {
      {"apostrophe, hyphen, Ё and a returning letter",
       {"apple", "Apple", "'about", "bee", "-bee", "Ёлка", "ель", "ant"},
       "a/0 b/3 е/5 a/7"},
      {"a first card with the bullet starts no entry", {"• list", "•", "apple"}, "a/2"},
      {"the bullet after another letter starts one", {"apple", "• list"}, "a/0 •/1"},
      {"em dash starts no entry", {"apple", "— dash", "bee"}, "a/0 b/2"},
      {"blank and digits start entries", {" x", "1st", "2nd", "2x"}, " /0 1/1 2/2"},
      {"capitals fold", {"Zoo", "zebra", "ZZ"}, "z/0"},
      {"Ё and ё fold to е", {"Ёж", "ёлка", "ель"}, "е/0"},
      {"only skipped letters", {"'a", "-b", "—c"}, ""},
      {"no cards", {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CardStore store(Joined(row.cards));
    ASSERT_EQ(store.count(), static_cast<int32_t>(row.cards.size()));
    EXPECT_EQ(Entries(LetterIndex(store)), row.entries);
  }
}

TEST(LetterIndex, EmptyCardsStartNoEntryAndKeepTheLetter) {
  const CardStore store(std::string("apple\r\n\r\nant\n\nbee\n\n"));
  ASSERT_EQ(store.count(), 6);
  EXPECT_EQ(Entries(LetterIndex(store)), "a/0 b/4");
}

TEST(LetterIndex, KeepsEveryEntryPast256) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += (i % 2 == 0 ? "apple\n" : "bee\n");
  const LetterIndex index{CardStore(text)};
  ASSERT_EQ(index.count(), 600);
  EXPECT_EQ(index.entry(599).letter, 'b');
  EXPECT_EQ(index.entry(599).first_card, 599);
}

TEST(DecompressStream, Streams) {
  const std::string text = "apple  " + W("яблоко") + "\r\nbee  " + W("пчела");
  std::string pattern;
  for (int i = 0; i < 100000; ++i) pattern += static_cast<char>('a' + i % 7 * i % 26);
  struct Row {
    const char* name;
    std::string source;
    std::string inflated;
  } rows[] = {
      {"empty source", "", ""},
      {"a stream of nothing", Compress(""), ""},
      {"a small text", Compress(text), text},
      {"trailing garbage is ignored", Compress(text) + "garbage\x78\x9c", text},
      {"a second stream behind is ignored", Compress(text) + Compress("more"), text},
      // Four whole steps of 256 bytes: the end of the stream comes with the output full.
      {"the output fills its last step exactly", Compress(std::string(1024, 'a')),
       std::string(1024, 'a')},
      {"many rounds of growth", Compress(pattern), pattern},
      {"NUL bytes are inflated like any", Compress(std::string(3000, '\0')),
       std::string(3000, '\0')},
  };
  ASSERT_LE(Compress(std::string(1024, 'a')).size(), 256u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DecompressStream(row.source), row.inflated);
  }
}

TEST(DecompressStream, BadStreamsGiveError) {
  const std::string good = Compress(W("apple  яблоко\r\nbee  пчела\r\n"));
  std::string raw_deflate = good.substr(2, good.size() - 6);
  using enum DecompressFault;
  struct Row {
    const char* name;
    std::string source;
    DecompressFault fault;
  } rows[] = {
      {"a gzip stream", Gzip("apple"), kNotZlib},
      {"raw deflate without the zlib header", raw_deflate, kNotZlib},
      {"one byte", "\x78", kNotZlib},
      {"the header alone", "\x78\x9c", kCutShort},
      {"random bytes", RandomBytes(1, 300), kNotZlib},
      {"random bytes behind a zlib header", "\x78\xda" + RandomBytes(2, 300), kDamaged},
      // zlib asks for the dictionary again and again; calling on would grow forever.
      {"a stream that needs a preset dictionary", WithPresetDictionary("apple banana apple"),
       kDamaged},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ErrorOf([&] { DecompressStream(row.source); }), "Error");
    EXPECT_EQ(FaultOf(row.source), row.fault);
  }
  for (size_t byte = good.size() - 4; byte < good.size(); ++byte) {
    SCOPED_TRACE("Adler-32 byte " + std::to_string(byte));
    std::string bad = good;
    bad[byte] = static_cast<char>(bad[byte] ^ 0x01);
    EXPECT_EQ(FaultOf(bad), kBadCheck);
  }
}

TEST(DecompressStream, CutAtEveryLength) {
  const std::string good = Compress(GenerateCards(40));
  for (size_t length = 1; length < good.size(); ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(ErrorOf([&] { DecompressStream(good.substr(0, length)); }), "Error");
    EXPECT_EQ(FaultOf(good.substr(0, length)),
              length < 2 ? DecompressFault::kNotZlib : DecompressFault::kCutShort);
  }
  EXPECT_EQ(DecompressStream(good), GenerateCards(40));
}

TEST(DecompressToBuffer, StopsPastTheLimit) {
  const std::string stream = Compress(std::string(10000, 'x'));
  EXPECT_EQ(DecompressToBuffer(stream, 10000).size(), 10000u);
  EXPECT_EQ(ErrorOf([&] { DecompressToBuffer(stream, 9999); }),
            "The dictionary inflates to more than 9999 bytes");
  EXPECT_THROW(DecompressToBuffer(stream, 0), EDictionaryTooLarge);
}

// Caps the address space of this (child) process `headroom` bytes above what it uses; exits
// with 2 or 3 when that cannot be done.
[[maybe_unused]] void CapAddressSpace(size_t headroom) {
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(2);
  std::fclose(statm);
  const auto cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                   static_cast<rlim_t>(headroom);
  const rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
}

// Fills buffer[0, size) with a pattern that tells every byte from its neighbours.
void Fill(ByteBuffer& buffer) {
  for (size_t i = 0; i < buffer.size(); ++i) buffer.data()[i] = static_cast<char>(i * 7 + i / 251);
}

// True when buffer[0, size) still holds the pattern of Fill.
bool HoldsPattern(const ByteBuffer& buffer, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (buffer.data()[i] != static_cast<char>(i * 7 + i / 251)) return false;
  }
  return true;
}

constexpr size_t kHugePage = size_t{2} << 20;

bool OnHugePageBoundary(const ByteBuffer& buffer) {
  return reinterpret_cast<uintptr_t>(buffer.data()) % kHugePage == 0;
}

TEST(ByteBuffer, GrowsKeepingItsBytes) {
  ByteBuffer buffer(1000);
  Fill(buffer);
  EXPECT_GE(buffer.reserved(), 1000u);
  buffer.Resize(1001);  // within the page: the block stays
  EXPECT_TRUE(HoldsPattern(buffer, 1000));
  const size_t before = buffer.reserved();
  buffer.Resize(before + 1);  // past the room: the room doubles
  EXPECT_GE(buffer.reserved(), 2 * before);
  EXPECT_TRUE(HoldsPattern(buffer, 1000));
  buffer.Resize(10);  // shrinking keeps the block and the first bytes
  EXPECT_EQ(buffer.size(), 10u);
  EXPECT_TRUE(HoldsPattern(buffer, 10));

  ByteBuffer reserved;
  reserved.Reserve(5000);
  EXPECT_EQ(reserved.size(), 0u);
  EXPECT_GE(reserved.reserved(), 5000u);
  const char* block = reserved.data();
  reserved.Resize(5000);  // room was there: no move
  EXPECT_EQ(reserved.data(), block);
}

// A large block starts on a huge-page boundary, also after growing: with the pages behind it
// taken, the block must move, and a plain mremap would put it anywhere.
TEST(ByteBuffer, LargeBlocksStayOnHugePageBoundaries) {
  ByteBuffer buffer(3 << 20);
  ASSERT_TRUE(OnHugePageBoundary(buffer));
  Fill(buffer);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* blocker = mmap(buffer.data() + buffer.reserved(), page, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_NE(blocker, MAP_FAILED);
  const char* before = buffer.data();
  buffer.Resize(size_t{20} << 20);
  EXPECT_NE(buffer.data(), before);
  EXPECT_TRUE(OnHugePageBoundary(buffer));
  EXPECT_TRUE(HoldsPattern(buffer, size_t{3} << 20));
  munmap(blocker, page);
}

TEST(ByteBuffer, ResizeZeroAndShrinkToFit) {
  ByteBuffer buffer(100000);
  buffer.Reserve(size_t{1} << 20);
  Fill(buffer);
  const char* block = buffer.data();
  buffer.ShrinkToFit();
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(buffer.data(), block);
  EXPECT_EQ(buffer.reserved(), (100000 + page - 1) / page * page);
  EXPECT_TRUE(HoldsPattern(buffer, 100000));

  buffer.Resize(0);
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.reserved(), 0u);
  buffer.ShrinkToFit();  // nothing to give back
  EXPECT_EQ(buffer.data(), nullptr);

  ByteBuffer room_only;
  room_only.Reserve(4096);
  room_only.ShrinkToFit();  // no bytes: the room goes too
  EXPECT_EQ(room_only.data(), nullptr);
  EXPECT_EQ(room_only.reserved(), 0u);
}

TEST(ByteBuffer, Moves) {
  ByteBuffer a(5000);
  Fill(a);
  const char* block = a.data();
  ByteBuffer b(std::move(a));
  EXPECT_EQ(b.data(), block);
  EXPECT_EQ(b.size(), 5000u);
  EXPECT_EQ(a.data(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.reserved(), 0u);

  ByteBuffer c(10);
  c = std::move(b);  // c's own block is released
  EXPECT_EQ(c.data(), block);
  EXPECT_TRUE(HoldsPattern(c, 5000));
  EXPECT_EQ(b.data(), nullptr);  // NOLINT(bugprone-use-after-move)

  ByteBuffer& same = c;
  c = std::move(same);
  EXPECT_EQ(c.data(), block);
  EXPECT_EQ(c.size(), 5000u);
}

// A failed allocation throws std::bad_alloc and leaves the buffer as it was: its block, size,
// room and bytes.
void ExpectUnchangedAfterFailure(ByteBuffer& buffer, const std::function<void()>& grow) {
  const char* block = buffer.data();
  const size_t size = buffer.size();
  const size_t reserved = buffer.reserved();
  EXPECT_THROW(grow(), std::bad_alloc);
  EXPECT_EQ(buffer.data(), block);
  EXPECT_EQ(buffer.size(), size);
  EXPECT_EQ(buffer.reserved(), reserved);
  EXPECT_TRUE(HoldsPattern(buffer, size));
}

TEST(ByteBuffer, UnchangedWhenAbsurdSizesFail) {
  for (const size_t start : {size_t{0}, size_t{5000}, size_t{3} << 20}) {
    SCOPED_TRACE(start);
    ByteBuffer buffer(start);
    Fill(buffer);
    ExpectUnchangedAfterFailure(buffer, [&] { buffer.Resize(SIZE_MAX - 10); });
    ExpectUnchangedAfterFailure(buffer, [&] { buffer.Resize(size_t{1} << 62); });
    ExpectUnchangedAfterFailure(buffer, [&] { buffer.Reserve(size_t{1} << 62); });
    ExpectUnchangedAfterFailure(buffer, [&] { buffer.Reserve(SIZE_MAX); });
  }
}

// In a child process whose address space is capped 16 MiB above what it uses: growing a
// buffer of 8 MiB to 64 MiB fails, and the buffer is as it was.
TEST(ByteBuffer, UnchangedWhenTheAddressSpaceRunsOut) {
#if defined(TOLKAR_UNDER_ASAN)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ByteBuffer buffer(size_t{8} << 20);
        Fill(buffer);
        CapAddressSpace(size_t{16} << 20);
        ExpectUnchangedAfterFailure(buffer, [&] { buffer.Resize(size_t{64} << 20); });
        ExpectUnchangedAfterFailure(buffer, [&] { buffer.Reserve(size_t{64} << 20); });
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

// The REQUIRES conditions of the store and the index are checked in debug builds (the
// sanitizer suite builds Debug): a call outside them stops at the check, before any read.
TEST(RequiresDeathTest, StoreAndIndexCheckTheirArguments) {
#if defined(NDEBUG)
  GTEST_SKIP() << "the checks are compiled in debug builds only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const CardStore store(std::string("ab\ncd"));
  const LetterIndex index(store);
  ASSERT_EQ(store.count(), 2);
  ASSERT_EQ(index.count(), 2);
  EXPECT_DEATH((void)store.card(2), "0 <= n && n < count\\(\\)");
  EXPECT_DEATH((void)store.card(-1), "0 <= n && n < count\\(\\)");
  EXPECT_DEATH((void)store.folded_card(2), "0 <= n && n < count\\(\\)");
  EXPECT_DEATH((void)store.start(2), "0 <= n && n < count\\(\\)");
  EXPECT_DEATH((void)store.CardAt(5), "offset < text_.size\\(\\)");
  EXPECT_DEATH((void)CardStore().CardAt(0), "offset < text_.size\\(\\)");
  EXPECT_DEATH((void)index.entry(2), "0 <= k && k < count\\(\\)");
  const uint32_t starts[] = {1};
  const uint32_t lengths[] = {1};
  EXPECT_DEATH((void)CardStore::FromSnapshot(nullptr, "ab", starts, lengths), "TableFits");
#endif
}

// Runs with the working directory set to `dir`, and restores it.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& dir)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

TEST(LoadDictionaryFile, Failures) {
  const TempDir dir;
  const std::string full = dir.Path("dic.dat");
  {
    const WorkingDirectory in(dir.path());
    EXPECT_EQ(ErrorOf([] { LoadDictionaryFile(); }),
              "Cannot open file \"" + full + "\". No such file or directory");
  }
  std::filesystem::create_directory(dir.Path("folder"));
  EXPECT_EQ(ErrorOf([&] { LoadDictionaryFile(dir.Path("folder")); }),
            "Cannot open file \"" + dir.Path("folder") + "\". Is a directory");
  try {
    LoadDictionaryFile(dir.Path("folder"));
  } catch (const ECannotOpenFile& e) {
    EXPECT_EQ(e.full_path(), dir.Path("folder"));
    EXPECT_EQ(e.error_number(), EISDIR);
  }

  const std::string good = MakeDic({"apple  яблоко", "bee  пчела"});
  EXPECT_EQ(ErrorOf([&] { LoadDictionaryFile(dir.Write("cut.dat", good.substr(0, 9))); }), "Error");

  const Dictionary empty = LoadDictionaryFile(dir.Write("empty.dat", ""));
  EXPECT_EQ(empty.cards.count(), 0);
  EXPECT_EQ(empty.index.count(), 0);

  const Dictionary loaded = LoadDictionaryFile(dir.Write("dic.dat", good));
  EXPECT_EQ(Cards(loaded.cards), (std::vector<std::string>{W("apple  яблоко"), W("bee  пчела")}));
  EXPECT_EQ(Entries(loaded.index), "a/0 b/1");
}

// What is no dictionary file is refused before it is read: a FIFO without a writer (opening it
// to read once waited for ever), /dev/zero (once read until memory ran out), a sparse file over
// the size limit (once read whole, 3 GiB), and one under the limit whose first two bytes are no
// zlib header (the rest is never read). None of them costs memory or time.
TEST(LoadDictionaryFile, RefusesWhatIsNoDictionaryFileBeforeReadingIt) {
  const TempDir dir;
  const std::string fifo = dir.Path("fifo.dat"), zero = dir.Path("zero.dat");
  const std::string sparse = dir.Path("sparse.dat"), holes = dir.Path("holes.dat");
  MakeHostileFile(fifo, HostileFile::kFifo);
  MakeHostileFile(zero, HostileFile::kDevZero);
  MakeHostileFile(sparse, HostileFile::kSparse3GiB);
  std::filesystem::resize_file(dir.Write("holes.dat", ""), uint64_t{1000} << 20);
  struct Row {
    const char* name;
    std::string file;
    std::string error;
    std::function<void(const std::exception&)> check;
  } rows[] = {
      {"a FIFO", fifo, "Cannot open file \"" + fifo + "\". Not a regular file",
       [&](const std::exception& e) {
         const auto* refused = dynamic_cast<const ENotRegularFile*>(&e);
         ASSERT_NE(refused, nullptr);
         EXPECT_EQ(refused->full_path(), fifo);
       }},
      {"/dev/zero", zero, "Cannot open file \"" + zero + "\". Not a regular file",
       [](const std::exception& e) {
         EXPECT_NE(dynamic_cast<const ENotRegularFile*>(&e), nullptr);
       }},
      {"3 GiB of holes", sparse, "The dictionary file is larger than 1073741824 bytes",
       [](const std::exception& e) {
         EXPECT_NE(dynamic_cast<const EDictionaryFileTooLarge*>(&e), nullptr);
       }},
      {"1000 MiB of holes", holes, "Error",
       [](const std::exception& e) {
         const auto* refused = dynamic_cast<const EDecompressionError*>(&e);
         ASSERT_NE(refused, nullptr);
         EXPECT_EQ(refused->fault(), DecompressFault::kNotZlib);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      LoadDictionaryFile(row.file);
      ADD_FAILURE() << "loaded";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), row.error);
      row.check(e);
    }
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss, 128 * 1024) << "kB";
}

// What a load tells of the file's stream, which the load snapshot ties its text to: the bytes
// the stream took (less than the file's when bytes follow it), its own check value read where
// it ends, and the inflated size before the cut at a NUL. The cards are those of the stream
// alone, whatever follows it.
TEST(LoadDictionaryFile, StreamFacts) {
  const TempDir dir;
  const std::string text = "apple  " + W("яблоко") + "\r\nbee  " + W("пчела");
  const std::string stream = Compress(text);
  const auto adler = [](std::string_view bytes) {
    return static_cast<uint32_t>(
        adler32(1, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  };
  struct Row {
    const char* name;
    std::string file;
    uint64_t stream_size, inflated_size;
    uint32_t check_value;
  } rows[] = {
      {"one stream", stream, stream.size(), text.size(), adler(text)},
      {"trailing bytes", stream + "trailing", stream.size(), text.size(), adler(text)},
      {"a second stream behind", stream + Compress("other"), stream.size(), text.size(),
       adler(text)},
      {"a NUL in the text", Compress(text + '\0' + "x"), Compress(text + '\0' + "x").size(),
       text.size() + 2, adler(text + '\0' + "x")},
      {"a stream of nothing", Compress(""), Compress("").size(), 0, 1},
      {"an empty file", "", 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StreamFacts facts;
    const Dictionary d = LoadDictionaryFile(dir.Write("dic.dat", row.file), &facts);
    EXPECT_EQ(facts.file_size, row.file.size());
    EXPECT_EQ(facts.stream_size, row.stream_size);
    EXPECT_EQ(facts.inflated_size, row.inflated_size);
    EXPECT_EQ(facts.check_value, row.check_value);
    EXPECT_EQ(d.cards.text(), std::string_view(text).substr(0, d.cards.text().size()));
  }
}

// In a child process: caps the address space `headroom` bytes above what is in use, loads
// `file` and exits with 0 when the load failed with "Out of memory".
[[maybe_unused]] [[noreturn]] void LoadWithAddressSpaceCap(const std::string& file,
                                                           size_t headroom) {
  CapAddressSpace(headroom);
  try {
    LoadDictionaryFile(file);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    std::_Exit(std::string(e.what()) == "Out of memory" ? 0 : 4);
  }
  std::_Exit(5);
}

// Memory that runs out becomes the message "Out of memory": in a child process whose address
// space is capped 64 MiB above what it uses, a file that inflates to 256 MiB must fail cleanly.
TEST(LoadDictionaryFile, OutOfMemoryBecomesAMessage) {
#if defined(TOLKAR_UNDER_ASAN)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#else
  const TempDir dir;
  const std::string file = dir.Write("dic.dat", RepeatedByteStream('a', size_t{256} << 20));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadWithAddressSpaceCap(file, size_t{64} << 20), ::testing::ExitedWithCode(0),
              "Out of memory");
#endif
}

// What each hostile dic.dat gives: its message, or its cards.
TEST(HostileFiles, Table) {
  const std::string valid = Compress(GenerateCards(500));
  std::string long_lines;
  for (char c : std::string("xyz")) long_lines += std::string(size_t{1} << 20, c) + "\r\n";
  struct Row {
    std::string name;
    std::string file;
    std::string error;  // "" when the file loads
    int32_t cards;
    const char* entries;  // the index, checked when not null
  };
  std::vector<Row> rows = {
      {"random bytes, 1", RandomBytes(11, 1), "Error", 0, nullptr},
      {"random bytes, 4 KiB", RandomBytes(12, 4096), "Error", 0, nullptr},
      {"random bytes, 1 MiB", RandomBytes(13, 1 << 20), "Error", 0, nullptr},
      {"random bytes behind a zlib header", "\x78\x9c" + RandomBytes(14, 65536), "Error", 0,
       nullptr},
      {"wrong Adler-32", valid.substr(0, valid.size() - 1) + static_cast<char>(~valid.back()),
       "Error", 0, nullptr},
      {"gzip instead of zlib", Gzip(GenerateCards(500)), "Error", 0, nullptr},
      {"trailing garbage", valid + RandomBytes(15, 1000), "", 500, nullptr},
      {"lines of 1 MiB", Compress(long_lines), "", 3, "x/0 y/1 z/2"},
      {"only CR LF, 1000 of them", Compress(Repeat("\r\n", 1000)), "", 1000, ""},
      // LF, then 999 CR LF, then a last CR: 1001 line ends.
      {"only LF CR, 1000 of them", Compress(Repeat("\n\r", 1000)), "", 1001, ""},
      {"only LF, 100000 of them", Compress(std::string(100000, '\n')), "", 100000, ""},
      {"only NUL", Compress(std::string(100000, '\0')), "", 0, ""},
      {"a stream of nothing", Compress(""), "", 0, ""},
      {"empty file", "", "", 0, ""},
  };
  for (int eighth = 1; eighth < 8; ++eighth) {
    rows.push_back({"cut at " + std::to_string(eighth) + "/8",
                    valid.substr(0, valid.size() * eighth / 8), "Error", 0, nullptr});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Dictionary dictionary;
    const std::string error = ErrorOf([&] { dictionary = LoadDictionaryBytes(row.file); });
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(dictionary.cards.count(), row.cards);
    if (row.entries != nullptr) {
      EXPECT_EQ(Entries(dictionary.index), row.entries);
    }
  }
}

// A stream whose output is 1 GiB of one byte: one card of 1 GiB, in about twice that memory.
// Takes a few seconds and 2 GiB, so it runs only when TOLKAR_HUGE_TESTS is set.
TEST(HostileFiles, GibibyteOfOneByte) {
  if (std::getenv("TOLKAR_HUGE_TESTS") == nullptr) GTEST_SKIP() << "set TOLKAR_HUGE_TESTS=1";
  const size_t size = size_t{1} << 30;
  const std::string file = RepeatedByteStream('a', size);
  const auto start = std::chrono::steady_clock::now();
  const Dictionary dictionary = LoadDictionaryBytes(file);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("1 GiB of 'a' from a %zu-byte stream: %.2f s, peak RSS %ld MiB, store %zu MiB\n",
              file.size(), seconds, usage.ru_maxrss / 1024, dictionary.cards.MemoryUsage() >> 20);
  ASSERT_EQ(dictionary.cards.count(), 1);
  EXPECT_EQ(dictionary.cards.card(0).size(), size);
  EXPECT_EQ(dictionary.cards.card(0).find_first_not_of('a'), std::string_view::npos);
  EXPECT_EQ(Entries(dictionary.index), "a/0");
}

}  // namespace
}  // namespace tolkar
