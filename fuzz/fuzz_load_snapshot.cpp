// Fuzzes the load snapshot's reader on arbitrary file bytes. Every input is read three times:
// as it is (the checksums must hold, so a mutation is mostly refused by them), with both
// checksums written anew (SealSnapshot), and with the text's Adler-32 also written into the
// header and key, so that the checks of the sections and the card table see hostile values
// behind a sound header and a text of any content. A snapshot the reader takes must be safe to
// read in full: every card inside the text, the folded copy as long, CardAt inside the store,
// every index entry on a card; it must stand searches in every mode (the library is built with
// _GLIBCXX_ASSERTIONS, so an index out of bounds aborts); and written again it must read back
// the same. The run of each letter is read alone as well, as tolkar-lookup --exact reads it.
// With TOLKAR_FUZZ_SEEDS set to a folder, the target writes snapshots of small dictionaries
// there as seeds (scripts/fuzz does this) and exits.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/headword.h"
#include "dictionary/load_dictionary.h"
#include "dictionary/snapshot.h"
#include "fuzz_check.h"
#include "search/run_search.h"
#include "search/scan.h"
#include "support/fake_search_window.h"

namespace tolkar {
namespace {

void ReadWhole(const Dictionary& d) {
  const CardStore& cards = d.cards;
  FUZZ_CHECK(cards.folded_text().size() == cards.text().size());
  for (int32_t n = 0; n < cards.count(); ++n) {
    const std::string_view card = cards.card(n);
    FUZZ_CHECK(card.data() >= cards.text().data());
    FUZZ_CHECK(card.data() + card.size() <= cards.text().data() + cards.text().size());
    FUZZ_CHECK(cards.folded_card(n).size() == card.size());
    if (!card.empty()) FUZZ_CHECK(cards.CardAt(cards.start(n)) == n);
  }
  for (uint32_t offset = 0; offset < cards.text().size(); offset += 13) {
    const int32_t k = cards.CardAt(offset);
    FUZZ_CHECK(k >= 0 && k <= cards.count());
  }
  for (int32_t k = 0; k < d.index.count(); ++k) {
    FUZZ_CHECK(d.index.entry(k).first_card >= 0 && d.index.entry(k).first_card < cards.count());
  }
}

// Runs the searches of every mode, with and without case and whole words, for a few queries
// taken from the store: a headword, a piece of a card and a fixed word. Each must end with the
// window idle.
void SearchEveryWay(const Dictionary& d) {
  std::vector<std::string> queries = {"a"};
  if (d.cards.count() > 0) {
    const std::string_view first = d.cards.card(0);
    queries.emplace_back(HeadwordOf(first));
    const std::string_view last = d.cards.card(d.cards.count() - 1);
    queries.emplace_back(last.substr(last.size() / 2, 3));
  }
  for (const std::string& query : queries) {
    for (const SearchMode mode :
         {SearchMode::kExact, SearchMode::kPartOfWord, SearchMode::kInTranslation}) {
      for (int flags = 0; flags < 4; ++flags) {
        FakeSearchWindow w;
        w.query = query;
        w.mode = mode;
        w.ignore_case = (flags & 1) != 0;
        w.whole_word_visible = mode == SearchMode::kInTranslation;
        w.whole_word_checked = (flags & 2) != 0;
        RunSearch(w, d);
        FUZZ_CHECK(w.view.batch_depth == 0 && !w.busy && !w.timer_enabled);
      }
    }
  }
}

// Writes the Adler-32 of the text section (when it lies inside) into the header, then seals.
void ClaimTheTextsCheckValue(std::string& bytes) {
  if (bytes.size() < sizeof(SnapshotHeader)) return;
  SnapshotHeader h;
  std::memcpy(&h, bytes.data(), sizeof h);
  if (h.text_offset > bytes.size() || h.text_size > bytes.size() - h.text_offset) return;
  h.dic_check =
      static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(bytes.data() + h.text_offset),
                                    static_cast<uInt>(h.text_size)));
  std::memcpy(bytes.data(), &h, sizeof h);
  SealSnapshot(bytes);
}

// The run of every letter read alone, as tolkar-lookup --exact reads it: one that is taken must
// be safe to read in full and stand the searches, and when the whole snapshot is taken too, its
// cards are those that mode Exact scans in the whole one, so both give the same answer.
void ReadRuns(const std::string& bytes, const SnapshotKey& key,
              const std::optional<Dictionary>& d) {
  for (int letter = 0; letter < 256; ++letter) {
    const std::optional<LetterRun> run =
        DecodeLetterRun(bytes, key, static_cast<unsigned char>(letter));
    if (!run) continue;
    const CardStore& cards = run->cards.cards;
    FUZZ_CHECK(cards.count() > 0 && run->cards.index.count() == 1);
    FUZZ_CHECK(run->first_card >= 0 && cards.count() <= run->card_count - run->first_card);
    ReadWhole(run->cards);
    SearchEveryWay(run->cards);
    if (!d) continue;
    const std::string query(1, static_cast<char>(letter));
    const CardRange range = ScanRange(d->cards, d->index, query, SearchMode::kExact);
    FUZZ_CHECK(range.first == run->first_card && range.last - range.first + 1 == cards.count());
    for (int32_t k = 0; k < cards.count(); ++k) {
      FUZZ_CHECK(cards.card(k) == d->cards.card(range.first + k));
    }
  }
}

void Read(const std::string& bytes) {
  const std::optional<SnapshotKey> key = SnapshotKeyOf(bytes);
  if (!key) return;
  const auto owner = std::make_shared<const std::string>(bytes);
  const std::optional<Dictionary> d = DecodeSnapshot(*owner, *key, owner);
  ReadRuns(bytes, *key, d);
  if (!d) return;
  ReadWhole(*d);
  SearchEveryWay(*d);
  // Written again, it reads back the same (padding and unused bytes may differ).
  const std::string again = EncodeSnapshot(*d, *key);
  const std::optional<Dictionary> back = DecodeSnapshot(again, *key, nullptr);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(back->cards.text() == d->cards.text());
  FUZZ_CHECK(back->cards.folded_text() == d->cards.folded_text());
  FUZZ_CHECK(back->cards.count() == d->cards.count() && back->index.count() == d->index.count());
  for (int32_t n = 0; n < d->cards.count(); ++n)
    FUZZ_CHECK(back->cards.card(n) == d->cards.card(n));
}

}  // namespace
}  // namespace tolkar

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("TOLKAR_FUZZ_SEEDS");
  if (folder == nullptr) return 0;
  const std::vector<std::string> texts = {
      "", "\n",
      "apple\r\nApple\r\n'about\r\nbee\r\n-bee\r\n\xA8\xEB\xEA\xE0\r\n\xE5\xEB\xFC\r\nant",
      "rambler  _n. 1> \xE1\xF0\xEE\xE4\xFF\xE3\xE0\r\nscrambler  _n.\r\n\r\nx",
      std::string("a\n\rb\r\rc\0d", 10)};
  int n = 0;
  for (const std::string& text : texts) {
    const tolkar::Dictionary d{tolkar::CardStore(text),
                               tolkar::LetterIndex(tolkar::CardStore(text))};
    if (d.cards.count() == 0) continue;  // no snapshot is made of it
    const auto check =
        static_cast<uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(d.cards.text().data()),
                                      static_cast<uInt>(d.cards.text().size())));
    const tolkar::SnapshotKey key{"/seed/dic.dat", text.size() + 8, 1, 2, 3, check};
    const std::string bytes = tolkar::EncodeSnapshot(d, key);
    std::ofstream(std::string(folder) + "/seed-" + std::to_string(n++), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  tolkar::Read(bytes);
  tolkar::SealSnapshot(bytes);
  tolkar::Read(bytes);
  tolkar::ClaimTheTextsCheckValue(bytes);
  tolkar::Read(bytes);
  return 0;
}
