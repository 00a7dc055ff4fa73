// Fuzzes the converter's readers of outside files: a dictd index with its article data, the
// data as a plain or dictzip .dict file, and a text of cards. Each either gives cards that a
// dic.dat can hold (no line end, no NUL) or throws InputError; nothing else. The bytes are used
// four ways: as a .dict file, as an index over the data after its first line, as a text of
// cards in either encoding, and as dictd numbers against a plain decoder.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "mkdic/card_text.h"
#include "mkdic/dictd_source.h"
#include "mkdic/text_source.h"

namespace tolkar {
namespace {

// A card goes into dic.dat as one line: no line end and no NUL in it.
void CheckCards(const std::vector<std::string>& cards) {
  for (const std::string& card : cards) {
    FUZZ_CHECK(card.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
  }
}

// dictd's base64 digits, most significant first, up to 2^53.
std::optional<uint64_t> ReferenceNumber(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  static constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint64_t value = 0;
  for (const char c : digits) {
    const size_t digit = kDigits.find(c);
    if (digit == std::string_view::npos) return std::nullopt;
    if (value > ((uint64_t{1} << 53) - digit) / 64) return std::nullopt;
    value = value * 64 + digit;
  }
  return value;
}

bool IsGzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

void CheckDictData(std::string_view bytes) {
  try {
    const std::string data = ReadDictData(bytes, "fuzz.dict.dz");
    if (!IsGzip(bytes)) FUZZ_CHECK(data == bytes);
  } catch (const InputError&) {
    FUZZ_CHECK(IsGzip(bytes));  // plain data is taken as it is
  }
}

void CheckDictd(std::string_view index, std::string_view data) {
  for (const Encoding encoding : {Encoding::kUtf8, Encoding::kCp1251}) {
    ConversionStats stats;
    try {
      const std::vector<std::string> cards =
          CardsFromDictd(index, data, DictdNames{"fuzz.index", "fuzz.dict"}, encoding, stats);
      CheckCards(cards);
      FUZZ_CHECK(static_cast<int64_t>(cards.size()) + stats.skipped_entries <=
                 static_cast<int64_t>(index.size()));
    } catch (const InputError&) {
    }
  }
}

void CheckText(std::string_view bytes) {
  for (const Encoding encoding : {Encoding::kUtf8, Encoding::kCp1251}) {
    ConversionStats stats;
    try {
      const std::vector<std::string> cards = CardsFromText(bytes, "fuzz.txt", encoding, stats);
      CheckCards(cards);
      FUZZ_CHECK(cards.size() <= bytes.size());
      FUZZ_CHECK(bytes.find('\0') == std::string_view::npos);  // a NUL is refused
    } catch (const InputError&) {
      // Windows-1251 decodes every byte: only a NUL is refused there.
      if (encoding == Encoding::kCp1251) FUZZ_CHECK(bytes.find('\0') != std::string_view::npos);
    }
  }
}

}  // namespace
}  // namespace tolkar

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolkar;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  CheckDictData(bytes);

  // The first line is the article data, the rest the index over it; and the whole as the index
  // of the data that follows it, so offsets land both inside and outside.
  const size_t end = bytes.find('\n');
  if (end != std::string_view::npos) {
    CheckDictd(bytes.substr(end + 1), bytes.substr(0, end));
    CheckDictd(bytes, bytes.substr(end + 1));
  }

  CheckText(bytes);

  // Every field between tabs and line ends as a number.
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\t' || bytes[i] == '\n') {
      const std::string_view digits = bytes.substr(start, i - start);
      FUZZ_CHECK(DecodeDictdNumber(digits) == ReferenceNumber(digits));
      start = i + 1;
    }
  }

  // The bytes as a dictzip member of their own, which always inflates back to them.
  z_stream zs{};
  FUZZ_CHECK(deflateInit2(&zs, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  std::string packed(deflateBound(&zs, static_cast<uLong>(size)) + 32, '\0');
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = reinterpret_cast<Bytef*>(packed.data());
  zs.avail_out = static_cast<uInt>(packed.size());
  FUZZ_CHECK(deflate(&zs, Z_FINISH) == Z_STREAM_END);
  packed.resize(zs.total_out);
  deflateEnd(&zs);
  FUZZ_CHECK(ReadDictData(packed, "fuzz.dict.dz") == bytes);
  return 0;
}
