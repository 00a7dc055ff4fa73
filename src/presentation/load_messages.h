// What the user is told about loading the dictionary: the report line the view shows once the
// cards are in, and the explanation that the window and the command-line tools add to a load
// that failed (what is wrong with the file, and how to make a new one). The command that makes
// one is the caller's: only the program's edge knows where it runs.
#ifndef TOLKAR_PRESENTATION_LOAD_MESSAGES_H_
#define TOLKAR_PRESENTATION_LOAD_MESSAGES_H_

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace tolkar {

// Returns the one plain Windows-1251 line that tells how many cards were loaded: three texts
// around the count given twice. Example: LoadReport(46000) is "Загружено статей: 46000 из
// 46000." ("46,000 cards loaded of 46,000"), in Windows-1251.
std::string LoadReport(int32_t card_count);

// Returns the plain Windows-1251 line the window writes below the load report when the file
// held no card: "Словарь пуст: в нём нет ни одной статьи. (The dictionary is empty: it holds
// no cards.)"
std::string EmptyDictionaryLine();

// The program that makes a dic.dat, as it is installed beside the window, and the start of the
// command that runs it by that name.
inline constexpr char kMakeDictionaryProgram[] = "tolkar-make-dictionary";
inline constexpr char kInstalledMakeDictionary[] = "tolkar-make-dictionary --target";

// Returns `word` as one shell word: as it is when it holds only characters the shell leaves
// alone (and `always_quote` is false), otherwise in double quotes with ", \, $ and ` escaped.
// Examples: "/usr/bin/x" -> "/usr/bin/x"; "/a b" -> "\"/a b\"".
std::string ShellWord(std::string_view word, bool always_quote = false);

// Returns the command that makes dic.dat in `folder`: `make_program`, the start of the command
// as the program's edge finds it where it runs (kInstalledMakeDictionary, a full path with
// " --target", or a source tree's "scripts/make-dictionary"), then the folder, always quoted.
// Example: ("tolkar-make-dictionary --target", "/home/ann/d") ->
// "tolkar-make-dictionary --target \"/home/ann/d\"".
std::string MakeDictionaryCommand(std::string_view make_program, std::string_view folder);

// Returns what the user is told, below the error's own message, about a failed load of the
// file at `full_path`: the file on a line of its own, then what is wrong and what to do in one
// short Russian line and one short English line in brackets, then `make_command` alone on the
// last line, so that it can be copied whole; lines ended by LF but the last. UTF-8, since it
// holds the path. It explains ECannotOpenFile (missing, a folder, no permission, unreadable; the
// path it holds is the one shown), ENotRegularFile, EDictionaryFileTooLarge, EDictionaryTooLarge
// and EDecompressionError (not a dictionary, cut short, wrong check value, damaged); for any
// other error it returns "".
// Example (a cut file): "/d/dic.dat\nФайл словаря обрезан. Удалите его и создайте словарь
// командой:\n(The dictionary file is cut short. Remove it, then make the dictionary with:)\nCMD".
std::string LoadFailureExplanation(const std::exception& error, std::string_view full_path,
                                   std::string_view make_command);

// LoadFailureExplanation for a failed load of `path` (relative paths against the working
// directory), with the command of `make_program` that makes dic.dat in the folder of that file.
// When `looked_in` holds more than one place (the usual places were searched: DictionaryPlaces)
// and none held a file, it names every place instead, each once and on a line of its own (the
// working directory may be a data folder too), and the command makes dic.dat in the user's own
// folder, the one of looked_in[1]:
// "/w/dic.dat\n/home/ann/.local/share/tolkar/dic.dat\n...\nСловаря dic.dat нет ни в одном из
// этих мест. Создайте его командой:\n(dic.dat is in none of these places. Make it with:)\nCMD".
// The window's box, the tools' error output and the server's log all show this text.
std::string ExplainLoadFailure(const std::exception& error, const std::string& path,
                               std::string_view make_program,
                               const std::vector<std::string>& looked_in = {});

}  // namespace tolkar

#endif  // TOLKAR_PRESENTATION_LOAD_MESSAGES_H_
