// Fuzzes the load of dic.dat on arbitrary file bytes, against a plain reference: streaming
// inflate with zlib, the line rules and the first-letter rules written out step by step.
// Every input is used three ways: as the file's bytes, as inflated text handed to CardStore,
// and compressed into a valid stream, so the line splitter sees arbitrary text through the
// whole load as well.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/decompress.h"
#include "dictionary/load_dictionary.h"
#include "fuzz_check.h"
#include "presentation/load_messages.h"
#include "text/fold.h"

namespace tolkar {
namespace {

// Returns the bytes of the zlib stream at the start of `in`, or nullopt when it does not
// inflate (no zlib header, a preset dictionary, damaged data, cut short, a wrong check value).
// Bytes behind the end of the stream are ignored; empty input gives empty output.
std::optional<std::string> ReferenceInflate(std::string_view in) {
  if (in.empty()) return std::string();
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[1 << 14];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR here means the input ran out before the end of the stream.
    if (rc != Z_OK) {
      inflateEnd(&zs);
      return std::nullopt;
    }
  }
  inflateEnd(&zs);
  return out;
}

// The cards of an inflated text: up to the first NUL; CR LF, LF and CR each end a line; a
// line end at the very end adds no empty line; empty lines are cards.
std::vector<std::string_view> ReferenceLines(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::vector<std::string_view> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
    lines.push_back(text.substr(i, j - i));
    i = j;
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

// The first-letter index of `lines`: previous letter 149 at the start; apostrophe, hyphen and
// em dash start no entry; empty cards start none; no capacity limit.
std::vector<LetterIndexEntry> ReferenceIndex(const std::vector<std::string_view>& lines) {
  std::vector<LetterIndexEntry> entries;
  unsigned char previous = 149;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const auto letter = static_cast<unsigned char>(FoldChar(lines[i][0]));
    if (letter == 39 || letter == 45 || letter == 151) continue;
    if (letter != previous) {
      entries.push_back(LetterIndexEntry{letter, static_cast<int32_t>(i)});
      previous = letter;
    }
  }
  return entries;
}

void CheckStore(const CardStore& store, const LetterIndex& index, std::string_view text) {
  const std::vector<std::string_view> lines = ReferenceLines(text);
  FUZZ_CHECK(store.count() == static_cast<int32_t>(lines.size()));
  FUZZ_CHECK(store.MemoryUsage() >= store.text().size());
  for (int32_t n = 0; n < store.count(); ++n) {
    const std::string_view card = store.card(n);
    FUZZ_CHECK(card == lines[n]);
    FUZZ_CHECK(store.folded_card(n) == FoldCase(card));
    FUZZ_CHECK(store.text().substr(store.start(n), card.size()) == card);
    if (!card.empty()) {
      FUZZ_CHECK(store.CardAt(store.start(n)) == n);
      FUZZ_CHECK(store.CardAt(store.start(n) + static_cast<uint32_t>(card.size()) - 1) == n);
    }
  }
  const std::vector<LetterIndexEntry> expected = ReferenceIndex(lines);
  FUZZ_CHECK(index.count() == static_cast<int32_t>(expected.size()));
  for (int32_t k = 0; k < index.count(); ++k) {
    FUZZ_CHECK(index.entry(k).letter == expected[k].letter);
    FUZZ_CHECK(index.entry(k).first_card == expected[k].first_card);
  }
}

void CheckLoad(std::string_view file_bytes) {
  const std::optional<std::string> inflated = ReferenceInflate(file_bytes);
  std::optional<Dictionary> dictionary;
  try {
    dictionary.emplace(LoadDictionaryBytes(file_bytes));
  } catch (const EDecompressionError& e) {
    FUZZ_CHECK(std::string_view(e.what()) == "Error");
    FUZZ_CHECK(!inflated.has_value());
    return;
  }
  FUZZ_CHECK(inflated.has_value());
  CheckStore(dictionary->cards, dictionary->index, *inflated);

  // The size limit: an output of exactly the limit passes, one byte more does not.
  FUZZ_CHECK(DecompressToBuffer(file_bytes, inflated->size()).view() == *inflated);
  if (!inflated->empty()) {
    bool too_large = false;
    try {
      DecompressToBuffer(file_bytes, inflated->size() - 1);
    } catch (const EDictionaryTooLarge&) {
      too_large = true;
    }
    FUZZ_CHECK(too_large);
  }
  const std::string report = LoadReport(dictionary->cards.count());
  FUZZ_CHECK(report.find(std::to_string(dictionary->cards.count())) != std::string::npos);
}

}  // namespace
}  // namespace tolkar

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolkar;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The bytes as dic.dat.
  CheckLoad(bytes);

  // The bytes as inflated text.
  CardStore store{std::string(bytes)};
  LetterIndex index(store);
  CheckStore(store, index, bytes);

  // The bytes as inflated text, through a valid stream and the whole load.
  uLongf packed_size = compressBound(static_cast<uLong>(size));
  std::string packed(packed_size, '\0');
  FUZZ_CHECK(compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, data,
                       static_cast<uLong>(size), 1) == Z_OK);
  packed.resize(packed_size);
  CheckLoad(packed);
  return 0;
}
