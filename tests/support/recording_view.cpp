/*
 * Stands in for a rich text control by storing text as runs, each with the styles and colour in
 * force when it was inserted. Insert adds runs to the open line, and LineBreak moves that line to
 * the finished ones. Lines and PlainLines render both as UTF-8, with and without format marks, for
 * tests to compare.
 */
#include "support/recording_view.h"

#include <cstdio>

#include "support/w.h"

namespace tolkar {
namespace {

// Builds the mark's text: style letters, or "-" for none, then the colour unless it is the window
// text colour. Bold in 0x0000FF gives "b #ff0000", because the low byte is red.
std::string FormatOf(const RecordingView::Run& run) {
  std::string f;
  if (run.styles.Has(StyleSet::kBold)) f += 'b';
  if (run.styles.Has(StyleSet::kItalic)) f += 'i';
  if (run.styles.Has(StyleSet::kUnderline)) f += 'u';
  if (run.styles.Has(StyleSet::kStrikeOut)) f += 's';
  if (f.empty()) f = "-";
  char buf[32];
  const auto v = static_cast<uint32_t>(run.color);
  if (run.color == kWindowTextColor) return f;
  if (v <= 0xFFFFFF) {
    std::snprintf(buf, sizeof buf, " #%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
  } else if (run.color < 0) {
    std::snprintf(buf, sizeof buf, " sys:%u", v & 0xFF);
  } else {
    std::snprintf(buf, sizeof buf, " v:%X", v);
  }
  f += buf;
  return f;
}

}  // namespace

void RecordingView::Insert(std::string_view text) {
  // CR LF, CR or LF inside inserted text ends a line, as in a rich text control.
  size_t i = 0;
  // "a\r\n\r\nb" finishes "a" and an empty line and leaves "b" open: the LF of a pair is skipped,
  // so CR LF breaks once.
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    std::string_view piece = text.substr(i, end == std::string_view::npos ? end : end - i);
    if (!piece.empty()) open_.push_back(Run{std::string(piece), styles_, color_});
    if (end == std::string_view::npos) break;
    LineBreak();
    i = end + 1;
    if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
}

void RecordingView::LineBreak() {
  lines_.push_back(std::move(open_));
  // A moved-from vector has an unspecified state; clearing makes it empty for the next line.
  open_.clear();
}

void RecordingView::Clear() {
  ++clears;
  lines_.clear();
  open_.clear();
  color_ = font_color;
  styles_ = font_style;
}

void RecordingView::AppendLine(std::string_view text) {
  // An unfinished line is closed first, so the new text gets its own line. It takes the font
  // defaults, not the current styles and colour.
  if (!open_.empty()) LineBreak();
  std::vector<Run> line;
  if (!text.empty()) line.push_back(Run{std::string(text), font_style, font_color});
  lines_.push_back(std::move(line));
}

void RecordingView::BeginBatch() { ++batch_depth; }

void RecordingView::EndBatch() {
  // Batches nest: with two begun, the depth goes 2, 1, 0 and one redraw is counted, at the
  // outermost end.
  if (--batch_depth == 0) ++redraws;
}

std::vector<std::string> RecordingView::Lines() const {
  std::vector<std::string> out;
  auto render = [](const std::vector<Run>& runs) {
    std::string line;
    std::string last_format;
    for (const Run& run : runs) {
      std::string format = FormatOf(run);
      // FormatOf never returns an empty string, so a line's first run gets a mark; neighbours of
      // equal format share one.
      if (format != last_format) {
        line += '{';
        line += format;
        line += '}';
      }
      last_format = format;
      line += U(run.text);
    }
    return line;
  };
  for (const auto& line : lines_) out.push_back(render(line));
  // The open line appears once it has a run, so text ending in a line break adds no empty line.
  if (!open_.empty()) out.push_back(render(open_));
  return out;
}

std::vector<std::string> RecordingView::PlainLines() const {
  std::vector<std::string> out;
  auto render = [](const std::vector<Run>& runs) {
    std::string line;
    for (const Run& run : runs) line += U(run.text);
    return line;
  };
  for (const auto& line : lines_) out.push_back(render(line));
  if (!open_.empty()) out.push_back(render(open_));
  return out;
}

}  // namespace tolkar
