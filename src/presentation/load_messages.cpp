/*
 * Words the outcome of loading the dictionary: a report of the card count, a line for an empty
 * dictionary, and an explanation of a failure that ends in a shell command to make the dictionary
 * anew. For a failure, the exception's type and its error number or fault pick a bilingual text,
 * and the path or paths concerned go above it. The report and the empty line are Windows-1251
 * while the explanations are UTF-8, so the two kinds must not be joined into one string.
 */
#include "presentation/load_messages.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "dictionary/decompress.h"
#include "dictionary/load_dictionary.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace tolkar {
namespace {

namespace fs = std::filesystem;

// The three texts of the load report, "Загружено статей: 46000 из 46000.", in Windows-1251, each
// ended by a NUL.
constexpr const char* kReportBefore = "Загружено статей: "_cp1251.data();
constexpr const char* kReportBetween = " из "_cp1251.data();
constexpr char kReportAfter[] = ".";

// The explanations are UTF-8 (they hold file paths), so their Russian halves are written here
// as UTF-8 text. Each half is one short line: what is wrong and what to do, ending where the
// command follows on a line of its own.
struct Explanation {
  const char* ru;
  const char* en;
};

constexpr Explanation kMissing = {"Файл словаря не найден. Создайте словарь командой:",
                                  "The dictionary file was not found. Make the dictionary with:"};
// Needs the list of places printed above it, which "these places" refers to, so ExplanationOf
// never returns it; only ExplainLoadFailure uses it.
constexpr Explanation kMissingEverywhere = {
    "Словаря dic.dat нет ни в одном из этих мест. Создайте его командой:",
    "dic.dat is in none of these places. Make it with:"};
constexpr Explanation kFolder = {
    "Это папка, а не файл словаря. Переименуйте её и создайте словарь командой:",
    "This is a folder, not a dictionary file. Rename it, then make the dictionary with:"};
constexpr Explanation kNoPermission = {
    "Нет права читать этот файл. Разрешите чтение или создайте словарь заново:",
    "You may not read this file. Allow reading it, or make the dictionary anew with:"};
constexpr Explanation kUnreadable = {
    "Файл словаря не читается. Удалите его и создайте словарь командой:",
    "The dictionary file cannot be read. Remove it, then make the dictionary with:"};
constexpr Explanation kNotRegular = {
    "Это не обычный файл, а канал или устройство. Удалите его и создайте словарь командой:",
    "This is no regular file but a pipe or a device. Remove it, then make the dictionary with:"};
constexpr Explanation kFileTooLarge = {
    "Файл больше 1 ГиБ — это не словарь. Удалите его и создайте словарь командой:",
    "The file is larger than 1 GiB: no dictionary is. Remove it, then make the dictionary "
    "with:"};
constexpr Explanation kInflatesTooLarge = {
    "Словарь разворачивается больше чем в 2 ГиБ, предел. Удалите его и создайте словарь "
    "командой:",
    "The dictionary inflates to more than 2 GiB, the limit. Remove it, then make the dictionary "
    "with:"};
constexpr Explanation kNotDictionary = {
    "Этот файл — не словарь. Удалите его и создайте словарь командой:",
    "This file is not a dictionary. Remove it, then make the dictionary with:"};
constexpr Explanation kCutShort = {
    "Файл словаря обрезан. Удалите его и создайте словарь командой:",
    "The dictionary file is cut short. Remove it, then make the dictionary with:"};
constexpr Explanation kBadCheck = {
    "Файл словаря повреждён (не та контрольная сумма). Удалите его и создайте словарь командой:",
    "The dictionary file is damaged (a wrong check value). Remove it, then make the dictionary "
    "with:"};
constexpr Explanation kDamaged = {
    "Файл словаря повреждён. Удалите его и создайте словарь командой:",
    "The dictionary file is damaged. Remove it, then make the dictionary with:"};

// Picks the text by the dynamic type of the error, then by its error number or fault. The result
// points to a constant of this file, so nobody frees it; nullptr means there is no explanation for
// this error, and LoadFailureExplanation turns that into an empty string.
const Explanation* ExplanationOf(const std::exception& error) {
  // Asked before ECannotOpenFile: an error that is both must get this text, not one chosen by its
  // error number.
  if (dynamic_cast<const ENotRegularFile*>(&error) != nullptr) return &kNotRegular;
  if (const auto* open = dynamic_cast<const ECannotOpenFile*>(&error)) {
    switch (open->error_number()) {
      case ENOENT:
      // ENOTDIR means a part of the path that should be a folder is none, so the file cannot exist
      // there either. ExplainLoadFailure tests the same two numbers; keep both in step.
      case ENOTDIR:
        return &kMissing;
      case EISDIR:
        return &kFolder;
      case EACCES:
      case EPERM:
        return &kNoPermission;
      default:
        return &kUnreadable;
    }
  }
  if (dynamic_cast<const EDictionaryFileTooLarge*>(&error) != nullptr) return &kFileTooLarge;
  if (dynamic_cast<const EDictionaryTooLarge*>(&error) != nullptr) return &kInflatesTooLarge;
  if (const auto* inflate = dynamic_cast<const EDecompressionError*>(&error)) {
    switch (inflate->fault()) {
      case DecompressFault::kNotZlib:
        return &kNotDictionary;
      case DecompressFault::kCutShort:
        return &kCutShort;
      case DecompressFault::kBadCheck:
        return &kBadCheck;
      case DecompressFault::kDamaged:
        return &kDamaged;
    }
  }
  return nullptr;
}

// The lines below the places: the two languages, then the command alone.
std::string Mend(const Explanation& explanation, std::string_view make_command) {
  return std::string(explanation.ru) + "\n(" + explanation.en + ")\n" + std::string(make_command);
}

}  // namespace

// The one count fills both places of the sentence, so the report always reads as complete.
std::string LoadReport(int32_t card_count) {
  const std::string count = std::to_string(card_count);
  return kReportBefore + count + kReportBetween + count + kReportAfter;
}

std::string EmptyDictionaryLine() {
  return std::string(
      "Словарь пуст: в нём нет ни одной статьи. "
      "(The dictionary is empty: it holds no cards.)"_cp1251);
}

// Returns `word` as one word of a POSIX shell command. It stays bare only when it is not empty,
// quoting is not forced and every byte is on the list below; otherwise it goes in double quotes.
// Examples: a/b.dat stays as it is, a b becomes "a b", and an empty word becomes "", which would
// otherwise vanish from the command.
std::string ShellWord(std::string_view word, bool always_quote) {
  bool plain = !word.empty() && !always_quote;
  for (char c : word) {
    // Bytes from 0x80 up count as plain, so a Cyrillic path in UTF-8 needs no quotes. The cast
    // matters where char is signed: such bytes would be negative there and fail the comparison.
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' ||
                      c == ':' || c == '@' || static_cast<unsigned char>(c) >= 0x80;
    plain = plain && safe;
  }
  if (plain) return std::string(word);
  std::string out = "\"";
  for (char c : word) {
    // These four keep a special meaning inside double quotes, so each gets a backslash: a$b
    // becomes "a\$b".
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out + '"';
}

// `make_program` goes in as given, so it must already be in the form the shell expects; only the
// folder is quoted here.
std::string MakeDictionaryCommand(std::string_view make_program, std::string_view folder) {
  return std::string(make_program) + " " + ShellWord(folder, /*always_quote=*/true);
}

std::string LoadFailureExplanation(const std::exception& error, std::string_view full_path,
                                   std::string_view make_command) {
  const Explanation* explanation = ExplanationOf(error);
  if (explanation == nullptr) return "";
  // The path the error itself carries wins over the caller's, while the command stays as the
  // caller made it.
  if (const auto* open = dynamic_cast<const ECannotOpenFile*>(&error))
    full_path = open->full_path();
  return std::string(full_path) + "\n" + Mend(*explanation, make_command);
}

// Explains a failure for `path`, or for all of `looked_in` when the file was missing and at least
// two places were tried. That size check also guards looked_in[1] below.
std::string ExplainLoadFailure(const std::exception& error, const std::string& path,
                               std::string_view make_program,
                               const std::vector<std::string>& looked_in) {
  const auto full_path_of = [](const std::string& p) {
    std::error_code failed;
    // The error_code overload reports failure instead of throwing, and the path is then shown as
    // it was given. Normalising works on the text alone, so it also serves files that do not
    // exist: /a/./b/../dic.dat becomes /a/dic.dat.
    fs::path full = fs::absolute(p, failed);
    if (failed) full = p;
    return full.lexically_normal();
  };
  const fs::path full = full_path_of(path);
  const auto* open = dynamic_cast<const ECannotOpenFile*>(&error);
  const bool missing = open != nullptr && dynamic_cast<const ENotRegularFile*>(&error) == nullptr &&
                       (open->error_number() == ENOENT || open->error_number() == ENOTDIR);
  if (!missing || looked_in.size() < 2) {
    return LoadFailureExplanation(error, full.string(),
                                  MakeDictionaryCommand(make_program, full.parent_path().string()));
  }
  // Each place once: started from the desktop menu, the working directory is the user's data
  // folder, so its dic.dat is the second place too.
  std::vector<std::string> places;
  // Compared after normalising, so two spellings of one place count as one. The linear search
  // keeps the order in which the places were tried.
  for (const std::string& place : looked_in) {
    std::string shown = full_path_of(place).string();
    if (std::find(places.begin(), places.end(), shown) == places.end()) {
      places.push_back(std::move(shown));
    }
  }
  std::string text;
  for (const std::string& place : places) text += place + "\n";
  // The folder comes from the second entry of `looked_in`, not of `places`, which may hold a
  // single entry once duplicates are dropped.
  const std::string command =
      MakeDictionaryCommand(make_program, fs::path(looked_in[1]).parent_path().string());
  return text + Mend(kMissingEverywhere, command);
}

}  // namespace tolkar
