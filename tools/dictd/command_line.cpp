/*
 * Splits a protocol line in a single left-to-right scan, and quotes text for answers.
 */
#include "dictd/command_line.h"

namespace tolkar {

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  const size_t n = line.size();
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (i < n) {
    while (i < n && blank(line[i])) ++i;
    if (i >= n) break;
    std::string word;
    // A quoted piece does not end the word, so a"b c"d gives the one word "ab cd".
    while (i < n && !blank(line[i])) {
      const char c = line[i];
      if (c == '"' || c == '\'') {
        ++i;
        bool closed = false;
        while (i < n) {
          if (line[i] == '\\') {
            if (i + 1 >= n) return std::nullopt;
            word += line[i + 1];
            i += 2;
          } else if (line[i] == c) {
            ++i;
            closed = true;
            break;
          } else {
            word += line[i++];
          }
        }
        if (!closed) return std::nullopt;
      } else if (c == '\\') {
        // Outside quotes too a backslash takes the next character, so an escaped blank does not
        // end the word.
        if (i + 1 >= n) return std::nullopt;
        word += line[i + 1];
        i += 2;
      } else {
        word += c;
        ++i;
      }
    }
    // Reached for an empty quoted word as well, so "" counts as a word of no characters.
    words.push_back(std::move(word));
  }
  return words;
}

std::string Quote(std::string_view word) {
  std::string quoted = "\"";
  for (const char c : word) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace tolkar
