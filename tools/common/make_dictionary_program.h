// How a program of Tolkar tells the user to make a dic.dat: the command that works where the
// running program lies (installed, installed elsewhere, or in a build folder of a source tree).
// This is the programs' own edge: it asks the system where the program is and searches PATH.
#ifndef TOLKAR_COMMON_MAKE_DICTIONARY_PROGRAM_H_
#define TOLKAR_COMMON_MAKE_DICTIONARY_PROGRAM_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace tolkar {

// The file that a build folder holds at its top, naming the source tree it was configured from
// (one line: the folder). Written by the build; never installed.
inline constexpr char kSourceTreeMarker[] = "tolkar-source-tree";

// Returns the start of the command that makes dic.dat (MakeDictionaryCommand adds the folder),
// for `program`, the full path of the running program, with `path_variable` the value of PATH:
//   tolkar-make-dictionary --target        when the tolkar-make-dictionary beside the program
//                                          is the first one PATH finds (installed);
//   /opt/t/bin/tolkar-make-dictionary --target   when one lies beside the program but PATH
//                                          finds another or none;
//   /src/t/scripts/make-dictionary         when the program lies in a build folder (a folder
//                                          above it holds kSourceTreeMarker) of a source tree
//                                          that holds that script and the tools, wherever the
//                                          build folder is;
//   tolkar-make-dictionary --target        otherwise.
// A path holding characters the shell treats specially is double-quoted.
std::string MakeDictionaryProgram(const std::filesystem::path& program,
                                  std::string_view path_variable);

// MakeDictionaryProgram for this process: the program /proc/self/exe names, and PATH.
std::string MakeDictionaryProgramHere();

}  // namespace tolkar

#endif  // TOLKAR_COMMON_MAKE_DICTIONARY_PROGRAM_H_
