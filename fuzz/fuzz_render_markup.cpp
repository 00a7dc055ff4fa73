// Fuzzes RenderMarkup on arbitrary markup into the recording view, against a reference renderer
// that takes the tags one by one from left to right and drives a second recording view; the two
// views must show the same lines, runs, styles and colours. Also checks StartsWith, TakePrefix,
// TakeUntil and the number forms of ColorFromName against plain references.
//
// Input: byte 0 chooses the view (bits 0..3 the font's styles, bit 4 an RGB font colour, bit 5
// a colour left on the insertion point by earlier text, bit 6 render twice); the rest is the
// markup.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "presentation/colors.h"
#include "presentation/markup_renderer.h"
#include "support/recording_view.h"
#include "text/take.h"

namespace tolkar {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// True when `text` begins with `prefix`, A..Z compared equal to a..z.
bool StartsWithTag(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

void ReferenceRender(RecordingView& view, std::string_view rest) {
  StyleSet styles = view.FontStyle();
  struct StyleTag {
    std::string_view tag;
    StyleSet::Style style;
    bool on;
  };
  static constexpr StyleTag kStyleTags[] = {
      {"<b>", StyleSet::kBold, true},      {"</b>", StyleSet::kBold, false},
      {"<i>", StyleSet::kItalic, true},    {"</i>", StyleSet::kItalic, false},
      {"<u>", StyleSet::kUnderline, true}, {"</u>", StyleSet::kUnderline, false},
  };
  while (!rest.empty()) {
    if (rest[0] != '<') {
      const std::string_view chunk = rest.substr(0, rest.find('<'));
      view.SetInsertStyle(styles);
      view.Insert(chunk);
      rest.remove_prefix(chunk.size());
      continue;
    }
    bool took = false;
    for (const StyleTag& t : kStyleTags) {
      if (StartsWithTag(rest, t.tag)) {
        t.on ? styles.Add(t.style) : styles.Remove(t.style);
        rest.remove_prefix(t.tag.size());
        took = true;
        break;
      }
    }
    if (took) continue;
    if (StartsWithTag(rest, "</color>")) {
      view.SetInsertColor(view.FontColor());
      rest.remove_prefix(8);
      continue;
    }
    if (StartsWithTag(rest, "<color=")) {
      rest.remove_prefix(7);
      const size_t close = rest.find('>');
      if (close == std::string_view::npos) {
        // No ">" anywhere behind: no tag can follow, the rest is text.
        view.SetInsertColor(view.FontColor());
        continue;
      }
      view.SetInsertColor(ColorFromName(rest.substr(0, close)).value_or(view.FontColor()));
      rest.remove_prefix(close + 1);
      continue;
    }
    // A "<" that begins no tag is shown as itself.
    view.SetInsertStyle(styles);
    view.Insert("<");
    rest.remove_prefix(1);
  }
  view.LineBreak();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The number form of a colour name: spaces, one optional sign, then decimal digits within
// 32-bit signed, or up to eight significant hex digits after $, x, X, 0x or 0X taken as a
// 32-bit pattern (a "-" negates it); nothing behind the digits.
std::optional<ColorValue> ReferenceNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::string_view rest = s.substr(i);
  size_t prefix = 0;
  if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    prefix = 1;
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    prefix = 2;
  }
  if (prefix > 0) {
    std::string_view digits = rest.substr(prefix);
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    int significant = 0;
    for (char c : digits) {
      const int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      if (value != 0 || d != 0) ++significant;
      if (significant > 8) return std::nullopt;
      value = value * 16 + static_cast<uint32_t>(d);
    }
    if (negative) value = 0u - value;
    return static_cast<ColorValue>(value);
  }
  if (rest.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > int64_t{1} << 32) return std::nullopt;  // far out of range; stop growing
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<ColorValue>(value);
}

void CheckColorName(std::string_view name) {
  const std::optional<ColorValue> got = ColorFromName(name);
  // Every name of the colour table begins with "cl"; no number does.
  if (StartsWithTag(name, "cl")) return;
  const std::optional<ColorValue> want = ReferenceNumber(name);
  FUZZ_CHECK(got.has_value() == want.has_value());
  if (got.has_value()) FUZZ_CHECK(*got == *want);
}

void CheckTakeFunctions(std::string_view text, std::string_view probe) {
  for (int mode = 0; mode < 4; ++mode) {
    const bool flag_a = (mode & 1) != 0;
    const bool remove = (mode & 2) != 0;

    std::string_view t = text;
    const MatchCase match_case = flag_a ? MatchCase::kLatinFolded : MatchCase::kExact;
    const bool got = remove ? TakePrefix(t, probe, match_case) : StartsWith(t, probe, match_case);
    const bool want = flag_a ? StartsWithTag(text, probe)
                             : text.substr(0, probe.size()) == probe && text.size() >= probe.size();
    FUZZ_CHECK(got == want);
    FUZZ_CHECK(t == ((got && remove) ? text.substr(probe.size()) : text));

    t = text;
    const std::string_view part =
        TakeUntil(t, probe, flag_a ? WhenMissing::kAll : WhenMissing::kNothing,
                  remove ? Removal::kRemove : Removal::kKeep);
    const size_t at = probe.empty() ? 0 : text.find(probe);
    if (!probe.empty() && at != std::string_view::npos) {
      FUZZ_CHECK(part == text.substr(0, at));
      FUZZ_CHECK(t == (remove ? text.substr(at) : text));
    } else if (!probe.empty() && flag_a) {
      FUZZ_CHECK(part == text);
      FUZZ_CHECK(t == (remove ? std::string_view() : text));
    } else if (!probe.empty()) {
      FUZZ_CHECK(part.empty());
      FUZZ_CHECK(t == text);
    }
  }
}

}  // namespace
}  // namespace tolkar

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolkar;
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const std::string_view markup(reinterpret_cast<const char*>(data + 1), size - 1);

  RecordingView got;
  RecordingView want;
  for (RecordingView* view : {&got, &want}) {
    view->font_style = StyleSet(flags & 0x0F);
    if (flags & 0x10) view->font_color = 0x00A0B0;
    view->SetInsertColor((flags & 0x20) ? ColorValue{0x123456} : view->font_color);
  }
  const int calls = (flags & 0x40) ? 2 : 1;
  for (int i = 0; i < calls; ++i) {
    RenderMarkup(got, markup);
    ReferenceRender(want, markup);
  }
  FUZZ_CHECK(got.Lines() == want.Lines());
  FUZZ_CHECK(got.insert_color() == want.insert_color());

  CheckColorName(markup.substr(0, markup.find('>')));
  CheckTakeFunctions(markup, markup.substr(0, flags % 8));
  return 0;
}
