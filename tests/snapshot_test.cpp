// The load snapshot: used when it matches the dictionary file, ignored and rebuilt when any key
// field changes or the snapshot is damaged or hostile, written atomically by racing processes,
// and a cache that cannot be written changes nothing the user sees.
#include "dictionary/snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dictionary/card_store.h"
#include "dictionary/decompress.h"
#include "dictionary/letter_index.h"
#include "lookup/lookup.h"
#include "support/gen_dictionary.h"
#include "support/make_dic.h"
#include "support/temp_dir.h"

namespace tolkar {
namespace {

namespace fs = std::filesystem;

// Everything a load gives, to compare two loads: cards, folded cards, starts, index entries.
std::string Describe(const Dictionary& d) {
  std::string out;
  for (int32_t n = 0; n < d.cards.count(); ++n) {
    out += std::to_string(d.cards.start(n)) + ":" + std::string(d.cards.card(n)) + "|" +
           std::string(d.cards.folded_card(n)) + "\n";
  }
  out += "text " + std::to_string(d.cards.text().size()) + "\n";
  for (int32_t k = 0; k < d.index.count(); ++k) {
    out += std::to_string(d.index.entry(k).letter) + "/" +
           std::to_string(d.index.entry(k).first_card) + " ";
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets an environment variable for one test and restores it at the end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A dictionary file and a cache folder of its own in one temporary folder.
class SnapshotTest : public ::testing::Test {
 protected:
  SnapshotTest()
      : xdg_("XDG_CACHE_HOME", dir_.Path("cache").c_str()), no_cache_("TOLKAR_NO_CACHE", nullptr) {
    dic_ = dir_.Write("dic.dat", Compress(GenerateCards(300)));
  }

  CacheOptions Options() const { return CacheOptions::FromEnvironment(); }
  std::string Folder() const { return dir_.Path("cache/tolkar"); }
  std::string SnapshotFile() const { return SnapshotPath(Folder(), fs::canonical(dic_).string()); }

  // Loads dic_ through a fresh cache; returns where the cards came from and writes the
  // snapshot when the load inflated.
  LoadSource LoadAndSave(Dictionary* out = nullptr) {
    DictionaryCache cache(Options());
    Dictionary d = cache.Load(dic_);
    EXPECT_TRUE(cache.SaveSnapshot(d)) << cache.save_error();
    EXPECT_EQ(Describe(d), Describe(LoadDictionaryFile(dic_)));
    if (out != nullptr) *out = std::move(d);
    return cache.source();
  }

  TempDir dir_;
  ScopedEnv xdg_;
  ScopedEnv no_cache_;
  std::string dic_;
};

TEST_F(SnapshotTest, UsedWhenItMatchesWithTheSameCards) {
  Dictionary inflated;
  EXPECT_EQ(LoadAndSave(&inflated), LoadSource::kDictionaryFile);
  struct stat st {};
  ASSERT_EQ(stat(SnapshotFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"cache", "dic.dat"}));

  DictionaryCache cache(Options());
  const Dictionary mapped = cache.Load(dic_);
  EXPECT_EQ(cache.source(), LoadSource::kSnapshot);
  EXPECT_EQ(Describe(mapped), Describe(inflated));
  for (uint32_t offset = 0; offset < mapped.cards.text().size(); offset += 7) {
    ASSERT_EQ(mapped.cards.CardAt(offset), inflated.cards.CardAt(offset)) << offset;
  }
  // Nothing to write after a load from the snapshot, and the snapshot stays as it was.
  const std::string before = ReadFile(SnapshotFile());
  EXPECT_TRUE(cache.SaveSnapshot(mapped));
  EXPECT_EQ(ReadFile(SnapshotFile()), before);
}

// The snapshot stands for the file as it was: the same key with other bytes still loads the
// snapshot's cards (the one case where a file changed in place is not seen).
TEST_F(SnapshotTest, SameKeyOtherBytesLoadsTheSnapshotsCards) {
  LoadAndSave();
  const std::string original = ReadFile(dic_);
  std::string damaged = original;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  const auto mtime = fs::last_write_time(dic_);
  {
    std::fstream f(dic_, std::ios::binary | std::ios::in | std::ios::out);
    f.write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
  }
  fs::last_write_time(dic_, mtime);
  EXPECT_THROW(LoadDictionaryFile(dic_), EDecompressionError);
  DictionaryCache cache(Options());
  const Dictionary d = cache.Load(dic_);
  EXPECT_EQ(cache.source(), LoadSource::kSnapshot);
  EXPECT_EQ(d.cards.count(), 300);
}

// Each key field on its own: a snapshot made for another path, size, time, device, inode or
// check value is not used.
TEST(DecodeSnapshot, EveryKeyFieldCounts) {
  const Dictionary d = LoadDictionaryBytes(Compress(GenerateCards(50)));
  const SnapshotKey key{"/data/dic.dat", 1234, 1'700'000'000'123'456'789, 2049, 77, 0xDEADBEEF};
  const auto bytes = std::make_shared<const std::string>(EncodeSnapshot(d, key));
  ASSERT_TRUE(DecodeSnapshot(*bytes, key, bytes).has_value());
  struct Row {
    const char* name;
    std::function<void(SnapshotKey&)> change;
  } rows[] = {
      {"path", [](SnapshotKey& k) { k.path = "/data/dic.da"; }},
      {"size", [](SnapshotKey& k) { ++k.size; }},
      {"modification time, 1 ns", [](SnapshotKey& k) { ++k.mtime_ns; }},
      {"device", [](SnapshotKey& k) { ++k.device; }},
      {"inode", [](SnapshotKey& k) { ++k.inode; }},
      {"check value", [](SnapshotKey& k) { k.trailer ^= 1; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SnapshotKey other = key;
    row.change(other);
    EXPECT_FALSE(DecodeSnapshot(*bytes, other, bytes).has_value());
  }
  // The format's version and the byte order are checked even with checksums that hold.
  for (const size_t field :
       {offsetof(SnapshotHeader, version), offsetof(SnapshotHeader, byte_order)}) {
    SCOPED_TRACE(field);
    std::string changed = *bytes;
    changed[field] = static_cast<char>(changed[field] ^ 0x01);
    SealSnapshot(changed);
    EXPECT_FALSE(DecodeSnapshot(changed, key, nullptr).has_value());
  }
}

// The same key changes on the disk: the file touched, moved, replaced by a copy of itself, or
// its stream's check value changed. Each is loaded from the file and the snapshot rebuilt.
TEST_F(SnapshotTest, IgnoredAndRebuiltWhenTheFileChanges) {
  struct Row {
    const char* name;
    std::function<void(std::string& dic)> change;
  } rows[] = {
      {"modification time",
       [](std::string& dic) {
         fs::last_write_time(dic, fs::last_write_time(dic) + std::chrono::nanoseconds(1000));
       }},
      {"path (moved)",
       [this](std::string& dic) {
         const std::string moved = dir_.Path("moved.dat");
         fs::rename(dic, moved);
         dic = moved;
       }},
      {"inode (a copy renamed over it)",
       [this](std::string& dic) {
         const auto mtime = fs::last_write_time(dic);
         const std::string copy = dir_.Write("copy.tmp", ReadFile(dic));
         fs::last_write_time(copy, mtime);
         fs::rename(copy, dic);
       }},
      {"size and check value (a byte appended)",
       [](std::string& dic) { std::ofstream(dic, std::ios::binary | std::ios::app) << 'x'; }},
  };
  EXPECT_EQ(LoadAndSave(), LoadSource::kDictionaryFile);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LoadAndSave(), LoadSource::kSnapshot);
    row.change(dic_);
    EXPECT_EQ(LoadAndSave(), LoadSource::kDictionaryFile);
    EXPECT_EQ(LoadAndSave(), LoadSource::kSnapshot);
  }
}

// A snapshot cut, or with one bit flipped in any header byte or in a sample of the others, is
// rejected; written to the cache, it is ignored and rebuilt with the same cards.
TEST_F(SnapshotTest, DamagedSnapshotsAreRejectedAndRebuilt) {
  LoadAndSave();
  const std::string good = ReadFile(SnapshotFile());
  const SnapshotKey key = *SnapshotKeyOf(good);
  std::vector<std::pair<std::string, std::string>> damaged;
  for (size_t length : {size_t{0}, size_t{1}, sizeof(SnapshotHeader) - 1, sizeof(SnapshotHeader),
                        good.size() / 2, good.size() - 1}) {
    damaged.emplace_back("cut to " + std::to_string(length), good.substr(0, length));
  }
  damaged.emplace_back("a byte more", good + '\0');
  for (size_t byte = 0; byte < good.size(); byte += byte < sizeof(SnapshotHeader) ? 1 : 211) {
    std::string flipped = good;
    flipped[byte] = static_cast<char>(flipped[byte] ^ (1 << (byte % 8)));
    damaged.emplace_back("bit flipped in byte " + std::to_string(byte), flipped);
  }
  ASSERT_GT(damaged.size(), 200u);
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(DecodeSnapshot(bytes, key, nullptr).has_value());
  }
  // A few of them through the cache folder, as the programs meet them.
  for (size_t i = 0; i < damaged.size(); i += 37) {
    SCOPED_TRACE(damaged[i].first);
    std::ofstream(SnapshotFile(), std::ios::binary | std::ios::trunc) << damaged[i].second;
    EXPECT_EQ(LoadAndSave(), LoadSource::kDictionaryFile);
    EXPECT_EQ(ReadFile(SnapshotFile()), good);
    EXPECT_EQ(LoadAndSave(), LoadSource::kSnapshot);
  }
}

// Snapshots whose checksums hold but whose sections lie: each must be refused before a card is
// read (under the sanitizers, a read out of bounds fails the test).
TEST(DecodeSnapshot, HostileSectionsAreRefused) {
  const Dictionary d = LoadDictionaryBytes(Compress(GenerateCards(40)));
  const SnapshotKey key{"/d/dic.dat", 1, 2, 3, 4, 5};
  const std::string good = EncodeSnapshot(d, key);
  SnapshotHeader h;
  std::memcpy(&h, good.data(), sizeof h);
  const auto u32 = [&good](uint64_t offset) {
    uint32_t v;
    std::memcpy(&v, good.data() + offset, sizeof v);
    return v;
  };
  struct Row {
    const char* name;
    std::function<void(SnapshotHeader&, std::string&)> change;
  } rows[] = {
      {"text past the end", [](SnapshotHeader& x, std::string&) { x.text_size = x.file_size; }},
      {"text offset past the end",
       [](SnapshotHeader& x, std::string&) { x.text_offset = x.file_size + 64; }},
      {"offset overflowing",
       [](SnapshotHeader& x, std::string&) { x.folded_offset = ~uint64_t{63}; }},
      {"section inside the header", [](SnapshotHeader& x, std::string&) { x.text_offset = 0; }},
      {"section not aligned", [](SnapshotHeader& x, std::string&) { x.starts_offset += 4; }},
      {"path past the end", [](SnapshotHeader& x, std::string&) { x.path_size = 100000; }},
      {"card count past the tables",
       [](SnapshotHeader& x, std::string&) { x.card_count = 1u << 30; }},
      {"index count past the end", [](SnapshotHeader& x, std::string&) { x.index_count += 1000; }},
      {"no cards for a text", [](SnapshotHeader& x, std::string&) { x.card_count = 0; }},
      {"cards out of order",
       [&](SnapshotHeader& x, std::string& b) {
         const uint32_t second = u32(x.starts_offset + 4);
         std::memcpy(b.data() + x.starts_offset + 8, &second, 4);
       }},
      {"first card not at 0",
       [&](SnapshotHeader& x, std::string& b) {
         const uint32_t one = 1;
         std::memcpy(b.data() + x.starts_offset, &one, 4);
       }},
      {"card running past the text",
       [&](SnapshotHeader& x, std::string& b) {
         const uint32_t huge = 0xFFFFFFF0u;
         std::memcpy(b.data() + x.lengths_offset + 4 * (x.card_count - 1), &huge, 4);
       }},
      {"card running into the next",
       [&](SnapshotHeader& x, std::string& b) {
         const uint32_t next_start = u32(x.starts_offset + 4);
         std::memcpy(b.data() + x.lengths_offset, &next_start, 4);
       }},
      {"index entry past the cards",
       [&](SnapshotHeader& x, std::string& b) {
         const uint32_t past = x.card_count;
         std::memcpy(b.data() + x.index_offset + 8 * (x.index_count - 1), &past, 4);
       }},
      {"index out of order",
       [&](SnapshotHeader& x, std::string& b) {
         std::memcpy(b.data() + x.index_offset + 8, b.data() + x.index_offset, 4);
       }},
      {"index letter not folded",
       [&](SnapshotHeader& x, std::string& b) { b[x.index_offset + 4] = 'A'; }},
  };
  ASSERT_GT(h.index_count, 2u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes = good;
    SnapshotHeader changed = h;
    row.change(changed, bytes);
    std::memcpy(bytes.data(), &changed, sizeof changed);
    SealSnapshot(bytes);
    EXPECT_FALSE(DecodeSnapshot(bytes, key, nullptr).has_value());
  }
  EXPECT_TRUE(DecodeSnapshot(good, key, nullptr).has_value());
}

// An empty dictionary (a stream of nothing) and one of empty cards round-trip too.
TEST(DecodeSnapshot, SmallStoresRoundTrip) {
  for (const std::string& text : {std::string(), std::string("\n\n\n"), std::string("x")}) {
    SCOPED_TRACE(text.size());
    const Dictionary d = LoadDictionaryBytes(Compress(text));
    const SnapshotKey key{"/d", 1, 2, 3, 4, 5};
    const auto bytes = std::make_shared<const std::string>(EncodeSnapshot(d, key));
    const std::optional<Dictionary> decoded = DecodeSnapshot(*bytes, key, bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(Describe(*decoded), Describe(d));
  }
}

// Processes that write the snapshot at the same moment leave one sound snapshot and no
// temporary file.
TEST_F(SnapshotTest, RacingWritersLeaveOneSoundSnapshot) {
  constexpr int kWriters = 4;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    fs::remove(SnapshotFile());
    int ready[2];
    int go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters; ++i) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Each child inflates first, then all write together once the parent says go.
        DictionaryCache cache(CacheOptions::FromEnvironment());
        const Dictionary d = cache.Load(dic_);
        char c = 'r';
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(3);
        _exit(cache.source() == LoadSource::kDictionaryFile && cache.SaveSnapshot(d) ? 0 : 4);
      }
      children.push_back(pid);
    }
    char c;
    for (int i = 0; i < kWriters; ++i) ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(write(go[1], "gggg", kWriters), kWriters);
    for (const pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{fs::path(SnapshotFile()).filename().string()});
    EXPECT_EQ(LoadAndSave(), LoadSource::kSnapshot);
  }
}

// A cache that cannot be written (its folder is a file), or no cache folder at all: the load
// is the same, and only the failed write says so.
TEST_F(SnapshotTest, UnwritableCacheChangesNothingButOneMessage) {
  dir_.Write("cache", "a file, not a folder");
  DictionaryCache cache(Options());
  const Dictionary d = cache.Load(dic_);
  EXPECT_EQ(Describe(d), Describe(LoadDictionaryFile(dic_)));
  EXPECT_FALSE(cache.SaveSnapshot(d));
  EXPECT_EQ(cache.save_error(), "cannot write the load snapshot " + Folder() + ": Not a directory");

  const ScopedEnv no_xdg("XDG_CACHE_HOME", nullptr);
  const ScopedEnv no_home("HOME", nullptr);
  DictionaryCache homeless(CacheOptions::FromEnvironment());
  const Dictionary again = homeless.Load(dic_);
  EXPECT_EQ(Describe(again), Describe(d));
  EXPECT_FALSE(homeless.SaveSnapshot(again));
  EXPECT_EQ(homeless.save_error(),
            "cannot write the load snapshot: neither XDG_CACHE_HOME nor HOME is set");
}

struct LookupRun {
  int code;
  std::string out, err;
};

LookupRun Lookup(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const std::vector<std::string_view> views(args.begin(), args.end());
  const int code = RunLookup(
      views, LookupIo{.out = out, .err = err, .out_is_terminal = false, .take_interrupt = {}});
  return {code, out.str(), err.str()};
}

// tolkar-lookup: the same output and report with the cache cold, warm, off or unwritable; a
// failed write is one line on standard error, none with --quiet.
TEST_F(SnapshotTest, LookupShowsTheSameWhateverTheCache) {
  dic_ = dir_.Write("dic.dat", MakeDic({"apple  яблоко", "bee  пчела", "beer  пиво"}));
  const std::vector<std::string> query = {"--dict", dic_, "--part", "bee"};
  auto with = [&query](std::vector<std::string> flags) {
    flags.insert(flags.end(), query.begin(), query.end());
    return flags;
  };
  const LookupRun plain = Lookup(with({"--no-cache"}));
  ASSERT_EQ(plain.code, kExitOk) << plain.err;
  EXPECT_FALSE(fs::exists(Folder()));  // --no-cache writes nothing
  {
    const ScopedEnv off("TOLKAR_NO_CACHE", "1");
    const LookupRun run = Lookup(query);
    EXPECT_EQ(run.out, plain.out);
    EXPECT_FALSE(fs::exists(Folder()));
  }
  for (const char* state : {"cold", "warm"}) {
    SCOPED_TRACE(state);
    const LookupRun run = Lookup(query);
    EXPECT_EQ(run.code, plain.code);
    EXPECT_EQ(run.out, plain.out);
    EXPECT_EQ(run.err, plain.err);
    EXPECT_TRUE(fs::exists(SnapshotFile()));
  }
  fs::remove_all(dir_.Path("cache"));
  dir_.Write("cache", "a file");
  const LookupRun unwritable = Lookup(query);
  EXPECT_EQ(unwritable.code, plain.code);
  EXPECT_EQ(unwritable.out, plain.out);
  EXPECT_EQ(unwritable.err, plain.err + "tolkar-lookup: cannot write the load snapshot " +
                                Folder() + ": Not a directory\n");
  const LookupRun quiet = Lookup(with({"--quiet"}));
  EXPECT_EQ(quiet.out, plain.out);
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
}  // namespace tolkar
