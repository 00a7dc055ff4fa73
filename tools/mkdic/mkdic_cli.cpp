/*
 * Turns an argument list into one finished CliResult: Run picks the command, ParseBuild checks the
 * arguments of build, and Build, Dump or Info does the work and returns its text. Nothing is
 * printed here; output gathers in strings, so a command that fails halfway yields only an error
 * message. Wrong usage travels back as a return value and gives exit code 2, while failures of
 * files or memory travel as exceptions and give exit code 1. Load failures are caught in Run,
 * where the path is at hand to explain them, and the rest in RunMkdic.
 */
#include "mkdic/mkdic_cli.h"

#include <cstdio>
#include <new>
#include <optional>
#include <string_view>

#include "common/arguments.h"
#include "common/make_dictionary_program.h"
#include "dictionary/headword.h"
#include "dictionary/load_dictionary.h"
#include "dictionary/snapshot.h"
#include "mkdic/card_text.h"
#include "mkdic/dic_file.h"
#include "mkdic/dictd_source.h"
#include "mkdic/text_source.h"
#include "presentation/load_messages.h"
#include "text/cp1251.h"

#ifndef TOLKAR_VERSION
#error "TOLKAR_VERSION must be defined by the build"
#endif

namespace tolkar {
namespace {

constexpr char kProgram[] = "tolkar-mkdic";

// A raw string, printed exactly as it stands. It restates the default encoding, the option names
// and the exit codes, so a change to ParseBuild, BuildArgs or the kExit constants has to be made
// here too.
constexpr char kHelp[] =
    R"(Usage:
  tolkar-mkdic build --from dictd INDEX DICT -o OUTPUT
  tolkar-mkdic build --from text FILE [--encoding utf8|cp1251] -o OUTPUT
  tolkar-mkdic dump DIC
  tolkar-mkdic info DIC
  tolkar-mkdic --help | --version

Builds and inspects dic.dat, the dictionary file of Tolkar: one zlib stream of
Windows-1251 text, one card a line (the headword, two spaces, the article).

Commands:
  build  Converts a source into OUTPUT.
         --from dictd: a dictd database; INDEX is its .index file, DICT its
           .dict or dictzip .dict.dz. One card per index entry, in index
           order; the "00-database" entries are left out.
         --from text: a file of ready cards, one a line.
         Characters that Windows-1251 lacks become an ASCII transcription
         (phonetic signs) or "?". OUTPUT is written under a temporary name and
         renamed, so an existing file is replaced only on success.
  dump   Prints every card of DIC as UTF-8, one a line.
  info   Prints the card count, the compressed and inflated sizes, the
         letter index, how many cards lack the two-space separator, and
         whether a load snapshot of DIC exists in the cache
         ($XDG_CACHE_HOME/tolkar, by default ~/.cache/tolkar).

Options:
  --from dictd|text        the kind of source (build)
  --encoding utf8|cp1251   the encoding of the source (build; default utf8)
  -o, --output FILE        the file to write (build)
  -h, --help               show this text and exit
  --version                show the version and exit

Exit status: 0 done, 1 bad input (a file that cannot be read, converted or
written), 2 bad usage.
)";

// For a command line that is wrong in itself: the message adds a pointer to --help, which BadInput
// leaves out because there the arguments were fine and a file or memory failed.
CliResult Usage(std::string_view problem) {
  CliResult result;
  result.exit_code = kExitUsage;
  result.err =
      std::string(kProgram) + ": " + std::string(problem) + "\nTry '" + kProgram + " --help'.\n";
  return result;
}

CliResult BadInput(std::string_view problem) {
  CliResult result;
  result.exit_code = kExitBadInput;
  result.err = std::string(kProgram) + ": " + std::string(problem) + "\n";
  return result;
}

// The arguments behind the command word, as the argument reader takes them.
std::vector<std::string_view> Views(const std::vector<std::string>& args) {
  // Skips the command word, so `args` must not be empty; Run checks that before anything calls
  // this. The views point into the strings of `args`, which must outlive them.
  return std::vector<std::string_view>(args.begin() + 1, args.end());
}

// An empty `from` or `output` means the option was not given, which is how ParseBuild detects a
// missing one; `encoding` starts with its default instead.
struct BuildArgs {
  std::string from;
  std::string encoding = "utf8";
  std::string output;
  std::vector<std::string> inputs;
};

// Parses the arguments of build; returns the usage problem, or nullopt when they are right.
std::optional<std::string> ParseBuild(const std::vector<std::string>& args, BuildArgs& parsed) {
  // Options and operands may be mixed in any order; operands are kept in the order given, which
  // for dictd decides which is INDEX and which DICT.
  ArgumentReader reader(Views(args));
  while (reader.Next()) {
    if (reader.operand()) {
      parsed.inputs.emplace_back(reader.arg());
      continue;
    }
    const std::string_view name = reader.name();
    // The option name only selects the field to fill; the value is taken once, after the chain. An
    // option given twice therefore keeps its last value, and an unknown one is reported before a
    // value is asked for.
    std::string* target = nullptr;
    if (name == "--from") {
      target = &parsed.from;
    } else if (name == "--encoding") {
      target = &parsed.encoding;
    } else if (name == "-o" || name == "--output") {
      target = &parsed.output;
    } else {
      return "unknown option '" + std::string(reader.arg()) + "'";
    }
    const std::optional<std::string_view> value = reader.TakeValue();
    if (!value) return "option '" + std::string(name) + "' needs a value";
    *target = *value;
  }
  // The kind of source is checked first because the number of operands depends on it.
  if (parsed.from.empty()) return std::string("build needs --from dictd or --from text");
  if (parsed.from != "dictd" && parsed.from != "text") {
    return "unknown source kind '" + parsed.from + "' (use dictd or text)";
  }
  if (parsed.encoding != "utf8" && parsed.encoding != "cp1251") {
    return "unknown encoding '" + parsed.encoding + "' (use utf8 or cp1251)";
  }
  // `from` can only be "dictd" or "text" at this point, so everything else than dictd wants one
  // FILE.
  const size_t wanted = parsed.from == "dictd" ? 2 : 1;
  if (parsed.inputs.size() != wanted) {
    return parsed.from == "dictd" ? std::string("build --from dictd needs INDEX and DICT")
                                  : std::string("build --from text needs one FILE");
  }
  if (parsed.output.empty()) return std::string("build needs -o OUTPUT");
  return std::nullopt;
}

// Expects arguments that ParseBuild accepted. All reading, converting and compressing comes before
// the write, so bad input throws while OUTPUT is still untouched.
CliResult Build(const BuildArgs& args) {
  // ParseBuild let only "utf8" and "cp1251" through, so the other branch is UTF-8. The encoding
  // applies to both kinds of source.
  const Encoding encoding = args.encoding == "cp1251" ? Encoding::kCp1251 : Encoding::kUtf8;
  ConversionStats stats;
  std::vector<std::string> cards;
  if (args.from == "dictd") {
    const std::string index = ReadWholeFile(args.inputs[0]);
    const std::string dict = ReadDictData(ReadWholeFile(args.inputs[1]), args.inputs[1]);
    // The names go along only for error messages; the bytes were read above.
    cards = CardsFromDictd(index, dict, {args.inputs[0], args.inputs[1]}, encoding, stats);
  } else {
    cards = CardsFromText(ReadWholeFile(args.inputs[0]), args.inputs[0], encoding, stats);
  }
  // Counts as MakeDicBytes does, with 2 bytes for the CR LF behind each card: cards of 10 and 20
  // bytes make 34 bytes of text.
  size_t text_size = 0;
  for (const std::string& card : cards) text_size += card.size() + 2;
  const std::string bytes = MakeDicBytes(cards);
  WriteFileReplacing(args.output, bytes);

  CliResult result;
  result.out = "wrote " + args.output + ": " + std::to_string(stats.cards) + " cards, " +
               std::to_string(text_size) + " bytes of text, " + std::to_string(bytes.size()) +
               " bytes compressed\n";
  // These counters concern index entries and their articles, so they are shown for dictd sources
  // only.
  if (args.from == "dictd") {
    result.out += "  database entries left out: " + std::to_string(stats.skipped_entries) + "\n";
    result.out +=
        "  headwords taken from the index: " + std::to_string(stats.headwords_from_index) + "\n";
  }
  result.out += "  phonetic characters transcribed: " + std::to_string(stats.transcribed) + "\n";
  result.out += "  characters replaced by \"?\": " + std::to_string(stats.unmappable) + "\n";
  if (args.from == "dictd") {
    result.out +=
        "  headwords with repeated blanks collapsed: " + std::to_string(stats.headwords_collapsed) +
        "\n";
  }
  return result;
}

// The letter of an index entry, readable on a terminal.
std::string ShowLetter(uint8_t letter) {
  const char c = static_cast<char>(letter);
  // Control characters and DEL would disturb a terminal, so they appear as a code: 7 becomes 0x07.
  // Other bytes are shown in quotes after conversion from Windows-1251, so 0xC0 becomes 'А'.
  if (letter < 0x20 || letter == 0x7F) {
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", letter);
    return code;
  }
  return "'" + Cp1251ToUtf8(std::string_view(&c, 1)) + "'";
}

// Loads the dictionary as a whole and then reports on it, so a file that the loader refuses gives
// its error and no partial report.
CliResult Info(const std::string& path) {
  StreamFacts facts;
  const Dictionary dictionary = LoadDictionaryFile(path, &facts);
  int64_t without_separator = 0;
  // Cards are numbered from 0, so -1 can stand for "none found".
  int64_t first_without = -1;
  for (int32_t n = 0; n < dictionary.cards.count(); ++n) {
    if (!HasHeadword(dictionary.cards.card(n))) {
      if (first_without < 0) first_without = n;
      ++without_separator;
    }
  }
  CliResult result;
  std::string& out = result.out;
  out += "file: " + path + "\n";
  out += "cards: " + std::to_string(dictionary.cards.count()) + "\n";
  out += "compressed size: " + std::to_string(facts.file_size) + " bytes\n";
  out += "inflated size: " + std::to_string(facts.inflated_size) + " bytes\n";
  // The cards' text is what the stream inflated to up to its first NUL.
  if (const size_t text_size = dictionary.cards.text().size(); text_size < facts.inflated_size) {
    // The length of the text before the NUL is also the NUL's offset: 100 bytes of text put it at
    // offset 100.
    out += "  the text ends at a NUL byte at offset " + std::to_string(text_size) +
           "; the loader ignores what follows\n";
  }
  out += "cards without the two-space separator: " + std::to_string(without_separator);
  if (first_without >= 0) out += " (the first is card " + std::to_string(first_without) + ")";
  out += "\n";
  out += "letter index: " + std::to_string(dictionary.index.count()) + " entries\n";
  for (int32_t k = 0; k < dictionary.index.count(); ++k) {
    const LetterIndexEntry& entry = dictionary.index.entry(k);
    out +=
        "  " + ShowLetter(entry.letter) + " from card " + std::to_string(entry.first_card) + "\n";
  }
  // The branches go from least to most known: no path at all, a path that is not used, a path with
  // no snapshot yet, and last an existing one, where alone `matches` tells something.
  const SnapshotStatus snapshot = SnapshotStatusOf(path, CacheOptions::FromEnvironment());
  if (snapshot.snapshot_path.empty()) {
    out += "load snapshot: none (no cache folder)\n";
  } else if (!snapshot.untrusted.empty()) {
    // Neither read nor written, so no load replaces it: say why.
    out += "load snapshot: " + snapshot.snapshot_path + " (not used: " + snapshot.untrusted + ")\n";
  } else if (!snapshot.exists) {
    out += "load snapshot: none (it would be " + snapshot.snapshot_path + ")\n";
  } else {
    out += "load snapshot: " + snapshot.snapshot_path +
           (snapshot.matches ? " (matches the file)\n"
                             : " (does not match the file; the next load replaces it)\n");
  }
  return result;
}

CliResult Dump(const std::string& path) {
  const Dictionary dictionary = LoadDictionaryFile(path);
  CliResult result;
  // A Cyrillic letter takes one byte in Windows-1251 and two in UTF-8, so twice the size is a good
  // estimate. It is no limit: some signs, such as the dash, take three bytes, and the string then
  // grows if it must.
  result.out.reserve(dictionary.cards.text().size() * 2);
  for (int32_t n = 0; n < dictionary.cards.count(); ++n) {
    result.out += Cp1251ToUtf8(dictionary.cards.card(n));
    // The cards come without their line ends, so each gets a plain LF here; an empty card prints
    // as an empty line.
    result.out += '\n';
  }
  return result;
}

CliResult Run(const std::vector<std::string>& args) {
  // Must stay first: args[0] below and Views both need at least one argument.
  if (args.empty()) return Usage("no command given");
  const std::string& command = args[0];
  // Help wins over every other check, wherever it stands before a "--", so `build --from text
  // --help` shows the help and not a complaint about missing arguments. Behind "--" the same word
  // is left for the command to take as an operand.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") return CliResult{kExitOk, kHelp, ""};
  }
  // Unlike --help, this counts only in the place of the command word.
  if (command == "--version") {
    return CliResult{kExitOk, std::string(kProgram) + " " + TOLKAR_VERSION + "\n", ""};
  }
  if (command == "build") {
    BuildArgs parsed;
    // A parse problem ends here with exit code 2; exceptions from Build pass on to RunMkdic.
    if (std::optional<std::string> problem = ParseBuild(args, parsed)) return Usage(*problem);
    return Build(parsed);
  }
  if (command == "dump" || command == "info") {
    std::vector<std::string> paths;
    ArgumentReader reader(Views(args));
    while (reader.Next()) {
      // dump and info have no options of their own, so anything that is not an operand is refused.
      if (!reader.operand()) return Usage("unknown option '" + std::string(reader.arg()) + "'");
      paths.emplace_back(reader.arg());
    }
    if (paths.size() != 1) return Usage(command + " needs one DIC file");
    // Every failure of the load is told as the window and tolkar-lookup tell it: the loader's
    // message, then what is wrong with the file and the command that makes a new one.
    try {
      // The handler for bad_alloc must come before the one for std::exception, its base class, or
      // lack of memory would be explained as a fault of the file.
      return command == "dump" ? Dump(paths[0]) : Info(paths[0]);
    } catch (const std::bad_alloc&) {
      return BadInput("out of memory loading " + paths[0]);
    } catch (const std::exception& e) {
      const std::string explanation = ExplainLoadFailure(e, paths[0], MakeDictionaryProgramHere());
      // The explanation may be empty; then the loader's message stands alone, with no blank line
      // behind it.
      return BadInput(e.what() + (explanation.empty() ? "" : "\n" + explanation));
    }
  }
  return Usage("unknown command '" + command + "'");
}

}  // namespace

// The outermost catch for every command. InputError and WriteError carry messages made for the
// user and pass unchanged; bad_alloc, which MakeDicBytes also throws when zlib fails, gets a fixed
// text because its own what() says little to a user.
CliResult RunMkdic(const std::vector<std::string>& args) {
  try {
    return Run(args);
  } catch (const InputError& e) {
    return BadInput(e.what());
  } catch (const WriteError& e) {
    return BadInput(e.what());
  } catch (const std::bad_alloc&) {
    return BadInput("out of memory");
  } catch (const std::exception& e) {
    // No failure ends the program uncaught.
    return BadInput(e.what());
  }
}

}  // namespace tolkar
