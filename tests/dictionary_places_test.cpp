// Where the programs look for dic.dat, what they say when it is nowhere, and the command they
// tell the user to run to make one, wherever the program lies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/make_dictionary_program.h"
#include "dictd/dictd_options.h"
#include "dictionary/dictionary_path.h"
#include "dictionary/load_dictionary.h"
#include "presentation/load_messages.h"
#include "support/temp_dir.h"

namespace tolkar {
namespace {

namespace fs = std::filesystem;

// A temporary folder with files made in it by path.
class Tree {
 public:
  // Makes the file `relative` (and its folders), executable when `program`.
  fs::path File(const std::string& relative, const std::string& bytes = "", bool program = true) {
    // Every missing parent folder is made first, so a nested name such as "home/tolkar/dic.dat/x"
    // works in an empty tree and turns dic.dat itself into a folder.
    const fs::path path = Path(relative);
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the mode changes or a caller reads the file.
    std::ofstream(path, std::ios::binary) << bytes;
    // Programs get mode 0755; with `program` false the file keeps the mode it was created with,
    // which is how data files and markers are made.
    if (program) ::chmod(path.c_str(), 0755);
    return path;
  }
  // Only joins names and touches no disk, so tests also use it for places that must not exist.
  fs::path Path(const std::string& relative) const { return fs::path(dir_.path()) / relative; }
  std::string Str(const std::string& relative) const { return Path(relative).string(); }

 private:
  TempDir dir_;
};

// All three arguments are strings, so swapping them still compiles: the order is home, then
// XDG_DATA_HOME, then XDG_DATA_DIRS. An empty string stands for an unset variable.
DataFolders Folders(std::string home, std::string data_home, std::string data_dirs) {
  DataFolders folders;
  folders.home = std::move(home);
  folders.xdg_data_home = std::move(data_home);
  folders.xdg_data_dirs = std::move(data_dirs);
  return folders;
}

TEST(DictionaryPlaces, FromTheEnvironment) {
  // The two places expected at the end of the list whenever XDG_DATA_DIRS is empty.
  const std::vector<std::string> system = {"/usr/local/share/tolkar/dic.dat",
                                           "/usr/share/tolkar/dic.dat"};
  // Takes the list by value and appends to that copy, so a row spells out only what comes before
  // the system places.
  const auto with_system = [&](std::vector<std::string> places) {
    places.insert(places.end(), system.begin(), system.end());
    return places;
  };
  // Each row pairs the three settings with the full expected list, order included. The bare
  // "dic.dat" leads every one. A trailing slash is not doubled: "/data/ann/" gives
  // "/data/ann/tolkar/dic.dat". A set XDG_DATA_DIRS replaces the system pair:
  // "/opt/b:rel::/opt/a/" splits into four entries, of which "rel" and the empty one drop out,
  // leaving two places.
  struct Row {
    const char* name;
    DataFolders folders;
    std::vector<std::string> places;
  } rows[] = {
      {"HOME only", Folders("/home/ann", "", ""),
       with_system({"dic.dat", "/home/ann/.local/share/tolkar/dic.dat"})},
      {"XDG_DATA_HOME", Folders("/home/ann", "/data/ann/", ""),
       with_system({"dic.dat", "/data/ann/tolkar/dic.dat"})},
      {"a relative XDG_DATA_HOME counts as unset", Folders("/home/ann", "data", ""),
       with_system({"dic.dat", "/home/ann/.local/share/tolkar/dic.dat"})},
      {"no HOME, no user folder", Folders("", "", ""), with_system({"dic.dat"})},
      {"a relative HOME is no home", Folders("ann", "", ""), with_system({"dic.dat"})},
      {"XDG_DATA_DIRS in its order, relative and empty entries left out",
       Folders("/h", "", "/opt/b:rel::/opt/a/"),
       {"dic.dat", "/h/.local/share/tolkar/dic.dat", "/opt/b/tolkar/dic.dat",
        "/opt/a/tolkar/dic.dat"}},
      {"no repeats",
       Folders("/h", "/usr/share", "/usr/share"),
       {"dic.dat", "/usr/share/tolkar/dic.dat"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DictionaryPlaces(row.folders), row.places);
  }
  // The user's folder comes without the file name, and is empty when there is no absolute home to
  // build it from.
  EXPECT_EQ(UserDictionaryFolder(Folders("/home/ann", "", "")), "/home/ann/.local/share/tolkar");
  EXPECT_EQ(UserDictionaryFolder(Folders("", "", "")), "");
}

// Folders on disk, the working directory among them: the first place that holds anything by
// the name is taken.
TEST(FindDictionary, TheFirstPlaceThatHoldsOne) {
  Tree t;
  const fs::path previous = fs::current_path();
  fs::create_directories(t.Path("work"));
  fs::current_path(t.Path("work"));
  struct Row {
    const char* name;
    std::vector<std::string> files;  // made before the search, relative to the tree
    std::string found;               // relative to the tree; "dic.dat" for the bare name
  } rows[] = {
      {"the working directory first", {"work/dic.dat", "home/tolkar/dic.dat"}, "dic.dat"},
      {"then the user's folder",
       {"home/tolkar/dic.dat", "sys1/tolkar/dic.dat"},
       "home/tolkar/dic.dat"},
      {"then the system's, in order",
       {"sys2/tolkar/dic.dat", "sys1/tolkar/dic.dat"},
       "sys1/tolkar/dic.dat"},
      {"the last system folder", {"sys2/tolkar/dic.dat"}, "sys2/tolkar/dic.dat"},
      {"a folder by the name is taken, and its fault shown",
       {"home/tolkar/dic.dat/x"},
       "home/tolkar/dic.dat"},
      {"nowhere: the working directory's, reported missing", {}, "dic.dat"},
  };
  const DataFolders folders =
      Folders("/nonexistent", t.Str("home"), t.Str("sys1") + ":" + t.Str("sys2"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::string& f : row.files) t.File(f, "x", false);
    const std::string found = FindDictionary(DictionaryPlaces(folders));
    EXPECT_EQ(found, row.found == "dic.dat" ? "dic.dat" : t.Str(row.found));
    for (const char* f : {"work", "home", "sys1", "sys2"}) fs::remove_all(t.Path(f));
    fs::create_directories(t.Path("work"));
  }
  // A file that cannot be read is not passed over. Root reads every file, so as root the search
  // runs in a child that has given its rights up to an ordinary user's.
  t.File("home/tolkar/dic.dat", "x", false);
  ::chmod(t.Path("home/tolkar").c_str(), 0);
  const std::string unreadable = t.Str("home/tolkar/dic.dat");
  if (::geteuid() != 0) {
    EXPECT_EQ(FindDictionary(DictionaryPlaces(folders)), unreadable);
  } else {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
      const bool unseen = ::access(unreadable.c_str(), F_OK) != 0;
      ::_exit(!dropped                                                  ? 2
              : !unseen                                                 ? 3
              : FindDictionary(DictionaryPlaces(folders)) == unreadable ? 0
                                                                        : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: passed over; 2: rights not given up; 3: still readable";
  }
  ::chmod(t.Path("home/tolkar").c_str(), 0755);
  fs::current_path(previous);
}

TEST(ExplainLoadFailure, NamesEveryPlaceLookedIn) {
  const std::vector<std::string> places = {"/w/dic.dat", "/home/ann/.local/share/tolkar/dic.dat",
                                           "/usr/share/tolkar/dic.dat"};
  const ECannotOpenFile missing("/w/dic.dat", ENOENT, "Cannot open file ...");
  const std::string mend =
      "Словаря dic.dat нет ни в одном из этих мест. Создайте его командой:\n"
      "(dic.dat is in none of these places. Make it with:)\n"
      "M \"/home/ann/.local/share/tolkar\"";
  EXPECT_EQ(
      ExplainLoadFailure(missing, places[0], "M", places),
      "/w/dic.dat\n/home/ann/.local/share/tolkar/dic.dat\n/usr/share/tolkar/dic.dat\n" + mend);
  // Started from the desktop menu, the working directory is the user's data folder: that place
  // is named once.
  {
    const fs::path previous = fs::current_path();
    Tree t;
    fs::create_directories(t.Path("home/ann/.local/share/tolkar"));
    fs::current_path(t.Path("home/ann/.local/share/tolkar"));
    const std::string user = t.Str("home/ann/.local/share/tolkar/dic.dat");
    const std::vector<std::string> from_menu = {"dic.dat", user, "/usr/share/tolkar/dic.dat"};
    EXPECT_EQ(ExplainLoadFailure(missing, "dic.dat", "M", from_menu),
              user + "\n/usr/share/tolkar/dic.dat\n" +
                  "Словаря dic.dat нет ни в одном из этих мест. Создайте его командой:\n"
                  "(dic.dat is in none of these places. Make it with:)\n"
                  "M \"" +
                  t.Str("home/ann/.local/share/tolkar") + "\"");
    fs::current_path(previous);
  }
  // A file named with --dict, or one found that is damaged, is explained as itself.
  EXPECT_EQ(ExplainLoadFailure(missing, places[0], "M", {places[0]}),
            LoadFailureExplanation(missing, places[0], "M \"/w\""));
  const ECannotOpenFile folder("/usr/share/tolkar/dic.dat", EISDIR, "Cannot open file ...");
  EXPECT_EQ(ExplainLoadFailure(folder, places[2], "M", places),
            LoadFailureExplanation(folder, places[2], "M \"/usr/share/tolkar\""));
  // So is a FIFO found in the first place: it is there, though it is no file to load.
  const ENotRegularFile fifo("/w/dic.dat");
  EXPECT_EQ(ExplainLoadFailure(fifo, places[0], "M", places),
            LoadFailureExplanation(fifo, places[0], "M \"/w\""));
}

// The rows below share one tree holding several layouts: installed programs, a source tree with
// build folders inside and outside it, and layouts that each lack one needed piece.
TEST(MakeDictionaryProgram, WorksWhereTheProgramRuns) {
  Tree t;
  t.File("usr/bin/tolkar");
  t.File("usr/bin/tolkar-make-dictionary");
  t.File("opt/tolkar/bin/tolkar");
  t.File("opt/tolkar/bin/tolkar-make-dictionary");
  t.File("opt/tolkar/bin/tolkar-notes", "", /*program=*/false);
  t.File("src/tolkar/scripts/make-dictionary");
  t.File("src/tolkar/tools/mkdic/tolkar-make-dictionary");
  // The marker holds the path of the source tree and a newline, which must not reach the command.
  // It lies above the programs, two folders up from src/app and one up from tests, so the search
  // has to climb.
  t.File("src/tolkar/build/test/tolkar-source-tree", t.Str("src/tolkar") + "\n", false);
  t.File("src/tolkar/build/test/src/app/tolkar");
  t.File("src/tolkar/build/test/tests/tolkar_ui_tests");
  // A build folder outside the source tree finds the tree the same way.
  t.File("elsewhere-build/tolkar-source-tree", t.Str("src/tolkar") + "\n", false);
  t.File("elsewhere-build/src/app/tolkar");
  t.File("spaced dir/bin/tolkar");
  t.File("spaced dir/bin/tolkar-make-dictionary");
  t.File("elsewhere/bin/tolkar");
  t.File("src/other/scripts/make-dictionary");  // a scripts folder without the tools: no tree
  // The marker is present and names this folder, so only the missing tools/mkdic program makes
  // this row fall back.
  t.File("src/other/build/tolkar-source-tree", t.Str("src/other") + "\n", false);
  t.File("src/other/build/tolkar");
  t.File("src/lone/scripts/make-dictionary");  // a tree with no build folder's marker
  t.File("src/lone/tools/mkdic/tolkar-make-dictionary");
  t.File("src/lone/build/tolkar");
  const std::string usr_bin = t.Str("usr/bin");
  // The bare installed command is expected when PATH leads to the copy beside the program, or when
  // nothing usable is found. If PATH reaches another copy first, or none, the full path is given
  // with " --target". The source tree's script is given without that option, and wins even when
  // usr/bin is on PATH.
  struct Row {
    const char* name;
    fs::path program;
    std::string path_variable;
    std::string command;
  } rows[] = {
      {"installed, on PATH", t.Path("usr/bin/tolkar"), "/nowhere:" + usr_bin,
       kInstalledMakeDictionary},
      {"installed, PATH finds another first", t.Path("opt/tolkar/bin/tolkar"),
       usr_bin + ":" + t.Str("opt/tolkar/bin"),
       t.Str("opt/tolkar/bin/tolkar-make-dictionary") + " --target"},
      {"installed, not on PATH", t.Path("opt/tolkar/bin/tolkar"), "/nowhere",
       t.Str("opt/tolkar/bin/tolkar-make-dictionary") + " --target"},
      {"a blank in the program's path", t.Path("spaced dir/bin/tolkar"), "",
       "\"" + t.Str("spaced dir/bin/tolkar-make-dictionary") + "\" --target"},
      {"build folder of a source tree", t.Path("src/tolkar/build/test/src/app/tolkar"), usr_bin,
       t.Str("src/tolkar/scripts/make-dictionary")},
      {"a test program of the build", t.Path("src/tolkar/build/test/tests/tolkar_ui_tests"), "",
       t.Str("src/tolkar/scripts/make-dictionary")},
      {"a build folder outside the tree", t.Path("elsewhere-build/src/app/tolkar"), "",
       t.Str("src/tolkar/scripts/make-dictionary")},
      {"a scripts folder alone is no source tree", t.Path("src/other/build/tolkar"), "",
       kInstalledMakeDictionary},
      {"no build folder's marker", t.Path("src/lone/build/tolkar"), "", kInstalledMakeDictionary},
      {"nothing beside the program", t.Path("elsewhere/bin/tolkar"), usr_bin,
       kInstalledMakeDictionary},
      {"program unknown", fs::path(), usr_bin, kInstalledMakeDictionary},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MakeDictionaryProgram(row.program, row.path_variable), row.command);
  }
}

// tolkar-dictd's default database comes from the same places; a --dict names its own file.
TEST(ParseDictdArguments, TheDefaultDatabaseFromTheUsualPlaces) {
  Tree t;
  t.File("data/tolkar/dic.dat", "x", false);
  // Both variables are set to absolute folders, so the expected list does not depend on the
  // environment the tests are started in.
  setenv("XDG_DATA_HOME", t.Str("data").c_str(), 1);
  setenv("XDG_DATA_DIRS", t.Str("sys").c_str(), 1);
  const fs::path previous = fs::current_path();
  fs::current_path(t.Path("data"));  // no dic.dat here
  const DictdArguments defaults = ParseDictdArguments({});
  // An assertion that ends the test, because the next lines index the first element.
  ASSERT_EQ(defaults.server.databases.size(), 1u);
  EXPECT_EQ(defaults.server.databases[0].name, "en-ru");
  EXPECT_EQ(defaults.server.databases[0].path, t.Str("data/tolkar/dic.dat"));
  // The list holds every place considered, in order, including the sys folder that was never
  // created and the places that come after the one found.
  EXPECT_EQ(defaults.looked_in, (std::vector<std::string>{"dic.dat", t.Str("data/tolkar/dic.dat"),
                                                          t.Str("sys/tolkar/dic.dat")}));
  // The argument has the form name=path. The path is kept as given though no such file exists, and
  // no places are recorded as searched.
  const DictdArguments given = ParseDictdArguments({"--dict", "m=/x/dic.dat"});
  ASSERT_EQ(given.server.databases.size(), 1u);
  EXPECT_EQ(given.server.databases[0].path, "/x/dic.dat");
  EXPECT_TRUE(given.looked_in.empty());
  fs::current_path(previous);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
}

// This test program lies in the build folder, which names the source tree it came from.
TEST(MakeDictionaryProgram, TheBuildRecordsItsSourceTree) {
  // Takes no arguments, so the answer depends on where the running test program lies: it must be
  // under the folder with the marker. The expected path goes through ShellWord because a source
  // folder with a blank in its name needs quoting.
  EXPECT_EQ(MakeDictionaryProgramHere(),
            ShellWord((fs::path(TOLKAR_SOURCE_DIR) / "scripts" / "make-dictionary").string()));
}

}  // namespace
}  // namespace tolkar
