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

std::string FromQString(const QString& text) {
  std::u32string code_points;
  code_points.reserve(static_cast<size_t>(text.size()));
  for (char32_t c : text.toUcs4()) {
    code_points += (c == 0x2029 || c == 0x2028) ? U'\n' : c;
  }
  return EncodeCp1251(code_points);
}

}  // namespace tolkar
