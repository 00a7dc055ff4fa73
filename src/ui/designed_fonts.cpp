/*
 * Turns a designed family into a font whose family name is settled once against the installed
 * fonts. DesignedFont asks FamilyOf, which fills its array through ChooseFamily from a single
 * listing of the font database.
 */
#include "ui/designed_fonts.h"

#include <QFontDatabase>
#include <array>

namespace tolkar {
namespace {

struct Family {
  const char* name;
  std::array<const char*, 2> twins;  // in the order they are preferred
};

// Of indexes these rows by the enum's value, so they must stay in the order of DesignedFamily.
constexpr std::array<Family, 2> kFamilies = {{
    {"MS Sans Serif", {"Liberation Sans", "Arimo"}},
    {"Times New Roman", {"Tinos", "Liberation Serif"}},
}};

const Family& Of(DesignedFamily family) { return kFamilies[static_cast<size_t>(family)]; }

bool Holds(const QStringList& installed, const QString& name) {
  for (const QString& entry : installed) {
    if (!entry.startsWith(name, Qt::CaseInsensitive)) continue;
    // A shared prefix is not enough: for "Arimo", the entries "arimo" and "Arimo [X]" match, but
    // "Arimo Narrow" does not.
    if (entry.size() == name.size() || QStringView(entry).sliced(name.size()).startsWith(u" [")) {
      return true;
    }
  }
  return false;
}

}  // namespace

QString DesignedName(DesignedFamily family) { return QString::fromLatin1(Of(family).name); }

QString ChooseFamily(DesignedFamily family, const QStringList& installed) {
  QString name = DesignedName(family);
  if (Holds(installed, name)) return name;
  for (const char* twin : Of(family).twins) {
    QString twin_name = QString::fromLatin1(twin);
    if (Holds(installed, twin_name)) return twin_name;
  }
  return name;
}

QString FamilyOf(DesignedFamily family) {
  // Filled on the first call, so fonts installed later go unnoticed; the entries must follow the
  // enum's order too.
  static const std::array<QString, kFamilies.size()> chosen = [] {
    const QStringList installed = QFontDatabase::families();
    return std::array<QString, kFamilies.size()>{
        ChooseFamily(DesignedFamily::kMsSansSerif, installed),
        ChooseFamily(DesignedFamily::kTimesNewRoman, installed)};
  }();
  return chosen[static_cast<size_t>(family)];
}

QFont DesignedFont(DesignedFamily family, int pixel_height, bool bold) {
  QFont font(FamilyOf(family));
  font.setPixelSize(pixel_height);
  font.setBold(bold);
  return font;
}

}  // namespace tolkar
