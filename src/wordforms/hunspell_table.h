// The suffix rules and stems of one Hunspell dictionary (an .aff and a .dic file), held as one
// block of bytes that is also the cache file's form, and the stem look-up over them. All text is
// Windows-1251; stems are kept in lower case. A table is immutable, so any number of threads may
// look up at once.
//
// The reader covers what suffix-only data such as ru_RU uses: SET (UTF-8 or Windows-1251), FLAG
// with one-character flags, SFX classes (strip, append, condition), TRY and other hints (ignored).
// Data with anything else that changes which words exist (PFX, compounding, continuation
// classes, NEEDAFFIX and the like) is refused, so the table never answers differently from
// Hunspell itself without saying so.
//
// Layout (the machine's own byte order; every section starts at a multiple of 8):
//   HunspellTableHeader | key | rules (HunspellRuleRecord each) | rule text |
//   condition sets (32 bytes each) | flag masks (uint64 each) | stem starts (uint32 each, one more
//   than the stems) | stem info (uint16 each) | stem text | stem filter
// The stem filter has bit Hash(stem) mod its size set for every stem, so most endings that
// lead to no stem cost one bit test instead of a binary search.
#ifndef TOLKAR_WORDFORMS_HUNSPELL_TABLE_H_
#define TOLKAR_WORDFORMS_HUNSPELL_TABLE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolkar {

inline constexpr char kHunspellTableMagic[8] = {'T', 'O', 'L', 'K', 'H', 'U', 'N', 'S'};
// Raised whenever the layout or the meaning of a section changes.
inline constexpr uint32_t kHunspellTableVersion = 1;
inline constexpr uint32_t kHunspellTableByteOrderMark = 0x01020304;
// The longest word the look-up takes, in bytes. The longest stem of ru_RU has 27 letters and an
// ending adds at most 7, so a longer word is no form of any stem; it gets no lemma at once.
inline constexpr size_t kHunspellMaxWordSize = 64;
// Limits of the reader: a stem or an affix string longer than 255 bytes, more than 64 flag
// classes or 16,383 distinct flag sets make the data refused, as does data over one of the bounds
// of HunspellLimits.
inline constexpr size_t kHunspellMaxFlagClasses = 64;
inline constexpr size_t kHunspellMaxFlagSets = 16383;
// The bounds of a build, so that no data makes a table that costs more than the cache holds.
// ru_RU has 1,581 suffix rules, conditions of at most 8 characters and 146,000 stems, and makes a
// table of 2.9 MB; en_US 43 rules, conditions of at most 2 characters, 49,000 stems.
inline constexpr size_t kHunspellMaxRules = 20000;
inline constexpr size_t kHunspellMaxConditionSize = 32;
inline constexpr size_t kHunspellMaxStems = 1000000;
inline constexpr uint64_t kHunspellMaxTableSize = uint64_t{32} << 20;
// The stem filter has the least power of two of bits that is at least 8 per stem, and at least
// 64: for ru_RU's 146,000 stems 2^21 bits (256 KiB), through which about one test in fifteen
// passes in vain.
inline constexpr uint64_t kHunspellFilterBitsPerStem = 8;

struct HunspellTableHeader {
  char magic[8];
  uint32_t version;
  uint32_t byte_order;
  uint32_t header_size;  // sizeof(HunspellTableHeader)
  uint32_t key_size;
  uint64_t file_size;
  uint32_t rule_count;
  uint32_t rule_text_size;
  uint32_t condition_count;
  uint32_t mask_count;
  uint32_t stem_count;
  uint32_t stem_text_size;
  uint64_t key_offset;
  uint64_t rules_offset;
  uint64_t rule_text_offset;
  uint64_t conditions_offset;
  uint64_t masks_offset;
  uint64_t starts_offset;
  uint64_t info_offset;
  uint64_t stem_text_offset;
  uint64_t filter_offset;
  uint32_t filter_log2;  // the filter has 2^filter_log2 bits
  uint32_t body_crc;     // CRC-32 of the bytes behind the header
  uint32_t header_crc;   // CRC-32 of the header with this field 0
};
static_assert(sizeof(HunspellTableHeader) == 144);

// One suffix rule: a word ending in `append` (after a non-empty rest) is a form of the stem
// rest + `strip`, when the stem ends in characters of the condition sets and carries `flag`.
struct HunspellRuleRecord {
  uint32_t strip_offset;      // into the rule text
  uint32_t append_offset;     // into the rule text
  uint32_t condition_offset;  // index of the first condition set
  uint8_t strip_size;
  uint8_t append_size;
  uint8_t condition_size;  // sets, matched against the stem's last characters
  uint8_t flag;            // 0..63, a bit of the flag masks
};
static_assert(sizeof(HunspellRuleRecord) == 16);

// How a stem is written in the .dic file, which decides the letter case of the forms that reach
// it: a lower-case stem takes any form; any other ("Чувашия", "ЧПУ", "ГГц") only forms with a
// capital first letter, as Hunspell keeps a capitalised twin of a stem in upper or mixed case
// for the upper-case forms. The look-up lowers its word first and so reaches both.
enum class StemCase : uint8_t { kLower = 0, kCapital = 1 };

// What one build may take. Data over a bound is refused as soon as the parse reaches it, so
// neither its time nor its memory grows with what lies beyond. Tests set them lower.
struct HunspellLimits {
  size_t max_rules = kHunspellMaxRules;  // SFX rule lines of the .aff file
  // Characters of one condition ("[^аеиоуя]ть" has 3). At most kHunspellMaxConditionSize.
  size_t max_condition_size = kHunspellMaxConditionSize;
  size_t max_stems = kHunspellMaxStems;             // words of the .dic file
  uint64_t max_table_size = kHunspellMaxTableSize;  // bytes of the table made
};

class HunspellTable {
 public:
  // Parses an .aff and a .dic file's bytes (each may open with a UTF-8 byte order mark) and
  // returns their table, with `key` stored in it. On data the reader refuses or cannot parse, or
  // data over a bound of `limits`, returns nullopt and sets *problem to one line (bytes of the
  // data that are no printable ASCII are written in it as \xNN).
  static std::optional<HunspellTable> Build(std::string_view aff, std::string_view dic,
                                            std::string_view key, std::string* problem,
                                            const HunspellLimits& limits = HunspellLimits());

  // Returns the table held in `bytes` (a cache file's contents) when every check passes: magic,
  // version, byte order, both checksums, every section inside the bytes, each rule's strings and
  // condition sets inside their sections, flag numbers below 64, stem starts ascending and
  // inside the stem text, flag set numbers inside the masks; nullopt otherwise. Nothing is read
  // outside `bytes` whatever they hold.
  static std::optional<HunspellTable> Decode(std::string bytes);
  // As above, over bytes that `owner` keeps (a cache file read into memory of its own); the table
  // shares `owner`. REQUIRES: bytes.data() is aligned to 8.
  static std::optional<HunspellTable> Decode(std::string_view bytes,
                                             std::shared_ptr<const void> owner);

  // The bytes of the table, as Decode takes them.
  std::string_view bytes() const { return bytes_; }
  // The key given to Build.
  std::string_view key() const;
  size_t stem_count() const { return header().stem_count; }

  // Returns the stems of which `word` is a form, as Hunspell finds them for the word in lower
  // case, capitalised or in upper case: the word itself first when it is a stem, then the stems
  // of the rules in the order of the .aff file, each once, in lower case ('ё' stays 'ё').
  // Empty for a word longer than kHunspellMaxWordSize or holding a byte that is no Russian
  // letter. Time: one pass over the rules and a binary search per matching rule.
  std::vector<std::string> Stems(std::string_view word) const;

 private:
  HunspellTable(std::string_view bytes, std::shared_ptr<const void> owner)
      : owner_(std::move(owner)), bytes_(bytes) {}
  const HunspellTableHeader& header() const;
  // [first, last) of the stems equal to `stem`.
  std::pair<uint32_t, uint32_t> EqualStems(std::string_view stem) const;
  std::string_view StemAt(uint32_t i) const;

  // Keeps bytes_ alive; shared, so the views below stay valid when the table moves.
  std::shared_ptr<const void> owner_;
  std::string_view bytes_;
  // Views into bytes_, set by Decode.
  const HunspellRuleRecord* rules_ = nullptr;
  const char* rule_text_ = nullptr;
  const uint64_t* conditions_ = nullptr;  // 4 words per set
  const uint64_t* masks_ = nullptr;
  const uint32_t* starts_ = nullptr;
  const uint16_t* info_ = nullptr;  // flag set number | StemCase << 14
  const char* stem_text_ = nullptr;
  const uint64_t* filter_ = nullptr;
  uint64_t filter_mask_ = 0;  // the filter's size in bits, less one
  // The rules by the last byte of their ending (256: those with an empty ending), each list in
  // the order of the .aff file. Made by Decode; not part of the bytes.
  std::vector<std::vector<uint32_t>> rules_by_last_byte_;
};

// Returns the header at the start of `bytes` when its magic, version, byte order, size and own
// checksum are those of a table this program writes; nullopt otherwise. Decode checks the rest.
std::optional<HunspellTableHeader> HunspellTableHeaderOf(std::string_view bytes);

// Lower and upper case of one Windows-1251 Russian letter ('Ё' and 'ё' included); other bytes
// are returned as they are.
char LowerRussian(char c);
char UpperRussian(char c);
// True for 'А'..'я', 'Ё' and 'ё'.
bool IsRussianLetter(char c);

}  // namespace tolkar

#endif  // TOLKAR_WORDFORMS_HUNSPELL_TABLE_H_
