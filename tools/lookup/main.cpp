// tolkar-lookup: the process around RunLookup.
#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "forms/word_forms.h"
#include "lookup/interrupt.h"
#include "lookup/lookup.h"

namespace {

// Returns the width of the terminal on standard output in characters: what the terminal says
// (TIOCGWINSZ), else COLUMNS when it holds a positive number, else 0 (not known).
int TerminalWidth() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  if (columns == nullptr) return 0;
  int width = 0;
  const char* end = columns + std::strlen(columns);
  const auto [stop, error] = std::from_chars(columns, end, width);
  return error == std::errc() && stop == end && width > 0 ? width : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  tolkar::InstallInterruptHandler();
  tolkar::SetProgramLemmatizerFactory(tolkar::MakeRussianLemmatizer);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  const tolkar::LookupIo io{.out = std::cout,
                            .err = std::cerr,
                            .out_is_terminal = terminal,
                            .terminal_width = terminal ? TerminalWidth() : 0,
                            .take_interrupt = tolkar::TakeInterrupt};
  return tolkar::RunLookup(args, io);
}
