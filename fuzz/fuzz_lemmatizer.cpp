// Fuzzes the forms layer's readers of outside bytes. The first byte picks what the rest is:
//   0  a word for Lemmas, over a small table (no crash, lemmas lower case, each once);
//   1  a cache file for HunspellTable::Decode, as it is;
//   2  patches (two offset bytes, one value byte each) to a sound table, whose checksums are
//      then written anew, so that the checks behind them see hostile sections and records;
//   3  an .aff and a .dic file, split at the first zero byte, for HunspellTable::Build.
// A table that is taken must be safe to look up in. With TOLKAR_FUZZ_SEEDS set to a folder, the
// target writes seeds of each kind there (scripts/fuzz does this) and exits.
#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "text/cp1251.h"
#include "wordforms/hunspell_table.h"

namespace tolkar {
namespace {

constexpr char kAff[] =
    "SET UTF-8\n"
    "SFX A Y 3\n"
    "SFX A   0     а          [^аеиоуя]\n"
    "SFX A   0     ами        [^аеиоуя]\n"
    "SFX A   0     ов         .\n"
    "SFX B Y 2\n"
    "SFX B   ать   али        ать\n"
    "SFX B   ь     и          [лт]ь\n"
    "SFX C Y 1\n"
    "SFX C   я     и          ия\n";
constexpr char kDic[] = "6\nдом/A\nстать/B\nсталь/B\nЧувашия/C\nЧПУ\nИя/C\n";

const HunspellTable& Fixture() {
  static const HunspellTable* table =
      new HunspellTable(*HunspellTable::Build(kAff, kDic, "key", nullptr));
  return *table;
}

const std::vector<std::string>& Words() {
  static const auto* words = new std::vector<std::string>{
      Utf8ToCp1251("домами"), Utf8ToCp1251("стали"), Utf8ToCp1251("чувашии"),
      Utf8ToCp1251("ии"),     Utf8ToCp1251("дом"),   Utf8ToCp1251("чпу")};
  return *words;
}

void CheckStems(const HunspellTable& table, std::string_view word) {
  const std::vector<std::string> stems = table.Stems(word);
  if (word.size() > kHunspellMaxWordSize) FUZZ_CHECK(stems.empty());
  for (size_t i = 0; i < stems.size(); ++i) {
    FUZZ_CHECK(!stems[i].empty());
    for (const char c : stems[i]) FUZZ_CHECK(IsRussianLetter(c) && LowerRussian(c) == c);
    for (size_t j = 0; j < i; ++j) FUZZ_CHECK(stems[i] != stems[j]);
  }
}

void LookUpEverywhere(const HunspellTable& table, std::string_view extra) {
  for (const std::string& word : Words()) CheckStems(table, word);
  CheckStems(table, extra);
}

// Writes both checksums of a table anew.
void Seal(std::string& bytes) {
  HunspellTableHeader h;
  if (bytes.size() < sizeof h) return;
  std::memcpy(&h, bytes.data(), sizeof h);
  h.body_crc = libdeflate_crc32(0, bytes.data() + sizeof h, bytes.size() - sizeof h);
  h.header_crc = 0;
  h.header_crc = libdeflate_crc32(0, &h, sizeof h);
  std::memcpy(bytes.data(), &h, sizeof h);
}

void WriteSeeds(const std::string& folder) {
  auto seed = [&folder](const std::string& name, char mode, std::string_view body) {
    std::ofstream(folder + "/" + name, std::ios::binary) << mode << body;
  };
  for (size_t i = 0; i < Words().size(); ++i) seed("word" + std::to_string(i), 0, Words()[i]);
  seed("table", 1, Fixture().bytes());
  seed("patch", 2, std::string("\x00\x40\x07\x01\x00\x05", 6));
  seed("data", 3, std::string(kAff) + '\0' + kDic);
}

}  // namespace
}  // namespace tolkar

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("TOLKAR_FUZZ_SEEDS")) {
    tolkar::WriteSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolkar;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      CheckStems(Fixture(), rest);
      break;
    case 1:
      if (const auto table = HunspellTable::Decode(std::string(rest))) {
        LookUpEverywhere(*table, rest.substr(0, 16));
      }
      break;
    case 2: {
      std::string bytes(Fixture().bytes());
      for (size_t i = 0; i + 3 <= rest.size(); i += 3) {
        const size_t offset =
            (static_cast<unsigned char>(rest[i]) << 8 | static_cast<unsigned char>(rest[i + 1])) %
            bytes.size();
        bytes[offset] = rest[i + 2];
      }
      Seal(bytes);
      if (const auto table = HunspellTable::Decode(std::move(bytes))) {
        LookUpEverywhere(*table, rest.substr(0, 16));
      }
      break;
    }
    case 3: {
      const size_t zero = rest.find('\0');
      const std::string_view aff = rest.substr(0, zero);
      const std::string_view dic = zero == std::string_view::npos ? "" : rest.substr(zero + 1);
      std::string problem;
      if (const auto table = HunspellTable::Build(aff, dic, "key", &problem)) {
        FUZZ_CHECK(HunspellTable::Decode(std::string(table->bytes())).has_value());
        LookUpEverywhere(*table, aff.substr(0, 16));
      } else {
        FUZZ_CHECK(!problem.empty() && problem.find('\n') == std::string::npos);
      }
      break;
    }
  }
  return 0;
}
