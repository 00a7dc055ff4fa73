#include "lookup/lookup.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <utility>

#include "common/arguments.h"
#include "common/make_dictionary_program.h"
#include "dictionary/dictionary_path.h"
#include "lookup/terminal_view.h"
#include "lookup/terminal_window.h"
#include "presentation/load_messages.h"
#include "presentation/markup_renderer.h"
#include "presentation/open_dictionary.h"
#include "search/run_search.h"
#include "search/scan.h"
#include "search/search_modes.h"
#include "text/cp1251.h"
#include "text/fold.h"

namespace tolkar {
namespace {

constexpr std::string_view kProgram = "tolkar-lookup";

// A message of the loader or the system is shown as it is when it is UTF-8 (a path from the
// command line is), and read as Windows-1251 otherwise (the program's own texts are).
std::string MessageText(std::string_view what) {
  // Plain ASCII is valid UTF-8 too, so it passes through unchanged.
  if (DecodeUtf8(what).has_value()) return std::string(what);
  return Cp1251ToUtf8(what);
}

// The flags of the modes in table order, "--exact, --part and --translation", with `last`
// before the last one; only those of the modes where "whole word" applies when asked.
std::string ModeFlags(bool whole_word_only, std::string_view last) {
  std::vector<std::string_view> flags;
  for (const ModeRule& rule : kModeRules) {
    if (rule.whole_word || !whole_word_only) flags.push_back(rule.console_flag);
  }
  std::string text;
  for (size_t i = 0; i < flags.size(); ++i) {
    if (i > 0) text += i + 1 == flags.size() ? last : std::string_view(", ");
    text += flags[i];
  }
  return text;
}

// The lines of --help for the modes' flags, each text at column 21.
std::string ModeOptionLines() {
  std::string lines;
  for (const ModeRule& rule : kModeRules) {
    std::string line = "  " + std::string(rule.console_flag);
    line.resize(std::max<size_t>(line.size() + 1, 21), ' ');
    lines += line;
    lines += rule.console_help;
    lines += '\n';
  }
  return lines;
}

int UsageError(const LookupIo& io, std::string_view error) {
  io.err << kProgram << ": " << error << "\nTry '" << kProgram << " --help' for more.\n";
  return kExitUsage;
}

// True when mode Exact's search for `query` in the cards of the query's letter run (read alone,
// see DictionaryCache::LoadLetterRun) answers as the search in the whole dictionary does: the
// whole one scans the same run and stops on its first exact card, so when there is one, and it
// gets no additions (with `forms`) that would look beyond the run, the output is the same.
bool RunAnswersAlone(const Dictionary& run, std::string_view query, bool fold, bool forms) {
  ScanOptions scan_options;
  scan_options.fold = fold;
  scan_options.stop_on_exact = true;
  const ScanResult scan =
      Scan(run.cards, query, CardRange{0, run.cards.count() - 1}, scan_options, [](int32_t) {});
  return scan.stopped_on_exact && (!forms || AddsNothingAfter(run.cards.card(scan.exact_card)));
}

int Run(const LookupOptions& options, const LookupIo& io) {
  const std::string query = QueryOf(options.words);
  const std::string_view trimmed = TrimQuery(query);
  if (trimmed.empty()) return UsageError(io, "the query is blank");

  // --no-cache: no cache file at all, the lemmatizer's table as well as the load snapshot.
  std::optional<NoCacheScope> no_cache;
  if (options.no_cache) no_cache.emplace();
  DictionaryCache cache(CacheOptions::FromEnvironment());
  // Without --dict, the first of the usual places that holds a dic.dat.
  std::vector<std::string> places = options.dict_path.empty()
                                        ? DictionaryPlaces(DataFolders::FromEnvironment())
                                        : std::vector<std::string>{options.dict_path};
  int32_t card_count = 0;
  OpenedDictionary opened = OpenDictionary(
      std::move(places),
      [&](const std::string& dict_path) {
        // A look-up of a headword first reads only the cards of its first letter; the whole
        // dictionary only when they do not answer alone.
        std::optional<LetterRun> run;
        if (options.mode == SearchMode::kExact) {
          run = cache.LoadLetterRun(dict_path, static_cast<unsigned char>(FoldChar(trimmed[0])));
          if (run &&
              !RunAnswersAlone(run->cards, trimmed, !options.case_sensitive, options.forms)) {
            run.reset();
          }
        }
        if (run) {
          card_count = run->card_count;
          return std::move(run->cards);
        }
        // The scan folds as it compares, so cards read from the snapshot come without their
        // folded copy; the word forms make it only when they read it.
        Dictionary whole = cache.Load(dict_path, Folding::kLeftToCaller);
        card_count = whole.cards.count();
        return whole;
      },
      MakeDictionaryProgramHere);
  switch (opened.outcome) {
    case OpenOutcome::kLoaded:
      break;
    case OpenOutcome::kOutOfMemory:
      io.err << kProgram << ": out of memory loading " << opened.path << '\n';
      return kExitError;
    case OpenOutcome::kMissing:
      // A file named with --dict that is not there: the command that makes a dictionary is
      // offered only when it would make that very file, a dic.dat.
      if (!options.dict_path.empty() &&
          std::filesystem::path(opened.full_path).filename() != "dic.dat") {
        io.err << kProgram << ": the dictionary file \"" << MessageText(opened.full_path)
               << "\" given with --dict does not exist\n";
        return kExitError;
      }
      [[fallthrough]];
    case OpenOutcome::kFailed:
      io.err << kProgram << ": " << MessageText(opened.message) << '\n';
      if (!opened.explanation.empty()) io.err << opened.explanation << '\n';
      return kExitError;
  }
  Dictionary dictionary = std::move(opened.dictionary);
  if (options.verbose) io.err << Cp1251ToUtf8(LoadReport(card_count)) << '\n';

  const bool color = options.color == ColorWhen::kAlways ||
                     (options.color == ColorWhen::kAuto && io.out_is_terminal);
  TerminalView view(io.out, TerminalViewOptions{.color = color,
                                                .escape_controls = color || io.out_is_terminal,
                                                .width = io.out_is_terminal ? io.terminal_width : 0,
                                                .skip_leading_empty_lines = io.out_is_terminal});
  view.set_message_lines({MarkupText(NoExactLine(trimmed)), MarkupText(NotFoundLine(trimmed))});
  TerminalWindow window(TerminalWindowOptions{.query = query,
                                              .mode = options.mode,
                                              .ignore_case = !options.case_sensitive,
                                              .whole_word = options.whole_word,
                                              .flush_each_card = io.out_is_terminal},
                        view, io.take_interrupt);
  WordForms* const forms = options.forms ? &ProgramWordForms() : nullptr;
  const SearchOutcome outcome = RunSearch(window, dictionary, forms);
  view.Finish();
  if (!io.out) {
    io.err << kProgram << ": cannot write the output\n";
    return kExitError;
  }
  io.out.flush();  // the output is complete before the snapshot is written
  if (!cache.SaveSnapshot(dictionary) && !options.quiet) {
    io.err << kProgram << ": " << cache.save_error() << '\n';
  }
  if (forms != nullptr && !forms->problem().empty() && !options.quiet) {
    io.err << kProgram << ": " << forms->problem() << '\n';
  }
  if (window.interrupted()) return kExitInterrupted;
  return outcome.cards + outcome.added_cards > 0 ? kExitOk : kExitNoCard;
}

}  // namespace

std::string LookupUsage() {
  std::string usage =
      "Usage: tolkar-lookup [OPTION]... QUERY...\n"
      "Looks QUERY (its words joined by one blank) up in the dictionary, as the Tolkar window\n"
      "does, and writes the cards it finds.\n"
      "\n";
  usage += ModeOptionLines();
  usage += "  --whole-word       with " + ModeFlags(/*whole_word_only=*/true, " or ") +
           ": only QUERY as a whole word\n";
  usage +=
      "  --case-sensitive   letter case counts (by default it does not)\n"
      "  --dict FILE        the dictionary file (default: the first dic.dat of the working\n"
      "                     directory, $XDG_DATA_HOME/tolkar, then each $XDG_DATA_DIRS/tolkar)\n"
      "  --color WHEN       styles and colours: auto (when writing to a terminal), always, never\n"
      "  --quiet            nothing on standard error but the errors\n"
      "  --verbose          the load report (how many cards were loaded) on standard error\n"
      "  --no-cache         neither read nor write any cache file: the load snapshot, the\n"
      "                     table of Russian word forms (also TOLKAR_NO_CACHE=1)\n"
      "  --no-forms         only the window's own output: no cards for the bases of a form\n"
      "                     (houses -> house), for the headwords pointer cards point to\n"
      "                     (children -> child) or for a Russian word's lemmas\n"
      "  --help             this text\n"
      "  --version          the version\n"
      "\n"
      "Put -- before a query that begins with '-'. Ctrl+C stops the output.\n"
      "When the window's own output shows no ordinary card, Tolkar's additions follow it, each\n"
      "group under a line of its own.\n"
      "Exit status: 0 cards written, 1 the dictionary did not load or the output failed,\n"
      "2 bad usage or a blank query, 3 no card written, 130 stopped by Ctrl+C.\n";
  return usage;
}

// The words "ice" and "cream" give the same query as one quoted "ice cream". Blanks inside a word
// are kept, and an empty list gives an empty query.
std::string QueryOf(const std::vector<std::string>& words) {
  std::string joined;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += words[i];
  }
  return Utf8ToCp1251(joined);
}

ParsedArguments ParseLookupArguments(const std::vector<std::string_view>& args) {
  ParsedArguments parsed;
  LookupOptions& o = parsed.options;
  bool mode_given = false;
  auto fail = [&parsed](std::string error) {
    parsed.error = std::move(error);
    return parsed;
  };
  auto set_mode = [&](SearchMode m) -> bool {
    if (mode_given && o.mode != m) return false;
    o.mode = m;
    mode_given = true;
    return true;
  };
  ArgumentReader reader(args);
  while (reader.Next()) {
    if (reader.operand()) {
      o.words.emplace_back(reader.arg());
      continue;
    }
    const std::string_view name = reader.name();
    const bool flag = !reader.has_inline_value();
    if (name == "--dict") {
      const std::optional<std::string_view> value = reader.TakeValue();
      if (!value || value->empty()) return fail("option '--dict' needs a file name");
      o.dict_path = std::string(*value);
    } else if (name == "--color" || name == "--colour") {
      const std::optional<std::string_view> value = reader.TakeValue();
      if (!value) return fail("option '--color' needs auto, always or never");
      if (*value == "auto") {
        o.color = ColorWhen::kAuto;
      } else if (*value == "always") {
        o.color = ColorWhen::kAlways;
      } else if (*value == "never") {
        o.color = ColorWhen::kNever;
      } else {
        return fail("option '--color' takes auto, always or never, not '" + std::string(*value) +
                    "'");
      }
    } else if (const ModeRule* rule = RuleOfConsoleFlag(name); flag && rule != nullptr) {
      if (!set_mode(rule->mode)) {
        return fail("only one of " + ModeFlags(/*whole_word_only=*/false, " and "));
      }
    } else if (flag && name == "--whole-word") {
      o.whole_word = true;
    } else if (flag && name == "--case-sensitive") {
      o.case_sensitive = true;
    } else if (flag && name == "--quiet") {
      o.quiet = true;
    } else if (flag && name == "--verbose") {
      o.verbose = true;
    } else if (flag && name == "--no-cache") {
      o.no_cache = true;
    } else if (flag && name == "--no-forms") {
      o.forms = false;
    } else if (flag && (name == "--help" || name == "-h")) {
      o.help = true;
    } else if (flag && name == "--version") {
      o.version = true;
    } else if (!flag) {
      return fail("option '" + std::string(name) + "' takes no value");
    } else {
      return fail("unknown option '" + std::string(reader.arg()) +
                  "' (put -- before a query that begins with '-')");
    }
  }
  if (o.words.empty() && !o.help && !o.version) return fail("no query");
  return parsed;
}

int RunLookup(const std::vector<std::string_view>& args, const LookupIo& io) {
  try {
    const ParsedArguments parsed = ParseLookupArguments(args);
    if (!parsed.error.empty()) return UsageError(io, parsed.error);
    // Tested before version, so help wins when both are given.
    if (parsed.options.help) {
      io.out << LookupUsage();
      io.out.flush();
      return kExitOk;
    }
    if (parsed.options.version) {
      io.out << kProgram << ' ' << TOLKAR_VERSION << '\n';
      io.out.flush();
      return kExitOk;
    }
    return Run(parsed.options, io);
  } catch (const std::exception& e) {
    // Load failures are reported inside Run; this takes what other steps throw, such as running
    // out of memory during the search.
    io.err << kProgram << ": " << MessageText(e.what()) << '\n';
    return kExitError;
  }
}

}  // namespace tolkar
