// tolkar-mkdic: builds and inspects dic.dat files. See --help.
#include <cstdio>
#include <string>
#include <vector>

#include "mkdic/mkdic_cli.h"

// Hands the arguments to RunMkdic and prints what comes back, errors first. The flush is checked
// too, since buffered output may fail only there, and a failed write overrides the exit code.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const tolkar::CliResult result = tolkar::RunMkdic(args);
  std::fwrite(result.err.data(), 1, result.err.size(), stderr);
  if (std::fwrite(result.out.data(), 1, result.out.size(), stdout) != result.out.size() ||
      std::fflush(stdout) != 0) {
    std::perror("tolkar-mkdic: cannot write the output");
    return tolkar::kExitBadInput;
  }
  return result.exit_code;
}
