// TForm1, the main window, and its event handlers. Form1, the one instance, is made by main().
// The window owns its controls, the loaded dictionary, the state shared with the search and the
// three timers. Every handler that reaches the core catches failures at its top and shows them
// in the error box; the program then goes on.
#ifndef TOLKAR_UI_FORM1_H_
#define TOLKAR_UI_FORM1_H_

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

#include "dictionary/load_dictionary.h"
#include "dictionary/pending_load.h"
#include "presentation/load_messages.h"
#include "search/search_window.h"
#include "ui/form1_controls.h"
#include "ui/selection_watch.h"

class QWindow;

namespace tolkar {

class Form1SearchWindow;
class QtResultView;
class WaylandClipboard;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // The interval of Timer1, Timer2 and Timer4.
  static constexpr int kTimerIntervalMs = 1000;
  // The longest clipboard line the watch puts into the query box and searches: 64 KiB.
  static constexpr size_t kMaxClipboardQuery = 64 * 1024;

  // Makes the window with all its controls in their designed states, then runs FormCreate,
  // which loads the first dic.dat of the usual places (the working directory first:
  // DictionaryPlaces). The window is not shown; show() centres it on the screen. Tests may pass
  // a shorter timer interval. `make_dictionary_program` starts the command that a failed load
  // tells the user to run (MakeDictionaryCommand): the program knows where it runs. `load`, when
  // given, is that load started ahead (the program starts it before the application object):
  // FormCreate takes its result instead of loading.
  explicit TForm1(int timer_interval_ms = kTimerIntervalMs, QWidget* parent = nullptr,
                  std::string make_dictionary_program = kInstalledMakeDictionary,
                  std::unique_ptr<PendingLoad> load = nullptr);
  ~TForm1() override;

  // Starts the load that FormCreate takes, on a thread of its own, for main() to call before it
  // makes the application object: connecting to the display, reading the font configuration and
  // building the controls then run beside the load. The places and the cache folder are read
  // from the environment here. It first sets the locale from the environment, as the
  // application object does, so that the object's own setting of it meanwhile changes nothing.
  static std::unique_ptr<PendingLoad> StartLoad();

  const Form1Controls& Controls() const { return controls_; }
  SearchShared& Shared() { return shared_; }
  // True while a search shows the busy cursor.
  bool IsBusy() const;

  // The handlers, named after their control and event. Each is also bound to its signal.
  // Start-up: loads the dictionary (takes the load started ahead, the first time), writes the
  // load report into RichEdit1, pumps the events, repaints and checks RadioButton1. A failed
  // load shows its error box and skips the rest; the view then says that no dictionary is
  // loaded (NoDictionaryLine) and what the box explained, how to make one included.
  void FormCreate();
  // Key preview, for every key released in the window before the focused control: F11 (Qt's
  // Key_F11) swaps the layout (Label2Click), Esc sets the interrupt flag. Modifiers are not
  // looked at; the key is never consumed.
  void FormKeyUp(int key);
  // The handler of each mode's radio button once it is checked (the design's RadioButton1Click,
  // RadioButton2Click and RadioButton3Click): a mode whose row has "whole word"
  // (InTranslation) shows "целиком" as it was; every other mode hides and unchecks it.
  void RadioButtonClick(SearchMode mode);
  // The designed handlers of the three buttons, each its row's RadioButtonClick.
  void RadioButton1Click() { RadioButtonClick(SearchMode::kExact); }
  void RadioButton2Click() { RadioButtonClick(SearchMode::kPartOfWord); }
  void RadioButton3Click() { RadioButtonClick(SearchMode::kInTranslation); }
  // The search, for the search button and every other way of searching. With no dictionary
  // loaded, a search that ran is followed by NoDictionaryLine.
  void Button3Click();
  // Enter (Return or the keypad's Enter) released in the query box searches.
  void ComboBox1KeyUp(int key);
  // A history item was chosen: searches it.
  void ComboBox1Click();
  // The user changed the query: with "auto search" checked, restarts Timer2 when the text is
  // long enough (more than 4 characters in mode InTranslation, more than 0 otherwise).
  void Edit1Change();
  // The progress caption while the search writes its cards.
  void Timer1Timer();
  // The auto-search countdown ran out: stops Timer2, then searches.
  void Timer2Timer();
  // Timer4 runs exactly while "автоматический поиск " is checked; so does the listening to the
  // compositor's data control, where it offers one (WaylandClipboard).
  void chb_apClick();
  // One look at the clipboard: when its first line differs from the one read last (shown in
  // Edit2, "Edit2" before the first look), the trimmed and folded line becomes the query, the
  // window is repainted, and it is searched. A line longer than kMaxClipboardQuery is only kept
  // as the one read last (Edit2 is emptied for it).
  void Timer4Timer();
  // Sets N1 to "перевести: " and the selected text of RichEdit1, cut with "…" past about forty
  // letters; with nothing selected N1 is disabled.
  void PopupMenu1Popup();
  // Puts the selected text of RichEdit1 into the query box and searches it.
  void N1Click();
  // Re-types the query in the other keyboard layout, repaints and searches.
  void Label2Click();
  // The help screen.
  void BitBtn2Click();

  // Starts the selection watch (the program's --watch-selection): a selection that stays for a
  // tick is put into the query box as the clipboard watch puts its text there, the window is
  // repainted, and it is searched. Returns false, with `why` set, where the platform cannot
  // watch the selection (SelectionWatch::Available). `read`, for tests, stands for the system's
  // selection.
  bool WatchSelection(QString* why, SelectionWatch::Reader read = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ConnectHandlers();
  // What the view says after a failed load: NoDictionaryLine, then `explanation` (what the
  // error box explained, in Russian and English), when there is one.
  void ShowNoDictionary(const QString& explanation);
  // What the start leaves until the window has been painted once: reading the cards of a
  // matching load snapshot (which FormCreate only counted), writing the load snapshot and
  // preparing the word forms, each on a thread of its own. Runs once. (The folded copy of
  // cards read from the snapshot is made by the store when the word forms first read it.)
  void AfterFirstPaint();
  // Takes load_'s result into dictionary_ and sets dictionary_loaded_; when the load failed,
  // shows its error box and returns false with `explanation` what the box said below the
  // message ("" for an unknown error).
  bool TakeLoad(QString& explanation);
  // The end of a load that gave dictionary_: the report line (and the empty dictionary's line),
  // the window painted, the first mode checked.
  void ShowLoaded(int32_t cards);
  // Gives dictionary_ the cards a matching snapshot's load left for after the first paint,
  // waiting for their read; a read that fails (and dic.dat with it) shows the error box as the
  // start would. Every search runs it first; does nothing once they are in.
  void TakeCardsReadLater();
  // Watches the key releases of the window's platform window, which sees each key once before
  // the focused control does.
  void InstallKeyPreview();

  Form1Controls controls_;
  std::string make_dictionary_program_;
  std::unique_ptr<QtResultView> view_;
  SearchShared shared_;
  std::unique_ptr<Form1SearchWindow> search_window_;
  Dictionary dictionary_;
  bool dictionary_loaded_ = false;  // false while the last load failed
  bool cards_later_ = false;        // load_ has left the snapshot's cards for TakeCardsReadLater
  // The load of dictionary_ and its cache. Declared after dictionary_: destroyed first, it waits
  // for a snapshot write still reading it.
  std::unique_ptr<PendingLoad> load_;
  // The longest a shown window waits for its first paint before AfterFirstPaint runs anyway.
  static constexpr int kAfterStartFallbackMs = 1000;
  bool after_first_paint_posted_ = false;
  bool after_first_paint_done_ = false;
  QPointer<QWindow> key_preview_window_;
  std::string clipboard_previous_;            // the clipboard line the watch read last
  QPointer<SelectionWatch> selection_watch_;  // while the selection is watched
  // The clipboard as a Wayland compositor's data control tells of it, while the watch is on.
  std::unique_ptr<WaylandClipboard> wayland_clipboard_;
};

}  // namespace tolkar

#endif  // TOLKAR_UI_FORM1_H_
