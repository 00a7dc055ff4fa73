#include "ui/form1_search_window.h"

#include <QApplication>
#include <QCursor>

#include "search/search_modes.h"
#include "ui/qt_cp1251.h"

namespace tolkar {

Form1SearchWindow::Form1SearchWindow(QWidget& form, const Form1Controls& controls,
                                     RichTextView& view, SearchShared& shared)
    : form_(form), controls_(controls), view_(view), shared_(shared) {}

Form1SearchWindow::~Form1SearchWindow() {
  if (busy_) QApplication::restoreOverrideCursor();
}

std::string Form1SearchWindow::QueryText() const { return controls_.ComboBox1->Text(); }

SearchMode Form1SearchWindow::CheckedMode() const {
  for (const ModeRule& rule : kModeRules) {
    if (controls_.ModeButton(rule.mode)->isChecked()) return rule.mode;
  }
  return SearchMode::kPartOfWord;  // none checked (see the header)
}

bool Form1SearchWindow::IgnoreCase() const { return controls_.CB_charCase_D->isChecked(); }

bool Form1SearchWindow::WholeWordApplies() const {
  // isVisible() would be false for every control while the window is minimised or not yet
  // shown; what counts is whether the box itself is hidden.
  return controls_.CB_only_hole_vord->isChecked() && !controls_.CB_only_hole_vord->isHidden();
}

bool Form1SearchWindow::HistoryContains(std::string_view query) const {
  return controls_.ComboBox1->HistoryContains(query);
}

void Form1SearchWindow::HistoryAppend(std::string_view query) {
  controls_.ComboBox1->HistoryAppend(query);
}

void Form1SearchWindow::SetCaption(std::string_view caption) {
  form_.setWindowTitle(ToQString(caption));
}

void Form1SearchWindow::SetBusyCursor(bool busy) {
  // Qt stacks override cursors; a nested search must not leave one behind, so the cursor is
  // set once and taken back once.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void Form1SearchWindow::StartAnimation() {
  controls_.Animate1->show();
  controls_.Animate1->Start();
}

void Form1SearchWindow::StopAnimation() {
  controls_.Animate1->Stop();
  controls_.Animate1->hide();
}

void Form1SearchWindow::SetProgressTimer(bool enabled) {
  if (enabled) {
    if (!controls_.Timer1->isActive()) controls_.Timer1->start();  // enabling twice is once
  } else {
    controls_.Timer1->stop();
  }
}

void Form1SearchWindow::ProcessEvents() {
  QApplication::processEvents();
  if (closing_) shared_.interrupt_flag = true;
}

}  // namespace tolkar
