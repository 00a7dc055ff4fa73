// Pointer cards: cards whose first sense only points to another headword, as the dictionary
// writes its inflected forms and short forms ("children  [...] _pl. от child",
// "bought  [...] _p. и _p-p. от buy 1", "abiding  1. _pres-p. от abide 2. _a. ...",
// "oxen  _n. _pl. 1> _pl. от ox 2> ...", "biz  _разг. см. business"). All text Windows-1251.
#ifndef TOLKAR_WORDFORMS_POINTER_CARDS_H_
#define TOLKAR_WORDFORMS_POINTER_CARDS_H_

#include <string>
#include <string_view>
#include <vector>

namespace tolkar {

// One headword a pointer card points to.
struct PointerTarget {
  std::string headword;  // "buy"
  std::string part;  // the part of that card it names ("1" in "от buy 1", "I" in "от do I"),
                     // or empty
  friend bool operator==(const PointerTarget&, const PointerTarget&) = default;
};

// Returns the headwords that the first sense of `card` points to, in the card's order, or
// nothing when the card is an ordinary one. The first sense is read past a homonym mark (_I),
// transcriptions ([...]), remarks in brackets, sense numbers (1. 1>) and labels (_pl. _p-p.
// joined by "и"); it points when what follows is "от", "см." or "=" and one or more Latin
// headwords (after "=" also phrases; ", " or " и " between them), each with an optional part, up to
// the end of the sense (the card's end, ";", ":", the next numbered sense or homonym). The grammar
// notes
// "... времени гл. to be" point to "be".
// Examples: "children  ['tSIldr@n] _pl. от child" gives {child}; "feet  _pl. от foot 1" gives
// {foot, 1}; "'d  _сокр. _разг. от had, should, would: he'd go" gives had, should, would;
// "best  1. _a. (_sup. от good 1) 1> лучший" gives nothing.
std::vector<PointerTarget> PointerTargets(std::string_view card);

}  // namespace tolkar

#endif  // TOLKAR_WORDFORMS_POINTER_CARDS_H_
