/*
 * Turns transcription codes into IPA letters for display and phonetic letters back into codes.
 * ShownText first converts every byte to one code point, then overwrites the ranges that
 * TranscriptionFinder reports with the results of IpaOf. The finder keeps its position and its
 * open candidate between Feed calls, so a transcription may be split across pieces; NewLine must
 * come between lines.
 */
#include "text/ipa.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "text/cp1251.h"

namespace tolkar {
namespace {

// CodesOfPhonetic searches this table by halves, so a row out of order would hide letters; here it
// stops the build instead.
static_assert(std::is_sorted(std::begin(kIpaSpellings), std::end(kIpaSpellings),
                             [](const IpaSpelling& a, const IpaSpelling& b) {
                               return a.letter < b.letter;
                             }));

// The shown letter of each ASCII byte inside a transcription; 0 where the byte shows itself.
constexpr std::array<char32_t, 128> kLetterOfCode = [] {
  std::array<char32_t, 128> table{};
  for (const IpaCode& c : kIpaCodes) table[static_cast<unsigned char>(c.code)] = c.letter;
  return table;
}();

}  // namespace

std::string_view CodesOfPhonetic(char32_t c) {
  const auto* end = std::end(kIpaSpellings);
  const auto* it = std::lower_bound(std::begin(kIpaSpellings), end, c,
                                    [](const IpaSpelling& s, char32_t v) { return s.letter < v; });
  if (it == end || it->letter != c) return {};
  return it->codes;
}

bool IsTranscriptionChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '&' || c == '@' ||
         c == ':' || c == '\'' || c == ',' || c == '.' || c == '-';
}

char32_t IpaOf(char code, char next) {
  // Tested before the table, which would give the plain schwa for every '@'. The ':' is still
  // shown by its own call, as the length mark.
  if (code == '@' && next == ':') return kLongVowelOfSchwaCode;
  const auto b = static_cast<unsigned char>(code);
  if (b < kLetterOfCode.size() && kLetterOfCode[b] != 0) return kLetterOfCode[b];
  return Cp1251ToUnicode(code);
}

char CodeOfIpa(char32_t letter) {
  // This letter has no row in kIpaCodes, so the loop below would miss it.
  if (letter == kLongVowelOfSchwaCode) return '@';
  for (const IpaCode& c : kIpaCodes) {
    if (c.letter == letter) return c.code;
  }
  return '\0';
}

void TranscriptionFinder::Feed(std::string_view piece, std::vector<TextRange>& closed) {
  for (size_t i = 0; i < piece.size();) {
    if (open_ == kNone) {
      // Outside a candidate only a "[" matters: the bytes up to the next one are passed at once.
      const void* bracket = std::memchr(piece.data() + i, '[', piece.size() - i);
      const size_t next =
          bracket == nullptr
              ? piece.size()
              : static_cast<size_t>(static_cast<const char*>(bracket) - piece.data());
      fed_ += next - i;
      i = next;
      if (i == piece.size()) break;
    }
    const char c = piece[i++];
    const size_t at = fed_++;
    if (c == '[') {
      // A "[" inside an open candidate moves the beginning: in "[ab [cd]" open_ goes from 1 to 5,
      // and the "]" at 7 closes {5, 7}. "[]" gives the empty range {1, 1}.
      open_ = at + 1;
    } else if (open_ != kNone) {
      if (c == ']') {
        closed.push_back(TextRange{open_, at});
        open_ = kNone;
      } else if (!IsTranscriptionChar(c)) {
        open_ = kNone;
      }
    }
  }
}

void TranscriptionFinder::NewLine() {
  fed_ = 0;
  open_ = kNone;
}

std::vector<TextRange> FindTranscriptions(std::string_view text) {
  std::vector<TextRange> found;
  TranscriptionFinder finder;
  finder.Feed(text, found);
  return found;
}

std::u32string ShownText(std::string_view text) {
  std::u32string shown;
  shown.reserve(text.size());
  for (char c : text) shown += Cp1251ToUnicode(c);
  for (const TextRange& r : FindTranscriptions(text)) {
    for (size_t i = r.begin; i < r.end; ++i) {
      // At the last character '\0' stands for the next one, so the pair never reaches past the
      // content.
      shown[i] = IpaOf(text[i], i + 1 < r.end ? text[i + 1] : '\0');
    }
  }
  return shown;
}

std::string ShownUtf8(std::string_view text) { return CodePointsToUtf8(ShownText(text)); }

}  // namespace tolkar
