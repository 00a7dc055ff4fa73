// tolkar-lookup: the process around RunLookup.
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string_view>
#include <vector>

#include "lookup/interrupt.h"
#include "lookup/lookup.h"
#include "wordforms/word_forms.h"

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

// Standard output into a pipe or a file, through a buffer of 64 KiB: the cards go out in a few
// large writes rather than one per few KiB. A failed write sets the stream's badbit, as with
// std::cout.
class FileOutput : public std::streambuf {
 public:
  explicit FileOutput(int fd) : fd_(fd) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  ~FileOutput() override { Drain(); }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  // Writes what the buffer holds; false when a write fails.
  bool Drain() {
    const char* at = pbase();
    while (at < pptr()) {
      const ssize_t n = ::write(fd_, at, static_cast<size_t>(pptr() - at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      at += n;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
  }

  int fd_;
  std::array<char, size_t{64} << 10> buffer_;
};

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  tolkar::InstallInterruptHandler();
  tolkar::SetProgramLemmatizerFactory(tolkar::MakeRussianLemmatizer);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  FileOutput file_output(STDOUT_FILENO);
  std::ostream piped(&file_output);
  const tolkar::LookupIo io{.out = terminal ? std::cout : piped,
                            .err = std::cerr,
                            .out_is_terminal = terminal,
                            .terminal_width = terminal ? TerminalWidth() : 0,
                            .take_interrupt = tolkar::TakeInterrupt};
  return tolkar::RunLookup(args, io);
}
