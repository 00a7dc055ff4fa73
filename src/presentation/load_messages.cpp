#include "presentation/load_messages.h"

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
// as UTF-8 text. "%" stands for the quoted path.
struct Explanation {
  const char* what_ru;
  const char* what_en;
  const char* mend_ru;  // followed by ": " and the command
  const char* mend_en;
};

constexpr char kMakeRu[] = "Чтобы создать словарь, выполните";
constexpr char kMakeEn[] = "To make the dictionary, run";
constexpr char kRemakeRu[] = "Удалите этот файл и создайте словарь";
constexpr char kRemakeEn[] = "Remove that file, then make the dictionary";

constexpr Explanation kMissing = {"Файл словаря % не найден.",
                                  "The dictionary file % was not found.", kMakeRu, kMakeEn};
constexpr Explanation kFolder = {"% — это папка, а не файл словаря.",
                                 "% is a folder, not a dictionary file.",
                                 "Переименуйте или удалите эту папку и создайте словарь",
                                 "Rename or remove that folder, then make the dictionary"};
constexpr Explanation kNoPermission = {
    "Нет права читать файл словаря %.", "You have no permission to read the dictionary file %.",
    "Разрешите чтение этого файла или удалите его и создайте словарь",
    "Allow reading that file, or remove it and make the dictionary"};
constexpr Explanation kUnreadable = {"Файл словаря % не удалось прочитать.",
                                     "The dictionary file % could not be read.", kRemakeRu,
                                     kRemakeEn};
constexpr Explanation kNotDictionary = {
    "Файл % — не словарь: в нём нет сжатого текста словаря.",
    "The file % is not a dictionary: it holds no compressed dictionary text.", kRemakeRu,
    kRemakeEn};
constexpr Explanation kCutShort = {
    "Файл словаря % обрезан: его данные кончаются раньше, чем должны.",
    "The dictionary file % is cut short: its data ends before it should.", kRemakeRu, kRemakeEn};
constexpr Explanation kBadCheck = {
    "Файл словаря % повреждён: его контрольная сумма не совпадает с текстом.",
    "The dictionary file % is damaged: its check value does not match the text.", kRemakeRu,
    kRemakeEn};
constexpr Explanation kDamaged = {
    "Файл словаря % повреждён: его сжатые данные испорчены.",
    "The dictionary file % is damaged: its compressed data is broken.", kRemakeRu, kRemakeEn};

const Explanation* ExplanationOf(const std::exception& error) {
  if (const auto* open = dynamic_cast<const ECannotOpenFile*>(&error)) {
    switch (open->error_number()) {
      case ENOENT:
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

// `text` with each "%" replaced by `path` in double quotes.
std::string WithPath(std::string_view text, std::string_view path) {
  std::string out;
  for (char c : text) {
    if (c == '%') {
      out += '"';
      out += path;
      out += '"';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string LoadReport(int32_t card_count) {
  const std::string count = std::to_string(card_count);
  return kReportBefore + count + kReportBetween + count + kReportAfter;
}

std::string EmptyDictionaryLine() {
  return std::string(
      "Словарь пуст: в нём нет ни одной статьи. "
      "(The dictionary is empty: it holds no cards.)"_cp1251);
}

std::string ShellWord(std::string_view word, bool always_quote) {
  bool plain = !word.empty() && !always_quote;
  for (char c : word) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' ||
                      c == ':' || c == '@' || static_cast<unsigned char>(c) >= 0x80;
    plain = plain && safe;
  }
  if (plain) return std::string(word);
  std::string out = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string MakeDictionaryCommand(std::string_view make_program, std::string_view folder) {
  return std::string(make_program) + " " + ShellWord(folder, /*always_quote=*/true);
}

std::string LoadFailureExplanation(const std::exception& error, std::string_view full_path,
                                   std::string_view make_command) {
  const Explanation* explanation = ExplanationOf(error);
  if (explanation == nullptr) return "";
  if (const auto* open = dynamic_cast<const ECannotOpenFile*>(&error))
    full_path = open->full_path();
  std::string text = WithPath(explanation->what_ru, full_path) + "\n(" +
                     WithPath(explanation->what_en, full_path) + ")\n";
  text += std::string(explanation->mend_ru) + ": " + std::string(make_command) + "\n(";
  text += std::string(explanation->mend_en) + ": " + std::string(make_command) + ")";
  return text;
}

std::string ExplainLoadFailure(const std::exception& error, const std::string& path,
                               std::string_view make_program,
                               const std::vector<std::string>& looked_in) {
  const auto full_path_of = [](const std::string& p) {
    std::error_code failed;
    fs::path full = fs::absolute(p, failed);
    if (failed) full = p;
    return full.lexically_normal();
  };
  const fs::path full = full_path_of(path);
  const auto* open = dynamic_cast<const ECannotOpenFile*>(&error);
  const bool missing =
      open != nullptr && (open->error_number() == ENOENT || open->error_number() == ENOTDIR);
  if (!missing || looked_in.size() < 2) {
    return LoadFailureExplanation(error, full.string(),
                                  MakeDictionaryCommand(make_program, full.parent_path().string()));
  }
  std::string places;
  for (const std::string& place : looked_in) {
    if (!places.empty()) places += ", ";
    places += '"' + full_path_of(place).string() + '"';
  }
  const std::string command =
      MakeDictionaryCommand(make_program, fs::path(looked_in[1]).parent_path().string());
  return "Файл словаря dic.dat не найден ни в одном из этих мест: " + places +
         ".\n(The dictionary file dic.dat was found in none of these places: " + places + ".)\n" +
         kMakeRu + ": " + command + "\n(" + kMakeEn + ": " + command + ")";
}

}  // namespace tolkar
