// Reporting a failure to the user: the standard critical message box the window shows for a
// failed load and for anything that goes wrong inside an event handler.
#ifndef TOLKAR_UI_ERROR_BOX_H_
#define TOLKAR_UI_ERROR_BOX_H_

#include <QString>
#include <exception>
#include <string_view>

class QWidget;

namespace tolkar {

// Returns the text the box shows for an exception message: the message decoded as UTF-8 when it
// is valid UTF-8 (file paths come from the system in UTF-8), as Windows-1251 otherwise, with a
// full stop appended when the code of its last character is above 46 ('.').
// Examples: "Error" -> "Error."; "disk full." -> "disk full."; "" -> "".
QString ErrorBoxText(std::string_view message);

// Returns the rich text of the box: `message` (as ErrorBoxText gives it), then, when `hint` is
// not empty, a blank line's space and the hint's lines; its last line, the command the hint tells
// the user to run, in a fixed-pitch font. Every line is a paragraph that never wraps, so a path or
// the command stays whole (the box widens to the longest line as far as the screen allows).
// As plain text (QTextDocumentFragment::fromHtml(...).toPlainText()) it is the message, "\n"
// and the hint.
QString ErrorBoxRichText(std::string_view message, const QString& hint = QString());

// Shows ErrorBoxRichText(message, hint) in a modal critical message box over `parent`, its text
// selectable with the mouse and the keyboard (so that a command can be copied; Ctrl+C copies
// the selection, or with none the whole text as plain text), and returns when the user closes
// it.
void ShowErrorBox(QWidget* parent, std::string_view message, const QString& hint = QString());

// Runs `body`, catching every exception it throws: a std::exception shows its message, anything
// else a fixed text. No exception leaves a Qt slot or event handler this way. Returns true when
// `body` returned normally.
template <typename Body>
bool RunGuarded(QWidget* parent, Body&& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    ShowErrorBox(parent, e.what());
  } catch (...) {
    ShowErrorBox(parent, "Unknown error");
  }
  return false;
}

}  // namespace tolkar

#endif  // TOLKAR_UI_ERROR_BOX_H_
