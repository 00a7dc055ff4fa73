// The Russian lemmatizer: hand-checked forms, the fast table against libhunspell itself on the
// real ru_RU data, the cache file's checks, the reader's refusals, missing data and bad input.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <hunspell/hunspell.hxx>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cache_faults.h"
#include "support/temp_dir.h"
#include "support/w.h"
#include "text/cp1251.h"
#include "wordforms/hunspell_cache.h"
#include "wordforms/hunspell_table.h"
#include "wordforms/russian_lemmatizer.h"

namespace tolkar {
namespace {

const std::string kSystemFolder = kDefaultHunspellFolder;

// Sets an environment variable for one test and restores it at the end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool SystemDataPresent() {
  return ::access((kSystemFolder + "/ru_RU.aff").c_str(), R_OK) == 0 &&
         ::access((kSystemFolder + "/ru_RU.dic").c_str(), R_OK) == 0;
}

// The real data's lemmatizer, built once (through a cache of the test's own).
const Lemmatizer& SystemLemmatizer() {
  static const TempDir cache;  // removed at exit
  static const Lemmatizer* lemmatizer = [] {
    std::string problem;
    auto made = MakeRussianLemmatizer({kSystemFolder, cache.path()}, &problem);
    EXPECT_EQ(problem, "");
    return made.release();
  }();
  return *lemmatizer;
}

const HunspellTable& SystemTable() {
  static const HunspellTable* table = [] {
    std::string problem;
    auto loaded = LoadHunspellTable(kSystemFolder, "ru_RU", "", ::geteuid(), &problem);
    EXPECT_TRUE(loaded.has_value()) << problem;
    return new HunspellTable(std::move(*loaded));
  }();
  return *table;
}

std::vector<std::string> Utf8All(const std::vector<std::string>& cp1251) {
  std::vector<std::string> utf8;
  for (const std::string& s : cp1251) utf8.push_back(U(s));
  return utf8;
}

TEST(RussianLemmatizer, HandCheckedForms) {
  ASSERT_TRUE(SystemDataPresent()) << "scripts/deps installs hunspell-ru";
  struct Row {
    const char* form;
    std::vector<std::string> lemmas;  // exactly these, in this order
  } rows[] = {
      {"домами", {"дом"}},
      {"Домами", {"дом"}},
      {"ДОМАМИ", {"дом"}},
      {"книгами", {"книга"}},
      {"водой", {"вода"}},
      {"стали", {"сталь", "становиться", "стать"}},
      {"версии", {"версия"}},
      {"используется", {"пользоваться", "использоваться"}},
      {"людьми", {"люди", "человек", "людьми"}},
      {"шёл", {"идти", "шёл"}},
      {"шел", {"идти", "шел"}},
      {"лучше", {"лучше", "хороший", "хорошо"}},
      {"детей", {"дети", "ребёнок", "детей"}},
      {"ребёнка", {"ребёнок"}},
      {"человека", {"человек"}},
      {"хорошего", {"хороший"}},
      {"говорил", {"говорить"}},
      {"сел", {"сел", "садиться", "сесть"}},
      {"пошла", {"идти", "пойти", "пошла", "пошлый"}},
      {"того", {"тот", "того"}},
      {"этого", {"этот", "этого"}},
      {"во", {"во", "в"}},
      {"моложе", {"моложе", "молодой"}},
      {"легче", {"легче", "лёгкий", "легко"}},
      {"иди", {"идти", "иди"}},
      {"смиряй", {"смирять"}},
      {"возьмёт", {"брать", "взять", "возьмёт"}},
      {"пришлось", {"приходиться", "прийтись", "пришлась"}},
      {"написанный", {"написанный", "писать", "написать"}},
      {"сказанного", {"сказанный", "говорить", "сказать"}},
      {"перенесённое", {"перенесённый", "переносить", "перенести"}},
      {"написал", {"писать", "написать"}},
      {"дал", {"давать", "дать"}},
      {"бросить", {"бросать", "бросить"}},
      {"войти", {"входить", "войти"}},
      {"случиться", {"случаться", "случиться"}},
      {"купил", {"покупать", "купить"}},
      {"нашёл", {"находить", "найти", "нашёл"}},
      {"мне", {"я", "мне"}},
      {"дом", {"дом"}},
      {"столов", {"стол"}},
      {"окнах", {"окно"}},
      {"красивая", {"красивый"}},
      {"читали", {"читать"}},
      {"Чувашии", {"чувашия"}},
      {"чувашии", {"чувашия"}},
      {"ЧПУ", {"чпу"}},
      {"ёлками", {"ёлка"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.form);
    EXPECT_EQ(Utf8All(SystemLemmatizer().Lemmas(W(row.form))), row.lemmas);
  }
}

TEST(RussianLemmatizer, NoLemmasForNoWord) {
  ASSERT_TRUE(SystemDataPresent());
  std::string binary;
  for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
  const std::string long_word(kHunspellMaxWordSize + 1, '\xE0');  // а
  struct Row {
    const char* name;
    std::string word;
  } rows[] = {
      {"empty", ""},
      {"punctuation", "?!.,;:-"},
      {"latin", "house"},
      {"hyphen", W("кто-то")},
      {"digits", W("дом2")},
      {"binary", binary},
      {"over the cap", long_word},
      {"64 KiB", std::string(64 << 10, '\xE4')},  // д
      {"unknown", W("кваклозябра")},
      {"endings upon endings",
       [] {
         std::string word;
         while (word.size() + 3 <= kHunspellMaxWordSize) word += W("ами");
         return word;
       }()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(SystemLemmatizer().Lemmas(row.word).empty());
  }
  // The longest word under the cap is looked up (and is no word).
  EXPECT_TRUE(SystemLemmatizer().Lemmas(long_word.substr(1)).empty());
}

// The reference: what libhunspell's stem() gives the word in lower case, capitalised and in
// upper case, lowered and as a set.
class ReferenceStemmer {
 public:
  explicit ReferenceStemmer(const std::string& folder = kSystemFolder)
      : hunspell_((folder + "/ru_RU.aff").c_str(), (folder + "/ru_RU.dic").c_str()) {}
  std::set<std::string> Stems(const std::string& lower_cp1251) {
    std::string initial = lower_cp1251, upper = lower_cp1251;
    initial[0] = UpperRussian(initial[0]);
    for (char& c : upper) c = UpperRussian(c);
    std::set<std::string> stems;
    for (const std::string& variant : {lower_cp1251, initial, upper}) {
      for (const std::string& stem : hunspell_.stem(Cp1251ToUtf8(variant))) {
        std::string lowered = Utf8ToCp1251(stem);
        for (char& c : lowered) c = LowerRussian(c);
        stems.insert(lowered);
      }
    }
    return stems;
  }

 private:
  Hunspell hunspell_;
};

// Words for the comparison, made from the real data: every 40th stem of the .dic file with
// every ending of its classes put in place of a stripped ending that it has (ignoring the
// conditions, so many are no words), and the stems of other lines with endings of classes
// they do not carry.
std::vector<std::string> GeneratedWords() {
  const std::string aff = Utf8ToCp1251(ReadFile(kSystemFolder + "/ru_RU.aff"));
  const std::string dic = Utf8ToCp1251(ReadFile(kSystemFolder + "/ru_RU.dic"));
  std::map<char, std::vector<std::pair<std::string, std::string>>> classes;  // strip, append
  std::vector<std::pair<std::string, std::string>> all_rules;
  std::istringstream aff_lines(aff);
  for (std::string line; std::getline(aff_lines, line);) {
    std::istringstream fields(line);
    std::string sfx, flag, strip, append, condition;
    if (fields >> sfx >> flag >> strip >> append >> condition && sfx == "SFX") {
      if (strip == "0") strip.clear();
      if (append == "0") append.clear();
      classes[flag[0]].emplace_back(strip, append);
      all_rules.emplace_back(strip, append);
    }
  }
  std::vector<std::string> words;
  std::mt19937 random(18);
  std::istringstream dic_lines(dic);
  std::string line;
  std::getline(dic_lines, line);
  for (int n = 0; std::getline(dic_lines, line); ++n) {
    const size_t slash = line.find('/');
    std::string stem = line.substr(0, slash);
    for (char& c : stem) c = LowerRussian(c);
    if (stem.empty() || !std::all_of(stem.begin(), stem.end(), IsRussianLetter)) continue;
    auto put = [&](const std::string& strip, const std::string& append) {
      if (stem.size() >= strip.size() && stem.ends_with(strip)) {
        const std::string word = stem.substr(0, stem.size() - strip.size()) + append;
        if (!word.empty() && word.size() <= kHunspellMaxWordSize) words.push_back(word);
      }
    };
    if (n % 40 == 0) {
      words.push_back(stem);
      const std::string flags = slash == std::string::npos ? "" : line.substr(slash + 1);
      for (const char flag : flags) {
        for (const auto& [strip, append] : classes[flag]) put(strip, append);
      }
    } else if (n % 40 == 7) {
      for (int k = 0; k < 6; ++k) {
        const auto& [strip, append] = all_rules[random() % all_rules.size()];
        put(strip, append);
      }
    }
  }
  return words;
}

TEST(HunspellTable, AgreesWithLibhunspellOnTheRealData) {
  ASSERT_TRUE(SystemDataPresent());
  ReferenceStemmer reference;
  const std::vector<std::string> words = GeneratedWords();
  ASSERT_GT(words.size(), 20000u);
  size_t with_stems = 0, mismatches = 0;
  for (const std::string& word : words) {
    const std::vector<std::string> fast = SystemTable().Stems(word);
    const std::set<std::string> fast_set(fast.begin(), fast.end());
    EXPECT_EQ(fast_set.size(), fast.size()) << U(word) << ": a stem twice";
    const std::set<std::string> expected = reference.Stems(word);
    if (!expected.empty()) ++with_stems;
    if (fast_set != expected && ++mismatches <= 20) {
      ADD_FAILURE() << U(word) << ": table " << testing::PrintToString(Utf8All(fast))
                    << ", libhunspell "
                    << testing::PrintToString(
                           Utf8All(std::vector<std::string>(expected.begin(), expected.end())));
    }
  }
  EXPECT_EQ(mismatches, 0u);
  RecordProperty("words", static_cast<int>(words.size()));
  RecordProperty("with_stems", static_cast<int>(with_stems));
  // The sample holds both real forms and non-words.
  EXPECT_GT(with_stems, words.size() / 4);
  EXPECT_LT(with_stems, words.size());
}

TEST(RussianLemmatizer, SafeFromSeveralThreads) {
  ASSERT_TRUE(SystemDataPresent());
  const std::vector<std::string> words = {W("домами"), W("стали"),        W("людьми"),
                                          W("версии"), W("используется"), W("водой")};
  std::vector<std::vector<std::string>> expected;
  for (const std::string& word : words) expected.push_back(SystemLemmatizer().Lemmas(word));
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 500; ++round) {
        const size_t i = (t + round) % words.size();
        if (SystemLemmatizer().Lemmas(words[i]) != expected[i]) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

// A small data set shaped like ru_RU: UTF-8, one-character flags, suffix classes with strips,
// empty endings and bracket conditions, a capitalised, an upper-case and a mixed-case stem.
constexpr char kFixtureAff[] =
    "SET UTF-8\n"
    "TRY оеаи\n"
    "\n"
    "SFX A Y 3\n"
    "SFX A   0     а          [^аеиоуя]\n"
    "SFX A   0     ами        [^аеиоуя]\n"
    "SFX A   0     ов         .\n"
    "SFX B Y 2\n"
    "SFX B   ать   али        ать\n"
    "SFX B   ь     и          [лт]ь\n"
    "SFX C Y 1\n"
    "SFX C   я     и          ия\n";
constexpr char kFixtureDic[] =
    "7\n"
    "дом/A\n"
    "стать/B\n"
    "сталь/B\n"
    "Чувашия/C\n"
    "ЧПУ\n"
    "СПбГУ\n"
    "Ия/C\n";

// An .aff file of `count` rules (class A, "а" after any stem) in classes of at most 10,000.
std::string ManyRules(size_t count) {
  std::string aff = "SET UTF-8\n";
  const std::string_view flags = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (size_t done = 0, c = 0; done < count; ++c) {
    const size_t n = std::min<size_t>(10000, count - done);
    aff += std::string("SFX ") + flags[c] + " Y " + std::to_string(n) + "\n";
    for (size_t i = 0; i < n; ++i) aff += std::string("SFX ") + flags[c] + " 0 а [ая].\n";
    done += n;
  }
  return aff;
}

struct Fixture {
  TempDir data;
  TempDir cache;
  Fixture(std::string_view aff = kFixtureAff, std::string_view dic = kFixtureDic) {
    data.Write("ru_RU.aff", aff);
    data.Write("ru_RU.dic", dic);
  }
  std::unique_ptr<Lemmatizer> Make(std::string* problem = nullptr) const {
    return MakeRussianLemmatizer({data.path(), cache.path()}, problem);
  }
  std::string CacheFile() const {
    const std::vector<std::string> names = cache.Names();
    return names.size() == 1 ? cache.Path(names[0]) : "";
  }
};

TEST(HunspellTable, FixtureRules) {
  Fixture fixture;
  std::string problem;
  const auto lemmatizer = fixture.Make(&problem);
  EXPECT_EQ(problem, "");
  struct Row {
    const char* form;
    std::vector<std::string> lemmas;
  } rows[] = {
      {"домами", {"дом"}},
      {"дома", {"дом"}},
      {"домов", {"дом"}},
      {"дом", {"дом"}},
      {"стали", {"стать", "сталь"}},  // the .aff's order: class B's rules, first to last
      {"чувашии", {"чувашия"}},
      {"чпу", {"чпу"}},
      {"чпуа", {}},          // a stem without flags takes no ending
      {"спбгу", {"спбгу"}},  // mixed case: reached in upper case
      {"ами", {}},           // the rest before an ending is never empty
      {"доми", {}},          // no class of дом has "и"
      {"стальи", {}},        // a condition that fails
      {"ии", {}},            // the condition "ия" meets the capital of "Ия"
      {"ия", {"ия"}},
      {"кот", {}},
  };
  ReferenceStemmer reference(fixture.data.path());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.form);
    EXPECT_EQ(Utf8All(lemmatizer->Lemmas(W(row.form))), row.lemmas);
    // The row agrees with libhunspell on the same data.
    std::set<std::string> expected;
    for (const std::string& stem : reference.Stems(W(row.form))) expected.insert(U(stem));
    EXPECT_EQ(expected, std::set<std::string>(row.lemmas.begin(), row.lemmas.end()));
  }
}

TEST(HunspellCache, WrittenOnceThenReadAndKeptPrivate) {
  Fixture fixture;
  fixture.Make();
  const std::string file = fixture.CacheFile();
  ASSERT_NE(file, "");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(fixture.cache.path().c_str(), &st), 0);
  // A second lemmatizer reads the same file: it is not written again.
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const ino_t inode = st.st_ino;
  EXPECT_EQ(U(fixture.Make()->Lemmas(W("домами")).at(0)), "дом");
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
}

TEST(HunspellCache, MissingCacheFolderIsMade0700) {
  Fixture fixture;
  const std::string folder = fixture.cache.Path("a/b");
  MakeRussianLemmatizer({fixture.data.path(), folder}, nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Each bad cache file is ignored: the table is built again and the file replaced by a sound one.
TEST(HunspellCache, UntrustedOrBrokenFileIsReplaced) {
  struct Row {
    const char* name;
    void (*spoil)(const std::string& file, const Fixture& fixture);
  } rows[] = {
      {"flipped byte",
       [](const std::string& file, const Fixture&) {
         std::string bytes = ReadFile(file);
         bytes[bytes.size() / 2] ^= 1;
         std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
       }},
      {"truncated", [](const std::string& file,
                       const Fixture&) { ASSERT_EQ(::truncate(file.c_str(), 100), 0); }},
      {"empty", [](const std::string& file, const Fixture&) { std::ofstream(file).close(); }},
      {"writable by others",
       [](const std::string& file, const Fixture&) { ASSERT_EQ(::chmod(file.c_str(), 0666), 0); }},
      {"symbolic link",
       [](const std::string& file, const Fixture& fixture) {
         const std::string moved = fixture.data.Path("moved.table");
         ASSERT_EQ(::rename(file.c_str(), moved.c_str()), 0);
         ASSERT_EQ(::symlink(moved.c_str(), file.c_str()), 0);
       }},
      {"data changed since",
       [](const std::string&, const Fixture& fixture) {
         // One stem more; the size and modification time of the .dic file change.
         fixture.data.Write("ru_RU.dic", std::string(kFixtureDic) + "кот/A\n");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture fixture;
    fixture.Make();
    const std::string file = fixture.CacheFile();
    ASSERT_NE(file, "");
    row.spoil(file, fixture);
    const auto lemmatizer = fixture.Make();
    EXPECT_EQ(Utf8All(lemmatizer->Lemmas(W("домами"))), std::vector<std::string>{"дом"});
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(HunspellTable::Decode(ReadFile(file)).has_value());
  }
  // The changed data is seen: the new stem has its forms.
  Fixture fixture;
  fixture.Make();
  fixture.data.Write("ru_RU.dic", std::string(kFixtureDic) + "кот/A\n");
  EXPECT_EQ(Utf8All(fixture.Make()->Lemmas(W("котами"))), std::vector<std::string>{"кот"});
}

// The table rewritten in place while lemmatizers are made and asked, as `cp` over it does (cut
// to nothing, then written again in pieces of 128 KiB): always with the same bytes, and
// alternately with bytes that fail the checksum (the stems zeroed, which a reader that met them
// after its checks would not find). Every lemmatizer reads the table whole or builds its own, so
// none faults on a page that went away, and every answer stays the same.
TEST(HunspellCache, RewrittenUnderTheLemmatizersChangesNoAnswer) {
  ASSERT_TRUE(SystemDataPresent());
  const TempDir cache;
  MakeRussianLemmatizer({kSystemFolder, cache.path()}, nullptr);
  ASSERT_EQ(cache.Names().size(), 1u);
  const std::string file = cache.Path(cache.Names()[0]);
  const std::string good = ReadFile(file);
  HunspellTableHeader header;
  ASSERT_GE(good.size(), sizeof header);
  std::memcpy(&header, good.data(), sizeof header);
  ASSERT_LE(header.stem_text_offset + header.stem_text_size, good.size());
  std::string zeroed = good;
  std::fill_n(zeroed.begin() + static_cast<ptrdiff_t>(header.stem_text_offset),
              header.stem_text_size, '\0');
  const std::vector<std::string> words = {W("домами"), W("стали"),        W("людьми"),
                                          W("версии"), W("используется"), W("водой")};
  std::vector<std::vector<std::string>> expected;
  for (const std::string& word : words) expected.push_back(SystemLemmatizer().Lemmas(word));
  struct Row {
    const char* name;
    const std::string* other;  // written every second round
  } rows[] = {{"the same bytes", &good}, {"other bytes", &zeroed}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      // Bounded in time rather than in rounds: the lemmatizers take far longer under the
      // sanitizers, and the writer must outlast them (the parent stops it).
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(600);
      for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
        const std::string& bytes = round % 2 == 0 ? good : *row.other;
        // The path, not a descriptor: a lemmatizer that built its own table renamed it there.
        const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) ::_exit(1);
        for (size_t done = 0; done < bytes.size(); done += 128 << 10) {
          const size_t piece = std::min<size_t>(128 << 10, bytes.size() - done);
          if (::write(fd, bytes.data() + done, piece) < 0) ::_exit(2);
        }
        ::close(fd);
        ::usleep(500);
      }
      ::_exit(0);
    }
    int wrong = 0;
    for (int i = 0; i < 16; ++i) {
      const auto lemmatizer = MakeRussianLemmatizer({kSystemFolder, cache.path()}, nullptr);
      // Asked again after pauses that outlast a rewrite, so a lemmatizer that kept the file's
      // own pages would meet them changed or gone.
      for (int pass = 0; pass < 3; ++pass) {
        for (size_t w = 0; w < words.size(); ++w) {
          wrong += lemmatizer->Lemmas(words[w]) != expected[w] ? 1 : 0;
        }
        ::usleep(3000);
      }
    }
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped before the lemmatizers did";
    EXPECT_EQ(wrong, 0);
  }
}

// What may be at the table's name, or be the cache folder, and must not be used. Each row plants
// a sound table that carries the data's own key but knows one stem more (кот), so a lemmatizer
// that read it would find "котами". None does and none hangs; each answers from the data. A
// trusted folder gets a sound table of its own at the name (renamed over what was there, which
// follows nothing); a folder that is not trusted is not written.
TEST(HunspellCache, FilesNotTheUsersOwnAreNeitherFollowedNorUsed) {
  struct Row {
    const char* name;
    // Plants `planted` for the fixture, whose table is `file`; may change the cache's owner.
    std::function<void(const Fixture&, const std::string& file, const std::string& planted,
                       uid_t& owner)>
        plant;
    bool folder_trusted;
    bool root_only = false;  // only root can give a file to another user
    // The cache's calls tell of every file in the cache as another user's (for any user).
    bool foreign_status = false;
  } rows[] = {
      {"a file others may write",
       [](const Fixture&, const std::string& file, const std::string& planted, uid_t&) {
         std::ofstream(file, std::ios::binary | std::ios::trunc) << planted;
         ASSERT_EQ(::chmod(file.c_str(), 0606), 0);
       },
       true},
      {"a file its group may write",
       [](const Fixture&, const std::string& file, const std::string& planted, uid_t&) {
         std::ofstream(file, std::ios::binary | std::ios::trunc) << planted;
         ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
       },
       true},
      {"a symbolic link to a sound file",
       [](const Fixture& fixture, const std::string& file, const std::string& planted, uid_t&) {
         const std::string elsewhere = fixture.data.Write("planted.table", planted);
         ASSERT_EQ(::chmod(elsewhere.c_str(), 0600), 0);
         ASSERT_EQ(::unlink(file.c_str()), 0);
         ASSERT_EQ(::symlink(elsewhere.c_str(), file.c_str()), 0);
       },
       true},
      {"a FIFO",
       [](const Fixture&, const std::string& file, const std::string&, uid_t&) {
         ASSERT_EQ(::unlink(file.c_str()), 0);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       },
       true},
      {"a file of another user",
       [](const Fixture&, const std::string& file, const std::string& planted, uid_t&) {
         std::ofstream(file, std::ios::binary | std::ios::trunc) << planted;
         ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
       },
       true, true},
      {"a file whose status tells of another user",
       [](const Fixture&, const std::string& file, const std::string& planted, uid_t&) {
         std::ofstream(file, std::ios::binary | std::ios::trunc) << planted;
       },
       true, false, true},
      {"a folder of another user",
       [](const Fixture&, const std::string& file, const std::string& planted, uid_t& owner) {
         std::ofstream(file, std::ios::binary | std::ios::trunc) << planted;
         owner += 1;
       },
       false},
      {"a folder others may write",
       [](const Fixture& fixture, const std::string& file, const std::string& planted, uid_t&) {
         std::ofstream(file, std::ios::binary | std::ios::trunc) << planted;
         ASSERT_EQ(::chmod(fixture.cache.path().c_str(), 0777), 0);
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.root_only && ::geteuid() != 0) continue;
    Fixture fixture;
    fixture.Make();
    const std::string file = fixture.CacheFile();
    ASSERT_NE(file, "");
    const std::optional<HunspellTable> own = HunspellTable::Decode(ReadFile(file));
    ASSERT_TRUE(own.has_value());
    std::string problem;
    const std::optional<HunspellTable> planted = HunspellTable::Build(
        kFixtureAff, std::string(kFixtureDic) + "кот/A\n", own->key(), &problem);
    ASSERT_TRUE(planted.has_value()) << problem;
    const std::string planted_bytes(planted->bytes());
    uid_t owner = ::geteuid();
    row.plant(fixture, file, planted_bytes, owner);
    if (::testing::Test::HasFatalFailure()) return;

    CacheFaults faults;
    faults.files_foreign = row.foreign_status;
    std::optional<ScopedCacheCalls> scoped;
    if (row.foreign_status) scoped.emplace(faults);
    const auto lemmatizer =
        MakeRussianLemmatizer({fixture.data.path(), fixture.cache.path(), owner}, &problem);
    scoped.reset();
    EXPECT_EQ(faults.failed > 0, row.foreign_status);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(Utf8All(lemmatizer->Lemmas(W("котами"))), std::vector<std::string>{});
    EXPECT_EQ(Utf8All(lemmatizer->Lemmas(W("домами"))), std::vector<std::string>{"дом"});
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    if (row.folder_trusted) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(ReadFile(file), own->bytes());
    } else {
      EXPECT_EQ(ReadFile(file), planted_bytes);  // left as it was
    }
    // A link's target is neither read nor written.
    if (::access(fixture.data.Path("planted.table").c_str(), F_OK) == 0) {
      EXPECT_EQ(ReadFile(fixture.data.Path("planted.table")), planted_bytes);
    }
  }
}

// The file system failing under the table's cache, for root as for anyone: a table that cannot
// be opened or read is made from the data again, and a write that fills the disk or cannot
// rename the table into place leaves nothing in the folder; the lemmatizer works every time.
TEST(HunspellCache, FileSystemFaultsLeaveTheLemmatizerWhole) {
  struct Row {
    const char* name;
    bool table_there;  // the table was made before
    std::function<void(CacheFaults&)> fault;
  } rows[] = {
      {"the table cannot be opened", true, [](CacheFaults& f) { f.read_open_error = EACCES; }},
      {"the table cannot be read", true, [](CacheFaults& f) { f.read_error = EIO; }},
      {"the disk is full", false, [](CacheFaults& f) { f.write_error = ENOSPC; }},
      {"the rename is refused", false, [](CacheFaults& f) { f.rename_error = EPERM; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture fixture;
    if (row.table_there) fixture.Make();
    const std::vector<std::string> before = fixture.cache.Names();
    CacheFaults faults;
    row.fault(faults);
    std::string problem;
    {
      const ScopedCacheCalls scoped(faults);
      const auto lemmatizer = fixture.Make(&problem);
      EXPECT_EQ(Utf8All(lemmatizer->Lemmas(W("домами"))), std::vector<std::string>{"дом"});
    }
    EXPECT_EQ(problem, "");
    EXPECT_GT(faults.failed, 0);
    EXPECT_EQ(fixture.cache.Names(), before) << "no temporary file stays";
  }
}

// Sets the modification time of `path` to `days` days ago.
void MakeOld(const std::string& path, int days) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - days * 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The tables in the cache are pruned like the load snapshots: a write removes the tables whose
// data is gone, those unused for 30 days, those this program cannot read, and temporary files of
// a dead writer; a table read since counts as used, and files of other kinds stay. A start whose
// data is missing prunes too.
TEST(HunspellCache, TablesArePruned) {
  const TempDir cache;
  std::vector<std::unique_ptr<Fixture>> data;
  std::vector<std::string> tables;
  // Each data folder gets its table in the one cache folder.
  const auto add = [&] {
    data.push_back(std::make_unique<Fixture>());
    const std::vector<std::string> before = cache.Names();
    MakeRussianLemmatizer({data.back()->data.path(), cache.path()}, nullptr);
    for (const std::string& name : cache.Names()) {
      if (std::find(before.begin(), before.end(), name) == before.end()) tables.push_back(name);
    }
    ASSERT_EQ(tables.size(), data.size());
  };
  for (int i = 0; i < 4; ++i) add();
  // 0: its data removed; 1: unused for 31 days; 2: 40 days old, but read since; 3: recent.
  ASSERT_EQ(::unlink(data[0]->data.Path("ru_RU.aff").c_str()), 0);
  MakeOld(cache.Path(tables[1]), 31);
  MakeOld(cache.Path(tables[2]), 40);
  MakeRussianLemmatizer({data[2]->data.path(), cache.path()}, nullptr);
  const std::string unreadable = "hunspell-ru_RU-00000000.table";
  cache.Write(unreadable, "no table");
  MakeOld(cache.Write("hunspell-ru_RU-0000dead.table.tmp-abcdef", "part"), 1);
  cache.Write("hunspell-ru_RU-0000beef.table.tmp-fedcba", "a write going on");
  MakeOld(cache.Write("dic.dat-0123.snapshot", "another kind of cache file"), 400);

  add();  // writes a table, and prunes
  std::vector<std::string> expected = {tables[2], tables[3], tables[4],
                                       "hunspell-ru_RU-0000beef.table.tmp-fedcba",
                                       "dic.dat-0123.snapshot"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(cache.Names(), expected);

  // The data of a table removed: the next start that looks for it prunes the table.
  ASSERT_EQ(::unlink(data[3]->data.Path("ru_RU.dic").c_str()), 0);
  std::string problem;
  MakeRussianLemmatizer({data[3]->data.path(), cache.path()}, &problem);
  EXPECT_NE(problem, "");
  expected.erase(std::find(expected.begin(), expected.end(), tables[3]));
  EXPECT_EQ(cache.Names(), expected);
}

TEST(HunspellTable, DecodeRefusesEveryCutAndEveryFlippedByte) {
  std::string problem;
  std::optional<HunspellTable> table =
      HunspellTable::Build(kFixtureAff, kFixtureDic, "key", &problem);
  ASSERT_TRUE(table.has_value()) << problem;
  const std::string bytes(table->bytes());
  ASSERT_TRUE(HunspellTable::Decode(bytes).has_value());
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    ASSERT_FALSE(HunspellTable::Decode(bytes.substr(0, cut)).has_value()) << cut;
  }
  ASSERT_FALSE(HunspellTable::Decode(bytes + '\0').has_value());
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::string flipped = bytes;
    flipped[i] ^= 0x10;
    ASSERT_FALSE(HunspellTable::Decode(flipped).has_value()) << i;
  }
}

TEST(HunspellTable, RefusesDataItCannotReadAsHunspellDoes) {
  struct Row {
    const char* name;
    std::string aff;
    std::string dic;
    const char* problem_holds;
  } rows[] = {
      {"prefixes", "SET UTF-8\nPFX A Y 1\nPFX A 0 не .\n", "1\nдом/A\n", "PFX"},
      {"compounds", "SET UTF-8\nCOMPOUNDFLAG X\n", "1\nдом\n", "COMPOUNDFLAG"},
      {"long flags", "SET UTF-8\nFLAG long\n", "1\nдом\n", "flags"},
      {"continuation classes", "SET UTF-8\nSFX A Y 1\nSFX A 0 а/B .\n", "1\nдом/A\n",
       "continuation"},
      {"other encoding", "SET KOI8-R\n", "1\nдом\n", "KOI8-R"},
      {"class cut short", "SET UTF-8\nSFX A Y 3\nSFX A 0 а .\n", "1\nдом/A\n", "ends inside"},
      {"no words", "SET UTF-8\n", "0\n", "no words"},
      // The bounds of a build, at their real values.
      {"too many rules", ManyRules(kHunspellMaxRules + 1), "1\nдом/A\n",
       "more than 20000 suffix rules"},
      {"too long a condition",
       "SET UTF-8\nSFX A Y 1\nSFX A 0 а " + std::string(kHunspellMaxConditionSize + 1, '.') + "\n",
       "1\nдом/A\n", "condition of more than 32 characters"},
      // A keyword's bytes are shown escaped: no control byte reaches a terminal.
      {"control bytes", "SET UTF-8\nSFX\x1b]0;PWNED\x07 A Y 1\n", "1\nдом/A\n",
       "uses SFX\\x1b]0;PWNED\\x07,"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture fixture(row.aff, row.dic);
    std::string problem;
    const auto lemmatizer = fixture.Make(&problem);
    EXPECT_NE(problem.find(row.problem_holds), std::string::npos) << problem;
    EXPECT_TRUE(std::none_of(problem.begin(), problem.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20;
    })) << problem;
    EXPECT_TRUE(lemmatizer->Lemmas(W("дом")).empty());
    EXPECT_EQ(fixture.CacheFile(), "");
  }
}

// Each bound of a build refuses the data one past it and takes the data at it; the table's size
// is bounded on the table made, so a .dic of many short words or many long ones both meet it.
TEST(HunspellTable, BoundsRefuseWhatLiesPastThem) {
  const std::string aff3 = ManyRules(3);
  const std::string dic3 = "3\nдом/A\nкот/A\nлес/A\n";
  std::string problem;
  const std::optional<HunspellTable> whole = HunspellTable::Build(aff3, dic3, "key", &problem);
  ASSERT_TRUE(whole.has_value()) << problem;
  const uint64_t size = whole->bytes().size();
  struct Row {
    const char* name;
    HunspellLimits at, past;
    const char* problem_holds;
  } rows[] = {
      {"rules", {.max_rules = 3}, {.max_rules = 2}, "more than 2 suffix rules"},
      {"condition",
       {.max_condition_size = 2},
       {.max_condition_size = 1},
       "condition of more than 1 characters"},
      {"stems", {.max_stems = 3}, {.max_stems = 2}, "more than 2 words"},
      {"table", {.max_table_size = size}, {.max_table_size = size - 1}, "more than"},
      {"table, while the rules are read", {}, {.max_table_size = 200}, "more than 200 bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    problem.clear();
    EXPECT_TRUE(HunspellTable::Build(aff3, dic3, "key", &problem, row.at).has_value()) << problem;
    EXPECT_FALSE(HunspellTable::Build(aff3, dic3, "key", &problem, row.past).has_value());
    EXPECT_NE(problem.find(row.problem_holds), std::string::npos) << problem;
  }
}

// ru_RU stays far inside every bound: a build with each bound a quarter of its real value still
// takes it.
TEST(HunspellTable, SystemDataFitsAQuarterOfEveryBound) {
  ASSERT_TRUE(SystemDataPresent());
  const HunspellLimits quarter{.max_rules = kHunspellMaxRules / 4,
                               .max_condition_size = kHunspellMaxConditionSize / 4,
                               .max_stems = kHunspellMaxStems / 4,
                               .max_table_size = kHunspellMaxTableSize / 4};
  std::string problem;
  EXPECT_TRUE(HunspellTable::Build(ReadFile(kSystemFolder + "/ru_RU.aff"),
                                   ReadFile(kSystemFolder + "/ru_RU.dic"), "key", &problem, quarter)
                  .has_value())
      << problem;
}

// An .aff file saved with a byte order mark reads as without it.
TEST(HunspellTable, ByteOrderMarkBeforeTheFirstKeyword) {
  Fixture fixture("\xEF\xBB\xBF" + std::string(kFixtureAff),
                  "\xEF\xBB\xBF" + std::string(kFixtureDic));
  std::string problem;
  EXPECT_EQ(Utf8All(fixture.Make(&problem)->Lemmas(W("домами"))), std::vector<std::string>{"дом"});
  EXPECT_EQ(problem, "");
}

// A folder at the table's name, which no rename replaces: the word forms work as without a
// cache, at every start, the warning names the folder in one line, and the folder is left as it
// is with nothing written beside it.
TEST(HunspellCache, FolderAtTheTablesNameIsReportedAndTheFormsStillWork) {
  Fixture fixture;
  fixture.Make();
  const std::string table = fixture.CacheFile();
  ASSERT_NE(table, "");
  ASSERT_EQ(::unlink(table.c_str()), 0);
  ASSERT_EQ(::mkdir(table.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((table + "/inside").c_str(), 0700), 0);
  const std::vector<std::string> before = fixture.cache.Names();
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    std::string problem;
    const auto lemmatizer = fixture.Make(&problem);
    EXPECT_NE(problem.find(table + " is a folder"), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos);
    ASSERT_FALSE(lemmatizer->Lemmas(W("домами")).empty());
    EXPECT_EQ(U(lemmatizer->Lemmas(W("домами")).at(0)), "дом");
    struct stat st {};
    EXPECT_EQ(::stat((table + "/inside").c_str(), &st), 0);
    EXPECT_EQ(fixture.cache.Names(), before);
  }
}

TEST(RussianLemmatizer, MissingDataFindsNothingAndSaysSoInOneLine) {
  TempDir empty;
  std::string problem;
  const auto lemmatizer = MakeRussianLemmatizer({empty.path(), empty.path()}, &problem);
  EXPECT_NE(problem.find("ru_RU.aff"), std::string::npos) << problem;
  EXPECT_EQ(problem.find('\n'), std::string::npos);
  EXPECT_TRUE(lemmatizer->Lemmas(W("домами")).empty());
  EXPECT_TRUE(lemmatizer->Lemmas(W("людьми")).empty());  // nor the irregular forms

  // The environment variable points the default lemmatizer at the (empty) folder.
  problem.clear();
  const ScopedEnv folder("TOLKAR_HUNSPELL_DIR", empty.path().c_str());
  const auto from_env = MakeRussianLemmatizer(&problem);
  EXPECT_NE(problem.find(empty.path()), std::string::npos) << problem;
  EXPECT_TRUE(from_env->Lemmas(W("домами")).empty());

  // Only the .dic file missing.
  Fixture fixture;
  ASSERT_EQ(::unlink(fixture.data.Path("ru_RU.dic").c_str()), 0);
  problem.clear();
  fixture.Make(&problem);
  EXPECT_NE(problem.find("ru_RU.dic"), std::string::npos) << problem;
}

// The default lemmatizer reads the folder of TOLKAR_HUNSPELL_DIR and keeps its table in
// $XDG_CACHE_HOME/tolkar, unless TOLKAR_NO_CACHE is set.
TEST(RussianLemmatizer, DefaultFoldersComeFromTheEnvironment) {
  struct Row {
    const char* name;
    const char* no_cache;
    size_t cache_files;
  } rows[] = {{"cache on", nullptr, 1}, {"cache 0", "0", 1}, {"cache off", "1", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture fixture;
    const ScopedEnv folder("TOLKAR_HUNSPELL_DIR", fixture.data.path().c_str());
    const ScopedEnv cache("XDG_CACHE_HOME", fixture.cache.path().c_str());
    const ScopedEnv off("TOLKAR_NO_CACHE", row.no_cache);
    std::string problem;
    EXPECT_EQ(Utf8All(MakeRussianLemmatizer(&problem)->Lemmas(W("домами"))),
              std::vector<std::string>{"дом"});
    EXPECT_EQ(problem, "");
    const std::string tolkar = fixture.cache.Path("tolkar");
    size_t files = 0;
    if (DIR* dir = ::opendir(tolkar.c_str())) {
      while (const dirent* entry = ::readdir(dir)) files += entry->d_name[0] != '.';
      ::closedir(dir);
    }
    EXPECT_EQ(files, row.cache_files);
  }
}

TEST(RussianLemmatizer, SystemDataGivesNoProblem) {
  ASSERT_TRUE(SystemDataPresent());
  std::string problem = "not cleared";
  TempDir cache;
  MakeRussianLemmatizer({kSystemFolder, cache.path()}, &problem);
  EXPECT_EQ(problem, "");
}

}  // namespace
}  // namespace tolkar
