// A deterministic dictionary for benchmarks and tests: cards shaped like the real ones (Latin
// headword, two spaces, a Windows-1251 article with sense markers), sorted and grouped by first
// letter. The same count always gives the same bytes, so figures of different runs compare.
#ifndef TOLKAR_TESTS_SUPPORT_GEN_DICTIONARY_H_
#define TOLKAR_TESTS_SUPPORT_GEN_DICTIONARY_H_

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/compress.h"
#include "text/fold.h"

namespace tolkar {
namespace gen_internal {

// splitmix64: small, fast and the same on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Returns a number in [lo, hi].
  int Between(int lo, int hi) {
    return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1));
  }

 private:
  uint64_t state_;
};

// A lower-case Latin word; first letters follow a rough English spread (many s, c, p; few x).
inline std::string LatinWord(Random& random, int min_length, int max_length) {
  static constexpr char kFirst[] =
      "aaabbbcccccddddeeffgghhiijkllmmmnnoopppppqrrrsssssssttttuuvwwxyz";
  static constexpr char kRest[] = "eeeeaaaiiioooonnnrrrssstttllcdumphgbfywkvxzjq";
  std::string word(1, kFirst[random.Next() % (sizeof kFirst - 1)]);
  const int length = random.Between(min_length, max_length);
  while (static_cast<int>(word.size()) < length) word += kRest[random.Next() % (sizeof kRest - 1)];
  return word;
}

// A lower-case Russian-looking word in Windows-1251, built from syllables of a consonant and a
// vowel (0xE0..0xFF are а..я).
inline std::string CyrillicWord(Random& random) {
  static constexpr unsigned char kConsonants[] = {0xE1, 0xE2, 0xE3, 0xE4, 0xE6, 0xE7, 0xEA,
                                                  0xEB, 0xEC, 0xED, 0xEF, 0xF0, 0xF1, 0xF2,
                                                  0xF4, 0xF5, 0xF6, 0xF7, 0xF8};
  static constexpr unsigned char kVowels[] = {0xE0, 0xE5, 0xE8, 0xEE, 0xF3, 0xFB, 0xFE, 0xFF};
  std::string word;
  const int syllables = random.Between(1, 4);
  for (int i = 0; i < syllables; ++i) {
    word += static_cast<char>(kConsonants[random.Next() % sizeof kConsonants]);
    word += static_cast<char>(kVowels[random.Next() % sizeof kVowels]);
  }
  if (random.Next() % 2 == 0)
    word += static_cast<char>(kConsonants[random.Next() % sizeof kConsonants]);
  return word;
}

// The words of the articles: a vocabulary of 6,000 words drawn with a skew, so that some words
// are common and most are rare, as in real text (and the stream compresses like real text).
class Vocabulary {
 public:
  explicit Vocabulary(Random& random) {
    for (int i = 0; i < 6000; ++i) words_.push_back(CyrillicWord(random));
  }
  const std::string& Pick(Random& random) const {
    const double u = static_cast<double>(random.Next() >> 11) / 9007199254740992.0;  // [0, 1)
    return words_[static_cast<size_t>(u * u * u * static_cast<double>(words_.size()))];
  }

 private:
  std::vector<std::string> words_;
};

}  // namespace gen_internal

// Returns `count` cards joined by CR LF (no line end after the last), about 120 bytes each:
//   "abandon  _v. 1. <words>, <words>; 2> <words> а> <words> б> <words>"
// Headwords are sorted by their folded form, so the cards come grouped by first letter; every
// 23rd headword is capitalised and every 7th has two words. Markers are " 1." .. " 9.",
// " 1>" .. " 9>" and " а>" .. " г>".
inline std::string GenerateCards(int count) {
  using gen_internal::LatinWord;
  gen_internal::Random random(20240611);
  const gen_internal::Vocabulary vocabulary(random);

  std::vector<std::string> headwords;
  headwords.reserve(count > 0 ? count : 0);
  for (int i = 0; i < count; ++i) {
    std::string word = LatinWord(random, 3, 11);
    if (i % 7 == 3) word += " " + LatinWord(random, 2, 6);
    headwords.push_back(std::move(word));
  }
  std::sort(headwords.begin(), headwords.end());
  for (size_t i = 11; i < headwords.size(); i += 23)
    headwords[i][0] = static_cast<char>(headwords[i][0] - 32);

  static const char* const kParts[] = {"_n.", "_v.", "_a.", "_adv.", "_n. _pl.", "_prep."};
  std::string text;
  text.reserve(static_cast<size_t>(count > 0 ? count : 0) * 124);
  for (size_t i = 0; i < headwords.size(); ++i) {
    if (i > 0) text += "\r\n";
    const size_t card_start = text.size();
    text += headwords[i];
    text += "  ";
    text += kParts[random.Next() % 6];
    const size_t target = static_cast<size_t>(random.Between(56, 134));
    const bool angle = random.Next() % 3 == 0;  // "1>" numbering instead of "1."
    for (int sense = 1; sense <= 9 && text.size() - card_start < target; ++sense) {
      text += ' ';
      text += static_cast<char>('0' + sense);
      text += angle ? '>' : '.';
      const int subsenses = random.Next() % 4 == 0 ? random.Between(2, 3) : 0;
      for (int sub = 0; sub <= subsenses; ++sub) {
        if (subsenses > 0) {
          text += ' ';
          text += static_cast<char>(0xE0 + sub);  // а, б, в, г
          text += '>';
        }
        const int words = random.Between(1, 3);
        for (int w = 0; w < words; ++w) {
          text += ' ';
          text += vocabulary.Pick(random);
          text += w + 1 < words ? "," : ";";
        }
      }
    }
  }
  return text;
}

// Returns the dic.dat bytes of GenerateCards(count): its zlib stream at level 9.
inline std::string GenerateDicDat(int count) { return Compress(GenerateCards(count)); }

// Returns the path of the real dictionary the benchmarks measure beside the generated one:
// $TOLKAR_REAL_DIC, or build/dictionary/dic.dat of this source tree (scripts/make-dictionary
// writes it there). The file may be missing; callers check.
inline std::string RealDicPath() {
  if (const char* path = std::getenv("TOLKAR_REAL_DIC"); path != nullptr && *path != '\0') {
    return path;
  }
  const std::string here = __FILE__;
  const size_t slash = here.rfind("/tests/support/");
  const std::string root = slash == std::string::npos ? "." : here.substr(0, slash);
  return root + "/build/dictionary/dic.dat";
}

}  // namespace tolkar

#endif  // TOLKAR_TESTS_SUPPORT_GEN_DICTIONARY_H_
