// The designed fonts: which family stands in for a designed one, and that the window shows the
// very pixels it shows with every font asked for by its designed name, the costly way (Qt then
// searches the fallbacks of the missing family; "MS Sans Serif" is given its twins as Qt
// substitutes, as the window did before).
#include "ui/designed_fonts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QTextDocument>
#include <string>

#include "support/make_dic.h"
#include "support/qt_fixture.h"
#include "support/w.h"
#include "ui/form1.h"

namespace tolkar {
namespace {

TEST(ChooseFamily, TheDesignedFamilyElseTheFirstInstalledTwin) {
  using F = DesignedFamily;
  struct Row {
    const char* name;
    F family;
    QStringList installed;
    const char* chosen;
  } rows[] = {
      {"the designed family when installed",
       F::kMsSansSerif,
       {"Arimo", "Liberation Sans", "MS Sans Serif"},
       "MS Sans Serif"},
      {"the twins in their order, not the database's",
       F::kMsSansSerif,
       {"Arimo", "DejaVu Sans", "Liberation Sans"},
       "Liberation Sans"},
      {"the second twin alone", F::kMsSansSerif, {"Arimo", "DejaVu Sans"}, "Arimo"},
      {"any case, and a family of several foundries",
       F::kMsSansSerif,
       {"DejaVu Sans", "liberation sans [1ASC]", "liberation sans [Other]"},
       "Liberation Sans"},
      {"a longer family is another family",
       F::kMsSansSerif,
       {"Liberation Sans Narrow", "MS Sans Serif Bitmap"},
       "MS Sans Serif"},
      {"no twin: the designed name, for fontconfig",
       F::kMsSansSerif,
       {"DejaVu Sans"},
       "MS Sans Serif"},
      {"an empty database", F::kTimesNewRoman, {}, "Times New Roman"},
      {"fontconfig's order: Tinos first",
       F::kTimesNewRoman,
       {"Liberation Serif", "Tinos"},
       "Tinos"},
      {"Liberation Serif",
       F::kTimesNewRoman,
       {"DejaVu Serif", "Liberation Serif"},
       "Liberation Serif"},
      {"Times New Roman itself, of a foundry",
       F::kTimesNewRoman,
       {"Liberation Serif", "Times New Roman [Monotype]", "Tinos"},
       "Times New Roman"},
      {"the other family's twins do not count",
       F::kTimesNewRoman,
       {"Arimo", "Liberation Sans"},
       "Times New Roman"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ChooseFamily(row.family, row.installed), QString::fromLatin1(row.chosen));
  }
}

class DesignedLookTest : public WindowTest {};

// A font asked for by its designed name.
QFont ByName(const char* family, int pixel_height, bool bold) {
  QFont font{QString::fromLatin1(family)};
  font.setPixelSize(pixel_height);
  font.setBold(bold);
  return font;
}

TEST_F(DesignedLookTest, TheWindowLooksAsWithTheFontsAskedForByName) {
  // A card in the styles of the view, a query in the box: every font of the window shows.
  WriteDic(MakeDic({"cat  ['k&t] _n. 1> кошка 2> кот"}));
  // The caret in the view stays on instead of blinking between the grabs.
  const int flash_time = QApplication::cursorFlashTime();
  QApplication::setCursorFlashTime(0);
  auto form = Open();
  const Form1Controls& c = form->Controls();
  c.ComboBox1->SetTextFromProgram("cat");
  form->Button3Click();
  c.ComboBox1->SetTextFromProgram(W("cat кошка"));
  const QImage designed = form->grab().toImage();

  // The same window with the fonts asked for by name, as before.
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
  form->setFont(ByName("MS Sans Serif", 11, false));
  c.ComboBox1->setFont(ByName("MS Sans Serif", 13, true));
  c.Label2->setFont(ByName("MS Sans Serif", 11, true));
  const QFont view = ByName("Times New Roman", 16, false);
  c.RichEdit1->setFont(view);
  c.RichEdit1->document()->setDefaultFont(view);
  const QImage by_name = form->grab().toImage();
  QFont::removeSubstitutions(QStringLiteral("MS Sans Serif"));

  // And once with the controls' font a pixel larger, to see that the grab shows the fonts.
  form->setFont(DesignedFont(DesignedFamily::kMsSansSerif, 12));
  const QImage other = form->grab().toImage();
  QApplication::setCursorFlashTime(flash_time);

  ASSERT_FALSE(designed.isNull());
  EXPECT_EQ(designed.size(), QSize(690, 342));
  EXPECT_TRUE(designed == by_name) << "the designed fonts show other pixels";
  EXPECT_FALSE(designed == other);
}

}  // namespace
}  // namespace tolkar

int main(int argc, char** argv) { return tolkar::RunQtTests(argc, argv); }
