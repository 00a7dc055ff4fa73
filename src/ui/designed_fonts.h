// The fonts of the window's designed look: "MS Sans Serif" for the window and its controls,
// "Times New Roman" for the result view. A family the system lacks is asked for by the name of
// its installed metric twin instead, the font that stands in for it when it is asked for by
// name: for "MS Sans Serif" Liberation Sans, else Arimo (the window used to give Qt these as
// its substitutes); for "Times New Roman" Tinos, else Liberation Serif (fontconfig's metric
// aliases, in their order). Only where no twin is installed is the missing family itself asked
// for, and fontconfig's general fallback picks a font. User aliases of fontconfig for these
// two names are not consulted.
//
// Why not always ask for the designed name: Qt searches the fallbacks of a family it does not
// have (a fontconfig sort) once for every script and style it meets, and where it is given
// stand-ins for a family (QFont::insertSubstitutions) it asks fontconfig for theirs too. Those
// sorts took a ninth of the instructions of the window's start; a family that the font
// database holds needs none of them.
#ifndef TOLKAR_UI_DESIGNED_FONTS_H_
#define TOLKAR_UI_DESIGNED_FONTS_H_

#include <QFont>
#include <QString>
#include <QStringList>

namespace tolkar {

enum class DesignedFamily {
  kMsSansSerif,    // the window's own font, inherited by the controls
  kTimesNewRoman,  // the result view's
};

// The designed family's name, e.g. "Times New Roman".
QString DesignedName(DesignedFamily family);

// The family that fonts of `family` ask for: its own name when `installed` holds it, else the
// first of its twins that `installed` holds, else its own name. Names compare without regard
// to case; an entry "Family [Foundry]" counts as "Family".
QString ChooseFamily(DesignedFamily family, const QStringList& installed);

// ChooseFamily on Qt's font database, decided once per process. REQUIRES: a QGuiApplication.
QString FamilyOf(DesignedFamily family);

// A font of `family`, `pixel_height` pixels high (character height), regular or bold.
QFont DesignedFont(DesignedFamily family, int pixel_height, bool bold = false);

}  // namespace tolkar

#endif  // TOLKAR_UI_DESIGNED_FONTS_H_
