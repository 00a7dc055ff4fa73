#include "ui/history_combo_box.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <limits>

#include "text/fold.h"
#include "ui/qt_cp1251.h"

namespace tolkar {

HistoryComboBox::HistoryComboBox(QWidget* parent) : QComboBox(parent) {
  // The window places the box at its designed size, so the size that becoming editable would
  // work out for it first (laying out the line edit's text in its font) is never used.
  setAttribute(Qt::WA_Resized);
  setEditable(true);
  // The search adds to the history itself; Enter must not insert the text as an item.
  setInsertPolicy(QComboBox::NoInsert);
  // Qt's completer completes differently (it filters, and it never counts as choosing).
  setCompleter(nullptr);
  // A query pasted or set by the program is kept whole; a line edit keeps 32767 characters
  // unless told otherwise.
  lineEdit()->setMaxLength(std::numeric_limits<int>::max());
  // QComboBox selects an item equal to the text when editing finishes (focus leaving the box)
  // and reports it as activated; here only the user chooses items.
  disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { emit UserEdited(); });
  connect(this, &QComboBox::activated, this, [this] {
    emit ItemChosen();
    emit UserEdited();
  });
}

std::string HistoryComboBox::Text() const { return FromQString(currentText()); }

void HistoryComboBox::SetTextFromProgram(std::string_view text) {
  lineEdit()->setText(ToQString(text));
}

bool HistoryComboBox::HistoryContains(std::string_view text) const {
  for (const std::string& item : history_) {
    if (item == text) return true;
  }
  return false;
}

void HistoryComboBox::HistoryAppend(std::string_view text) {
  history_.emplace_back(text);
  // Adding the first item makes it current and puts its text into the box; the selected item and
  // the text stay as they were.
  const QString shown = lineEdit()->text();
  const int cursor = lineEdit()->cursorPosition();
  const int selected = currentIndex();
  {
    const QSignalBlocker blocker(this);
    addItem(ToQString(text));
    if (currentIndex() != selected) setCurrentIndex(selected);
  }
  if (lineEdit()->text() != shown) {
    lineEdit()->setText(shown);
    lineEdit()->setCursorPosition(cursor);
  }
}

int HistoryComboBox::FindCompletion(std::string_view typed) const {
  const std::string folded = FoldCase(typed);
  // An item that is the typed text itself comes before any longer item that begins with it.
  for (size_t i = 0; i < history_.size(); ++i) {
    if (history_[i].size() == folded.size() && FoldCase(history_[i]) == folded) {
      return static_cast<int>(i);
    }
  }
  for (size_t i = 0; i < history_.size(); ++i) {
    const std::string_view item = history_[i];
    if (item.size() >= folded.size() && FoldCase(item.substr(0, folded.size())) == folded) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool HistoryComboBox::TypesText(const QKeyEvent& event) {
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    return false;
  }
  const QString text = event.text();
  return !text.isEmpty() && text.front().isPrint();
}

bool HistoryComboBox::Complete(const QString& typed) {
  const std::string typed_bytes = FromQString(typed);
  const int item = FindCompletion(typed_bytes);
  if (item < 0) return false;
  const int before = currentIndex();
  // The box keeps the typed letters as typed; only the rest comes from the item.
  const QString rest = ToQString(std::string_view(history_[item]).substr(typed_bytes.size()));
  const QString shown = typed + rest;
  {
    const QSignalBlocker blocker(this);
    setCurrentIndex(item);
  }
  lineEdit()->setText(shown);
  lineEdit()->setSelection(static_cast<int>(typed.size()), static_cast<int>(rest.size()));
  if (item != before) {
    emit ItemChosen();
    emit UserEdited();
  }
  return true;
}

void HistoryComboBox::DeselectItem() {
  if (currentIndex() < 0) return;
  QLineEdit* edit = lineEdit();
  const QString text = edit->text();
  const int cursor = edit->cursorPosition();
  const int selection_start = edit->selectionStart();
  const int selection_length = edit->selectionLength();
  {
    const QSignalBlocker blocker(this);
    setCurrentIndex(-1);  // empties the line edit
  }
  edit->setText(text);
  if (selection_start >= 0) {
    // setSelection leaves the cursor at the end it names; keep the end the user had.
    if (cursor == selection_start) {
      edit->setSelection(selection_start + selection_length, -selection_length);
    } else {
      edit->setSelection(selection_start, selection_length);
    }
  } else {
    edit->setCursorPosition(cursor);
  }
}

void HistoryComboBox::keyPressEvent(QKeyEvent* event) {
  if (TypesText(*event)) {
    QLineEdit* edit = lineEdit();
    const QString before_selection =
        edit->hasSelectedText() ? edit->text().left(edit->selectionStart()) : edit->text();
    if (Complete(before_selection + event->text())) {
      event->accept();
      return;
    }
  } else if (event->key() == Qt::Key_Backspace) {
    QComboBox::keyPressEvent(event);
    DeselectItem();
    return;
  }
  QComboBox::keyPressEvent(event);
}

void HistoryComboBox::keyReleaseEvent(QKeyEvent* event) {
  QComboBox::keyReleaseEvent(event);
  if (!event->isAutoRepeat()) emit KeyReleased(event->key());
}

}  // namespace tolkar
