// The load snapshot: used when it matches the dictionary file, ignored and rebuilt when any key
// field changes or the snapshot is damaged or hostile, written atomically by racing processes,
// and a cache that cannot be written changes nothing the user sees.
#include "dictionary/snapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/cache_folder.h"
#include "dictionary/card_store.h"
#include "dictionary/decompress.h"
#include "dictionary/headword.h"
#include "dictionary/letter_index.h"
#include "dictionary/pending_load.h"
#include "lookup/lookup.h"
#include "search/scan.h"
#include "support/cache_faults.h"
#include "support/files.h"
#include "support/gen_dictionary.h"
#include "support/make_dic.h"
#include "support/temp_dir.h"
#include "text/cp1251.h"
#include "text/fold.h"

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

// A key of a made-up file whose stream holds the text of `d`, as DecodeSnapshot demands.
SnapshotKey KeyOf(const Dictionary& d, std::string path = "/d/dic.dat") {
  const std::string_view text = d.cards.text();
  const auto check = static_cast<uint32_t>(
      adler32(1, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  return SnapshotKey{std::move(path), 1234, 1'700'000'000'123'456'789, 2049, 77, check};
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
  const SnapshotKey key = KeyOf(d, "/data/dic.dat");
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
      {"check value", [](SnapshotKey& k) { k.check_value ^= 1; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SnapshotKey other = key;
    row.change(other);
    EXPECT_FALSE(DecodeSnapshot(*bytes, other, bytes).has_value());
  }
  // The format's version, its rules and the byte order are checked even with checksums that
  // hold.
  for (const size_t field : {offsetof(SnapshotHeader, version), offsetof(SnapshotHeader, rules),
                             offsetof(SnapshotHeader, byte_order)}) {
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
      {"size and check value (rebuilt with a card more)",
       [this](std::string& dic) { dic = dir_.Write("dic.dat", Compress(GenerateCards(301))); }},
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

// The reader sums and folds the text a piece at a time as it reads the file: on a text of
// several pieces it gives what the inflating load and the whole decode of the same bytes give,
// folded copy and all, and a flip anywhere in the text (its first byte, across a piece's end,
// its last byte) is refused by the sum.
TEST_F(SnapshotTest, PieceByPieceReadMatchesTheWholeDecode) {
  dic_ = dir_.Write("dic.dat", Compress(GenerateCards(20'000)));
  Dictionary inflated;
  ASSERT_EQ(LoadAndSave(&inflated), LoadSource::kDictionaryFile);
  ASSERT_GT(inflated.cards.text().size(), size_t{2} << 20);  // eight pieces and more
  const std::string good = ReadFile(SnapshotFile());
  const SnapshotKey key = *SnapshotKeyOf(good);
  {
    DictionaryCache cache(Options());
    const Dictionary read = cache.Load(dic_);
    ASSERT_EQ(cache.source(), LoadSource::kSnapshot);
    EXPECT_EQ(read.cards.folded_text(), inflated.cards.folded_text());
    EXPECT_EQ(Describe(read), Describe(inflated));
    const std::optional<Dictionary> decoded = DecodeSnapshot(good, key, nullptr);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->cards.folded_text(), inflated.cards.folded_text());
    EXPECT_EQ(Describe(*decoded), Describe(inflated));
  }
  SnapshotHeader h;
  std::memcpy(&h, good.data(), sizeof h);
  const uint64_t piece = uint64_t{256} << 10;
  for (const uint64_t at :
       {h.text_offset, piece - 1, piece, 5 * piece + 17, h.text_offset + h.text_size - 1}) {
    SCOPED_TRACE("flipped at " + std::to_string(at));
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x20);
    EXPECT_FALSE(DecodeSnapshot(flipped, key, nullptr).has_value());
    std::ofstream(SnapshotFile(), std::ios::binary | std::ios::trunc) << flipped;
    DictionaryCache cache(Options());
    EXPECT_EQ(Describe(cache.Load(dic_)), Describe(inflated));
    EXPECT_EQ(cache.source(), LoadSource::kDictionaryFile);
  }
}

// Snapshots whose checksums hold but whose sections lie: each must be refused before a card is
// read (under the sanitizers, a read out of bounds fails the test).
TEST(DecodeSnapshot, HostileSectionsAreRefused) {
  const Dictionary d = LoadDictionaryBytes(Compress(GenerateCards(40)));
  const SnapshotKey key = KeyOf(d);
  const std::string good = EncodeSnapshot(d, key);
  SnapshotHeader h;
  std::memcpy(&h, good.data(), sizeof h);
  const auto u32 = [&good](uint64_t offset) {
    uint32_t v;
    std::memcpy(&v, good.data() + offset, sizeof v);
    return v;
  };
  const auto put32 = [](std::string& b, uint64_t offset, uint32_t v) {
    std::memcpy(b.data() + offset, &v, 4);
  };
  struct Row {
    const char* name;
    std::function<void(SnapshotHeader&, std::string&)> change;
  } rows[] = {
      {"text past the end", [](SnapshotHeader& x, std::string&) { x.text_size = x.file_size; }},
      {"text offset past the end",
       [](SnapshotHeader& x, std::string&) { x.text_offset = x.file_size + 64; }},
      {"offset overflowing",
       [](SnapshotHeader& x, std::string&) { x.starts_offset = ~uint64_t{63}; }},
      {"section inside the header", [](SnapshotHeader& x, std::string&) { x.text_offset = 0; }},
      {"section not aligned", [](SnapshotHeader& x, std::string&) { x.starts_offset += 4; }},
      {"path past the end", [](SnapshotHeader& x, std::string&) { x.path_size = 100000; }},
      {"card count past the tables",
       [](SnapshotHeader& x, std::string&) { x.card_count = 1u << 30; }},
      {"no cards for a text", [](SnapshotHeader& x, std::string&) { x.card_count = 0; }},
      // An empty text of no cards, as a 0-card snapshot of a stream of nothing would be.
      {"no cards and no text",
       [](SnapshotHeader& x, std::string&) {
         x.card_count = 0;
         x.text_size = 0;
         x.dic_check = 1;
       }},
      {"cards out of order",
       [&](SnapshotHeader& x, std::string& b) {
         put32(b, x.starts_offset + 8, u32(x.starts_offset + 4));
       }},
      {"first card not at 0",
       [&](SnapshotHeader& x, std::string& b) { put32(b, x.starts_offset, 1); }},
      {"card running past the text",
       [&](SnapshotHeader& x, std::string& b) {
         put32(b, x.lengths_offset + 4 * (x.card_count - 1), 0xFFFFFFF0u);
       }},
      {"card running into the next",
       [&](SnapshotHeader& x, std::string& b) {
         put32(b, x.lengths_offset, u32(x.starts_offset + 4));
       }},
      // Text between two cards that is no line end: a card cut one byte short leaves its last
      // byte between it and the next, where a search could find it outside every card.
      {"a gap between cards",
       [&](SnapshotHeader& x, std::string& b) {
         put32(b, x.lengths_offset + 4, u32(x.lengths_offset + 4) - 1);
       }},
      {"text behind the last card",
       [&](SnapshotHeader& x, std::string& b) {
         put32(b, x.lengths_offset + 4 * (x.card_count - 1),
               u32(x.lengths_offset + 4 * (x.card_count - 1)) - 1);
       }},
      // A text that is not the dictionary file's: another check value in the header and key.
      {"a foreign Adler-32", [](SnapshotHeader& x, std::string&) { x.dic_check ^= 0x10; }},
      {"a text changed under its own check value",
       [](SnapshotHeader& x, std::string& b) { b[x.text_offset + 3] ^= 0x01; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes = good;
    SnapshotHeader changed = h;
    row.change(changed, bytes);
    std::memcpy(bytes.data(), &changed, sizeof changed);
    SealSnapshot(bytes);
    SnapshotKey claimed = key;
    claimed.check_value =
        changed.dic_check;  // the key agrees with the header: only the text can tell
    EXPECT_FALSE(DecodeSnapshot(bytes, claimed, nullptr).has_value());
  }
  EXPECT_TRUE(DecodeSnapshot(good, key, nullptr).has_value());
}

// The snapshot's rules: a change of the fold map or of the split changes this value, and every
// snapshot written under the old rules is then refused. Update it together with such a change.
TEST(DecodeSnapshot, RulesArePinned) { EXPECT_EQ(kSnapshotRules, 0xb39459c751ff4c04ull); }

// Stores of empty cards and of one short card round-trip too; the index is the one the load
// builds.
TEST(DecodeSnapshot, SmallStoresRoundTrip) {
  for (const std::string& text :
       {std::string("\n\n\n"), std::string("x"), std::string("a\r\rb\n\r\r\nc\r")}) {
    SCOPED_TRACE(text.size());
    const Dictionary d = LoadDictionaryBytes(Compress(text));
    const SnapshotKey key = KeyOf(d);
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

// A cache that is not the user's own, or a snapshot that is not a regular file of the user's:
// the load inflates as without a cache, nothing there is read or written, and the save says
// why in one message. No open blocks on a FIFO.
TEST_F(SnapshotTest, UntrustedCacheIsNeitherReadNorWritten) {
  LoadAndSave();
  const std::string snapshot = SnapshotFile();
  const std::string moved = dir_.Path("moved.snapshot");
  const std::string folder_message = "not using the load cache " + Folder() + ": ";
  const std::string file_message = "not using the load snapshot " + snapshot + ": ";
  struct Row {
    const char* name;
    std::function<void(CacheOptions&)> make;  // makes the cache untrusted
    std::function<void()> undo;
    std::string message;
  } rows[] = {
      {"a foreign owner", [](CacheOptions& o) { o.owner += 1; }, [] {},
       folder_message + "it belongs to another user"},
      {"a group-writable folder", [this](CacheOptions&) { chmod(Folder().c_str(), 0770); },
       [this] { chmod(Folder().c_str(), 0700); }, folder_message + "it is writable by other users"},
      {"a folder that is a symbolic link",
       [&](CacheOptions&) {
         fs::rename(Folder(), dir_.Path("cache/real"));
         fs::create_directory_symlink(dir_.Path("cache/real"), Folder());
       },
       [&] {
         fs::remove(Folder());
         fs::rename(dir_.Path("cache/real"), Folder());
       },
       folder_message + "it is a symbolic link"},
      {"a snapshot writable by others", [&](CacheOptions&) { chmod(snapshot.c_str(), 0602); },
       [&] { chmod(snapshot.c_str(), 0600); }, file_message + "it is writable by other users"},
      {"a FIFO at the snapshot's name",
       [&](CacheOptions&) {
         fs::rename(snapshot, moved);
         ASSERT_EQ(mkfifo(snapshot.c_str(), 0600), 0);
       },
       [&] {
         fs::remove(snapshot);
         fs::rename(moved, snapshot);
       },
       file_message + "it is not a regular file"},
      {"a symbolic link at the snapshot's name",
       [&](CacheOptions&) {
         fs::rename(snapshot, moved);
         fs::create_symlink(moved, snapshot);
       },
       [&] {
         fs::remove(snapshot);
         fs::rename(moved, snapshot);
       },
       file_message + "it is not a regular file"},
  };
  const std::string expected = Describe(LoadDictionaryFile(dic_));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CacheOptions options = Options();
    row.make(options);
    struct stat before {};
    ASSERT_EQ(lstat(snapshot.c_str(), &before), 0);
    DictionaryCache cache(options);
    const Dictionary d = cache.Load(dic_);
    EXPECT_EQ(cache.source(), LoadSource::kDictionaryFile);
    EXPECT_EQ(Describe(d), expected);
    EXPECT_FALSE(cache.SaveSnapshot(d));
    EXPECT_EQ(cache.save_error(), row.message);
    const SnapshotStatus status = SnapshotStatusOf(dic_, options);  // what mkdic info shows
    EXPECT_FALSE(status.matches);
    EXPECT_FALSE(status.untrusted.empty());
    struct stat after {};
    ASSERT_EQ(lstat(snapshot.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    row.undo();
    EXPECT_EQ(LoadAndSave(), LoadSource::kSnapshot);
  }
  // A snapshot of another user in the user's own folder (only root can make one).
  if (geteuid() == 0) {
    ASSERT_EQ(chown(snapshot.c_str(), 65534, 65534), 0);
    DictionaryCache cache(Options());
    const Dictionary d = cache.Load(dic_);
    EXPECT_EQ(cache.source(), LoadSource::kDictionaryFile);
    EXPECT_FALSE(cache.SaveSnapshot(d));
    EXPECT_EQ(cache.save_error(), file_message + "it belongs to another user");
  }
}

// The file system failing under the cache, for root as for anyone: a snapshot that cannot be
// opened or whose status tells of another user is not read (the load inflates), and a save that
// cannot make its file, fills the disk or cannot rename the file into place says why and leaves
// no file behind. Without the fault the next load is as ever.
TEST_F(SnapshotTest, FileSystemFaultsFallBackToTheDictionary) {
  const std::string expected = Describe(LoadDictionaryFile(dic_));
  const std::string snapshot = SnapshotFile();
  struct Row {
    const char* name;
    bool snapshot_there;  // a sound snapshot is in the folder before the load
    std::function<void(CacheFaults&)> fault;
    std::string save_error;  // "" when the save succeeds
  } rows[] = {
      {"the snapshot cannot be opened", true, [](CacheFaults& f) { f.read_open_error = EACCES; },
       ""},
      {"the snapshot is another user's", true, [](CacheFaults& f) { f.files_foreign = true; },
       "not using the load snapshot " + snapshot + ": it belongs to another user"},
      {"no file can be made", false, [](CacheFaults& f) { f.write_open_error = EACCES; },
       "cannot write the load snapshot " + snapshot + ": Permission denied"},
      {"the disk is full", false, [](CacheFaults& f) { f.write_error = ENOSPC; },
       "cannot write the load snapshot " + snapshot + ": No space left on device"},
      {"the rename is refused", false, [](CacheFaults& f) { f.rename_error = EPERM; },
       "cannot write the load snapshot " + snapshot + ": Operation not permitted"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(Folder());
    if (row.snapshot_there) {
      ASSERT_EQ(LoadAndSave(), LoadSource::kDictionaryFile);
    }
    const std::string before = ReadFile(snapshot);
    {
      CacheFaults faults;
      row.fault(faults);
      const ScopedCacheCalls scoped(faults);
      DictionaryCache cache(Options());
      const Dictionary d = cache.Load(dic_);
      EXPECT_EQ(cache.source(), LoadSource::kDictionaryFile);
      EXPECT_EQ(Describe(d), expected);
      EXPECT_EQ(cache.SaveSnapshot(d), row.save_error.empty());
      EXPECT_EQ(cache.save_error(), row.save_error);
      EXPECT_GT(faults.failed, 0);
    }
    std::vector<std::string> names;
    if (fs::exists(Folder())) {
      for (const auto& entry : fs::directory_iterator(Folder())) {
        names.push_back(entry.path().filename().string());
      }
    }
    const bool kept = row.snapshot_there || row.save_error.empty();
    EXPECT_EQ(names.size(), kept ? 1u : 0u) << "no temporary file stays";
    if (row.snapshot_there && !row.save_error.empty()) {
      EXPECT_EQ(ReadFile(snapshot), before);
    }
    EXPECT_EQ(LoadAndSave(), kept ? LoadSource::kSnapshot : LoadSource::kDictionaryFile);
  }
}

// The snapshot rewritten in place while loads read it, as `cp` over it does (cut to nothing,
// then written again with the same bytes): every load reads the snapshot whole or inflates,
// gives the same cards, and never faults on a page that went away.
TEST_F(SnapshotTest, RewrittenUnderTheLoadsChangesNoCard) {
  // Large enough that a load and a rewrite take long enough to meet often.
  dic_ = dir_.Write("dic.dat", Compress(GenerateCards(8000)));
  LoadAndSave();
  const std::string good = ReadFile(SnapshotFile());
  const Dictionary expected = LoadDictionaryFile(dic_);
  const auto same = [&expected](const Dictionary& d) {
    const CardStore& a = d.cards;
    const CardStore& b = expected.cards;
    return a.text() == b.text() && a.folded_text() == b.folded_text() &&
           std::equal(a.starts().begin(), a.starts().end(), b.starts().begin(), b.starts().end()) &&
           std::equal(a.lengths().begin(), a.lengths().end(), b.lengths().begin(),
                      b.lengths().end()) &&
           d.index.count() == expected.index.count();
  };
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    for (int round = 0; round < 20000; ++round) {
      const int fd = open(SnapshotFile().c_str(), O_WRONLY | O_TRUNC);
      if (fd < 0) _exit(1);
      // In pieces of 128 KiB as cp writes, then a pause, so that loads meet the file whole
      // as well as cut.
      for (size_t done = 0; done < good.size(); done += 128 << 10) {
        if (write(fd, good.data() + done, std::min<size_t>(128 << 10, good.size() - done)) < 0) {
          _exit(2);
        }
      }
      close(fd);
      usleep(500);
    }
    _exit(0);
  }
  int from_snapshot = 0;
  for (int i = 0; i < 300; ++i) {
    DictionaryCache cache(Options());
    const Dictionary d = cache.Load(dic_);
    ASSERT_TRUE(same(d)) << i;
    from_snapshot += cache.source() == LoadSource::kSnapshot ? 1 : 0;
  }
  kill(writer, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  std::printf("loads from the snapshot while it was rewritten: %d of 300\n", from_snapshot);
}

// Files the snapshot cannot be tied to: a stream with bytes behind it (the load ignores them),
// a text with a NUL (the load drops what follows it), a stream of nothing. Each loads as
// always, and no snapshot is written for it.
TEST_F(SnapshotTest, NoSnapshotOfAFileItCannotBeTiedTo) {
  const std::string cards = GenerateCards(30);
  struct Row {
    const char* name;
    std::string file;
  } rows[] = {
      {"trailing bytes", Compress(cards) + "trailing"},
      {"trailing bytes that end in the check value",
       Compress(cards) + Compress(cards).substr(Compress(cards).size() - 4)},
      {"a NUL in the text", Compress(cards + std::string(1, '\0') + "hidden  cards")},
      {"no cards", Compress("")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(Folder());
    dic_ = dir_.Write("dic.dat", row.file);
    EXPECT_EQ(LoadAndSave(), LoadSource::kDictionaryFile);
    EXPECT_EQ(LoadAndSave(), LoadSource::kDictionaryFile);
    EXPECT_FALSE(fs::exists(SnapshotFile()));
  }
}

// A load started ahead on its own thread gives what the same load on this thread gives: the
// cards, where they came from, the snapshot written after, and a failure thrown by Take().
TEST_F(SnapshotTest, PendingLoadGivesWhatTheLoadGives) {
  const Dictionary inflated = LoadDictionaryFile(dic_);
  const std::string missing = dir_.Path("nowhere/dic.dat");
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started ? "started" : "taken without a start");
    fs::remove_all(Folder());
    for (const LoadSource expected : {LoadSource::kDictionaryFile, LoadSource::kSnapshot}) {
      PendingLoad load({missing, dic_}, Options());
      EXPECT_EQ(load.path(), dic_);  // the first place that holds a file
      EXPECT_EQ(load.places(), (std::vector<std::string>{missing, dic_}));
      if (started) load.Start();
      EXPECT_FALSE(load.taken());
      const Dictionary d = load.Take();
      EXPECT_TRUE(load.taken());
      EXPECT_EQ(load.cache().source(), expected);
      EXPECT_EQ(Describe(d), Describe(inflated));
      EXPECT_TRUE(load.cache().SaveSnapshot(d)) << load.cache().save_error();
      EXPECT_TRUE(fs::exists(SnapshotFile()));
      EXPECT_THROW(load.Take(), std::logic_error);
    }
    PendingLoad nothing({missing}, Options());
    if (started) nothing.Start();
    try {
      nothing.Take();
      ADD_FAILURE() << "a missing file loaded";
    } catch (const ECannotOpenFile& e) {
      EXPECT_EQ(e.full_path(), missing);
      EXPECT_EQ(e.error_number(), ENOENT);
    }
  }
  // One started and never taken is waited for when it goes.
  PendingLoad abandoned({dic_}, Options());
  abandoned.Start();
}

// A load started ahead that may leave a matching snapshot's cards for later: without a snapshot
// it loads whole and says no count; with one it reads only the header, says the count, and the
// cards come with Take (read on a thread after StartReadingLater, or on Take's own). A snapshot
// damaged behind its header still gives the count, and Take then inflates the file; a file
// changed since, a disabled cache and a load made to read at once give no count.
TEST_F(SnapshotTest, PendingLoadCanReadTheCardsAfterTheirCount) {
  const std::string expected = Describe(LoadDictionaryFile(dic_));
  const auto take = [&](PendingLoad& load, LoadSource source) {
    Dictionary d = load.Take();
    EXPECT_EQ(load.cache().source(), source);
    if (!d.cards.has_folded()) d.cards.SetFolded(CardStore::MakeFolded(d.cards.text()));
    EXPECT_EQ(Describe(d), expected);
    return d;
  };
  fs::remove_all(Folder());
  {
    PendingLoad load({dic_}, Options(), Folding::kLeftToCaller, SnapshotRead::kAfterItsCount);
    load.Start();
    EXPECT_EQ(load.CardsReadLater(), std::nullopt);
    EXPECT_TRUE(load.cache().SaveSnapshot(take(load, LoadSource::kDictionaryFile)));
  }
  for (const bool started : {true, false}) {
    SCOPED_TRACE(started ? "read on its thread" : "read by Take");
    PendingLoad load({dic_}, Options(), Folding::kLeftToCaller, SnapshotRead::kAfterItsCount);
    load.Start();
    EXPECT_EQ(load.CardsReadLater(), 300);
    if (started) load.StartReadingLater();
    take(load, LoadSource::kSnapshot);
    EXPECT_EQ(load.CardsReadLater(), std::nullopt);  // taken
  }
  {
    PendingLoad at_once({dic_}, Options(), Folding::kLeftToCaller);
    at_once.Start();
    EXPECT_EQ(at_once.CardsReadLater(), std::nullopt);
    take(at_once, LoadSource::kSnapshot);
  }
  std::string damaged = ReadFile(SnapshotFile());
  damaged[damaged.size() - 100] = static_cast<char>(damaged[damaged.size() - 100] ^ 0x55);
  WriteFile(SnapshotFile(), damaged);
  {
    PendingLoad load({dic_}, Options(), Folding::kLeftToCaller, SnapshotRead::kAfterItsCount);
    EXPECT_EQ(load.CardsReadLater(), 300);  // starts the load itself
    load.StartReadingLater();
    EXPECT_TRUE(load.cache().SaveSnapshot(take(load, LoadSource::kDictionaryFile)));
  }
  dic_ = dir_.Write("dic.dat", Compress(GenerateCards(300) + "zebra  зебра\r\n"));
  PendingLoad changed({dic_}, Options(), Folding::kLeftToCaller, SnapshotRead::kAfterItsCount);
  EXPECT_EQ(changed.CardsReadLater(), std::nullopt);
  const ScopedEnv off("TOLKAR_NO_CACHE", "1");
  DictionaryCache disabled(CacheOptions::FromEnvironment());
  EXPECT_EQ(disabled.SnapshotCardCount(dic_), std::nullopt);
}

// A load that leaves the folded copy to its caller: from the snapshot the store comes without it,
// and the copy the caller makes completes it to what the load that folds gives; a load that
// inflates folds as always.
TEST_F(SnapshotTest, FoldingLeftToTheCallerOnlyFromASnapshot) {
  const std::string expected = Describe(LoadDictionaryFile(dic_));
  fs::remove_all(Folder());
  for (const LoadSource source : {LoadSource::kDictionaryFile, LoadSource::kSnapshot}) {
    PendingLoad load({dic_}, Options(), Folding::kLeftToCaller);
    load.Start();
    Dictionary d = load.Take();
    ASSERT_EQ(load.cache().source(), source);
    EXPECT_EQ(d.cards.has_folded(), source == LoadSource::kDictionaryFile);
    if (!d.cards.has_folded()) d.cards.SetFolded(CardStore::MakeFolded(d.cards.text()));
    EXPECT_EQ(Describe(d), expected);
    EXPECT_TRUE(load.cache().SaveSnapshot(d)) << load.cache().save_error();
  }
}

// Sets the modification time of `path` to `days` days ago.
void MakeOld(const std::string& path, int days) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - days * 86400, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A write prunes the cache: the snapshots of dictionaries that are gone or that were unused for
// 30 days go, and so does a temporary file a dead writer left; a snapshot loaded since counts
// as used, and files of other kinds and fresh temporary files stay.
TEST_F(SnapshotTest, WritingPrunesTheCache) {
  std::vector<std::string> dics;
  for (const char* name : {"gone.dat", "unused.dat", "used.dat", "recent.dat"}) {
    dics.push_back(dir_.Write(name, Compress(GenerateCards(20))));
    DictionaryCache cache(Options());
    ASSERT_TRUE(cache.SaveSnapshot(cache.Load(dics.back()))) << cache.save_error();
  }
  const auto snapshot_of = [this](const std::string& dic) {
    return SnapshotPath(Folder(), fs::canonical(dic).string());
  };
  const std::string used_snapshot = snapshot_of(dics[2]);
  fs::remove(dics[0]);
  MakeOld(snapshot_of(dics[1]), 31);
  MakeOld(used_snapshot, 40);
  {
    DictionaryCache cache(Options());
    cache.Load(dics[2]);
    ASSERT_EQ(cache.source(), LoadSource::kSnapshot);
  }
  const std::string dead = dir_.Write("cache/tolkar/x.dat-0123.snapshot.tmp-abcdef", "part");
  MakeOld(dead, 1);
  dir_.Write("cache/tolkar/x.dat-4567.snapshot.tmp-fedcba", "a write going on");
  dir_.Write("cache/tolkar/words.table", "another kind of cache file");
  MakeOld(Folder() + "/words.table", 400);
  const std::string kept[] = {fs::path(used_snapshot).filename().string(),
                              fs::path(snapshot_of(dics[3])).filename().string(),
                              fs::path(SnapshotFile()).filename().string(), "words.table",
                              "x.dat-4567.snapshot.tmp-fedcba"};

  EXPECT_EQ(LoadAndSave(), LoadSource::kDictionaryFile);  // writes dic_'s snapshot, and prunes
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Folder())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// The size budget: the least recently used go first, until the files of the suffix fit; the
// file just written stays unless it alone is over the budget, and a file that is not the
// user's stays.
TEST(PruneCacheFolder, KeepsTheMostRecentlyUsedWithinTheBudget) {
  const TempDir dir;
  const std::string block(1000, 'x');
  for (const auto& [name, days] :
       std::vector<std::pair<std::string, int>>{{"a.snapshot", 5},
                                                {"b.snapshot", 3},
                                                {"c.snapshot", 1},
                                                {"new.snapshot", 0},
                                                {"other.table", 9},
                                                {"theirs.snapshot", 9}}) {
    MakeOld(dir.Write(name, block), days);
  }
  chmod(dir.Path("theirs.snapshot").c_str(), 0666);
  const UniqueFd folder(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  const PruneRules rules{.suffix = ".snapshot",
                         .max_unused = std::chrono::hours(24 * 30),
                         .max_total_bytes = 2500,
                         .keep = "new.snapshot",
                         .orphaned = {}};
  EXPECT_EQ(PruneCacheFolder(folder.get(), rules, geteuid()), 2);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"c.snapshot", "new.snapshot", "other.table",
                                                   "theirs.snapshot"}));

  // A file to keep that alone is larger than the budget goes too, and nothing else need go.
  MakeOld(dir.Write("new.snapshot", std::string(2501, 'x')), 0);
  EXPECT_EQ(PruneCacheFolder(folder.get(), rules, geteuid()), 1);
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"c.snapshot", "other.table", "theirs.snapshot"}));
}

// A snapshot larger than the whole budget is not written, and one written before under a
// larger budget is not read and goes at the save after the load, which inflates and shows the
// same cards.
TEST_F(SnapshotTest, SnapshotOverTheBudgetIsNotKept) {
  EXPECT_EQ(LoadAndSave(), LoadSource::kDictionaryFile);
  struct stat st {};
  ASSERT_EQ(stat(SnapshotFile().c_str(), &st), 0);
  const auto size = static_cast<uint64_t>(st.st_size);
  for (const uint64_t budget : {size - 1, uint64_t{0}}) {
    SCOPED_TRACE(budget);
    CacheOptions options = Options();
    options.budget = budget;
    EXPECT_FALSE(SnapshotStatusOf(dic_, options).matches);
    EXPECT_TRUE(SnapshotStatusOf(dic_, Options()).matches);
    DictionaryCache cache(options);
    const Dictionary d = cache.Load(dic_);
    EXPECT_EQ(cache.source(), LoadSource::kDictionaryFile);
    EXPECT_EQ(Describe(d), Describe(LoadDictionaryFile(dic_)));
    EXPECT_TRUE(cache.SaveSnapshot(d)) << cache.save_error();
    EXPECT_NE(stat(SnapshotFile().c_str(), &st), 0) << "kept past the budget";
    // Rewritten by a load under the default budget for the next row.
    EXPECT_EQ(LoadAndSave(), LoadSource::kDictionaryFile);
  }
  // Exactly the budget fits.
  CacheOptions options = Options();
  options.budget = size;
  DictionaryCache cache(options);
  EXPECT_EQ(Describe(cache.Load(dic_)), Describe(LoadDictionaryFile(dic_)));
  EXPECT_EQ(cache.source(), LoadSource::kSnapshot);
}

// ReadCacheFile gives exactly the file's first `size` bytes, in room of `size` rounded up to
// whole pages, or to whole huge pages where that adds at most an eighth (the real snapshot's
// size, just under three), at sizes on either side of a huge page and of a page, and nothing for
// a file shorter than asked.
TEST(ReadCacheFile, ReadsExactlyTheBytesAskedFor) {
  const TempDir dir;
  constexpr size_t kHuge = size_t{2} << 20;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const auto pages = [page](size_t size) { return (size + page - 1) / page * page; };
  const struct {
    size_t size;
    size_t room;
  } cases[] = {
      {0, 0},
      {1, page},
      {page - 1, page},
      {page, page},
      {kHuge - 1, kHuge},
      {kHuge, kHuge},
      {kHuge + 1, pages(kHuge + 1)},
      {2 * kHuge + 900'000, pages(2 * kHuge + 900'000)},
      {3 * kHuge - 160'000, 3 * kHuge},
  };
  std::string bytes(3 * kHuge, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  const UniqueFd fd(open(dir.Write("file", bytes).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  for (const auto& [size, room] : cases) {
    SCOPED_TRACE(size);
    const std::optional<ByteBuffer> read = ReadCacheFile(fd.get(), size);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), size);
    EXPECT_EQ(read->reserved(), room);
    EXPECT_TRUE(read->view() == std::string_view(bytes).substr(0, size));
  }
  EXPECT_FALSE(ReadCacheFile(fd.get(), bytes.size() + 1).has_value());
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

// A dictionary grouped by first letter, with what a look-up of one letter's run must leave to
// the whole dictionary: a pointer card whose target has another letter, a letter with two runs,
// Ё and ё, which fold to е, and a first byte that starts no entry.
std::string RunCards() {
  std::vector<std::string> cards;
  const std::string generated = GenerateCards(300);
  for (size_t at = 0; at <= generated.size();) {
    const size_t end = std::min(generated.find("\r\n", at), generated.size());
    cards.push_back(generated.substr(at, end - at));
    at = end + 2;
  }
  for (const char* card : {"went  _p. \xEE\xF2 go", "go  \xE8\xE4\xF2\xE8", "whale  \xEA\xE8\xF2",
                           "\xA8\xEB\xEA\xE0  fir", "\xE5\xEB\xFC  spruce"}) {
    cards.emplace_back(card);
  }
  // Grouped by folded first letter, as the generated cards are.
  std::stable_sort(cards.begin(), cards.end(), [](const std::string& a, const std::string& b) {
    return kFoldMap[static_cast<unsigned char>(a[0])] < kFoldMap[static_cast<unsigned char>(b[0])];
  });
  std::string text;
  for (const std::string& card : cards) text += card + "\r\n";
  return text + "abacus  \xF1\xF7\xE5\xF2\xFB\r\n'em  them";
}

// tolkar-lookup --exact reads only the run of the query's first letter when that run answers
// alone; whichever way it goes, it writes what a load of the whole dictionary writes, for
// headwords in either case, words that are no headword, pointer cards and letters with more
// than one run, with and without --case-sensitive and --no-forms.
TEST_F(SnapshotTest, ExactLookupOfOneLetterRunWritesWhatTheWholeDictionaryWrites) {
  dic_ = dir_.Write("dic.dat", Compress(RunCards()));
  const Dictionary whole = LoadDictionaryFile(dic_);
  std::vector<std::string> queries = {"went",
                                      "go",
                                      "abacus",
                                      "zzz",
                                      "qq",
                                      "'em",
                                      "7up",
                                      "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0",  // ёлка
                                      "\xD0\x95\xD0\x9B\xD0\xAC",
                                      "WHALE"};  // ЕЛЬ
  for (int32_t n = 0; n < whole.cards.count(); n += 13) {
    const std::string head(HeadwordOf(whole.cards.card(n)));
    queries.push_back(Cp1251ToUtf8(head));
    std::string upper = head;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    queries.push_back(upper);
    queries.push_back(Cp1251ToUtf8(head.substr(0, head.size() - 1)));
  }
  ASSERT_EQ(Lookup({"--quiet", "--dict", dic_, "--", "x"}).code, kExitNoCard);  // the snapshot
  ASSERT_TRUE(fs::exists(SnapshotFile()));
  int alone = 0;
  for (const std::string& query : queries) {
    for (const std::vector<std::string>& flags :
         {std::vector<std::string>{}, {"--case-sensitive"}, {"--no-forms"}}) {
      std::vector<std::string> args = flags;
      args.insert(args.end(), {"--dict", dic_, "--exact", "--", query});
      std::vector<std::string> uncached = args;
      uncached.insert(uncached.begin(), "--no-cache");
      SCOPED_TRACE(testing::Message() << query << " " << flags.size());
      const LookupRun plain = Lookup(uncached);
      const LookupRun run = Lookup(args);
      EXPECT_EQ(run.code, plain.code);
      EXPECT_EQ(run.out, plain.out);
      EXPECT_EQ(run.err, plain.err);
    }
    // How the run read alone compares with the whole dictionary's cards.
    const std::string cp1251 = Utf8ToCp1251(query);
    DictionaryCache cache(Options());
    const std::optional<LetterRun> run =
        cache.LoadLetterRun(dic_, static_cast<unsigned char>(FoldChar(cp1251[0])));
    if (!run) continue;
    ++alone;
    EXPECT_EQ(cache.source(), LoadSource::kSnapshot);
    EXPECT_EQ(run->card_count, whole.cards.count());
    const CardRange range = ScanRange(whole.cards, whole.index, cp1251, SearchMode::kExact);
    ASSERT_EQ(run->first_card, range.first);
    ASSERT_EQ(run->cards.cards.count(), range.last - range.first + 1);
    for (int32_t k = 0; k < run->cards.cards.count(); ++k) {
      ASSERT_EQ(run->cards.cards.card(k), whole.cards.card(range.first + k)) << k;
    }
  }
  EXPECT_GT(alone, 40);
  // The letter with two runs, and the first bytes that start no entry, are never read alone.
  DictionaryCache cache(Options());
  for (const char letter : {'a', '\'', '7'}) EXPECT_FALSE(cache.LoadLetterRun(dic_, letter));
}

// Letter runs whose checksums hold but which lie, or whose pieces were changed under their
// CRC-32s: a look-up of the run refuses them (the caller then loads the whole dictionary),
// and so does the whole load where they contradict the cards.
TEST_F(SnapshotTest, HostileLetterRunsAreRefused) {
  dic_ = dir_.Write("dic.dat", Compress(RunCards()));
  const Dictionary inflated = LoadDictionaryFile(dic_);
  ASSERT_EQ(LoadAndSave(), LoadSource::kDictionaryFile);
  const std::string good = ReadFile(SnapshotFile());
  SnapshotHeader h;
  std::memcpy(&h, good.data(), sizeof h);
  const auto run_at = [&h](const std::string& b, uint32_t k) {
    SnapshotRun r;
    std::memcpy(&r, b.data() + h.runs_offset + k * sizeof r, sizeof r);
    return r;
  };
  const auto put_run = [&h](std::string& b, uint32_t k, const SnapshotRun& r) {
    std::memcpy(b.data() + h.runs_offset + k * sizeof r, &r, sizeof r);
  };
  // The run of 'w' (went, whale) and the one before it.
  uint32_t w = 0;
  while (w < h.run_count && run_at(good, w).letter != 'w') ++w;
  ASSERT_LT(w, h.run_count);
  ASSERT_GT(w, 0u);
  const SnapshotRun wr = run_at(good, w);
  const uint64_t w_text = h.text_offset + inflated.cards.start(static_cast<int32_t>(wr.first_card));
  struct Row {
    const char* name;
    bool whole_refuses;  // the whole load sees it too
    std::function<void(std::string&)> change;
  } rows[] = {
      {"a run of another letter", true,
       [&](std::string& b) {
         SnapshotRun r = wr;
         r.letter = 'x';
         put_run(b, w, r);
       }},
      {"a run that starts a card late", true,
       [&](std::string& b) {
         SnapshotRun before = run_at(b, w - 1), r = wr;
         ++before.card_count;
         ++r.first_card;
         --r.card_count;
         put_run(b, w - 1, before);
         put_run(b, w, r);
       }},
      {"runs that leave a card out", true,
       [&](std::string& b) {
         SnapshotRun r = wr;
         --r.card_count;
         put_run(b, w, r);
       }},
      {"a byte of the run's text", true, [&](std::string& b) { b[w_text + 1] ^= 0x20; }},
      {"the run's text checksum", false,
       [&](std::string& b) {
         SnapshotRun r = wr;
         r.text_crc ^= 1;
         put_run(b, w, r);
       }},
      {"the run's table checksum", false,
       [&](std::string& b) {
         SnapshotRun r = wr;
         r.table_crc ^= 1;
         put_run(b, w, r);
       }},
      {"a card of the run cut short", true,
       [&](std::string& b) {
         const uint64_t at = h.lengths_offset + 4 * uint64_t{wr.first_card};
         uint32_t length;
         std::memcpy(&length, b.data() + at, 4);
         --length;
         std::memcpy(b.data() + at, &length, 4);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string bytes = good;
    row.change(bytes);
    SealSnapshot(bytes);
    std::ofstream(SnapshotFile(), std::ios::binary | std::ios::trunc) << bytes;
    DictionaryCache cache(Options());
    EXPECT_FALSE(cache.LoadLetterRun(dic_, 'w').has_value());
    EXPECT_EQ(Describe(cache.Load(dic_)), Describe(inflated));
    if (row.whole_refuses) {
      EXPECT_EQ(cache.source(), LoadSource::kDictionaryFile);
    }
  }
  std::ofstream(SnapshotFile(), std::ios::binary | std::ios::trunc) << good;
  DictionaryCache cache(Options());
  EXPECT_TRUE(cache.LoadLetterRun(dic_, 'w').has_value());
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
  // A cache folder that others can write: the same output, and one line that says so.
  fs::remove(dir_.Path("cache"));
  ASSERT_EQ(Lookup(query).code, plain.code);
  ASSERT_EQ(chmod(Folder().c_str(), 0775), 0);
  const LookupRun untrusted = Lookup(query);
  EXPECT_EQ(untrusted.out, plain.out);
  EXPECT_EQ(untrusted.err, plain.err + "tolkar-lookup: not using the load cache " + Folder() +
                               ": it is writable by other users\n");
}

}  // namespace
}  // namespace tolkar
