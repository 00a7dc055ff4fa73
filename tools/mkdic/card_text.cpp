/*
 * Decodes source bytes to code points and turns text into Windows-1251. The encoding runs in three
 * passes: phonetic characters become ASCII, EncodeCp1251 maps what is left, and unmappable or
 * control characters end up as a question mark. Blank collapsing works on bytes, so it belongs
 * after the encoding.
 */
#include "mkdic/card_text.h"

#include "text/cp1251.h"
#include "text/ipa.h"

namespace tolkar {
namespace {

bool IsControl(char32_t c) { return (c < 0x20 && c != U'\t') || c == 0x7F; }

}  // namespace

std::optional<std::u32string> DecodeText(std::string_view bytes, Encoding encoding) {
  if (encoding == Encoding::kUtf8) return DecodeUtf8(bytes);
  std::u32string out;
  out.reserve(bytes.size());
  for (char b : bytes) out += Cp1251ToUnicode(b);
  return out;
}

std::string_view TranscriptionOf(char32_t c) { return CodesOfPhonetic(c); }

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
    // The view now points into `replaced`, which therefore has to live until the encoding is done.
    text = replaced;
  }
  std::string out = EncodeCp1251(text);
  for (char& b : out) {
    // Replacing CR, LF and NUL here lets the cards meet the precondition of MakeDicBytes.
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
      // A blank is only noted here and written before the next other character, so leading and
      // trailing ones vanish.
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
