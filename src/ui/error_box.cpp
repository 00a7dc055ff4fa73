#include "ui/error_box.h"

#include <QMessageBox>
#include <QWidget>

#include "text/cp1251.h"
#include "ui/qt_cp1251.h"

namespace tolkar {

QString ErrorBoxText(std::string_view message) {
  QString text = DecodeUtf8(message).has_value()
                     ? QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()))
                     : ToQString(message);
  if (!text.isEmpty() && text.back().unicode() > 46) text += QLatin1Char('.');
  return text;
}

void ShowErrorBox(QWidget* parent, std::string_view message, const QString& hint) {
  QString text = ErrorBoxText(message);
  if (!hint.isEmpty()) text += QStringLiteral("\n\n") + hint;
  // The box's caption is the application's name, as the platform's default error box shows it.
  QMessageBox::critical(parent, QStringLiteral("Tolkar"), text);
}

}  // namespace tolkar
