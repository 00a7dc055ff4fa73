#include "ui/qt_cp1251.h"

#include <QList>

#include "text/cp1251.h"

namespace tolkar {

QString ToQString(std::string_view cp1251) {
  QString out;
  out.resize(static_cast<qsizetype>(cp1251.size()));
  QChar* data = out.data();
  for (size_t i = 0; i < cp1251.size(); ++i) {
    data[i] = QChar(static_cast<char16_t>(Cp1251ToUnicode(cp1251[i])));
  }
  return out;
}

namespace {

// Text copied from web pages and word processors holds spaces of other widths and invisible
// joints that look like nothing at all; the dictionary holds plain blanks.
bool IsOtherSpace(char32_t c) {
  return c == 0x00A0 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}
bool IsZeroWidth(char32_t c) { return c == 0x200B || c == 0xFEFF; }

}  // namespace

std::string FromQString(const QString& text) {
  std::u32string code_points;
  code_points.reserve(static_cast<size_t>(text.size()));
  for (char32_t c : text.toUcs4()) {
    if (IsZeroWidth(c)) continue;
    if (c == 0x2029 || c == 0x2028) {
      code_points += U'\n';
    } else if (IsOtherSpace(c)) {
      code_points += U' ';
    } else {
      code_points += c;
    }
  }
  return EncodeCp1251(code_points);
}

}  // namespace tolkar
