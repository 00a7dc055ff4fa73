#include "ui/error_box.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>
#include <utility>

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

QString ErrorBoxRichText(std::string_view message, const QString& hint) {
  // A blank line's height above the hint, as a margin: an empty paragraph would be dropped.
  const auto paragraph = [](const QString& line, bool command, bool first_of_hint) {
    const QString text = line.toHtmlEscaped();
    return QStringLiteral("<p style=\"margin:0; %1white-space:pre\">%2</p>")
        .arg(first_of_hint ? QStringLiteral("margin-top:1em; ") : QString(),
             command ? QStringLiteral("<code>%1</code>").arg(text) : text);
  };
  QString html = paragraph(ErrorBoxText(message), false, false);
  const QStringList lines = hint.isEmpty() ? QStringList() : hint.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    html += paragraph(lines[i], i + 1 == lines.size() && lines.size() > 1, i == 0);
  }
  return html;
}

namespace {

// The critical box with Ctrl+C that copies what the user reads: the selected text, or else all
// of it as plain text (never its markup).
class ErrorBox : public QMessageBox {
 public:
  ErrorBox(QWidget* parent, QString plain)
      : QMessageBox(QMessageBox::Critical, QStringLiteral("Tolkar"), QString(), QMessageBox::Ok,
                    parent),
        plain_(std::move(plain)) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      const auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      const QString selected = label != nullptr ? label->selectedText() : QString();
      QGuiApplication::clipboard()->setText(selected.isEmpty() ? plain_ : selected);
      event->accept();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }

 private:
  QString plain_;
};

}  // namespace

void ShowErrorBox(QWidget* parent, std::string_view message, const QString& hint) {
  // The box's caption is the application's name, as the platform's default error box shows it.
  ErrorBox box(parent, hint.isEmpty() ? ErrorBoxText(message)
                                      : ErrorBoxText(message) + QLatin1Char('\n') + hint);
  box.setTextFormat(Qt::RichText);
  box.setText(ErrorBoxRichText(message, hint));
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
}

}  // namespace tolkar
