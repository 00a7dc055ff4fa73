/*
 * Turns a dictd index and its article data into cards, in two stages. ReadDictData first gives the
 * plain article bytes; CardsFromDictd then walks the index line by line, checks each entry's
 * numbers against that data, decodes headword and article, and hands both to CardFromArticle.
 * There the article's first line is compared with the index headword to recover the original
 * spelling, and the card is encoded. One ConversionStats is passed down through these steps, which
 * only add to it. The first malformed index line or undecodable article ends the whole conversion
 * with an InputError.
 */
#include "mkdic/dictd_source.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "dictionary/headword.h"

namespace tolkar {
namespace {

// The data of a dictionary is addressed with 32-bit offsets by the loader, so no source may
// inflate to more than this.
constexpr uint64_t kMaxDictData = std::numeric_limits<uint32_t>::max();

bool IsBlank(char32_t c) { return c == U' ' || c == U'\t'; }

std::u32string_view Strip(std::u32string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Lower case for the scripts a headword of this dictionary is written in: Latin (ASCII and
// Latin-1), Greek and Cyrillic. Enough to tell that "Ford" is the index's "ford".
char32_t SimpleLower(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  // U+00D7 is the multiplication sign, which sits among the Latin-1 capitals and has no lower
  // case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  // These capitals lie 80 below their small letters, not 32: U+0401 becomes U+0451.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// Characters from 0x80 on do not count as punctuation, so a typographic quote stays in the key.
bool IsAsciiPunctuationOrBlank(char32_t c) {
  return c < 0x80 && !(c >= U'0' && c <= U'9') && !(c >= U'a' && c <= U'z') &&
         !(c >= U'A' && c <= U'Z');
}

// The part of a headword by which a first line is matched to the index: lower case, without
// blanks and, when `drop_punctuation`, without ASCII punctuation (an index written without
// punctuation holds "cause" for "'cause").
void AppendKey(std::u32string& key, char32_t c, bool drop_punctuation) {
  if (drop_punctuation ? IsAsciiPunctuationOrBlank(c) : IsBlank(c)) return;
  key += SimpleLower(c);
}

struct HeadwordSplit {
  bool matched = false;
  size_t headword_end = 0;  // the headword is line[0, headword_end)
};

// Finds where the headword ends in the first line of an article: the whole line when it matches
// the index headword, else the shortest part before a blank that matches it.
HeadwordSplit SplitHeadword(std::u32string_view line, std::u32string_view index_headword) {
  std::u32string index_key;
  for (char32_t c : index_headword) AppendKey(index_key, c, true);
  // A headword of punctuation only ("&", "-") is matched with its punctuation.
  const bool drop_punctuation = !index_key.empty();
  if (!drop_punctuation) {
    for (char32_t c : index_headword) AppendKey(index_key, c, false);
  }
  std::u32string key;
  for (size_t i = 0; i < line.size(); ++i) {
    // Tested before the blank is passed over, and only at the first blank of a run. With the index
    // word "cause" and the line "'cause /x/", the key is "cause" when i reaches 6, so the headword
    // is line[0, 6), apostrophe included.
    if (IsBlank(line[i]) && i > 0 && !IsBlank(line[i - 1]) && key == index_key) {
      return {true, i};
    }
    AppendKey(key, line[i], drop_punctuation);
    // The key only grows, so once it is longer than the index key no later cut can match.
    if (key.size() > index_key.size()) return {};
  }
  // A headword with nothing behind it meets no closing blank, so it is compared at the end of the
  // line: "New York" gives "newyork", as the index's "new york" does.
  if (key == index_key) return {true, line.size()};
  return {};
}

bool IsCyrillicLetter(char32_t c) { return c >= 0x400 && c <= 0x45F; }
bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// "12) x" -> "12> x", "б) x" -> "б> x"; any other line stays as it is.
void RestoreSenseMarker(std::u32string& line) {
  size_t n = 0;
  while (n < line.size() && IsDigit(line[n])) ++n;
  // A single Cyrillic letter counts, not a word: "аб) x" stays as it is, because line[1] is not
  // the parenthesis.
  if (n == 0 && !line.empty() && IsCyrillicLetter(line[0])) n = 1;
  if (n > 0 && n < line.size() && line[n] == U')') line[n] = U'>';
}

std::string Message(std::string_view a, std::string_view b = {}, std::string_view c = {},
                    std::string_view d = {}) {
  std::string out(a);
  out += b;
  out += c;
  out += d;
  return out;
}

}  // namespace

std::optional<uint64_t> DecodeDictdNumber(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char ch : digits) {
    int d;
    if (ch >= 'A' && ch <= 'Z') {
      d = ch - 'A';
    } else if (ch >= 'a' && ch <= 'z') {
      d = ch - 'a' + 26;
    } else if (ch >= '0' && ch <= '9') {
      d = ch - '0' + 52;
    } else if (ch == '+') {
      d = 62;
    } else if (ch == '/') {
      d = 63;
    } else {
      return std::nullopt;
    }
    // For "Bc" the value is 1 after the first digit, then 1 * 64 + 28 = 92.
    value = value * 64 + static_cast<uint64_t>(d);
    // Checked after each digit: the value before a step is at most 2^53, so multiplying by 64 and
    // adding 63 cannot wrap 64 bits.
    if (value > (uint64_t{1} << 53)) return std::nullopt;
  }
  return value;
}

std::string ReadDictData(std::string_view file_bytes, std::string_view name) {
  if (file_bytes.size() < 2 || static_cast<unsigned char>(file_bytes[0]) != 0x1F ||
      static_cast<unsigned char>(file_bytes[1]) != 0x8B) {
    return std::string(file_bytes);  // a plain .dict
  }
  z_stream zs{};
  // 15 is the largest window size, and the added 16 tells zlib to expect a gzip wrapper instead of
  // its own.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) throw std::bad_alloc();  // gzip header expected
  std::string out;
  // dictzip writes the inflated size (modulo 2^32) into the last four bytes; a good first guess.
  if (file_bytes.size() >= 18) {
    const auto* tail =
        reinterpret_cast<const unsigned char*>(file_bytes.data()) + file_bytes.size() - 4;
    const uint32_t size_hint =
        tail[0] | (tail[1] << 8) | (tail[2] << 16) | (static_cast<uint32_t>(tail[3]) << 24);
    // The hint is read from the file and may be wrong, so the request is capped at 64 times the
    // compressed size: a 1 MiB file asks for at most 64 MiB here.
    out.reserve(std::min<uint64_t>(size_hint, file_bytes.size() * uint64_t{64}));
  }
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file_bytes.data()));
  zs.avail_in = static_cast<uInt>(std::min<size_t>(file_bytes.size(), UINT32_MAX));
  std::string error;
  while (error.empty()) {
    // Grows the buffer when less than 64 KiB of room is left, to 1 MiB at first and by doubling
    // later, so that each inflate call has space to work in.
    if (out.size() == out.capacity() || out.capacity() - out.size() < 65536) {
      out.reserve(std::max<size_t>(out.capacity() * 2, 1 << 20));
    }
    const size_t before = out.size();
    // The string is stretched over its whole capacity to serve as inflate's buffer, then cut back
    // by the bytes that inflate left unused.
    out.resize(out.capacity());
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + before);
    zs.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - before, UINT32_MAX));
    const int rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(out.size() - zs.avail_out);
    if (out.size() > kMaxDictData) {
      error = Message(name, ": the data inflates to more than 4 GiB");
    } else if (rc == Z_STREAM_END) {
      // Another gzip member may follow, as gzip itself allows; anything else is ignored.
      if (zs.avail_in >= 2 && zs.next_in[0] == 0x1F && zs.next_in[1] == 0x8B) {
        // Only the stream state starts afresh. The output gathered so far stays, and the next
        // member is appended to it.
        inflateReset(&zs);
        continue;
      }
      break;
    } else if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
      // The input is used up without an end of stream. A call that consumes the last input may
      // still return Z_OK; the loop then goes round once more and arrives here.
      error = Message(name, ": the compressed data is cut short");
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      error = rc == Z_MEM_ERROR
                  ? std::string("out of memory")
                  : Message(name, ": damaged compressed data (", zs.msg ? zs.msg : "error", ")");
    }
  }
  inflateEnd(&zs);
  // The error is held back until inflateEnd has released zlib's state.
  if (!error.empty()) throw InputError(error);
  out.shrink_to_fit();
  return out;
}

std::string CardFromArticle(std::u32string_view index_headword, std::u32string_view article,
                            ConversionStats& stats) {
  std::vector<std::u32string> lines;
  size_t start = 0;
  // With `start = end + 1` the loop ends one past the end of the article. A CR LF pair yields an
  // empty line between its two characters, which is dropped like other empty ones.
  while (start <= article.size()) {
    size_t end = start;
    while (end < article.size() && article[end] != U'\n' && article[end] != U'\r') ++end;
    std::u32string_view line = Strip(article.substr(start, end - start));
    if (!line.empty()) {
      std::u32string copy(line);
      for (char32_t& c : copy) {
        if (c == U'\t') c = U' ';
      }
      lines.push_back(std::move(copy));
    }
    start = end + 1;
  }

  std::u32string headword;
  std::u32string article_text;
  size_t first_article_line = 0;
  const HeadwordSplit split =
      lines.empty() ? HeadwordSplit{} : SplitHeadword(lines[0], index_headword);
  if (split.matched) {
    headword = lines[0].substr(0, split.headword_end);
    article_text = Strip(std::u32string_view(lines[0]).substr(split.headword_end));
    first_article_line = 1;
  } else {
    headword = index_headword;
    // An article without lines has nothing to compare, so it is not counted; its card is just the
    // headword and the separator.
    if (!lines.empty()) ++stats.headwords_from_index;
  }
  for (size_t i = first_article_line; i < lines.size(); ++i) {
    RestoreSenseMarker(lines[i]);
    if (!article_text.empty()) article_text += U' ';
    article_text += lines[i];
  }

  const std::string encoded_headword = ToCp1251(headword, stats);
  // Two spaces separate headword and article, so a run of blanks left inside the headword could be
  // taken for its end.
  std::string card = CollapseBlanks(encoded_headword);
  if (card != encoded_headword) ++stats.headwords_collapsed;
  card += kHeadwordSeparator;
  card += ToCp1251(article_text, stats);
  return card;
}

std::vector<std::string> CardsFromDictd(std::string_view index_bytes, std::string_view dict_data,
                                        const DictdNames& names, Encoding encoding,
                                        ConversionStats& stats) {
  std::vector<std::string> cards;
  size_t line_number = 0;
  size_t start = 0;
  while (start < index_bytes.size()) {
    size_t end = index_bytes.find('\n', start);
    if (end == std::string_view::npos) end = index_bytes.size();
    std::string_view line = index_bytes.substr(start, end - start);
    start = end + 1;
    // Empty lines are skipped below but still counted, so messages give the line's true place in
    // the index.
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;

    const std::string where = names.index + ":" + std::to_string(line_number) + ": ";
    // headword TAB offset TAB length [TAB original headword]
    std::vector<std::string_view> fields;
    for (size_t from = 0;;) {
      const size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    // A fourth field is accepted, but its contents are not used.
    if (fields.size() != 3 && fields.size() != 4) {
      throw InputError(where + "expected headword, offset and length separated by TABs");
    }
    // Decided before offset and length are decoded, so the numbers of these entries cannot fail
    // the build.
    if (fields[0].starts_with("00-database")) {
      ++stats.skipped_entries;
      continue;
    }
    const std::optional<uint64_t> offset = DecodeDictdNumber(fields[1]);
    if (!offset) throw InputError(Message(where, "bad offset \"", fields[1], "\""));
    const std::optional<uint64_t> length = DecodeDictdNumber(fields[2]);
    if (!length) throw InputError(Message(where, "bad length \"", fields[2], "\""));
    const std::optional<std::u32string> headword = DecodeText(fields[0], encoding);
    if (!headword) throw InputError(where + "invalid UTF-8 in the headword");
    if (Strip(*headword).empty()) throw InputError(where + "empty headword");
    // The subtraction cannot wrap, because the first test has already passed. With 100 bytes of
    // data, offset 90 and length 20 fail as 20 > 10, while offset 100 and length 0 pass and give
    // an empty article.
    if (*offset > dict_data.size() || *length > dict_data.size() - *offset) {
      throw InputError(Message(where, "the entry \"", fields[0], "\" lies outside ") + names.dict +
                       " (bytes " + std::to_string(*offset) + " to " +
                       std::to_string(*offset + *length) + " of " +
                       std::to_string(dict_data.size()) + ")");
    }
    // Each article is decoded on its own, so an entry that cuts a UTF-8 character in two is
    // reported by its headword and index line.
    const std::optional<std::u32string> article =
        DecodeText(dict_data.substr(*offset, *length), encoding);
    if (!article) {
      throw InputError(Message(names.dict, ": invalid UTF-8 in the article of \"", fields[0]) +
                       "\" (" + names.index + " line " + std::to_string(line_number) + ")");
    }
    cards.push_back(CardFromArticle(Strip(*headword), *article, stats));
  }
  stats.cards += static_cast<int64_t>(cards.size());
  return cards;
}

}  // namespace tolkar
