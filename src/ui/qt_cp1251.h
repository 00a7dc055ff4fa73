// The one crossing between Qt's Unicode strings and the core's Windows-1251 bytes.
#ifndef TOLKAR_UI_QT_CP1251_H_
#define TOLKAR_UI_QT_CP1251_H_

#include <QString>
#include <string>
#include <string_view>

namespace tolkar {

// Returns the Unicode form of Windows-1251 text.
QString ToQString(std::string_view cp1251);

// Returns the Windows-1251 form of `text` that the user typed, pasted, copied or selected:
// composed first, combining accents dropped, and each character Windows-1251 lacks as
// kUnmappable (text/cp1251.h). Qt's paragraph and line separators (U+2029, U+2028) become LF;
// the no-break space and the other spaces (U+00A0, U+2000..U+200A, U+202F, U+205F, U+3000)
// become a blank, and the zero-width space U+200B and U+FEFF vanish, so that trimming and
// matching see the blanks the dictionary holds. The cards, written with ToQString, keep theirs.
// Example: "house" U+00A0 -> "house "; "gar" U+200B "den" -> "garden".
std::string FromQString(const QString& text);

}  // namespace tolkar

#endif  // TOLKAR_UI_QT_CP1251_H_
