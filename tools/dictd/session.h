// The DICT protocol of one connection, without the network: the banner, and the answer to each
// command line. A Session keeps the options the client set (OPTION MIME); the server hands it
// one line at a time, never two at once, and sends the answer's bytes as they are.
#ifndef TOLKAR_DICTD_SESSION_H_
#define TOLKAR_DICTD_SESSION_H_

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "dictd/catalog.h"

namespace tolkar {

// What SHOW SERVER and STATUS tell about the running server.
struct ServerFacts {
  std::string host;  // the name in the banner
  int64_t uptime_seconds = 0;
  int64_t open_connections = 0;
  int64_t commands_answered = 0;
};

struct SessionOptions {
  size_t max_answer_bytes = 4 << 20;  // a longer answer is refused with 420 and closes
  size_t wrap_column = 72;            // card text is wrapped at blanks to this many characters
};

struct Answer {
  std::string wire;     // the bytes to send: status lines and text, CRLF, dot-stuffed
  bool close = false;   // close the connection once they are sent
  std::string summary;  // for the log: the command, its database and strategy, the status code,
                        // the count; never the query or card text
};

class Session {
 public:
  // A DEFINE of a word without a card of its own shows at most this many of the cards its word
  // forms lead to, from each database.
  static constexpr size_t kDefineFormsLimit = 20;

  explicit Session(SessionOptions options = {}) : options_(options) {}

  // Returns the greeting: "220 HOST tolkar-dictd VERSION <mime> MSG-ID".
  static std::string Banner(std::string_view host, std::string_view msg_id);

  // True when the answer to `line` scans the cards or every headword (MATCH by a strategy that
  // is not `indexed` in the strategy table; DEFINE of a word with two blanks in a row): work for
  // the search pool. Every other command is answered in microseconds.
  static bool NeedsScan(std::string_view line);
  // The same for `catalog`, where a DEFINE of a word that no database has a card of also scans:
  // it is answered by the word's forms.
  static bool NeedsScan(std::string_view line, const Catalog& catalog);

  // Returns the answer to one command line (its line end removed, any bytes). Once `stop` is
  // asked to stop, a search gives up early and the answer is incomplete: for nobody.
  Answer Handle(std::string_view line, const Catalog& catalog, const ServerFacts& facts,
                const std::stop_token& stop = {});

 private:
  Answer Define(const std::vector<std::string>& words, const Catalog& catalog,
                const std::stop_token& stop);
  Answer Match(const std::vector<std::string>& words, const Catalog& catalog,
               const std::stop_token& stop);
  Answer Show(const std::vector<std::string>& words, const Catalog& catalog,
              const ServerFacts& facts);
  // The text block of a 11x/15x answer: the MIME header when asked for, the lines
  // dot-stuffed, the closing ".".
  std::string Text(const std::vector<std::string>& lines) const;

  SessionOptions options_;
  bool mime_ = false;
};

// Returns card `card` as the plain text lines a DEFINE shows, UTF-8: the window's rendering of
// the card without styles ("home = [həʊm] 1. _n. ...", its transcriptions in IPA), wrapped at
// blanks to `column` characters (a longer word is cut), control characters shown as blanks.
std::vector<std::string> CardLines(std::string_view card, size_t column);

// Returns `lines` as a DICT text block: each line with CRLF, a line beginning with "." doubled
// at its start, then ".". A line holding CR or LF is split there.
std::string DotStuffed(const std::vector<std::string>& lines);

}  // namespace tolkar

#endif  // TOLKAR_DICTD_SESSION_H_
