/*
 * Walks the argument list with one cursor, next_, shared by Next() and TakeValue(), so an argument
 * taken as a value is not classified again.
 */
#include "common/arguments.h"

namespace tolkar {

bool ArgumentReader::Next() {
  if (next_ < args_.size() && !options_ended_ && args_[next_] == "--") {
    options_ended_ = true;
    ++next_;
  }
  if (next_ >= args_.size()) return false;
  at_ = next_++;
  const std::string_view arg = args_[at_];
  operand_ = options_ended_ || arg.size() < 2 || arg[0] != '-';
  name_ = {};
  inline_value_.reset();
  if (operand_) return true;
  name_ = arg;
  // Only a "--" option is split: "-o=x" keeps the whole text as its name.
  if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
    name_ = arg.substr(0, eq);
    inline_value_ = arg.substr(eq + 1);
  }
  return true;
}

std::optional<std::string_view> ArgumentReader::TakeValue() {
  if (inline_value_) return inline_value_;
  if (next_ >= args_.size()) return std::nullopt;
  return args_[next_++];
}

}  // namespace tolkar
