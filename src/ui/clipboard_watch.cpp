/*
 * Cuts text at its first line break, and makes a query by trimming before folding.
 */
#include "ui/clipboard_watch.h"

#include "search/run_search.h"
#include "text/fold.h"

namespace tolkar {

std::string_view FirstLine(std::string_view text) {
  // Without a line break the position is npos, and substr keeps the whole text.
  return text.substr(0, text.find_first_of("\r\n"));
}

std::string ClipboardQuery(std::string_view line) { return FoldCase(TrimQuery(line)); }

}  // namespace tolkar
