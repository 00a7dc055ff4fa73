// The tolkar program: the application object, the main window Form1, the event loop.
#include <QApplication>

#include "forms/word_forms.h"
#include "ui/form1.h"
#include "ui/platform_choice.h"

int main(int argc, char** argv) {
  tolkar::ChoosePlatformForClipboardWatch(argc, argv);
#ifdef TOLKAR_HAVE_RUSSIAN_LEMMATIZER
  tolkar::SetProgramLemmatizerFactory(tolkar::MakeRussianLemmatizer);
#endif
  QApplication app(argc, argv);
  tolkar::TForm1 Form1;
  Form1.show();
  return app.exec();
}
