/*
 * Turns the text of an .aff and a .dic file into one block of bytes and answers stem look-ups
 * straight from that block. Build parses the rules, then the stems, which need the flag numbers
 * the rules set up; it sorts the stems, lays out the sections, and passes the finished bytes to
 * Decode. Decode is thus the one gate for fresh and cached tables alike: it checks the bytes,
 * points the table's views into them and groups the rules by last byte. Stems relies on those
 * checks, undoing one suffix rule after another and asking EqualStems, through a hash filter and a
 * binary search, whether the result is a stem.
 */
#include "wordforms/hunspell_table.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <map>
#include <set>
#include <type_traits>

#include "dictionary/checked_file.h"
#include "text/cp1251.h"

namespace tolkar {
namespace {

// Decode reads the sections in place through typed pointers, and the widest element is a uint64_t,
// so a section may start only at a multiple of 8.
constexpr size_t kSectionAlign = 8;
// The most that the uint8_t sizes strip_size and append_size can hold; the stem buffer in Stems is
// sized by it too.
constexpr size_t kMaxAffixSize = 255;
// The low 14 bits of a stem's info hold its flag set number, the bits above them its StemCase. At
// most 16,383 sets are allowed, so numbers run to 16,382 and fit.
constexpr uint16_t kFlagSetBits = 0x3FFF;

// Build and Decode share this one description, so what is written and what is accepted cannot
// drift apart.
constexpr CheckedFormat<HunspellTableHeader> kFormat{.magic = kHunspellTableMagic,
                                                     .version = kHunspellTableVersion,
                                                     .byte_order_mark = kHunspellTableByteOrderMark,
                                                     .section_align = kSectionAlign};

uint64_t AlignUp(uint64_t offset) { return kFormat.AlignUp(offset); }

// The filter stored in the file was filled with this hash and the look-up probes it with the same
// one. Another hash here would make old cache files miss stems they hold, so kHunspellTableVersion
// has to rise with it.
uint64_t StemHash(std::string_view stem) { return Fnv1aOf(stem); }

// One condition character class: bit b is set when byte b may stand at its place.
using ConditionSet = std::array<uint64_t, 4>;

// The upper two bits of the byte pick one of four words, the lower six the bit in it: 0xE0 (224)
// is bit 32 of word 3. The cast to unsigned matters, as a plain char may be negative for Russian
// letters.
bool InSet(const uint64_t* set, char c) {
  const auto b = static_cast<unsigned char>(c);
  return (set[b >> 6] >> (b & 63) & 1) != 0;
}

// A rule as parsed, before its strings and sets are packed into the shared sections. `flag` is the
// class number Build hands out (0 to 63), not the flag character of the .aff file.
struct ParsedRule {
  uint8_t flag = 0;
  std::string strip;
  std::string append;
  std::vector<ConditionSet> condition;
};

// One line of the .dic file. The text is lowered for sorting and searching, so letter_case has to
// keep what the lowering loses.
struct ParsedStem {
  std::string text;  // lower case
  uint64_t mask = 0;
  StemCase letter_case = StemCase::kLower;
};

// The .aff keywords that change nothing about which words exist or what their stems are: the
// speller's hints for suggestions and the file's own labels.
bool IsHarmlessKeyword(std::string_view keyword) {
  // SET, FLAG and SFX are listed because Build handles them itself. A keyword missing from this
  // list stops the build, so add one only if ignoring it leaves the set of accepted words and
  // their stems unchanged.
  static constexpr std::string_view kHarmless[] = {
      "SET",          "FLAG",       "SFX",     "TRY",         "KEY",         "WORDCHARS",
      "REP",          "MAP",        "PHONE",   "LANG",        "NAME",        "VERSION",
      "HOME",         "NOSUGGEST",  "MAXDIFF", "ONLYMAXDIFF", "NOSPLITSUGS", "SUGSWITHDOTS",
      "MAXNGRAMSUGS", "MAXCPDSUGS", "BREAK",   "AM",          "WARN",        "FORBIDWARN"};
  return std::find(std::begin(kHarmless), std::end(kHarmless), keyword) != std::end(kHarmless);
}

// Splits at runs of spaces and tabs. No field is ever empty, so callers may take front() of one
// unchecked; the fields are views into `line` and live no longer than its bytes.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Calls `each(line)` for every line of `text`, without its line break and carriage return.
template <typename F>
void ForEachLine(std::string_view text, F&& each) {
  // A break at the very end opens no further line: "a\nb\n" gives two calls. Empty lines in
  // between are passed on, and `each` ends the walk by returning false.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!each(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// Parses a condition ("[^аеиоуя]ть", "чь", ".") into one set per character; "." alone is no
// condition at all. Returns false on an unclosed bracket; stops after max_size + 1 sets.
bool ParseCondition(std::string_view text, size_t max_size, std::vector<ConditionSet>& sets) {
  sets.clear();
  if (text == ".") return true;
  for (size_t i = 0; i < text.size();) {
    ConditionSet set{};
    auto put = [&set](char c) {
      const auto b = static_cast<unsigned char>(c);
      set[b >> 6] |= uint64_t{1} << (b & 63);
    };
    // A bracket group becomes a single set: "[^аеиоуя]ть" gives three sets, the first with every
    // bit on but those of the six vowels. Characters in the brackets are taken one by one, so a
    // hyphen stands for itself and forms no range.
    if (text[i] == '[') {
      const size_t close = text.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      std::string_view inside = text.substr(i + 1, close - i - 1);
      const bool negated = !inside.empty() && inside.front() == '^';
      if (negated) inside.remove_prefix(1);
      for (const char c : inside) put(c);
      if (negated) {
        for (uint64_t& word : set) word = ~word;
      }
      i = close + 1;
    } else if (text[i] == '.') {
      set.fill(~uint64_t{0});
      ++i;
    } else {
      put(text[i]);
      ++i;
    }
    sets.push_back(set);
    // Tested after the push, so an overlong condition leaves max_size + 1 sets and the caller can
    // tell it from one of exactly max_size. With a bound of 32 the parse ends at the 33rd set,
    // however long the text is.
    if (sets.size() > max_size) return true;
  }
  return true;
}

// A single byte that lowering would change is enough for kCapital, wherever it stands in the word.
StemCase CaseOf(std::string_view word) {
  const bool lower =
      std::all_of(word.begin(), word.end(), [](char c) { return LowerRussian(c) == c; });
  return lower ? StemCase::kLower : StemCase::kCapital;
}

// A piece of the data as a problem line may show it: printable ASCII as it is, any other byte as
// \xNN (so no control byte reaches a terminal), at most 32 bytes of it.
std::string Shown(std::string_view data) {
  constexpr size_t kMaxShown = 32;
  std::string shown;
  for (const char c : data.substr(0, kMaxShown)) {
    const auto b = static_cast<unsigned char>(c);
    // The backslash is escaped as well, so a \xNN in the message can only stand for a byte and
    // never for the same four characters in the data.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      shown += c;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
    }
  }
  if (data.size() > kMaxShown) shown += "...";
  return shown;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool AllRussianLetters(std::string_view word) {
  return std::all_of(word.begin(), word.end(), IsRussianLetter);
}

std::string Lowered(std::string_view word) {
  std::string lowered(word);
  for (char& c : lowered) c = LowerRussian(c);
  return lowered;
}

// Copies the items to `offset`; the caller must have sized `bytes` to hold them. Empty vectors are
// skipped because their data() may be null, which memcpy must not be given even for a size of 0.
template <typename T>
void Put(std::string& bytes, uint64_t offset, const std::vector<T>& items) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (!items.empty()) std::memcpy(bytes.data() + offset, items.data(), items.size() * sizeof(T));
}

bool SectionInside(uint64_t offset, uint64_t size, uint64_t file_size) {
  return kFormat.SectionInside(offset, size, file_size);
}

}  // namespace

std::optional<HunspellTableHeader> HunspellTableHeaderOf(std::string_view bytes) {
  return kFormat.HeaderOf(bytes);
}

char LowerRussian(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Capitals 0xC0 to 0xDF lie 32 below their small letters, so 'А' 0xC0 becomes 'а' 0xE0. Ё and ё
  // lie outside that run and need a case of their own.
  if (b >= 0xC0 && b <= 0xDF) return static_cast<char>(b + 32);  // А..Я
  if (b == 0xA8) return '\xB8';                                  // Ё
  return c;
}

char UpperRussian(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 0xE0) return static_cast<char>(b - 32);  // а..я
  if (b == 0xB8) return '\xA8';                     // ё
  return c;
}

bool IsRussianLetter(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0xC0 || b == 0xA8 || b == 0xB8;
}

// Works in passes: the encoding, the suffix classes, the stems, then the layout. *problem is
// written only on failure, so a caller that reads it after a success must have set it beforehand.
std::optional<HunspellTable> HunspellTable::Build(std::string_view aff, std::string_view dic,
                                                  std::string_view key, std::string* problem,
                                                  const HunspellLimits& limits) {
  // The line callbacks can only return whether to go on, so they leave their reason here; each
  // pass is followed by a test of it before its results are used.
  std::string error;
  auto fail = [&](std::string why) {
    if (problem != nullptr) *problem = std::move(why);
    return std::nullopt;
  };
  // An editor may have put a byte order mark before the first keyword.
  if (aff.starts_with(kUtf8Bom)) aff.remove_prefix(kUtf8Bom.size());
  if (dic.starts_with(kUtf8Bom)) dic.remove_prefix(kUtf8Bom.size());
  // What the table will take at least, counted as the parse goes, against limits.max_table_size.
  uint64_t table_size = sizeof(HunspellTableHeader) + key.size();
  const std::string too_large = "the table of the Hunspell data would take more than " +
                                std::to_string(limits.max_table_size) + " bytes";

  // The .aff file: first its encoding, then the suffix classes in file order.
  bool utf8 = false;
  // A pass of its own, since the rules can be converted only once the encoding is known. The first
  // SET line with a value decides and ends the pass; without one the bytes are taken as
  // Windows-1251.
  ForEachLine(aff, [&](std::string_view line) {
    const auto fields = Fields(line);
    if (fields.size() >= 2 && fields[0] == "SET") {
      if (fields[1] == "UTF-8") {
        utf8 = true;
      } else if (fields[1] != "microsoft-cp1251" && fields[1] != "CP1251" &&
                 fields[1] != "cp1251") {
        error = "the .aff file's encoding " + Shown(fields[1]) + " is not supported";
      }
      return false;
    }
    return true;
  });
  if (!error.empty()) return fail(error);
  // Used for the .dic file as well, whose encoding is the one named in the .aff file.
  auto encode = [utf8](std::string_view text) {
    return utf8 ? Utf8ToCp1251(text) : std::string(text);
  };

  std::array<int, 256> flag_class{};
  // -1 marks a character that names no suffix class. The numbers handed out below start at 0 and
  // become bit positions in the stems' masks.
  flag_class.fill(-1);
  int class_count = 0;
  std::vector<ParsedRule> rules;
  size_t rule_lines = 0;
  // These two carry the state from line to line: a header names the open class and its number of
  // rules, and each rule line takes one off. At 0 the next SFX line is read as a header.
  char open_flag = 0;
  long open_left = 0;
  ForEachLine(aff, [&](std::string_view line) {
    const auto fields = Fields(line);
    if (fields.empty() || fields[0].front() == '#') return true;
    const std::string_view keyword = fields[0];
    if (!IsHarmlessKeyword(keyword)) {
      error = "the .aff file uses " + Shown(keyword) + ", which this reader does not take";
      return false;
    }
    if (keyword == "FLAG") {
      if (fields.size() < 2 || fields[1] != "char") {
        error = "the .aff file's flags are not single characters";
        return false;
      }
      return true;
    }
    if (keyword != "SFX") return true;
    // A flag is one byte, so a flag character that takes several bytes in UTF-8 is refused here.
    if (fields.size() < 4 || fields[1].size() != 1) {
      error = "a malformed SFX line in the .aff file";
      return false;
    }
    const char flag = fields[1][0];
    if (open_left == 0) {  // a class header: SFX flag Y|N count
      if (fields[2] != "Y" && fields[2] != "N") {
        error = "a malformed SFX header in the .aff file";
        return false;
      }
      const auto flag_byte = static_cast<unsigned char>(flag);
      // A second header for the same flag keeps the number already given, so its rules join the
      // earlier ones and use up no further class.
      if (flag_class[flag_byte] < 0) {
        if (static_cast<size_t>(class_count) == kHunspellMaxFlagClasses) {
          error = "the .aff file has too many suffix classes";
          return false;
        }
        flag_class[flag_byte] = class_count++;
      }
      open_flag = flag;
      // The copy gives strtol the terminating zero that a view lacks. Text that is no number
      // yields 0 and is refused with the other bad counts.
      open_left = std::strtol(std::string(fields[3]).c_str(), nullptr, 10);
      if (open_left <= 0 || open_left > 100000) {
        error = "a malformed SFX header in the .aff file";
        return false;
      }
      return true;
    }
    if (flag != open_flag) {
      error = "an SFX rule outside its class in the .aff file";
      return false;
    }
    --open_left;
    // Counts the rule lines read, including those dropped further down, so the bound limits the
    // work of parsing and not only the size of the result.
    if (++rule_lines > limits.max_rules) {
      error = "the .aff file has more than " + std::to_string(limits.max_rules) + " suffix rules";
      return false;
    }
    ParsedRule rule;
    rule.flag = static_cast<uint8_t>(flag_class[static_cast<unsigned char>(flag)]);
    if (fields[3].find('/') != std::string_view::npos) {
      error = "the .aff file uses continuation classes, which this reader does not take";
      return false;
    }
    // "0" is the .aff notation for an empty string: nothing to strip here, nothing to append on
    // the next line.
    rule.strip = fields[2] == "0" ? std::string() : encode(fields[2]);
    rule.append = fields[3] == "0" ? std::string() : encode(fields[3]);
    // A missing fifth field means the same as ".", no condition.
    const std::string condition = fields.size() >= 5 ? encode(fields[4]) : std::string(".");
    // The caller's limit may lower the bound but not raise it: Decode refuses a rule with more
    // than kHunspellMaxConditionSize sets.
    const size_t max_condition = std::min(limits.max_condition_size, kHunspellMaxConditionSize);
    if (rule.strip.size() > kMaxAffixSize || rule.append.size() > kMaxAffixSize ||
        !ParseCondition(condition, max_condition, rule.condition)) {
      error = "a malformed SFX rule in the .aff file";
      return false;
    }
    if (rule.condition.size() > max_condition) {
      error = "the .aff file has a condition of more than " + std::to_string(max_condition) +
              " characters";
      return false;
    }
    // A rule of a character Windows-1251 lacks can match no word we look up.
    if (AllRussianLetters(rule.strip) && AllRussianLetters(rule.append)) {
      // Added up before the rule is kept, so oversized data is refused before memory for all of it
      // is taken.
      table_size += sizeof(HunspellRuleRecord) + rule.strip.size() + rule.append.size() +
                    rule.condition.size() * sizeof(ConditionSet);
      if (table_size > limits.max_table_size) {
        error = too_large;
        return false;
      }
      rules.push_back(std::move(rule));
    }
    return true;
  });
  if (!error.empty()) return fail(error);
  if (open_left != 0) return fail("the .aff file ends inside an SFX class");

  // The .dic file: a count line, then one stem a line with its flags behind a slash.
  std::vector<ParsedStem> stems;
  // Many stems share the same flags, so each distinct mask is stored once and a stem carries only
  // its 16-bit number.
  std::map<uint64_t, uint16_t> mask_numbers;
  bool first = true;
  ForEachLine(dic, [&](std::string_view line) {
    // The count line is skipped unread; the number of stems comes from the lines themselves.
    if (first) {
      first = false;
      return true;
    }
    if (line.empty() || line.front() == '\t' || line.front() == '#') return true;
    // Only the part before the first blank counts. A line that starts with a space is left empty
    // by this and passed over below.
    line = line.substr(0, line.find_first_of("\t "));
    const size_t slash = line.find('/');
    const std::string text = encode(line.substr(0, slash));
    // Passed over without an error: Stems takes only words of Russian letters, so a stem with any
    // other character could never be reached.
    if (text.empty() || text.size() > kMaxAffixSize || !AllRussianLetters(text)) return true;
    if (stems.size() == limits.max_stems) {
      error = "the .dic file has more than " + std::to_string(limits.max_stems) + " words";
      return false;
    }
    // Its start, its flags and case, its text and its bits of the filter.
    table_size += sizeof(uint32_t) + sizeof(uint16_t) + text.size() + 1;
    if (table_size > limits.max_table_size) {
      error = too_large;
      return false;
    }
    ParsedStem stem{Lowered(text), 0, CaseOf(text)};
    if (slash != std::string_view::npos) {
      // With one-character flags every byte behind the slash is a flag of its own. Those naming no
      // suffix class are ignored, as no rule here can ask for them.
      for (const char f : line.substr(slash + 1)) {
        const int c = flag_class[static_cast<unsigned char>(f)];
        if (c >= 0) stem.mask |= uint64_t{1} << c;
      }
    }
    // The size is taken before the insertion, so new masks are numbered 0, 1, 2 in order of
    // appearance. For a mask already known emplace does nothing and its first number stays.
    if (mask_numbers.emplace(stem.mask, static_cast<uint16_t>(mask_numbers.size())).second &&
        mask_numbers.size() > kHunspellMaxFlagSets) {
      error = "the .dic file has too many distinct flag sets";
      return false;
    }
    stems.push_back(std::move(stem));
    return true;
  });
  if (!error.empty()) return fail(error);
  if (stems.empty()) return fail("the .dic file holds no words");
  // EqualStems needs this order for its binary search, and needs equal texts side by side. Stems
  // that differ only in case or flags stay separate entries, in the order of the file.
  std::stable_sort(stems.begin(), stems.end(),
                   [](const ParsedStem& a, const ParsedStem& b) { return a.text < b.text; });

  // The sections.
  std::vector<HunspellRuleRecord> rule_records;
  std::string rule_text;
  std::vector<ConditionSet> conditions;
  for (const ParsedRule& rule : rules) {
    HunspellRuleRecord record{};
    // The rule text has no separators, so a string is found only by its offset and size. Both
    // offsets are taken just before their string is added.
    record.strip_offset = static_cast<uint32_t>(rule_text.size());
    record.strip_size = static_cast<uint8_t>(rule.strip.size());
    rule_text += rule.strip;
    record.append_offset = static_cast<uint32_t>(rule_text.size());
    record.append_size = static_cast<uint8_t>(rule.append.size());
    rule_text += rule.append;
    record.condition_offset = static_cast<uint32_t>(conditions.size());
    record.condition_size = static_cast<uint8_t>(rule.condition.size());
    conditions.insert(conditions.end(), rule.condition.begin(), rule.condition.end());
    record.flag = rule.flag;
    rule_records.push_back(record);
  }
  std::vector<uint64_t> masks(mask_numbers.size());
  // Turns the map round: masks[number] is now the mask, which is how Stems reads it.
  for (const auto& [mask, number] : mask_numbers) masks[number] = mask;
  std::vector<uint32_t> starts;
  std::vector<uint16_t> info;
  std::string stem_text;
  starts.reserve(stems.size() + 1);
  info.reserve(stems.size());
  // The stems "ад" and "дом" give the starts 0 and 2, and the end 5 is added after the loop, so
  // that the length of stem i is starts[i + 1] - starts[i] for the last one too. A capitalised
  // stem with flag set 5 gets the info 5 + 16,384 = 16,389.
  for (const ParsedStem& stem : stems) {
    starts.push_back(static_cast<uint32_t>(stem_text.size()));
    stem_text += stem.text;
    info.push_back(static_cast<uint16_t>(mask_numbers[stem.mask] |
                                         static_cast<unsigned>(stem.letter_case) << 14));
  }
  starts.push_back(static_cast<uint32_t>(stem_text.size()));
  if (stem_text.size() > UINT32_MAX / 2) return fail("the .dic file is too large");

  HunspellTableHeader h{};
  kFormat.Start(h);
  h.key_size = static_cast<uint32_t>(key.size());
  h.rule_count = static_cast<uint32_t>(rule_records.size());
  h.rule_text_size = static_cast<uint32_t>(rule_text.size());
  h.condition_count = static_cast<uint32_t>(conditions.size());
  h.mask_count = static_cast<uint32_t>(masks.size());
  h.stem_count = static_cast<uint32_t>(stems.size());
  h.stem_text_size = static_cast<uint32_t>(stem_text.size());
  // The offsets follow one another in file order, each rounded up from the end of the section
  // before. The header takes 144 bytes, so the key starts at 144; a key of 13 bytes ends at 157
  // and the rules start at 160.
  h.key_offset = AlignUp(sizeof h);
  h.rules_offset = AlignUp(h.key_offset + key.size());
  h.rule_text_offset = AlignUp(h.rules_offset + rule_records.size() * sizeof(HunspellRuleRecord));
  h.conditions_offset = AlignUp(h.rule_text_offset + rule_text.size());
  h.masks_offset = AlignUp(h.conditions_offset + conditions.size() * sizeof(ConditionSet));
  h.starts_offset = AlignUp(h.masks_offset + masks.size() * sizeof(uint64_t));
  h.info_offset = AlignUp(h.starts_offset + starts.size() * sizeof(uint32_t));
  h.stem_text_offset = AlignUp(h.info_offset + info.size() * sizeof(uint16_t));
  h.filter_offset = AlignUp(h.stem_text_offset + stem_text.size());
  // Starting at 6 gives the filter at least one whole 64-bit word. Ten stems ask for 80 bits and
  // get 2^7 = 128, which is 16 bytes.
  h.filter_log2 = 6;
  while ((uint64_t{1} << h.filter_log2) < stems.size() * kHunspellFilterBitsPerStem) {
    ++h.filter_log2;
  }
  const uint64_t filter_bits = uint64_t{1} << h.filter_log2;
  h.file_size = h.filter_offset + filter_bits / 8;
  // The running count was only a lower bound: it left out the masks, the gaps of the alignment and
  // the rounding up of the filter. The exact size is tested here, before the filter and the block
  // are allocated.
  if (h.file_size > limits.max_table_size) return fail(too_large);
  std::vector<uint64_t> filter(filter_bits / 64);
  for (const ParsedStem& stem : stems) {
    // The size is a power of two, so the AND is the remainder of the division. filter_mask_ in
    // Decode must come out as this same filter_bits - 1.
    const uint64_t bit = StemHash(stem.text) & (filter_bits - 1);
    filter[bit / 64] |= uint64_t{1} << (bit % 64);
  }

  // Filled with zeros so that the gaps between sections have fixed contents; the body checksum
  // covers them too.
  std::string bytes(h.file_size, '\0');
  std::memcpy(bytes.data() + h.key_offset, key.data(), key.size());
  Put(bytes, h.rules_offset, rule_records);
  std::memcpy(bytes.data() + h.rule_text_offset, rule_text.data(), rule_text.size());
  Put(bytes, h.conditions_offset, conditions);
  Put(bytes, h.masks_offset, masks);
  Put(bytes, h.starts_offset, starts);
  Put(bytes, h.info_offset, info);
  std::memcpy(bytes.data() + h.stem_text_offset, stem_text.data(), stem_text.size());
  Put(bytes, h.filter_offset, filter);
  // The order counts: the body checksum is itself a header field, so it has to be in place before
  // the header is sealed, and the header is copied in last.
  h.body_crc = Crc32(bytes.data() + sizeof h, bytes.size() - sizeof h);
  kFormat.Seal(h);
  std::memcpy(bytes.data(), &h, sizeof h);
  // A fresh table takes the same way as a cached one, so the pointers and the rule lists are set
  // up in one place only, and a table that would not load again is never returned.
  std::optional<HunspellTable> table = Decode(std::move(bytes));
  if (!table) return fail("the table built from the Hunspell data does not check");
  return table;
}

std::optional<HunspellTable> HunspellTable::Decode(std::string bytes) {
  // Operator new's memory is aligned well beyond 8.
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  // Taken after the move, since moving a short string can change where its characters lie. The
  // move of `owned` on the next line hands over only the pointer, so the view stays good.
  const std::string_view view(*owned);
  return Decode(view, std::move(owned));
}

std::optional<HunspellTable> HunspellTable::Decode(std::string_view bytes,
                                                   std::shared_ptr<const void> owner) {
  assert(reinterpret_cast<uintptr_t>(bytes.data()) % kSectionAlign == 0);
  const std::optional<HunspellTableHeader> header = kFormat.HeaderOf(bytes);
  if (!header) return std::nullopt;
  const HunspellTableHeader& h = *header;
  const uint64_t size = bytes.size();
  // The bounds on filter_log2 keep the shifts below defined and the filter at least one word long.
  // A table without stems is refused, as Build refuses such data.
  if (h.file_size != size || h.stem_count == 0 || h.mask_count > kHunspellMaxFlagSets ||
      h.filter_log2 < 6 || h.filter_log2 > 40) {
    return std::nullopt;
  }
  // The counts are 32-bit values from the file, so they are widened before they are multiplied; a
  // product that wrapped round could pass for a small section.
  if (!SectionInside(h.key_offset, h.key_size, size) ||
      !SectionInside(h.rules_offset, uint64_t{h.rule_count} * sizeof(HunspellRuleRecord), size) ||
      !SectionInside(h.rule_text_offset, h.rule_text_size, size) ||
      !SectionInside(h.conditions_offset, uint64_t{h.condition_count} * sizeof(ConditionSet),
                     size) ||
      !SectionInside(h.masks_offset, uint64_t{h.mask_count} * sizeof(uint64_t), size) ||
      !SectionInside(h.starts_offset, (uint64_t{h.stem_count} + 1) * sizeof(uint32_t), size) ||
      !SectionInside(h.info_offset, uint64_t{h.stem_count} * sizeof(uint16_t), size) ||
      !SectionInside(h.stem_text_offset, h.stem_text_size, size) ||
      !SectionInside(h.filter_offset, (uint64_t{1} << h.filter_log2) / 8, size)) {
    return std::nullopt;
  }
  if (Crc32(bytes.data() + sizeof h, bytes.size() - sizeof h) != h.body_crc) return std::nullopt;

  HunspellTable table(bytes, std::move(owner));
  const char* base = bytes.data();
  table.rules_ = reinterpret_cast<const HunspellRuleRecord*>(base + h.rules_offset);
  table.rule_text_ = base + h.rule_text_offset;
  table.conditions_ = reinterpret_cast<const uint64_t*>(base + h.conditions_offset);
  table.masks_ = reinterpret_cast<const uint64_t*>(base + h.masks_offset);
  table.starts_ = reinterpret_cast<const uint32_t*>(base + h.starts_offset);
  table.info_ = reinterpret_cast<const uint16_t*>(base + h.info_offset);
  table.stem_text_ = base + h.stem_text_offset;
  table.filter_ = reinterpret_cast<const uint64_t*>(base + h.filter_offset);
  table.filter_mask_ = (uint64_t{1} << h.filter_log2) - 1;

  // Every record points inside its sections, so the look-up needs no checks of its own.
  for (uint32_t i = 0; i < h.rule_count; ++i) {
    // The sums are made in 64 bits for the same reason. The flag must be below 64 because Stems
    // shifts a 64-bit mask by it.
    const HunspellRuleRecord& r = table.rules_[i];
    if (uint64_t{r.strip_offset} + r.strip_size > h.rule_text_size ||
        uint64_t{r.append_offset} + r.append_size > h.rule_text_size ||
        uint64_t{r.condition_offset} + r.condition_size > h.condition_count ||
        r.condition_size > kHunspellMaxConditionSize || r.flag >= kHunspellMaxFlagClasses) {
      return std::nullopt;
    }
  }
  table.rules_by_last_byte_.resize(257);
  // A second loop, since it reads the last byte of each ending and so needs the records checked
  // first. Indexes are added in rising order, which the merge in Stems depends on.
  for (uint32_t i = 0; i < h.rule_count; ++i) {
    const HunspellRuleRecord& r = table.rules_[i];
    const size_t bucket =
        r.append_size == 0
            ? 256
            : static_cast<unsigned char>(table.rule_text_[r.append_offset + r.append_size - 1]);
    table.rules_by_last_byte_[bucket].push_back(i);
  }
  // With the first start 0, the last the size of the text and each one above the one before, as
  // the loop below demands, all stems lie inside the text.
  if (table.starts_[0] != 0 || table.starts_[h.stem_count] != h.stem_text_size) {
    return std::nullopt;
  }
  for (uint32_t i = 0; i < h.stem_count; ++i) {
    const uint32_t length = table.starts_[i + 1] - table.starts_[i];
    // The ascending test comes first and covers the case where the unsigned subtraction above has
    // wrapped. The last test admits only the two values of StemCase.
    if (table.starts_[i + 1] <= table.starts_[i] || length > kMaxAffixSize ||
        (table.info_[i] & kFlagSetBits) >= h.mask_count || (table.info_[i] >> 14) > 1) {
      return std::nullopt;
    }
  }
  return table;
}

// Reads the header in place, which the checks and the required alignment of Decode allow.
const HunspellTableHeader& HunspellTable::header() const {
  return *reinterpret_cast<const HunspellTableHeader*>(bytes_.data());
}

std::string_view HunspellTable::key() const {
  return bytes_.substr(header().key_offset, header().key_size);
}

std::string_view HunspellTable::StemAt(uint32_t i) const {
  return std::string_view(stem_text_ + starts_[i], starts_[i + 1] - starts_[i]);
}

// Expects `stem` in lower case, as the stems are stored. A clear filter bit proves the stem
// absent; a set one may come from another stem with the same hash bits, so the search still has to
// decide. An empty range has equal ends, whatever their value.
std::pair<uint32_t, uint32_t> HunspellTable::EqualStems(std::string_view stem) const {
  const uint64_t bit = StemHash(stem) & filter_mask_;
  if ((filter_[bit / 64] >> (bit % 64) & 1) == 0) return {0, 0};
  // The stem text's order is the order of unsigned bytes, as std::string_view compares.
  uint32_t low = 0, high = header().stem_count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (StemAt(mid) < stem) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  uint32_t last = low;
  while (last < header().stem_count && StemAt(last) == stem) ++last;
  return {low, last};
}

// Works backwards from the word: for each rule whose ending fits, takes the ending off, puts the
// stripped letters back and looks for the result among the stems. With strip "ть" and append "л",
// "читал" leaves "чита" and gives "читать".
std::vector<std::string> HunspellTable::Stems(std::string_view word) const {
  std::vector<std::string> found;
  const size_t n = word.size();
  if (n == 0 || n > kHunspellMaxWordSize) return found;
  char w[kHunspellMaxWordSize];
  for (size_t i = 0; i < n; ++i) {
    if (!IsRussianLetter(word[i])) return found;
    w[i] = LowerRussian(word[i]);
  }
  // Several rules may lead to the same stem; the first find fixes its place in the result.
  auto add = [&found](std::string_view stem) {
    if (std::find(found.begin(), found.end(), stem) == found.end()) found.emplace_back(stem);
  };
  const std::string_view lowered(w, n);
  // Each stem, whatever its case, is reached by itself written in its own case.
  if (const auto [first, last] = EqualStems(lowered); first != last) add(lowered);

  // Large enough for any candidate: the rest is shorter than the word, at most 63 bytes, and the
  // strip at most 255.
  char stem[kHunspellMaxWordSize + kMaxAffixSize];
  // The rules whose ending ends in the word's last letter and those of an empty ending, merged
  // back into the order of the .aff file.
  const std::vector<uint32_t>& ending = rules_by_last_byte_[static_cast<unsigned char>(w[n - 1])];
  const std::vector<uint32_t>& empty = rules_by_last_byte_[256];
  for (size_t e = 0, z = 0; e < ending.size() || z < empty.size();) {
    // Takes the smaller rule index of the two lists: endings {2, 7} and empty {5} are tried as 2,
    // 5, 7. Without the merge the order of the stems found would no longer follow the .aff file.
    const bool take_ending = z == empty.size() || (e < ending.size() && ending[e] < empty[z]);
    const HunspellRuleRecord& r = rules_[take_ending ? ending[e++] : empty[z++]];
    // The rest before the ending is never empty.
    if (r.append_size >= n ||
        std::memcmp(w + n - r.append_size, rule_text_ + r.append_offset, r.append_size) != 0) {
      continue;
    }
    const size_t rest = n - r.append_size;
    const size_t m = rest + r.strip_size;
    // A stem shorter than the condition cannot meet it, and `tail` below would point before the
    // buffer.
    if (m < r.condition_size) continue;
    std::memcpy(stem, w, rest);
    std::memcpy(stem + rest, rule_text_ + r.strip_offset, r.strip_size);
    const auto [first, last] = EqualStems(std::string_view(stem, m));
    if (first == last) continue;
    // The condition on the stem's last characters. A capitalised stem is tested as written, so
    // a condition that reaches its first letter sees the capital.
    const char* tail = stem + (m - r.condition_size);
    const uint64_t* sets = conditions_ + size_t{r.condition_offset} * 4;
    // Both answers are worked out once, as the stems in the range share their text and differ only
    // in case and flags.
    bool lower_ok = true, capital_ok = true;
    for (size_t j = 0; j < r.condition_size; ++j) {
      // The first set meets the first letter of the stem only when the condition is as long as the
      // whole stem; otherwise the two answers are the same.
      const bool at_first = j == 0 && m == r.condition_size;
      lower_ok = lower_ok && InSet(sets + j * 4, tail[j]);
      capital_ok = capital_ok && InSet(sets + j * 4, at_first ? UpperRussian(tail[j]) : tail[j]);
    }
    // Stems of equal text can carry different flags, so each is asked in turn until one allows the
    // rule. One is enough, since the others would add the same text.
    for (uint32_t s = first; s < last; ++s) {
      if ((masks_[info_[s] & kFlagSetBits] >> r.flag & 1) == 0) continue;
      const auto letter_case = static_cast<StemCase>(info_[s] >> 14);
      if ((letter_case == StemCase::kLower && lower_ok) ||
          (letter_case == StemCase::kCapital && capital_ok)) {
        add(std::string_view(stem, m));
        break;
      }
    }
  }
  return found;
}

}  // namespace tolkar
