// What the user is told about loading the dictionary: the report line the view shows once the
// cards are in, and the explanation that the window and the command-line tools add to a load
// that failed (what is wrong with the file, and how to make a new one where the program runs).
#ifndef TOLKAR_PRESENTATION_LOAD_MESSAGES_H_
#define TOLKAR_PRESENTATION_LOAD_MESSAGES_H_

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace tolkar {

// Returns the one plain Windows-1251 line that tells how many cards were loaded: three texts
// around the count given twice. Example: LoadReport(46000) is "Загружено статей: 46000 из
// 46000." ("46,000 cards loaded of 46,000"), in Windows-1251.
std::string LoadReport(int32_t card_count);

// Returns the plain Windows-1251 line the window writes below the load report when the file
// held no card: "Словарь пуст: в нём нет ни одной статьи. (The dictionary is empty: it holds
// no cards.)"
std::string EmptyDictionaryLine();

// The program that makes a dic.dat, as it is installed beside the window.
inline constexpr char kMakeDictionaryProgram[] = "tolkar-make-dictionary";

// Returns the command that makes dic.dat in `folder`, in a form that works where `program` (the
// full path of the running program) lies, with `path_variable` the value of PATH:
//   tolkar-make-dictionary --target "F"         when the tolkar-make-dictionary beside the
//                                               program is the first one PATH finds (installed);
//   /opt/t/bin/tolkar-make-dictionary --target "F"   when one lies beside the program but PATH
//                                               finds another or none;
//   /src/t/scripts/make-dictionary "F"          when the program lies in a build folder of a
//                                               source tree (a folder above it holds
//                                               scripts/make-dictionary and the tools);
//   tolkar-make-dictionary --target "F"         otherwise.
// A path holding characters the shell treats specially is double-quoted; the folder always is.
std::string MakeDictionaryCommand(const std::filesystem::path& program,
                                  std::string_view path_variable, std::string_view folder);

// Returns the full path of the running program, or an empty path when the system does not say.
std::filesystem::path RunningProgram();

// Returns what the user is told, below the error's own message, about a failed load of the
// file at `full_path`: what is wrong, in Russian and then in English in brackets, and how to
// mend it with `make_command`, each line ended by LF except the last. UTF-8, since it holds the
// path. It explains ECannotOpenFile (missing, a folder, no permission, unreadable; the path it
// holds is the one shown) and EDecompressionError (not a dictionary, cut short, wrong check
// value, damaged); for any other error it returns "".
// Example (a cut file): "Файл словаря \"/d/dic.dat\" обрезан: ...\n(The dictionary file
// \"/d/dic.dat\" is cut short: ...)\nУдалите этот файл и создайте словарь: CMD\n(Remove that
// file, then make the dictionary: CMD)".
std::string LoadFailureExplanation(const std::exception& error, std::string_view full_path,
                                   std::string_view make_command);

// LoadFailureExplanation for a failed load of `path` (relative paths against the working
// directory), with the command that makes dic.dat in the folder of that file as it works for
// the running program and this process's PATH.
std::string ExplainLoadFailure(const std::exception& error, const std::string& path);

}  // namespace tolkar

#endif  // TOLKAR_PRESENTATION_LOAD_MESSAGES_H_
