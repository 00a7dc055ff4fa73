// tolkar-lookup: the process around RunLookup.
#include <unistd.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "forms/word_forms.h"
#include "lookup/interrupt.h"
#include "lookup/lookup.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Installed before the load, so that a Ctrl+C during it is already handled.
  tolkar::InstallInterruptHandler();
  // Has to precede RunLookup, which may ask for the program's word forms.
  tolkar::SetProgramLemmatizerFactory(tolkar::MakeRussianLemmatizer);
  // The views point into argv, which lasts as long as the process.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const tolkar::LookupIo io{.out = std::cout,
                            .err = std::cerr,
                            .out_is_terminal = isatty(STDOUT_FILENO) == 1,
                            .take_interrupt = tolkar::TakeInterrupt};
  return tolkar::RunLookup(args, io);
}
