// The main window as the search sees it: SearchWindow on the controls of TForm1. It reads the
// query box, the mode and the options, keeps the history, sets the caption, the busy cursor,
// the find animation and the progress timer, and pumps the window's events.
#ifndef TOLKAR_UI_FORM1_SEARCH_WINDOW_H_
#define TOLKAR_UI_FORM1_SEARCH_WINDOW_H_

#include "search/search_window.h"
#include "ui/form1_controls.h"

namespace tolkar {

class Form1SearchWindow : public SearchWindow {
 public:
  // REQUIRES: `form`, the controls, `view` and `shared` outlive this object.
  Form1SearchWindow(QWidget& form, const Form1Controls& controls, RichTextView& view,
                    SearchShared& shared);
  // Puts back the cursor when a search was cut short by the end of the program.
  ~Form1SearchWindow() override;

  Form1SearchWindow(const Form1SearchWindow&) = delete;
  Form1SearchWindow& operator=(const Form1SearchWindow&) = delete;

  std::string QueryText() const override;
  // The checked radio button. None is checked only after a failed load, when the dictionary is
  // empty; that reads as PartOfWord, which then behaves exactly as no mode at all: the whole
  // (empty) store is scanned, no entry is written, and the search ends with the not-found line.
  SearchMode CheckedMode() const override;
  bool IgnoreCase() const override;
  // "целиком" is checked and not hidden (whether or not the window itself is on screen).
  bool WholeWordApplies() const override;
  bool HistoryContains(std::string_view query) const override;
  void HistoryAppend(std::string_view query) override;
  void SetCaption(std::string_view caption) override;
  void SetBusyCursor(bool busy) override;
  void StartAnimation() override;
  void StopAnimation() override;
  void SetProgressTimer(bool enabled) override;
  // Handles every pending event. While the window is closing, every pump sets the interrupt
  // flag again, so that searches nested in one another all stop after their next card.
  void ProcessEvents() override;
  RichTextView& ResultView() override { return view_; }
  SearchShared& Shared() override { return shared_; }

  // The window is closing: running searches stop at their next pump.
  void SetClosing() { closing_ = true; }
  bool IsBusy() const { return busy_; }

 private:
  QWidget& form_;
  const Form1Controls& controls_;
  RichTextView& view_;
  SearchShared& shared_;
  bool busy_ = false;
  bool closing_ = false;
};

}  // namespace tolkar

#endif  // TOLKAR_UI_FORM1_SEARCH_WINDOW_H_
