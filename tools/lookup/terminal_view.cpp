#include "lookup/terminal_view.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "lookup/terminal_wrap.h"
#include "text/cp1251.h"
#include "text/find.h"
#include "text/ipa.h"

namespace tolkar {
namespace {

struct Rgb {
  uint8_t r, g, b;
};

// The classic Windows scheme's system colours by index (0 scroll bar ... 30 menu bar), for the
// markup's system colour names; index 8, window text, never reaches this table.
constexpr std::array<Rgb, 31> kSystemColors = {{
    {200, 200, 200},  // 0 clScrollBar
    {0, 0, 0},        // 1 clBackground
    {153, 180, 209},  // 2 clActiveCaption
    {191, 205, 219},  // 3 clInactiveCaption
    {240, 240, 240},  // 4 clMenu
    {255, 255, 255},  // 5 clWindow
    {100, 100, 100},  // 6 clWindowFrame
    {0, 0, 0},        // 7 clMenuText
    {0, 0, 0},        // 8 clWindowText
    {0, 0, 0},        // 9 clCaptionText
    {180, 180, 180},  // 10 clActiveBorder
    {244, 247, 252},  // 11 clInactiveBorder
    {171, 171, 171},  // 12 clAppWorkSpace
    {51, 153, 255},   // 13 clHighlight
    {255, 255, 255},  // 14 clHighlightText
    {240, 240, 240},  // 15 clBtnFace
    {160, 160, 160},  // 16 clBtnShadow
    {109, 109, 109},  // 17 clGrayText
    {0, 0, 0},        // 18 clBtnText
    {67, 78, 84},     // 19 clInactiveCaptionText
    {255, 255, 255},  // 20 clBtnHighlight
    {105, 105, 105},  // 21 cl3DDkShadow
    {227, 227, 227},  // 22 cl3DLight
    {0, 0, 0},        // 23 clInfoText
    {255, 255, 225},  // 24 clInfoBk
    {0, 0, 0},        // 25 (no name)
    {0, 102, 204},    // 26 clHotLight
    {185, 209, 234},  // 27 clGradientActiveCaption
    {215, 228, 242},  // 28 clGradientInactiveCaption
    {51, 153, 255},   // 29 clMenuHighlight
    {240, 240, 240},  // 30 clMenuBar
}};

// The UTF-8 form of a Windows-1251 byte: one to three bytes, padded to four so that they are
// copied as one word.
struct Utf8Char {
  std::array<char, 4> bytes;
  uint8_t size;
};

// What each Windows-1251 byte is written as: its UTF-8 form; with `escape`, a control character
// but the tab as "^" and its letter ("^?" for DEL). Built once for each.
const std::array<Utf8Char, 256>& OutputTable(bool escape) {
  static const auto build = [](bool escaped) {
    std::array<Utf8Char, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      if (escaped && (b < 32 || b == 127) && b != '\t') {
        t[b].bytes = {'^', static_cast<char>(b == 127 ? '?' : b + 64)};
        t[b].size = 2;
        continue;
      }
      const std::string utf8 = Cp1251ToUtf8(std::string_view(&c, 1));
      t[b].size = static_cast<uint8_t>(std::min<size_t>(utf8.size(), 3));
      std::copy_n(utf8.begin(), t[b].size, t[b].bytes.begin());
    }
    return t;
  };
  static const std::array<Utf8Char, 256> plain = build(false);
  static const std::array<Utf8Char, 256> escaped = build(true);
  return escape ? escaped : plain;
}

// Returns the offset of the first CR or LF in text[from, ...), or npos.
size_t FindLineEnd(std::string_view text, size_t from) {
  return FindEitherByte(text, from, '\r', '\n');
}

// Returns whether all eight bytes of `word` are printable ASCII (32..126). Per byte: its top
// bit is set from 128 on, after adding 1 from 127 on, and clear after adding 96 below 32. A carry
// into the next byte only comes from a byte of 128 or more, which refuses the word anyway.
bool AllPrintableAscii(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kTops = 0x8080808080808080ull;
  return ((word | (word + kOnes) | ~(word + 96 * kOnes)) & kTops) == 0;
}

// The terminal's default format.
constexpr std::string_view kPlainSgr = "\x1b[0m";

void AppendNumber(std::string& out, unsigned v) { out += std::to_string(v); }

}  // namespace

std::string SgrFor(StyleSet styles, ColorValue color) {
  std::string sgr = "\x1b[0";
  if (styles.Has(StyleSet::kBold)) sgr += ";1";
  if (styles.Has(StyleSet::kItalic)) sgr += ";3";
  if (styles.Has(StyleSet::kUnderline)) sgr += ";4";
  if (styles.Has(StyleSet::kStrikeOut)) sgr += ";9";
  const auto v = static_cast<uint32_t>(color);
  Rgb rgb{};
  bool has_rgb = false;
  if (v <= 0xFFFFFF) {
    // Red is the lowest byte.
    rgb = Rgb{static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF),
              static_cast<uint8_t>((v >> 16) & 0xFF)};
    has_rgb = true;
  } else if (color < 0 && color != kWindowTextColor && (v & 0xFF) < kSystemColors.size()) {
    rgb = kSystemColors[v & 0xFF];
    has_rgb = true;
  }
  if (has_rgb) {
    sgr += ";38;2;";
    AppendNumber(sgr, rgb.r);
    sgr += ';';
    AppendNumber(sgr, rgb.g);
    sgr += ';';
    AppendNumber(sgr, rgb.b);
  }
  sgr += 'm';
  return sgr;
}

TerminalView::TerminalView(std::ostream& out, TerminalViewOptions options)
    : out_(out), options_(options) {}

void TerminalView::set_message_lines(std::vector<std::string> lines) {
  message_lines_ = std::move(lines);
  longest_message_ = 0;
  for (const std::string& line : message_lines_) {
    longest_message_ = std::max(longest_message_, line.size());
  }
}

void TerminalView::Insert(std::string_view text) {
  if (!markup_too_long_) {
    if (markup_text_.size() + text.size() > longest_message_) {
      markup_too_long_ = true;
      markup_text_.clear();
    } else {
      markup_text_ += text;
    }
  }
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = FindLineEnd(text, i);
    AppendText(text.substr(i, end == std::string_view::npos ? end : end - i),
               Format{styles_, color_});
    if (end == std::string_view::npos) break;
    EndLine();
    i = end + 1;
    if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
}

void TerminalView::LineBreak() {
  EndLine();
  EndMarkupLine();
}

void TerminalView::Clear() {
  line_.clear();
  runs_.clear();
  line_text_.clear();
  line_format_ = Format{};
  line_sgr_ = kPlainSgr;
  markup_text_.clear();
  markup_too_long_ = false;
  styles_ = FontStyle();
  color_ = FontColor();
}

void TerminalView::AppendLine(std::string_view text) {
  if (!runs_.empty()) EndLine();
  AppendText(text, Format{FontStyle(), FontColor()});
  EndLine();
}

void TerminalView::EndBatch() {
  if (batch_depth_ > 0 && --batch_depth_ == 0) out_.flush();
}

void TerminalView::Finish() {
  if (!runs_.empty()) EndLine();
  out_.flush();
}

void TerminalView::AppendText(std::string_view text, Format format) {
  if (text.empty()) return;
  // Kept until the line ends: a transcription shows in IPA only once its "]" is there, and a
  // highlight may have cut it into several runs.
  if (!runs_.empty() && runs_.back().format == format) {
    runs_.back().length += text.size();
  } else {
    runs_.push_back(Run{text.size(), format});
  }
  line_text_ += text;
}

void TerminalView::WriteLine() {
  const std::vector<TextRange> transcriptions = FindTranscriptions(line_text_);
  auto transcription = transcriptions.begin();
  size_t at = 0;  // in line_text_
  for (const Run& run : runs_) {
    if (options_.color && !(run.format == line_format_)) {
      // Formats the terminal shows alike (clNone and the automatic colour, say) need no new
      // sequence between them.
      std::string sgr = SgrFor(run.format.styles, run.format.color);
      if (sgr != line_sgr_) {
        line_ += sgr;
        line_sgr_ = std::move(sgr);
      }
      line_format_ = run.format;
    }
    const size_t end = at + run.length;
    while (at < end) {
      while (transcription != transcriptions.end() && transcription->end <= at) ++transcription;
      if (transcription != transcriptions.end() && transcription->begin <= at) {
        const size_t stop = std::min(end, transcription->end);
        for (; at < stop; ++at) {
          const char next = at + 1 < transcription->end ? line_text_[at + 1] : '\0';
          AppendUtf8(line_, IpaOf(line_text_[at], next));
        }
        continue;
      }
      const size_t stop =
          transcription != transcriptions.end() ? std::min(end, transcription->begin) : end;
      AppendBytes(std::string_view(line_text_).substr(at, stop - at));
      at = stop;
    }
  }
  runs_.clear();
  line_text_.clear();
}

void TerminalView::AppendBytes(std::string_view text) {
  const std::array<Utf8Char, 256>& table = OutputTable(options_.escape_controls);
  // Each byte gives at most three (and a fourth of padding is written): written in place, then
  // cut to what was written.
  const size_t old_size = line_.size();
  line_.resize(old_size + 3 * text.size() + 1);
  char* out = line_.data() + old_size;
  const auto one = [&table, &out](char c) {
    const Utf8Char& u = table[static_cast<unsigned char>(c)];
    std::memcpy(out, u.bytes.data(), u.bytes.size());
    out += u.size;
  };
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    // Eight printable ASCII bytes stand for themselves: copied as one word.
    uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    if (AllPrintableAscii(word)) {
      std::memcpy(out, &word, 8);
      out += 8;
    } else {
      for (size_t k = 0; k < 8; ++k) one(text[i + k]);
    }
  }
  for (; i < text.size(); ++i) one(text[i]);
  line_.resize(static_cast<size_t>(out - line_.data()));
}

void TerminalView::EndLine() {
  if (line_text_.empty() && !text_written_ && options_.skip_leading_empty_lines) {
    runs_.clear();
    return;
  }
  text_written_ = text_written_ || !line_text_.empty();
  WriteLine();
  // The line ends in the terminal's default format, so nothing leaks into the next line or
  // into the shell prompt when the output stops early.
  if (options_.color && line_sgr_ != kPlainSgr) line_ += kPlainSgr;
  if (options_.width > 0) line_ = WrapToWidth(line_, options_.width);
  line_ += '\n';
  out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  line_.clear();
  line_format_ = Format{};
  line_sgr_ = kPlainSgr;
}

void TerminalView::EndMarkupLine() {
  if (markup_too_long_ || std::find(message_lines_.begin(), message_lines_.end(), markup_text_) ==
                              message_lines_.end()) {
    ++card_lines_;
  }
  markup_text_.clear();
  markup_too_long_ = false;
}

}  // namespace tolkar
