/*
 * Turns one DICT command line into the complete bytes of its reply. Handle splits the line, passes
 * the words to Define, Match or Show or answers short commands itself, then checks the finished
 * reply against the size limit. Queries go from UTF-8 to Windows-1251 on the way in; headwords and
 * card text come back as UTF-8, card text through CardLines and then DotStuffed. Between commands
 * only mime_ changes: OPTION MIME sets it, Text and Define read it. NeedsScan predicts from the
 * same word counts and query conversion whether a search will be long, so changes to Define or
 * Match must be mirrored there.
 */
#include "dictd/session.h"

#include <algorithm>
#include <utility>

#include "dictd/command_line.h"
#include "dictionary/headword.h"
#include "presentation/card_formatter.h"
#include "presentation/colors.h"
#include "presentation/markup_renderer.h"
#include "search/run_search.h"
#include "search/scan.h"
#include "text/cp1251.h"
#include "text/ipa.h"

namespace tolkar {
namespace {

constexpr std::string_view kCrLf = "\r\n";
// After OPTION MIME each text begins with its MIME header: an empty one, the blank line alone,
// as dictd sends for a database without a MIME type of its own. (Clients that read the lines
// after the status as the list itself, GoldenDict's DICT source among them, would show
// header lines as words.)
constexpr std::string_view kMimeHeader = "\r\n";

// Changes ASCII letters only ('a' 97 becomes 'A' 65). The bytes of a UTF-8 character fall outside
// a to z and pass through unchanged, whatever the locale.
std::string Upper(std::string_view word) {
  std::string up(word);
  for (char& c : up) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return up;
}

std::string Status(std::string_view line) { return std::string(line) + std::string(kCrLf); }

// For answers that are a single status line with no text block; `status` comes without its line
// end, which Status adds.
Answer Reply(std::string_view status, std::string summary, bool close = false) {
  return Answer{Status(status), close, std::move(summary)};
}

// The query of DEFINE and MATCH: UTF-8 on the wire, Windows-1251 in the core, trimmed as the
// window trims it.
std::string QueryFrom(std::string_view word) { return std::string(TrimQuery(Utf8ToCp1251(word))); }

// The pattern of MATCH: as a query, but a leading blank is part of it, as dictd takes it.
std::string PatternFrom(std::string_view word) {
  std::string pattern = Utf8ToCp1251(word);
  const std::string_view trimmed = TrimQuery(pattern);
  // This test comes before the pointer subtraction below, which is only defined while `trimmed`
  // points into `pattern`.
  if (trimmed.empty()) return {};
  // Cuts only what follows the trimmed part. For " cat " the trimmed view starts at 1 and has 3
  // bytes, so erase(4) leaves " cat" with its leading blank.
  pattern.erase(static_cast<size_t>(trimmed.data() - pattern.data()) + trimmed.size());
  return pattern;
}

// The databases a DEFINE or MATCH names: one, "*" (all) or "!" (the first that finds), in the
// catalog's order. Empty when the name is unknown.
std::vector<const Database*> Targets(const Catalog& catalog, std::string_view name) {
  std::vector<const Database*> dbs;
  // Both signs give the whole catalog here; stopping at the first database that finds something is
  // left to the loops in Define and Match. With an empty catalog the result is empty too, and the
  // callers answer 550. The pointers are borrowed, so the catalog must outlive them.
  if (name == "*" || name == "!") {
    for (const auto& db : catalog) dbs.push_back(db.get());
  } else if (const Database* db = FindDatabase(catalog, name)) {
    dbs.push_back(db);
  }
  return dbs;
}

constexpr std::string_view kInvalidDatabase =
    "550 Invalid database, use \"SHOW DB\" for list of databases";
constexpr std::string_view kNoMatch = "552 No match";
constexpr std::string_view kIllegal = "501 Syntax error, illegal parameters";

}  // namespace

std::vector<std::string> CardLines(std::string_view card, size_t column) {
  std::string text = MarkupText(FormatCard(card, ""));
  // Each control byte is replaced by one blank, never removed, so the line breaks of the rendering
  // become places to wrap. The cast matters where char is signed: without it the Cyrillic bytes
  // from 0x80 up would be negative, compare below 32 and be blanked.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == '\x7f') c = ' ';
  }
  // The transcriptions in IPA, found in the whole card before it is cut into lines; one code
  // point for each byte of `text`.
  const std::u32string shown = ShownText(text);
  // `piece` must be a view into `text`: its distance from the start of `text` is used as the index
  // into `shown`. Anything that changes the length of `text` after `shown` is made would shift
  // every line.
  const auto utf8 = [&](std::string_view piece) {
    return CodePointsToUtf8(
        std::u32string_view(shown).substr(piece.data() - text.data(), piece.size()));
  };
  std::vector<std::string> lines;
  // Column 0 means no wrapping: a limit longer than the text makes the first test in the loop take
  // all of it as one line.
  if (column == 0) column = text.size() + 1;
  // Windows-1251 has one byte per character, so the wrapping counts bytes.
  std::string_view rest = text;
  while (!rest.empty()) {
    if (rest.size() <= column) {
      lines.push_back(utf8(rest));
      break;
    }
    // The search includes index `column` itself, so a word ending exactly at the limit still fits.
    // With column 5, "abcde fg" has its blank at 5 and gives "abcde" and "fg", the blank being
    // dropped.
    size_t cut = rest.rfind(' ', column);
    size_t skip = 1;
    // With no blank to break at, or only one at the very start, which would give an empty line,
    // the text is cut at the limit and no character is dropped: "abcdefgh" at column 5 gives
    // "abcde" and "fgh". Each pass removes at least one byte, so the loop ends.
    if (cut == std::string_view::npos || cut == 0) {
      cut = column;
      skip = 0;
    }
    lines.push_back(utf8(rest.substr(0, cut)));
    rest.remove_prefix(cut + skip);
  }
  // An empty card still gives one line, an empty one.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

std::string DotStuffed(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    std::string_view rest = line;
    while (true) {
      // (A plain scan: find_first_of asks memchr once per character.)
      size_t end = 0;
      while (end < rest.size() && rest[end] != '\r' && rest[end] != '\n') ++end;
      // From here npos marks the last piece of this line; substr takes it as "to the end", and the
      // loop stops on it after writing the piece.
      if (end == rest.size()) end = std::string_view::npos;
      const std::string_view piece = rest.substr(0, end);
      // The test is made on each piece, not on each input line, because a split puts the piece at
      // the start of a line on the wire: "a\n.b" goes out as "a" and "..b". A bare "." left
      // undoubled would end the text early for the client.
      if (piece.starts_with('.')) out += '.';
      out += piece;
      out += kCrLf;
      if (end == std::string_view::npos) break;
      // CR LF counts as one break, a lone CR or LF as one each. A line that ends in a break
      // therefore gives an extra empty line after it.
      rest.remove_prefix(rest.substr(end, 2) == kCrLf ? end + 2 : end + 1);
    }
  }
  out += ".";
  out += kCrLf;
  return out;
}

// TOLKAR_VERSION is joined to the literals beside it at compile time, so it must be a string
// literal itself.
std::string Session::Banner(std::string_view host, std::string_view msg_id) {
  return "220 " + std::string(host) + " tolkar-dictd " TOLKAR_VERSION " <mime> " +
         std::string(msg_id) + std::string(kCrLf);
}

std::string Session::Text(const std::vector<std::string>& lines) const {
  return (mime_ ? std::string(kMimeHeader) : std::string()) + DotStuffed(lines);
}

bool Session::NeedsScan(std::string_view line) {
  const auto words = SplitCommandLine(line);
  if (!words || words->empty()) return false;
  const std::string verb = Upper((*words)[0]);
  // The word counts here and below are those Match and Define insist on; with any other count they
  // answer 501 without searching.
  if ((verb == "MATCH" || verb == "M") && words->size() == 4) {
    const auto strategy = StrategyNamed((*words)[2]);
    // An unknown strategy is answered with 551, which needs no search.
    if (!strategy) return false;
    for (const StrategyInfo& info : Strategies()) {
      if (info.strategy == *strategy) return !info.indexed;
    }
  }
  if ((verb == "DEFINE" || verb == "D") && words->size() == 3) {
    // Tested on the converted and trimmed query, the same string Define looks up.
    return QueryFrom((*words)[2]).find(kHeadwordSeparator) != std::string::npos;
  }
  return false;
}

bool Session::NeedsScan(std::string_view line, const Catalog& catalog) {
  if (NeedsScan(line)) return true;
  const auto words = SplitCommandLine(line);
  if (!words || words->size() != 3) return false;
  const std::string verb = Upper((*words)[0]);
  if (verb != "DEFINE" && verb != "D") return false;
  // A word without a card of its own is answered by its word forms, which may scan the cards.
  const std::string query = QueryFrom((*words)[2]);
  // Define does not try the word forms for an empty query, so it ends in 552 without a scan.
  if (query.empty()) return false;
  // Makes the same headword look-ups as Define. One card in one database is enough to rule the
  // word forms out, whichever of "*" or "!" was asked.
  for (const Database* db : Targets(catalog, (*words)[1])) {
    if (!db->Define(query).empty()) return false;
  }
  // Reached when no database has the word. An unknown database name leaves the list empty and gets
  // 550, so there is nothing to scan.
  return !Targets(catalog, (*words)[1]).empty();
}

Answer Session::Handle(std::string_view line, const Catalog& catalog, const ServerFacts& facts,
                       const std::stop_token& stop) {
  const auto split = SplitCommandLine(line);
  if (!split) return Reply(kIllegal, "unparsable");
  // A reference into `split`, which lives to the end of the method.
  const std::vector<std::string>& words = *split;
  if (words.empty()) return Reply("500 Syntax error, command not recognized", "empty");
  const std::string verb = Upper(words[0]);
  Answer answer;
  if (verb == "DEFINE" || verb == "D") {
    answer = Define(words, catalog, stop);
  } else if (verb == "MATCH" || verb == "M") {
    answer = Match(words, catalog, stop);
  } else if (verb == "SHOW") {
    answer = Show(words, catalog, facts);
  } else if (verb == "CLIENT") {
    answer = Reply("250 ok", "CLIENT: 250");
  } else if (verb == "STATUS" || verb == "S") {
    answer = Reply("210 status: up " + std::to_string(facts.uptime_seconds) + " s, " +
                       std::to_string(facts.open_connections) + " connections open, " +
                       std::to_string(facts.commands_answered) + " commands answered",
                   "STATUS: 210");
  } else if (verb == "HELP" || verb == "H") {
    answer.wire = Status("113 help text follows") +
                  Text({"DEFINE database word         -- look up word in database",
                        "MATCH database strategy word -- match word in database using strategy",
                        "SHOW DB                      -- list all accessible databases",
                        "SHOW DATABASES               -- list all accessible databases",
                        "SHOW STRAT                   -- list available matching strategies",
                        "SHOW STRATEGIES              -- list available matching strategies",
                        "SHOW INFO database           -- provide information about the database",
                        "SHOW SERVER                  -- provide site-specific information",
                        "OPTION MIME                  -- use MIME headers",
                        "CLIENT info                  -- identify client to server",
                        "STATUS                       -- display timing information",
                        "HELP                         -- display this help information",
                        "QUIT                         -- terminate connection", "",
                        "Databases: * means all of them, ! the first that finds the word.",
                        "Strategy . is lev for MATCH, else forms where lev finds nothing."}) +
                  Status("250 ok");
    answer.summary = "HELP: 113";
  } else if (verb == "OPTION") {
    // The size is tested first, so words[1] is read only when it exists. Nothing sets mime_ back
    // to false: the option holds for the rest of the session.
    if (words.size() == 2 && Upper(words[1]) == "MIME") {
      mime_ = true;
      answer = Reply("250 ok - using MIME headers", "OPTION MIME: 250");
    } else if (words.size() < 2) {
      answer = Reply(kIllegal, "OPTION: 501");
    } else {
      answer = Reply("503 Command parameter not implemented", "OPTION: 503");
    }
  } else if (verb == "QUIT" || verb == "Q") {
    answer = Reply("221 Closing connection", "QUIT: 221", true);
  } else if (verb == "AUTH" || verb == "SASLAUTH" || verb == "SASLRESP") {
    answer = Reply("502 Command not implemented", verb + ": 502");
  } else {
    answer = Reply("500 Syntax error, command not recognized", "unknown: 500");
  }
  // Runs on the finished answer of every recognized or unknown verb. An answer over the limit is
  // replaced as a whole, so the client never gets a part of it; one of exactly the limit passes.
  if (answer.wire.size() > options_.max_answer_bytes) {
    answer = Reply("420 Server temporarily unavailable: the answer is over " +
                       std::to_string(options_.max_answer_bytes) + " bytes",
                   verb + ": 420 answer too long", true);
  }
  return answer;
}

Answer Session::Define(const std::vector<std::string>& words, const Catalog& catalog,
                       const std::stop_token& stop) {
  if (words.size() != 3) return Reply(kIllegal, "DEFINE: 501");
  const std::string& name = words[1];
  const std::vector<const Database*> dbs = Targets(catalog, name);
  const std::string summary = "DEFINE " + name + ": ";
  if (dbs.empty()) return Reply(kInvalidDatabase, summary + "550");
  const std::string query = QueryFrom(words[2]);
  // The cards whose headword is the word; when no database has one, the cards its word forms
  // lead to (the bases of an English form, the English cards of a Russian word), the first
  // kDefineFormsLimit of each database, each under its own headword.
  std::vector<std::pair<const Database*, std::vector<int32_t>>> found;
  size_t count = 0;
  for (const Database* db : dbs) {
    // Databases without a hit are kept with an empty list, which adds nothing to the body.
    found.emplace_back(db, db->Define(query));
    count += found.back().second.size();
    if (count > 0 && name == "!") break;
  }
  size_t by_forms = 0;
  // The word forms are tried only when none of the databases asked has the word, so cards found by
  // headword and by form never mix in one answer.
  if (count == 0 && !query.empty()) {
    found.clear();
    for (const Database* db : dbs) {
      std::vector<int32_t> cards = db->Match(Strategy::kForms, query, stop);
      // Counted before the cut, while `count` grows by what is kept. With 35 cards in one database
      // and 5 in another, by_forms is 40 and count 25, and the status line tells the client both.
      by_forms += cards.size();
      if (cards.size() > kDefineFormsLimit) cards.resize(kDefineFormsLimit);
      count += cards.size();
      found.emplace_back(db, std::move(cards));
      if (count > 0 && name == "!") break;
    }
  }
  if (count == 0) return Reply(kNoMatch, summary + "552");
  std::string body;
  for (const auto& entry : found) {
    const auto& db = entry.first;  // named, not bound: a lambda below reads it
    for (const int32_t n : entry.second) {
      body += Status("151 " + Quote(Cp1251ToUtf8(db->Headword(n))) + " " + db->name() + " " +
                     Quote(db->Description()));
      // The header is added outside the CachedText call, so the text made by the lambda is the
      // same for sessions with and without OPTION MIME.
      if (mime_) body += kMimeHeader;
      body += db->CachedText(n, options_.wrap_column, [&] {
        return DotStuffed(CardLines(db->cards().card(n), options_.wrap_column));
      });
      // Once the body is over the limit, building more is wasted work. The cut body no longer
      // agrees with `count`, but it is never sent: being over the limit by itself, it makes Handle
      // put the 420 reply in its place.
      if (body.size() > options_.max_answer_bytes) break;
    }
    if (body.size() > options_.max_answer_bytes) break;
  }
  std::string status = "150 " + std::to_string(count) + " definitions retrieved";
  if (by_forms > 0) {
    // True only when some database had more than kDefineFormsLimit cards; otherwise the status
    // does not speak of a cut.
    status += by_forms > count
                  ? "; no card of the word itself, the first " + std::to_string(count) +
                        " of the " + std::to_string(by_forms) + " its word forms lead to"
                  : "; no card of the word itself, the cards its word forms lead to";
  }
  return Answer{Status(status) + body + Status("250 ok"), false,
                summary + "150 " + std::to_string(count) + (by_forms > 0 ? " by forms" : "")};
}

Answer Session::Match(const std::vector<std::string>& words, const Catalog& catalog,
                      const std::stop_token& stop) {
  if (words.size() != 4) return Reply(kIllegal, "MATCH: 501");
  const std::string& name = words[1];
  const std::string summary = "MATCH " + name + " " + words[2] + ": ";
  const std::vector<const Database*> dbs = Targets(catalog, name);
  if (dbs.empty()) return Reply(kInvalidDatabase, summary + "550");
  const auto strategy = StrategyNamed(words[2]);
  if (!strategy) {
    return Reply("551 Invalid strategy, use \"SHOW STRAT\" for a list of strategies",
                 summary + "551");
  }
  const std::string query = PatternFrom(words[3]);
  // The default strategy is lev, and the word forms where lev finds no headword.
  const bool by_default = words[2] == ".";
  std::vector<std::string> lines;
  // When a ranked strategy met its cap: how many cards hold the word in the databases asked.
  int64_t holding = 0;
  size_t capped = 0;
  for (const Database* db : dbs) {
    Database::HoldingCount held;
    std::vector<int32_t> cards = db->Match(*strategy, query, stop, &held);
    // Decided for each database by itself, unlike in Define: one database may answer by lev and
    // the next by word forms. `held` is not passed again, so it keeps what the first search
    // reported.
    if (cards.empty() && by_default) cards = db->Match(Strategy::kForms, query, stop);
    for (const int32_t n : cards) {
      lines.push_back(db->name() + " " + Quote(Cp1251ToUtf8(db->Headword(n))));
    }
    if (held.capped) ++capped;
    // A negative count adds nothing. Databases that did not meet the cap are summed too: 1500
    // cards in one and 30 in another make 1530 in the status line.
    holding += std::max<int64_t>(held.cards, 0);
    // Placed after the counting, so the database that answers "!" is included in `holding` and
    // `capped`.
    if (!lines.empty() && name == "!") break;
  }
  if (lines.empty()) return Reply(kNoMatch, summary + "552");
  const std::string count = std::to_string(lines.size());
  std::string status = "152 " + count + " matches found";
  if (capped > 0) {
    status += "; " + std::to_string(holding) + " cards hold the word, the first " +
              std::to_string(kMatchLimit) + (dbs.size() > 1 ? " of each database" : "") + " shown";
  }
  return Answer{Status(status) + Text(lines) + Status("250 ok"), false, summary + "152 " + count};
}

Answer Session::Show(const std::vector<std::string>& words, const Catalog& catalog,
                     const ServerFacts& facts) {
  // A bare SHOW leaves this empty, matches no branch and ends in the 501 at the bottom.
  const std::string what = words.size() >= 2 ? Upper(words[1]) : "";
  if ((what == "DB" || what == "DATABASES") && words.size() == 2) {
    if (catalog.empty()) return Reply("554 No databases present", "SHOW DB: 554");
    std::vector<std::string> lines;
    for (const auto& db : catalog) lines.push_back(db->name() + " " + Quote(db->Description()));
    return Answer{Status("110 " + std::to_string(lines.size()) + " databases present") +
                      Text(lines) + Status("250 ok"),
                  false, "SHOW DB: 110"};
  }
  if ((what == "STRAT" || what == "STRATEGIES") && words.size() == 2) {
    std::vector<std::string> lines;
    for (const StrategyInfo& s : Strategies()) {
      lines.push_back(std::string(s.name) + " " + Quote(s.description));
    }
    return Answer{Status("111 " + std::to_string(lines.size()) + " strategies available") +
                      Text(lines) + Status("250 ok"),
                  false, "SHOW STRAT: 111"};
  }
  if (what == "INFO" && words.size() == 3) {
    // Looks the name up directly, not through Targets, so "*" and "!" are not expanded: the text
    // describes a single database.
    const Database* db = FindDatabase(catalog, words[2]);
    if (db == nullptr) return Reply(kInvalidDatabase, "SHOW INFO: 550");
    return Answer{
        Status("112 database information follows") +
            Text({db->name() + ": " + db->Description(), "File: " + LoaderMessage(db->FileName()),
                  "Cards: " + std::to_string(db->cards().count()),
                  "Headwords are compared without regard to case. The strategies",
                  "word and translation search the whole card, as the Tolkar window",
                  "does, and give at most 999 cards ranked by where the word stands;",
                  "a Russian word finds the English cards that translate it."}) +
            Status("250 ok"),
        false, "SHOW INFO: 112"};
  }
  if (what == "SERVER" && words.size() == 2) {
    return Answer{Status("114 server information follows") +
                      Text({"tolkar-dictd " TOLKAR_VERSION " on " + facts.host,
                            "Up " + std::to_string(facts.uptime_seconds) + " s, " +
                                std::to_string(catalog.size()) + " databases."}) +
                      Status("250 ok"),
                  false, "SHOW SERVER: 114"};
  }
  // Also reached by a known subcommand with the wrong number of words, such as SHOW INFO without a
  // database.
  return Reply(kIllegal, "SHOW: 501");
}

}  // namespace tolkar
