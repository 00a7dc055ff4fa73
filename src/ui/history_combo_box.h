// ComboBox1: the query box. An editable combo box whose drop-down list is the search history,
// with its own completion from that list. The history is kept as Windows-1251 bytes beside the
// displayed items, so that it compares byte for byte.
//
// Completion: when a character is typed, the typed text is the text before the selection (the
// whole text when nothing is selected) plus the character. The first item, in list order, that
// equals it (FoldCase on both), or else the first that begins with it, is completed: the box shows
// the typed text and the rest of the item, the rest selected. When that item is not the one
// selected before, the completion counts as choosing it: ItemChosen, then UserEdited. When it is,
// no signal is sent. Typing that completes nothing edits the text as usual. Backspace edits as
// usual and leaves no item selected. Text the program sets sends no signal.
#ifndef TOLKAR_UI_HISTORY_COMBO_BOX_H_
#define TOLKAR_UI_HISTORY_COMBO_BOX_H_

#include <QComboBox>
#include <string>
#include <string_view>
#include <vector>

namespace tolkar {

class HistoryComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit HistoryComboBox(QWidget* parent = nullptr);

  // The text in the box, untrimmed, in Windows-1251.
  std::string Text() const;
  // Sets the text as the program, not the user: UserEdited is not sent.
  void SetTextFromProgram(std::string_view text);

  // The history, compared byte for byte (letter case counts).
  bool HistoryContains(std::string_view text) const;
  // Appends `text` at the end of the list. The text in the box is not changed.
  void HistoryAppend(std::string_view text);
  const std::vector<std::string>& History() const { return history_; }

  // Returns the index of the first item that equals `typed`, or else of the first that begins
  // with it, compared through FoldCase; -1 when none does. An empty `typed` matches the first
  // item (or an empty one).
  int FindCompletion(std::string_view typed) const;

 signals:
  // An item was chosen: from the drop-down list, with the arrow keys or the wheel, or by
  // completion. The item's text (or the completed text) is in the box already.
  void ItemChosen();
  // The user changed the text (typing, deleting, pasting, completion, choosing an item).
  void UserEdited();
  // A key was released in the box (auto-repeat releases are not sent). `key` is a Qt::Key.
  void KeyReleased(int key);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  // Returns true when `event` types text into the box (no Ctrl, Alt or Meta, printable).
  static bool TypesText(const QKeyEvent& event);
  // Completes the typed text; returns false when no item begins with it.
  bool Complete(const QString& typed);
  // Makes no item selected, leaving the text, the cursor and the selection as they are.
  void DeselectItem();

  std::vector<std::string> history_;  // Windows-1251, in list order; item i shows history_[i]
};

}  // namespace tolkar

#endif  // TOLKAR_UI_HISTORY_COMBO_BOX_H_
