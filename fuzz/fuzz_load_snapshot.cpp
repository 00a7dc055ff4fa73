// Fuzzes the load snapshot's reader on arbitrary file bytes. Every input is read twice: as it
// is (the checksums must hold, so a mutation is mostly refused by them), and with both
// checksums written anew (SealSnapshot), so that the checks of the sections, the card table
// and the letter index see hostile values behind a sound header. A snapshot the reader takes
// must be safe to read in full: every card inside the text, the folded copy as long, CardAt
// inside the store, every index entry on a card; and written again it must read back the same.
// With TOLKAR_FUZZ_SEEDS set to a folder, the target writes snapshots of small dictionaries
// there as seeds (scripts/fuzz does this) and exits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/load_dictionary.h"
#include "dictionary/snapshot.h"
#include "fuzz_check.h"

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

void Read(const std::string& bytes) {
  const std::optional<SnapshotKey> key = SnapshotKeyOf(bytes);
  if (!key) return;
  const auto owner = std::make_shared<const std::string>(bytes);
  const std::optional<Dictionary> d = DecodeSnapshot(*owner, *key, owner);
  if (!d) return;
  ReadWhole(*d);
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
    const tolkar::SnapshotKey key{"/seed/dic.dat", text.size() + 8, 1, 2, 3, 4};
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
  return 0;
}
