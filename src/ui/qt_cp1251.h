// The one crossing between Qt's Unicode strings and the core's Windows-1251 bytes.
#ifndef TOLKAR_UI_QT_CP1251_H_
#define TOLKAR_UI_QT_CP1251_H_

#include <QString>
#include <string>
#include <string_view>

namespace tolkar {

// Returns the Unicode form of Windows-1251 text.
QString ToQString(std::string_view cp1251);

// Returns the Windows-1251 form of `text`: composed first, combining accents dropped, and each
// character Windows-1251 lacks as kUnmappable (text/cp1251.h). Qt's paragraph and line
// separators (U+2029, U+2028) become LF.
std::string FromQString(const QString& text);

}  // namespace tolkar

#endif  // TOLKAR_UI_QT_CP1251_H_
