/*
 * Turns the command line into the server's options, and holds the help text that describes them.
 * Parsing starts from the defaults, lets each option overwrite its own, and stops at the first bad
 * argument with a message in `error`. What depends on more than one option, the default database
 * and the wrap width of each database, is settled after the last argument, so the order of the
 * options does not matter there.
 */
#include "dictd/dictd_options.h"

#include <charconv>
#include <optional>
#include <thread>

#include "common/arguments.h"
#include "dictionary/dictionary_path.h"
#include "dictionary/load_dictionary.h"

namespace tolkar {
namespace {

// A database name is one word of the protocol that needs no quotes: letters, digits, "-", "_"
// and ".", not beginning with "-", at most 64 bytes. "*" and "!" mean all databases.
bool GoodName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '-') return false;
  for (const char c : name) {
    // The ranges are written out so that the locale has no say, and bytes outside ASCII, such as
    // Cyrillic letters, are refused. "*" and "!" fail here too.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The whole text must be one decimal number: a sign, a blank or a tail as in "10k" is refused, and
// so is a number too big for 64 bits. `value` may have been written even when the result is false
// ("70000" against a maximum of 65535 leaves 70000 in it), so callers may use it after true alone.
bool ParseCount(std::string_view text, uint64_t max, uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value <= max;
}

}  // namespace

// The defaults and limits named here are plain text, not taken from the options, so a change to
// one of them has to be repeated here.
std::string DictdUsage() {
  return std::string(
      "Usage: tolkar-dictd [OPTION]...\n"
      "Serves Tolkar dictionaries to DICT clients (RFC 2229), such as dict(1).\n"
      "\n"
      "  --dict NAME=FILE        serve FILE as database NAME; repeat for more\n"
      "                          (default: en-ru=the first dic.dat of the working\n"
      "                          directory, $XDG_DATA_HOME/tolkar, each $XDG_DATA_DIRS/tolkar)\n"
      "  --listen ADDR:PORT      where to listen: an address or a host name (default\n"
      "                          127.0.0.1:2628; port 0: any free port, named in the log)\n"
      "  --port-file FILE        write the port listened on into FILE\n"
      "  --threads N             event loops, and search threads (default: up to 4)\n"
      "  --max-line BYTES        longest command line with its CRLF (default 1024)\n"
      "  --max-connections N     connections open at once (default 256)\n"
      "  --max-per-address N     connections open at once from one address that is not\n"
      "                          loopback (default 32); local clients have only the total\n"
      "  --max-buffered BYTES    answers waiting to be sent, in all; beyond, 420 (default\n"
      "                          67108864)\n"
      "  --idle-timeout SECONDS  close a connection that sends no command (default 300)\n"
      "  --command-timeout SECONDS  time to answer one command (default 10)\n"
      "  --max-answer BYTES      longest answer to one command (default 4194304)\n"
      "  --wrap COLUMNS          wrap card text at this width, 0 for none (default 72)\n"
      "  --log LEVEL             errors, connections (the default) or commands\n"
      "  --help                  this text\n"
      "  --version               the version\n"
      "\n"
      "SIGHUP reloads the dictionary files; SIGTERM or SIGINT stops the server once the open\n"
      "answers are sent. The log goes to standard error, each line with the time unless\n"
      "standard error is the journal.\n");
}

DictdArguments ParseDictdArguments(const std::vector<std::string_view>& args) {
  DictdArguments parsed;
  ServerOptions& o = parsed.server;
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may give 0 when the number is not known, and that counts as one core. Two
  // cores give 2 threads, sixteen give 4.
  o.threads = cores == 0 ? 1 : (cores < 4 ? cores : 4);
  // Hands back a copy of everything parsed so far with the message set, so a caller has to look at
  // `error` before it uses the options.
  auto fail = [&parsed](std::string error) {
    parsed.error = std::move(error);
    return parsed;
  };
  ArgumentReader reader(args);
  while (reader.Next()) {
    // The server takes no operands: every argument is an option.
    if (reader.operand()) return fail("unknown argument '" + std::string(reader.arg()) + "'");
    const std::string_view name = reader.name();
    std::string_view value;
    // Leaves `value` empty when the option has no value; the result tells that apart from a value
    // that is itself empty.
    auto take_value = [&]() -> bool {
      const std::optional<std::string_view> given = reader.TakeValue();
      if (given) value = *given;
      return given.has_value();
    };
    // A missing value, a malformed one and one out of range all give false, and the caller has one
    // message for the three. The order matters: `out` is compared with `min` once ParseCount has
    // accepted it. For "--threads 0" the parse succeeds and the minimum of 1 refuses it.
    auto number = [&](uint64_t min, uint64_t max, uint64_t& out) -> bool {
      return take_value() && ParseCount(value, max, out) && out >= min;
    };
    uint64_t n = 0;
    // Parsing goes on after --help and --version, so a bad argument behind them still sets
    // `error`.
    if (name == "--help" || name == "-h") {
      parsed.help = true;
    } else if (name == "--version") {
      parsed.version = true;
    } else if (name == "--dict") {
      if (!take_value()) return fail("option '--dict' needs NAME=FILE");
      // The first "=" ends the name, so the file name may hold more of them: "en=a=b.dat" is the
      // file "a=b.dat" under the name "en". An empty name, as in "=a.dat", is left for GoodName to
      // refuse.
      const size_t eq = value.find('=');
      if (eq == std::string_view::npos || eq + 1 == value.size()) {
        return fail("option '--dict' needs NAME=FILE, not '" + std::string(value) + "'");
      }
      const std::string_view db = value.substr(0, eq);
      if (!GoodName(db)) {
        return fail("database name '" + std::string(db) +
                    "': use letters, digits, '-', '_' and '.' (not first '-')");
      }
      // Names are compared byte for byte, so the same name in other case counts as another
      // database.
      for (const DatabaseSpec& spec : o.databases) {
        if (spec.name == db) return fail("database '" + std::string(db) + "' given twice");
      }
      o.databases.push_back({std::string(db), std::string(value.substr(eq + 1))});
    } else if (name == "--listen") {
      if (!take_value()) return fail("option '--listen' needs ADDR:PORT");
      // The port follows the last colon, because an IPv6 address has colons of its own:
      // "[::1]:2628" splits into "[::1]" and 2628, and the brackets are then taken off to leave
      // "::1".
      const size_t colon = value.rfind(':');
      uint64_t port = 0;
      if (colon == std::string_view::npos || colon == 0 ||
          !ParseCount(value.substr(colon + 1), 65535, port)) {
        return fail("option '--listen' needs ADDR:PORT, not '" + std::string(value) + "'");
      }
      std::string_view address = value.substr(0, colon);
      if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
      }
      o.address = std::string(address);
      o.port = static_cast<uint16_t>(port);
    } else if (name == "--port-file") {
      // An empty value is refused as well, since it names no file to write.
      if (!take_value() || value.empty()) return fail("option '--port-file' needs a file name");
      o.port_file = std::string(value);
    } else if (name == "--threads") {
      if (!number(1, 256, n)) return fail("option '--threads' needs a number from 1 to 256");
      o.threads = n;
    } else if (name == "--max-line") {
      if (!number(64, 1 << 20, n)) return fail("option '--max-line' needs 64 to 1048576 bytes");
      o.max_line = n;
    } else if (name == "--max-connections") {
      if (!number(1, 1'000'000, n)) return fail("option '--max-connections' needs a number");
      o.max_connections = n;
    } else if (name == "--max-per-address") {
      if (!number(1, 1'000'000, n)) return fail("option '--max-per-address' needs a number");
      o.max_per_address = n;
    } else if (name == "--idle-timeout" || name == "--command-timeout") {
      // Whole or fractional seconds, kept in milliseconds.
      if (!take_value()) return fail("option '" + std::string(name) + "' needs seconds");
      double seconds = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      // The lower bound is written as a negation because from_chars also reads "nan", for which
      // every comparison is false; "inf" fails the upper bound of seven days. Anything under 0.001
      // would become zero milliseconds below.
      if (error != std::errc() || end != value.data() + value.size() || !(seconds >= 0.001) ||
          seconds > 86400 * 7) {
        return fail("option '" + std::string(name) + "' needs seconds, not '" + std::string(value) +
                    "'");
      }
      // The cast cuts off what is less than a millisecond: "2.5" gives 2500 and "1.2345" gives
      // 1234.
      const std::chrono::milliseconds ms(static_cast<int64_t>(seconds * 1000));
      (name == "--idle-timeout" ? o.idle_timeout : o.command_timeout) = ms;
    } else if (name == "--max-answer") {
      // The 1 has to be 64 bits wide before the shift, as a 32-bit int cannot be shifted by 32.
      if (!number(1024, uint64_t{1} << 32, n))
        return fail("option '--max-answer' needs 1024 bytes or more");
      o.session.max_answer_bytes = n;
    } else if (name == "--max-buffered") {
      if (!number(1 << 20, uint64_t{1} << 40, n)) {
        return fail("option '--max-buffered' needs 1048576 bytes or more");
      }
      o.max_buffered = n;
    } else if (name == "--log") {
      // A missing value and an unknown level both end as nullopt and share the message below.
      const std::optional<LogLevel> level = take_value() ? LogLevelNamed(value) : std::nullopt;
      if (!level) return fail("option '--log' needs errors, connections or commands");
      o.log.level = *level;
    } else if (name == "--wrap") {
      if (!number(0, 100'000, n)) return fail("option '--wrap' needs a number of columns");
      o.session.wrap_column = n;
    } else {
      return fail("unknown argument '" + std::string(reader.arg()) + "'");
    }
  }
  // looked_in is filled on this path alone, so it stays empty when --dict was given.
  if (o.databases.empty()) {
    // The first of the usual places that holds a dic.dat, as for the window.
    parsed.looked_in = DictionaryPlaces(DataFolders::FromEnvironment());
    o.databases.push_back({std::string(kDefaultDatabaseName), FindDictionary(parsed.looked_in)});
  }
  // Done after the loop so that --wrap also reaches a database named before it, and the default
  // one added just above.
  for (DatabaseSpec& spec : o.databases) spec.wrap_column = o.session.wrap_column;
  return parsed;
}

}  // namespace tolkar
