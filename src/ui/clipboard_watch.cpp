#include "ui/clipboard_watch.h"

#include "text/fold.h"

namespace tolkar {

std::string_view FirstLine(std::string_view text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

std::string ClipboardQuery(std::string_view line) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t begin = 0;
  size_t end = line.size();
  while (begin < end && blank(line[begin])) ++begin;
  while (end > begin && blank(line[end - 1])) --end;
  return FoldCase(line.substr(begin, end - begin));
}

}  // namespace tolkar
