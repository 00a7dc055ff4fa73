// One command line of the DICT protocol split into its words: words are separated by spaces or
// tabs; a word may be quoted with "..." or '...', inside which a backslash takes the next
// character as it stands. Quoted and unquoted pieces that touch make one word.
#ifndef TOLKAR_DICTD_COMMAND_LINE_H_
#define TOLKAR_DICTD_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolkar {

// Returns the words of `line` (without its line end), or nullopt when a quote is not closed or
// the line ends in a lone backslash. An empty or blank line gives no words.
// Example: SplitCommandLine(R"(DEFINE * "ice cream")") == {"DEFINE", "*", "ice cream"};
//          SplitCommandLine(R"(MATCH a 'b\'c)") == nullopt.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line);

// Returns `word` ready to stand in an answer as a quoted string: in double quotes, with every
// double quote and backslash escaped by a backslash. Example: Quote(R"(a"b)") == R"("a\"b")".
std::string Quote(std::string_view word);

}  // namespace tolkar

#endif  // TOLKAR_DICTD_COMMAND_LINE_H_
