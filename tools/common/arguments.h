// Reading a command line of the tools: options "--name", "--name VALUE" and "--name=VALUE" mixed
// with operands; "--" makes every later argument an operand. What each option means is the
// tool's own business: the reader only splits the line.
#ifndef TOLKAR_COMMON_ARGUMENTS_H_
#define TOLKAR_COMMON_ARGUMENTS_H_

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tolkar {

// Steps through the arguments one at a time. Example: for {"--dict=a.dat", "-o", "x", "--",
// "-y"} Next() gives the option "--dict" with the value "a.dat", then the option "-o" (whose
// TakeValue() is "x"), then the operand "-y".
class ArgumentReader {
 public:
  // `args` are the arguments after the program name (and the command word, if any); the
  // strings they view must outlive the reader.
  explicit ArgumentReader(std::vector<std::string_view> args) : args_(std::move(args)) {}

  // Steps to the next argument, passing over the first "--"; returns false after the last one.
  bool Next();
  // True for an operand: anything after "--", and every argument that is empty, "-" alone or
  // does not begin with "-".
  bool operand() const { return operand_; }
  // The argument as given.
  std::string_view arg() const { return args_[at_]; }
  // An option's name: "--dict" of both "--dict x" and "--dict=x". Empty for an operand.
  std::string_view name() const { return name_; }
  // True when the option carries its value after "=" ("--dict=x").
  bool has_inline_value() const { return inline_value_.has_value(); }
  // Returns the option's value: the text after "=", or else the next argument, which it
  // consumes. nullopt when the option is the last argument.
  std::optional<std::string_view> TakeValue();

 private:
  std::vector<std::string_view> args_;
  size_t next_ = 0;
  size_t at_ = 0;
  bool options_ended_ = false;
  bool operand_ = false;
  std::string_view name_;
  std::optional<std::string_view> inline_value_;
};

}  // namespace tolkar

#endif  // TOLKAR_COMMON_ARGUMENTS_H_
