// The command line of tolkar-mkdic, run in-process: arguments in, exit code and output out.
#ifndef TOLKAR_TOOLS_MKDIC_MKDIC_CLI_H_
#define TOLKAR_TOOLS_MKDIC_MKDIC_CLI_H_

#include <string>
#include <vector>

namespace tolkar {

inline constexpr int kExitOk = 0;        // done
inline constexpr int kExitBadInput = 1;  // a file could not be read, converted or written
inline constexpr int kExitUsage = 2;     // the command line is wrong

struct CliResult {
  int exit_code = kExitOk;
  std::string out;  // for standard output (dump prints UTF-8 cards here)
  std::string err;  // for standard error: "tolkar-mkdic: " and the problem
};

// Runs one command; `args` are the arguments behind the program name:
//   build --from dictd INDEX DICT -o OUTPUT
//   build --from text FILE [--encoding utf8|cp1251] -o OUTPUT
//   dump DIC | info DIC | --help | --version
// Writes files only for build, and only OUTPUT.
CliResult RunMkdic(const std::vector<std::string>& args);

}  // namespace tolkar

#endif  // TOLKAR_TOOLS_MKDIC_MKDIC_CLI_H_
