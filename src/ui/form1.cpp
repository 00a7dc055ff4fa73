#include "ui/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <clocale>
#include <string>
#include <utility>
#include <vector>

#include "dictionary/dictionary_path.h"
#include "presentation/load_messages.h"
#include "presentation/markup_renderer.h"
#include "presentation/open_dictionary.h"
#include "search/run_search.h"
#include "search/search_modes.h"
#include "text/layout_swap.h"
#include "ui/clipboard_watch.h"
#include "ui/error_box.h"
#include "ui/form1_search_window.h"
#include "ui/help_text.h"
#include "ui/pictures.h"
#include "ui/qt_cp1251.h"
#include "ui/qt_result_view.h"
#include "ui/wayland_clipboard.h"
#include "wordforms/word_forms.h"

namespace tolkar {
namespace {

// The outer size of the window at start, frame included, for centring it.
constexpr int kOuterWidth = 698;
constexpr int kOuterHeight = 369;

// The widest the selection shows in the caption of N1, in pixels at 96 dpi (it scales with
// the screen): about forty letters of the menu's font.
constexpr int kMaxSelectionWidth = 320;

// The caption of N1: "перевести: " and the selection on one line, cut with "…" where it would
// pass kMaxSelectionWidth. The whole selection is still what N1 searches.
QString MenuCaption(const std::string& selected, const QFont& font) {
  // Only the first few hundred characters can show; the rest is not laid out at all.
  QString shown = ToQString(std::string_view(selected).substr(0, 4 * kMaxSelectionWidth));
  for (QChar& c : shown) {
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')) {
      c = QLatin1Char(' ');
    }
  }
  if (selected.size() > static_cast<size_t>(shown.size())) shown += QChar(0x2026);  // …
  shown = QFontMetrics(font).elidedText(shown, Qt::ElideRight, kMaxSelectionWidth);
  QString caption = ToQString(kTranslatePrefix) + shown;
  // A menu caption shows '&' as a mnemonic marker unless it is doubled.
  caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return caption;
}

}  // namespace

TForm1::TForm1(int timer_interval_ms, QWidget* parent, std::string make_dictionary_program,
               std::unique_ptr<PendingLoad> load)
    : QWidget(parent),
      controls_(BuildForm1Controls(this, timer_interval_ms)),
      make_dictionary_program_(std::move(make_dictionary_program)),
      load_(std::move(load)) {
  setWindowTitle(QStringLiteral("Tolkar"));
  setWindowIcon(WindowIcon());
  setAccessibleName(QStringLiteral("Tolkar"));
  view_ = std::make_unique<QtResultView>(controls_.RichEdit1);
  search_window_ = std::make_unique<Form1SearchWindow>(*this, controls_, *view_, shared_);
  clipboard_previous_ = FromQString(controls_.Edit2->text());
  wayland_clipboard_ = std::make_unique<WaylandClipboard>(kMaxClipboardQuery);
  ConnectHandlers();

  if (const QScreen* s = screen()) {
    // On a screen smaller than the window (a small one scaled to 200 %), the caption stays on
    // the screen, so that the window can be moved and resized.
    const QRect area = s->availableGeometry();
    move(area.x() + std::max(0, (area.width() - kOuterWidth) / 2),
         area.y() + std::max(0, (area.height() - kOuterHeight) / 2));
  }
  // No control is named to take the focus, so the first tab stop has it: the result view.
  controls_.RichEdit1->setFocus();
  FormCreate();
}

TForm1::~TForm1() = default;

std::unique_ptr<PendingLoad> TForm1::StartLoad() {
  std::setlocale(LC_ALL, "");
  auto load = std::make_unique<PendingLoad>(DictionaryPlaces(DataFolders::FromEnvironment()),
                                            CacheOptions::FromEnvironment(), Folding::kLeftToCaller,
                                            SnapshotRead::kAfterItsCount);
  load->Start();
  return load;
}

bool TForm1::IsBusy() const { return search_window_->IsBusy(); }

void TForm1::ConnectHandlers() {
  const Form1Controls& c = controls_;
  for (const ModeRule& rule : kModeRules) {
    connect(c.ModeButton(rule.mode), &QRadioButton::toggled, this,
            [this, mode = rule.mode](bool on) {
              UpdateRadioTabStops(controls_);
              if (on) RadioButtonClick(mode);
            });
  }
  connect(c.BitBtn1, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(c.BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
  connect(c.ComboBox1, &HistoryComboBox::ItemChosen, this, &TForm1::ComboBox1Click);
  connect(c.ComboBox1, &HistoryComboBox::UserEdited, this, &TForm1::Edit1Change);
  connect(c.ComboBox1, &HistoryComboBox::KeyReleased, this, &TForm1::ComboBox1KeyUp);
  connect(c.chb_ap, &QCheckBox::toggled, this, &TForm1::chb_apClick);
  connect(c.Label2, &ClickableLabel::Clicked, this, &TForm1::Label2Click);
  connect(c.Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  connect(c.Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
  connect(c.Timer4, &QTimer::timeout, this, &TForm1::Timer4Timer);
  connect(c.RichEdit1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    PopupMenu1Popup();
    controls_.PopupMenu1->popup(controls_.RichEdit1->viewport()->mapToGlobal(pos));
  });
  connect(c.N1, &QAction::triggered, this, &TForm1::N1Click);
}

void TForm1::FormCreate() {
  // The load started ahead, or (without one, or a second time) one made now. A new one replaces
  // the old only once the old cache has finished writing the snapshot of dictionary_.
  if (load_ == nullptr || load_->taken() || cards_later_) {
    cards_later_ = false;
    load_.reset();
    load_ = std::make_unique<PendingLoad>(DictionaryPlaces(DataFolders::FromEnvironment()),
                                          CacheOptions::FromEnvironment(), Folding::kLeftToCaller);
  }
  dictionary_loaded_ = false;
  // A matching load snapshot: its header gives the report line, and its cards are read after
  // the first paint, which needs none of them.
  if (const std::optional<int32_t> cards = load_->CardsReadLater()) {
    cards_later_ = true;
    dictionary_loaded_ = true;
    ShowLoaded(*cards);
    return;
  }
  QString explanation;
  if (!TakeLoad(explanation)) {
    ShowNoDictionary(explanation);
    return;  // no mode is checked and "целиком" stays hidden
  }
  ShowLoaded(dictionary_.cards.count());
}

bool TForm1::TakeLoad(QString& explanation) {
  OpenedDictionary opened;
  try {
    opened = OpenFoundDictionary(
        load_->places(), load_->path(), [this](const std::string&) { return load_->Take(); },
        [this] { return make_dictionary_program_; });
  } catch (...) {
    dictionary_loaded_ = false;
    ShowErrorBox(this, "Unknown error");
    explanation.clear();
    return false;
  }
  if (!opened.loaded()) {
    // Below the message: what is wrong with the file in the user's words (or every place
    // looked in), and how to make a new one where this program runs.
    dictionary_loaded_ = false;
    explanation = QString::fromStdString(opened.explanation);
    ShowErrorBox(this, opened.message, explanation);
    return false;
  }
  dictionary_ = std::move(opened.dictionary);
  dictionary_loaded_ = true;
  return true;
}

void TForm1::ShowLoaded(int32_t cards) {
  view_->AppendLine(LoadReport(cards));
  if (cards == 0) view_->AppendLine(EmptyDictionaryLine());
  QApplication::processEvents();
  repaint();
  controls_.RadioButton1->setChecked(true);
}

void TForm1::TakeCardsReadLater() {
  if (!cards_later_) return;
  cards_later_ = false;
  // A snapshot that fails its checks gives way to dic.dat, whose snapshot is then written anew
  // (here, or by AfterFirstPaint when the window has not been painted yet); when dic.dat fails
  // too, its error box comes now, as it would have at the start.
  QString explanation;
  if (TakeLoad(explanation) && after_first_paint_done_) {
    load_->cache().SaveSnapshotInBackground(dictionary_);
  }
}

void TForm1::FormKeyUp(int key) {
  if (key == Qt::Key_F11) Label2Click();
  if (key == Qt::Key_Escape) OnEscapeReleased(shared_);
}

void TForm1::RadioButtonClick(SearchMode mode) {
  if (RuleOf(mode).whole_word) {
    controls_.CB_only_hole_vord->show();
    return;
  }
  controls_.CB_only_hole_vord->hide();
  controls_.CB_only_hole_vord->setChecked(false);
}

void TForm1::ShowNoDictionary(const QString& explanation) {
  // The box is gone once closed; the view keeps saying what it said, until the first search.
  RenderMarkup(*view_, NoDictionaryLine());
  if (!explanation.isEmpty()) view_->AppendUnicodeLines(explanation);
}

void TForm1::Button3Click() {
  RunGuarded(this, [this] {
    TakeCardsReadLater();
    // A blank query searches nothing, and nothing is said after it.
    const bool searches = !TrimQuery(controls_.ComboBox1->Text()).empty();
    RunSearch(*search_window_, dictionary_, &ProgramWordForms());
    if (searches && !dictionary_loaded_) RenderMarkup(*view_, NoDictionaryLine());
  });
}

void TForm1::ComboBox1KeyUp(int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) Button3Click();
}

void TForm1::ComboBox1Click() { Button3Click(); }

void TForm1::Edit1Change() {
  if (!controls_.CB_autosearch->isChecked()) return;
  // The length counts every character typed, blanks included.
  const size_t length = controls_.ComboBox1->Text().size();
  if (length <= RuleOf(search_window_->CheckedMode()).auto_search_after) {
    return;  // a countdown already running goes on
  }
  controls_.Timer2->stop();
  controls_.Timer2->start();
}

void TForm1::Timer1Timer() {
  RunGuarded(this, [this] { setWindowTitle(ToQString(ProgressCaption(shared_.progress))); });
}

void TForm1::Timer2Timer() {
  controls_.Timer2->stop();
  Button3Click();
}

void TForm1::chb_apClick() {
  const bool on = controls_.chb_ap->isChecked();
  if (on) {
    controls_.Timer4->start();
  } else {
    controls_.Timer4->stop();
  }
  wayland_clipboard_->Listen(on);
}

void TForm1::Timer4Timer() {
  if (!controls_.chb_ap->isChecked()) return;
  bool changed = false;
  RunGuarded(this, [this, &changed] {
    // Read as a one-line field takes a paste: the first line only, nothing for no text.
    const ClipboardText read = ReadClipboardForWatch(wayland_clipboard_.get());
    const std::string clipboard = FromQString(read.text);
    std::string current(FirstLine(clipboard));
    const bool same = current == clipboard_previous_;
    // A line far longer than any query would stop the window for seconds wherever a line edit
    // lays it out, and no card holds it: it is neither shown nor searched, but it is the text
    // read last, so copying it again does nothing.
    const bool too_long = read.cut || current.size() > kMaxClipboardQuery;
    controls_.Edit2->setText(too_long ? QString() : ToQString(current));
    clipboard_previous_ = std::move(current);
    if (same || too_long) return;
    // A clipboard that lost its text (its owner quit, a picture was copied) or holds only
    // blanks gives no query: the query box keeps what the user had there.
    const std::string query = ClipboardQuery(clipboard_previous_);
    if (query.empty()) return;
    controls_.ComboBox1->SetTextFromProgram(query);
    repaint();
    changed = true;
  });
  if (changed) Button3Click();
}

void TForm1::PopupMenu1Popup() {
  RunGuarded(this, [this] {
    const std::string selected = view_->SelectedText();
    controls_.N1->setText(MenuCaption(selected, controls_.PopupMenu1->font()));
    // With nothing selected there is nothing to translate: the item shows, greyed.
    controls_.N1->setEnabled(!selected.empty());
  });
}

void TForm1::N1Click() {
  RunGuarded(this, [this] { controls_.ComboBox1->SetTextFromProgram(view_->SelectedText()); });
  Button3Click();
}

void TForm1::Label2Click() {
  RunGuarded(this, [this] {
    controls_.ComboBox1->SetTextFromProgram(SwapLayout(controls_.ComboBox1->Text()));
    repaint();  // the new text shows before the search starts
  });
  Button3Click();
}

void TForm1::BitBtn2Click() {
  RunGuarded(this, [this] { ShowHelp(*view_); });
}

bool TForm1::WatchSelection(QString* why, SelectionWatch::Reader read) {
  if (!read && !SelectionWatch::Available(why)) return false;
  delete selection_watch_;
  selection_watch_ = new SelectionWatch(
      this, controls_.Timer4->interval(), kMaxClipboardQuery,
      [this](const std::string& query) {
        controls_.ComboBox1->SetTextFromProgram(query);
        repaint();
        Button3Click();
      },
      std::move(read));
  return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == key_preview_window_ && event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    // A held key sends releases of its own; only the real release counts.
    if (!key->isAutoRepeat()) RunGuarded(this, [this, key] { FormKeyUp(key->key()); });
  }
  return QWidget::eventFilter(watched, event);  // never consumes the key
}

void TForm1::InstallKeyPreview() {
  QWindow* window = windowHandle();
  if (window == nullptr || window == key_preview_window_) return;
  if (key_preview_window_) key_preview_window_->removeEventFilter(this);
  window->installEventFilter(this);
  key_preview_window_ = window;
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  InstallKeyPreview();
  // A window that is shown but not painted (started minimised) still gets what follows the
  // first paint, a little later.
  QTimer::singleShot(kAfterStartFallbackMs, this, &TForm1::AfterFirstPaint);
}

void TForm1::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // Runs once the whole window has been painted and shown: this paint is the first step of it.
  if (!after_first_paint_posted_) {
    after_first_paint_posted_ = true;
    QTimer::singleShot(0, this, &TForm1::AfterFirstPaint);
  }
}

void TForm1::AfterFirstPaint() {
  if (after_first_paint_done_) return;
  after_first_paint_done_ = true;
  // The cards of a matching snapshot are read now, on a thread of their own; the first search
  // takes them.
  if (cards_later_) {
    load_->StartReadingLater();
  } else if (load_ != nullptr) {
    // The load snapshot, when the load had to inflate, is written on a thread of its own,
    // silently.
    load_->cache().SaveSnapshotInBackground(dictionary_);
  }
  // The Russian lemmatizer and the name list take a while to load: they are made on a thread of
  // their own, and a search that wants them sooner waits for them. Neither runs beside the first
  // paint, which they would slow down.
  ProgramWordForms().Prepare();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A search writing its cards stops after the next one, and nothing starts a new one.
  controls_.Timer2->stop();
  controls_.Timer4->stop();
  if (selection_watch_) selection_watch_->Stop();
  wayland_clipboard_->Listen(false);
  search_window_->SetClosing();
  shared_.interrupt_flag = true;
  QWidget::closeEvent(event);
}

}  // namespace tolkar
