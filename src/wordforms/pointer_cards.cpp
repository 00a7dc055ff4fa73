#include "wordforms/pointer_cards.h"

#include <algorithm>

#include "dictionary/headword.h"
#include "text/cp1251_literal.h"

namespace tolkar {
namespace {

constexpr std::string_view kFrom = "от "_cp1251;
constexpr std::string_view kSee = "см. "_cp1251;
constexpr std::string_view kEquals = "= ";
constexpr std::string_view kAnd = "и "_cp1251;
constexpr std::string_view kVerbTo = "гл. to "_cp1251;
// A homonym or a part of a card is named by a Roman numeral.
constexpr std::string_view kRoman = "IVX";

bool IsLatin(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsRoman(char c) { return kRoman.find(c) != std::string_view::npos; }

// Reads a card's article from a position on; every step stays within the text.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek(size_t ahead = 0) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
  }
  bool Starts(std::string_view s) const { return text_.substr(at_).starts_with(s); }
  void Skip(size_t n) { at_ = std::min(text_.size(), at_ + n); }
  void SkipBlanks() {
    while (!AtEnd() && Peek() == ' ') ++at_;
  }
  // Skips a bracketed group that opens here, nested groups included; an unclosed one runs to
  // the end.
  void SkipGroup(char open, char close) {
    int depth = 0;
    while (!AtEnd()) {
      const char c = text_[at_++];
      if (c == open) ++depth;
      if (c == close && --depth == 0) return;
    }
  }
  // Skips a run of bytes up to a blank; returns what it skipped.
  std::string_view Token() {
    const size_t from = at_;
    while (!AtEnd() && Peek() != ' ') ++at_;
    return text_.substr(from, at_ - from);
  }
  void set_at(size_t at) { at_ = at; }
  std::string_view rest() const { return text_.substr(std::min(at_, text_.size())); }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// A homonym mark "_I", "_II", ... standing alone.
bool AtHomonymMark(const Reader& r) {
  if (r.Peek() != '_' || !IsRoman(r.Peek(1))) return false;
  size_t i = 1;
  while (IsRoman(r.Peek(i))) ++i;
  return r.Peek(i) == ' ' || r.Peek(i) == '\0' || r.Peek(i) == '[';
}

// A sense number: "1." or "1>" (also "а>" in the Cyrillic lettering of sub-senses).
bool AtSenseNumber(const Reader& r) {
  size_t i = 0;
  while (IsDigit(r.Peek(i))) ++i;
  if (i == 0) return false;
  return (r.Peek(i) == '.' || r.Peek(i) == '>') && (r.Peek(i + 1) == ' ' || r.Peek(i + 1) == '\0');
}

// Where a sense ends after a pointer's last headword: the end, ";", ":", ")" or the next
// numbered sense or homonym.
bool AtSenseEnd(Reader r) {
  if (r.AtEnd()) return true;
  const char c = r.Peek();
  if (c == ';' || c == ':' || c == ')' || c == '.') return true;
  if (c != ' ') return false;
  r.SkipBlanks();
  return r.AtEnd() || AtSenseNumber(r) || AtHomonymMark(r) || r.Peek() == '{';
}

// Reads the headwords after "от"; empty when they are not a pointer's.
std::vector<PointerTarget> ReadTargets(Reader& r, bool phrases) {
  std::vector<PointerTarget> targets;
  while (true) {
    const std::string_view rest = r.rest();
    auto word_end = [&rest](size_t from) {
      while (from < rest.size() &&
             (IsLatin(rest[from]) || rest[from] == '\'' || rest[from] == '-')) {
        ++from;
      }
      return from;
    };
    size_t length = word_end(0);
    if (length == 0 || !IsLatin(rest[0])) return {};
    // A phrase: "= does not". A word after the blank that is a part ("I", "2") is not taken.
    while (phrases && length + 1 < rest.size() && rest[length] == ' ' &&
           IsLatin(rest[length + 1])) {
      const size_t next = word_end(length + 1);
      const std::string_view word = rest.substr(length + 1, next - length - 1);
      if (word.find_first_not_of(kRoman) == std::string_view::npos) break;
      length = next;
    }
    PointerTarget target{std::string(rest.substr(0, length)), std::string()};
    r.Skip(length);
    // A part of the target card: " 1", " 2", " I", " II"; "1." or "1>" would be the next sense.
    if (r.Peek() == ' ' && (IsDigit(r.Peek(1)) || IsRoman(r.Peek(1)))) {
      const bool digits = IsDigit(r.Peek(1));
      size_t n = 1;
      while (digits ? IsDigit(r.Peek(n)) : IsRoman(r.Peek(n))) ++n;
      const char after = r.Peek(n);
      if (after != '.' && after != '>' && !IsLatin(after)) {
        // A homonym and its part: "hide II, 2".
        size_t end = n;
        if (!digits && after == ',' && r.Peek(n + 1) == ' ' && IsDigit(r.Peek(n + 2))) {
          size_t m = n + 2;
          while (IsDigit(r.Peek(m))) ++m;
          Reader after_part = r;
          after_part.Skip(m);
          if (AtSenseEnd(after_part)) end = m;
        }
        target.part = std::string(r.rest().substr(1, end - 1));
        r.Skip(end);
      }
    }
    targets.push_back(std::move(target));
    if (r.Starts(", ")) {
      r.Skip(2);
      continue;
    }
    if (r.Peek() == ' ' && r.rest().substr(1).starts_with(kAnd)) {
      r.Skip(1 + kAnd.size());
      continue;
    }
    return AtSenseEnd(r) ? targets : std::vector<PointerTarget>{};
  }
}

// "... настоящего времени гл. to be": a grammar note, with no Latin word before it outside
// brackets and no sense number, naming the verb.
std::vector<PointerTarget> VerbNote(std::string_view article) {
  const size_t at = article.find(kVerbTo);
  if (at == std::string_view::npos) return {};
  Reader r(article.substr(0, at));
  while (!r.AtEnd()) {
    const char c = r.Peek();
    if (c == '[') {
      r.SkipGroup('[', ']');
    } else if (c == '(') {
      r.SkipGroup('(', ')');
    } else if (c == '_' && AtHomonymMark(r)) {
      r.Token();
    } else if (c == '>' || IsLatin(c)) {
      return {};
    } else {
      r.Skip(1);
    }
  }
  Reader rest(article);
  rest.set_at(at + kVerbTo.size());
  return ReadTargets(rest, false);
}

}  // namespace

std::vector<PointerTarget> PointerTargets(std::string_view card) {
  if (!HasHeadword(card)) return {};
  const std::string_view article = card.substr(HeadwordOf(card).size() + kHeadwordSeparator.size());
  Reader r(article);
  r.SkipBlanks();
  if (AtHomonymMark(r)) r.Token();
  while (true) {
    r.SkipBlanks();
    if (r.AtEnd()) return {};
    const char c = r.Peek();
    if (c == '[') {
      r.SkipGroup('[', ']');
    } else if (c == '(') {
      r.SkipGroup('(', ')');
    } else if (c == ';' || c == ',') {
      r.Skip(1);
    } else if (AtSenseNumber(r)) {
      r.Token();
    } else if (c == '_' && !AtHomonymMark(r)) {
      const std::string_view label = r.Token();
      if (!label.ends_with('.')) return {};
    } else if (r.Starts(kAnd)) {
      r.Skip(kAnd.size());
    } else {
      break;
    }
  }
  for (const std::string_view mark : {kFrom, kSee, kEquals}) {
    if (r.Starts(mark)) {
      r.Skip(mark.size());
      return ReadTargets(r, mark == kEquals);
    }
  }
  return VerbNote(article);
}

}  // namespace tolkar
