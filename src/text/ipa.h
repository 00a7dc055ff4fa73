// Phonetic transcriptions. Windows-1251 has no IPA letters, so the cards write a transcription
// in ASCII codes ("rambler  ['r&mbl@] ..."); wherever text turns into Unicode (the window, the
// console, the DICT server) the codes are shown as IPA again ("[ˈræmblə]"). The same file holds
// the converter's table, from a source's phonetic characters to the codes, so that the two
// directions have one home.
#ifndef TOLKAR_TEXT_IPA_H_
#define TOLKAR_TEXT_IPA_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolkar {

// A code of the cards' transcriptions and the IPA letter it is shown as.
struct IpaCode {
  char code;
  char32_t letter;
};

// The codes, with their IPA letters. Every other character of a transcription (the small
// letters, blanks, '.' and '-') is shown as it is.
inline constexpr IpaCode kIpaCodes[] = {
    {'\'', U'\u02C8'},  // ˈ primary stress
    {',', U'\u02CC'},   // ˌ secondary stress
    {':', U'\u02D0'},   // ː length
    {'&', U'\u00E6'},   // æ
    {'I', U'\u026A'},   // ɪ
    {'E', U'\u025B'},   // ɛ
    {'U', U'\u028A'},   // ʊ
    {'O', U'\u0254'},   // ɔ
    {'V', U'\u028C'},   // ʌ
    {'S', U'\u0283'},   // ʃ
    {'Z', U'\u0292'},   // ʒ
    {'N', U'\u014B'},   // ŋ
    {'A', U'\u0251'},   // ɑ
    {'T', U'\u03B8'},   // θ
    {'D', U'\u00F0'},   // ð
    {'@', U'\u0259'},   // ə
};

// "@" right before ":" is the long open-mid vowel, not a long schwa: "[b@:d]" shows "[bɜːd]".
inline constexpr char32_t kLongVowelOfSchwaCode = U'\u025C';  // ɜ

// The converter's table: a phonetic character of a source text and the codes a card writes for
// it. Besides the inverse of kIpaCodes it reads the habits of the Mueller database, which writes
// its schwa as ɜ, its open o as ɘ and its stress marks as arrows, and ɒ, which the codes have no
// letter for ("A." as Kirshenbaum writes it; it is shown as "ɑ."). Sorted by code point.
struct IpaSpelling {
  char32_t letter;
  const char* codes;
};
inline constexpr IpaSpelling kIpaSpellings[] = {
    {U'\u00E6', "&"},   // æ
    {U'\u00F0', "D"},   // ð
    {U'\u014B', "N"},   // ŋ
    {U'\u0251', "A"},   // ɑ
    {U'\u0252', "A."},  // ɒ
    {U'\u0254', "O"},   // ɔ
    {U'\u0258', "O"},   // ɘ, the Mueller database's ɔ
    {U'\u0259', "@"},   // ə
    {U'\u025B', "E"},   // ɛ
    {U'\u025C', "@"},   // ɜ, the Mueller database's ə (and ɜː, written "@:")
    {U'\u026A', "I"},   // ɪ
    {U'\u0283', "S"},   // ʃ
    {U'\u028A', "U"},   // ʊ
    {U'\u028C', "V"},   // ʌ
    {U'\u0292', "Z"},   // ʒ
    {U'\u02C8', "'"},   // ˈ primary stress
    {U'\u02CC', ","},   // ˌ secondary stress
    {U'\u02D0', ":"},   // ː length
    {U'\u03B8', "T"},   // θ
    {U'\u2197', "'"},   // ↗ the Mueller database's primary stress
    {U'\u2198', ","},   // ↘ the Mueller database's secondary stress
};

// Returns the codes a card writes for the phonetic character `c`, or an empty view when `c` is
// none. Example: U+00E6 (æ) -> "&"; U+2197 (↗) -> "'"; 'a' -> "".
std::string_view CodesOfPhonetic(char32_t c);

// Returns true when `c` may stand inside a transcription: an ASCII letter, a blank, or one of
// & @ : ' , . -
bool IsTranscriptionChar(char c);

// Returns the code point shown for the character `code` of a transcription, when `next` follows
// it ('\0' at the transcription's end): its IPA letter, or `code` itself for the small letters,
// blanks, '.' and '-'. Examples: ('&', 'm') -> æ; ('@', ':') -> ɜ; ('@', 'n') -> ə; ('t', 0) -> t.
char32_t IpaOf(char code, char next);

// Returns the code that an IPA letter of kIpaCodes (or ɜ) is shown for, or '\0' when `letter`
// is none of them. The inverse of IpaOf: ə and ɜ give '@'.
char CodeOfIpa(char32_t letter);

// The bytes [begin, end) of a text.
struct TextRange {
  size_t begin = 0;
  size_t end = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Finds the transcriptions of a line that is written piece by piece, as a view receives it: a
// transcription is the text between a "[" and the next "]" when it holds only
// IsTranscriptionChar characters. Each "[" starts a new candidate, so "[ab [cd]" has the one
// transcription "cd". A line end inside a piece ends the line: nothing spans it.
class TranscriptionFinder {
 public:
  // Feeds the next piece of the line. Appends to `closed` each transcription that ends in this
  // piece, as positions in the line (the bytes fed since the line began): its content, without
  // the brackets.
  void Feed(std::string_view piece, std::vector<TextRange>& closed);
  // A new line begins: what was fed is forgotten.
  void NewLine();
  // The number of bytes fed since the line began.
  size_t fed() const { return fed_; }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t fed_ = 0;
  size_t open_ = kNone;  // where the content of the candidate that may still close begins
};

// Returns the transcriptions of `text`, as TranscriptionFinder finds them in one piece.
// Example: "cat  [k&t] [кот]" -> {6, 9}; "[k&t" (no "]") -> none.
std::vector<TextRange> FindTranscriptions(std::string_view text);

// Returns the code points shown for `text`, Windows-1251: every byte as Cp1251ToUnicode gives
// it, but inside each transcription IpaOf. One code point for each byte, so positions stay.
// Example: "['r&mbl@]" -> "[ˈræmblə]".
std::u32string ShownText(std::string_view text);

// Returns ShownText(text) as UTF-8.
std::string ShownUtf8(std::string_view text);

}  // namespace tolkar

#endif  // TOLKAR_TEXT_IPA_H_
