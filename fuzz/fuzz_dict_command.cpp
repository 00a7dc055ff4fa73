// Fuzzes the command parser of tolkar-dictd and the answers to what it parses: the input is a
// session, command lines separated by LF (CR LF too), handed one by one to a Session over two
// small databases. Checks that every answer is well framed (CR LF lines, no bare CR or LF, a
// status line of three digits first, every text block closed by a lone "."), that a QUIT and
// only a QUIT-like close ends the session, and that quoting a parsed word and parsing it again
// gives the word back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dictd/command_line.h"
#include "dictd/session.h"
#include "fuzz_check.h"
#include "support/make_dic.h"

namespace tolkar {
namespace {

const Catalog& TheCatalog() {
  static const Catalog* catalog = [] {
    auto* c = new Catalog;
    c->push_back(std::make_shared<const Database>(
        "test", "test.dat",
        MakeDictionary({"cat  [k&t] _n. кошка; кот", "Cat  _n. катер", "catalog  _n. каталог",
                        ".dot  _n. точка", "home  _n. дом; at home дома", "say \"hi\"  _v. привет",
                        "no pair here"})));
    c->push_back(std::make_shared<const Database>(
        "two", "two.dat", MakeDictionary({"cat  _n. кот", "dog  _n. пёс"})));
    return c;
  }();
  return *catalog;
}

void CheckFraming(std::string_view wire) {
  FUZZ_CHECK(wire.size() >= 5 && wire.ends_with("\r\n"));
  bool status_expected = true;  // the next line is a status line
  bool in_text = false;
  size_t at = 0;
  while (at < wire.size()) {
    const size_t end = wire.find("\r\n", at);
    FUZZ_CHECK(end != std::string_view::npos);
    const std::string_view line = wire.substr(at, end - at);
    FUZZ_CHECK(line.find('\r') == std::string_view::npos);
    FUZZ_CHECK(line.find('\n') == std::string_view::npos);
    if (in_text) {
      if (line == ".") {
        in_text = false;
        status_expected = true;
      } else {
        FUZZ_CHECK(!line.starts_with('.') || line.starts_with(".."));
      }
    } else {
      FUZZ_CHECK(status_expected);
      FUZZ_CHECK(line.size() >= 3 && line[0] >= '1' && line[0] <= '5' && line[1] >= '0' &&
                 line[1] <= '9' && line[2] >= '0' && line[2] <= '9');
      const std::string_view code = line.substr(0, 3);
      in_text = code == "110" || code == "111" || code == "112" || code == "113" || code == "114" ||
                code == "151" || code == "152";
      // A MIME header stands between the status line and the text: skip to its empty line.
      if (in_text && wire.substr(end + 2).starts_with("Content-type:")) {
        const size_t blank = wire.find("\r\n\r\n", end);
        FUZZ_CHECK(blank != std::string_view::npos);
        at = blank + 4;
        continue;
      }
    }
    at = end + 2;
  }
  FUZZ_CHECK(!in_text);
}

}  // namespace
}  // namespace tolkar

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolkar;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Session session(SessionOptions{.max_answer_bytes = 1 << 16, .wrap_column = 1 + size % 80});
  size_t at = 0;
  int commands = 0;
  while (at <= input.size() && commands < 64) {
    size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(at, end - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    at = end + 1;
    ++commands;

    const auto words = SplitCommandLine(line);
    if (words) {
      for (const std::string& w : *words) {
        const auto again = SplitCommandLine("x " + Quote(w));
        FUZZ_CHECK(again && again->size() == 2 && (*again)[1] == w);
      }
    }
    Session::NeedsScan(line);
    const Answer answer = session.Handle(line, TheCatalog(), ServerFacts{.host = "h"});
    CheckFraming(answer.wire);
    if (answer.close) {
      FUZZ_CHECK(answer.wire.starts_with("221 ") || answer.wire.starts_with("420 "));
      break;
    }
  }
  return 0;
}
