#include "lookup/terminal_wrap.h"

#include <vector>

namespace tolkar {
namespace {

constexpr std::string_view kPlainSgr = "\x1b[0m";

// One piece of the line: a character (its UTF-8 bytes) or an SGR sequence, which takes no room.
struct Piece {
  std::string_view bytes;
  bool sgr = false;
  bool blank = false;
};

std::vector<Piece> PiecesOf(std::string_view line) {
  std::vector<Piece> pieces;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      const size_t m = line.find('m', i);
      if (m != std::string_view::npos) {
        pieces.push_back(Piece{line.substr(i, m + 1 - i), true, false});
        i = m + 1;
        continue;
      }
    }
    // A lead byte and its continuation bytes are one character; a stray continuation byte
    // (not in the view's output, which is always UTF-8) counts as one of its own.
    size_t end = i + 1;
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
    pieces.push_back(Piece{line.substr(i, end - i), false, line[i] == ' '});
    i = end;
  }
  return pieces;
}

// The room a character takes when it starts at `column`.
int RoomOf(const Piece& piece, int column) {
  if (piece.sgr) return 0;
  if (piece.bytes == "\t") return 8 - column % 8;
  return 1;
}

}  // namespace

std::string WrapToWidth(std::string_view line, int width) {
  if (width < 1) return std::string(line);
  const std::vector<Piece> pieces = PiecesOf(line);
  std::string out;
  out.reserve(line.size() + line.size() / 8);
  std::string_view sgr = kPlainSgr;  // the format in force where the written line ends
  size_t start = 0;                  // the first piece of the line being laid out
  while (start < pieces.size()) {
    // How far the line reaches: pieces [start, end) fit; `cut` is the last blank among them
    // that has a character other than a blank before it in this line.
    int column = 0;
    size_t end = start;
    size_t cut = pieces.size();
    bool word_seen = false;
    for (; end < pieces.size(); ++end) {
      const int room = RoomOf(pieces[end], column);
      if (column + room > width) break;
      column += room;
      if (pieces[end].blank && word_seen) cut = end;
      if (!pieces[end].sgr && !pieces[end].blank) word_seen = true;
    }
    size_t next = end;  // where the next line starts
    if (end < pieces.size()) {
      if (pieces[end].blank && word_seen) cut = end;
      if (cut < pieces.size()) {
        // The blanks at the cut go, on either side of it.
        end = cut;
        while (pieces[end - 1].blank) --end;  // a word stands before the cut
        next = cut;
        while (next < pieces.size() && pieces[next].blank) ++next;
      } else {
        // No blank to cut at: the word is cut where the width ends (at least one character).
        end = end > start ? end : start + 1;
        next = end;
      }
    }
    for (size_t k = start; k < end; ++k) {
      out += pieces[k].bytes;
      if (pieces[k].sgr) sgr = pieces[k].bytes;
    }
    if (next >= pieces.size()) {
      // The last line: whatever formats are left (the view's closing reset) still go out.
      for (size_t k = end; k < pieces.size(); ++k) {
        if (pieces[k].sgr) out += pieces[k].bytes;
      }
      break;
    }
    // The formats inside the dropped blanks still count for what follows.
    for (size_t k = end; k < next; ++k) {
      if (pieces[k].sgr) sgr = pieces[k].bytes;
    }
    if (sgr != kPlainSgr) out += kPlainSgr;
    out += '\n';
    if (sgr != kPlainSgr) out += sgr;
    start = next;
  }
  return out;
}

}  // namespace tolkar
