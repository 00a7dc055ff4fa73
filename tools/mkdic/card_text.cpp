#include "mkdic/card_text.h"

#include <algorithm>
#include <iterator>

#include "text/cp1251.h"

namespace tolkar {
namespace {

struct Transcription {
  char32_t c;
  const char* ascii;
};

// Sorted by code point for the binary search.
constexpr Transcription kTranscriptions[] = {
    {U'\u00E6', "&"},   // æ
    {U'\u00F0', "D"},   // ð
    {U'\u014B', "N"},   // ŋ
    {U'\u0251', "A"},   // ɑ
    {U'\u0252', "A."},  // ɒ
    {U'\u0254', "O"},   // ɔ
    {U'\u0258', "O"},   // ɘ, the Mueller database's ɔ
    {U'\u0259', "@"},   // ə
    {U'\u025B', "E"},   // ɛ
    {U'\u025C', "@"},   // ɜ, the Mueller database's ə
    {U'\u026A', "I"},   // ɪ
    {U'\u0283', "S"},   // ʃ
    {U'\u028A', "U"},   // ʊ
    {U'\u028C', "V"},   // ʌ
    {U'\u0292', "Z"},   // ʒ
    {U'\u02C8', "'"},   // ˈ primary stress
    {U'\u02CC', ","},   // ˌ secondary stress
    {U'\u02D0', ":"},   // ː length
    {U'\u03B8', "T"},   // θ
    {U'\u2197', "'"},   // ↗ the Mueller database's primary stress
    {U'\u2198', ","},   // ↘ the Mueller database's secondary stress
};

static_assert(std::is_sorted(std::begin(kTranscriptions), std::end(kTranscriptions),
                             [](const Transcription& a, const Transcription& b) {
                               return a.c < b.c;
                             }));

bool IsControl(char32_t c) { return (c < 0x20 && c != U'\t') || c == 0x7F; }

}  // namespace

std::optional<std::u32string> DecodeText(std::string_view bytes, Encoding encoding) {
  if (encoding == Encoding::kUtf8) return DecodeUtf8(bytes);
  std::u32string out;
  out.reserve(bytes.size());
  for (char b : bytes) out += Cp1251ToUnicode(b);
  return out;
}

std::string_view TranscriptionOf(char32_t c) {
  const auto* end = std::end(kTranscriptions);
  const auto* it = std::lower_bound(std::begin(kTranscriptions), end, c,
                                    [](const Transcription& t, char32_t v) { return t.c < v; });
  if (it == end || it->c != c) return {};
  return it->ascii;
}

std::string ToCp1251(std::u32string_view text, ConversionStats& stats) {
  // Most text needs no transcription; copy only when some character does.
  std::u32string replaced;
  bool any = false;
  for (char32_t c : text) {
    if (c >= 0x80 && !TranscriptionOf(c).empty()) {
      any = true;
      break;
    }
  }
  if (any) {
    replaced.reserve(text.size() + 8);
    for (char32_t c : text) {
      const std::string_view ascii = c < 0x80 ? std::string_view() : TranscriptionOf(c);
      if (ascii.empty()) {
        replaced += c;
      } else {
        ++stats.transcribed;
        for (char a : ascii) replaced += static_cast<char32_t>(a);
      }
    }
    text = replaced;
  }
  std::string out = EncodeCp1251(text);
  for (char& b : out) {
    if (b == kUnmappable || IsControl(static_cast<unsigned char>(b))) {
      b = '?';
      ++stats.unmappable;
    }
  }
  return out;
}

std::string CollapseBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out += ' ';
    pending_blank = false;
    out += c;
  }
  return out;
}

}  // namespace tolkar
