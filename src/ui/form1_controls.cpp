#include "ui/form1_controls.h"

#include <QPalette>
#include <QVBoxLayout>
#include <iterator>
#include <limits>
#include <string_view>
#include <vector>

#include "ui/card_zoom.h"
#include "ui/designed_fonts.h"
#include "ui/pictures.h"
#include "ui/push_button.h"
#include "ui/qt_cp1251.h"

namespace tolkar {
namespace {

// The texts of the controls, in Windows-1251. The mode buttons' texts and hints are their rows'
// in kModeRules.
constexpr char kEdit2Text[] = "Edit2";
constexpr char kClipboardText[] =
    "\xE0\xE2\xF2\xEE\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE8\xE9 "  // автоматический
    "\xEF\xEE\xE8\xF1\xEA ";                                     // поиск (one trailing blank)
constexpr char kClipboardHint[] =
    "\xF1\xF0\xE0\xE7\xF3 \xE8\xF1\xEA\xE0\xF2\xFC \xF1\xEB\xEE"   // сразу искать сло
    "\xE2\xEE \xE2 \xE1\xF3\xF4\xE5\xF0\xE5 \xEE\xE1\xEC\xE5\xED"  // во в буфере обмен
    "\xE0";                                                        // а
constexpr char kLabel1Text[] =
    "\xF1\xEA\xEE\xEF\xE8\xF0\xEE\xE2\xE0\xED\xEE\xE3\xEE \xF1"  // скопированого с
    "\xEB\xEE\xE2\xE0";                                          // лова
constexpr char kLabel2Text[] = "ops!";
// "йцуке<>qwert " (one trailing blank), CR LF, "F11".
constexpr char kLabel2Hint[] = "\xE9\xF6\xF3\xEA\xE5<>qwert \r\nF11";
constexpr char kAutoSearchText[] = "auto search";
constexpr char kAutoSearchHint[] =
    "\xE0\xE2\xF2\xEE\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE8 \xE8"    // автоматически и
    "\xF1\xEA\xE0\xF2\xFC \xEF\xF0\xE8 \xED\xE0\xE1\xEE\xF0\xE5 "  // скать при наборе
    "\xF1\xEB\xEE\xE2\xE0 \xF7\xE5\xF0\xE5\xE7 1 \xF1\xE5\xEA.";  // слова через 1 сек.
constexpr char kIgnoreCaseText[] =
    "\xCD\xC5 \xF3\xF7\xE8\xF2\xFB\xE2\xE0\xF2\xFC \xF0\xE5\xE3"   // НЕ учитывать рег
    "\xE8\xF1\xF2\xF0 ";                                           // истр (one trailing blank)
constexpr char kWholeWordText[] = "\xF6\xE5\xEB\xE8\xEA\xEE\xEC";  // целиком
constexpr char kTranslateText[] = "\xEF\xE5\xF0\xE5\xE2\xE5\xF1\xF2\xE8";  // перевести

// Accessible names of the controls that show no text.
constexpr char kQueryName[] = "\xE7\xE0\xEF\xF0\xEE\xF1";     // запрос
constexpr char kSearchName[] = "\xE8\xF1\xEA\xE0\xF2\xFC";    // искать
constexpr char kHelpName[] = "\xF1\xEF\xF0\xE0\xE2\xEA\xE0";  // справка
constexpr char kResultName[] =
    "\xF1\xF2\xE0\xF2\xFC\xE8 \xF1\xEB\xEE\xE2\xE0\xF0\xFF";  // статьи словаря
constexpr char kAnimationName[] = "\xE8\xE4\xE5\xF2 \xEF\xEE\xE8\xF1\xEA";  // идет поиск
constexpr char kPanelName[] = "\xEF\xE0\xED\xE5\xEB\xFC \xEF\xEE\xE8\xF1\xEA\xE0";  // панель поиска

// Gives `widget` its geometry, its hint as tooltip and accessible description, and its
// accessible name.
void Place(QWidget* widget, int left, int top, int width, int height, std::string_view name,
           std::string_view hint = {}) {
  widget->setGeometry(left, top, width, height);
  widget->setAccessibleName(ToQString(name));
  if (!hint.empty()) {
    widget->setToolTip(ToQString(hint));
    widget->setAccessibleDescription(ToQString(hint));
  }
}

template <typename Button>
Button* MakeButton(QWidget* parent, std::string_view text) {
  auto* button = new Button(ToQString(text), parent);
  return button;
}

// Where each mode's radio button lies on the panel, by mode: left, top, width, height.
struct ButtonPlace {
  int left, top, width, height;
};
constexpr ButtonPlace kModeButtonPlaces[] = {
    {472, 0, 113, 17},   // Exact
    {472, 16, 113, 17},  // PartOfWord
    {472, 32, 97, 17},   // InTranslation
};
static_assert(std::size(kModeButtonPlaces) == kModeRules.size(),
              "every mode's radio button has its place on the panel");

void SetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Text, color);
  palette.setColor(QPalette::WindowText, color);
  widget->setPalette(palette);
}

QTimer* MakeTimer(QWidget* form, int interval_ms) {
  auto* timer = new QTimer(form);
  timer->setInterval(interval_ms);
  return timer;
}

}  // namespace

Form1Controls BuildForm1Controls(QWidget* form, int timer_interval_ms) {
  Form1Controls c{};
  // The window's own font and the system's button-face colour behind everything.
  form->setFont(DesignedFont(DesignedFamily::kMsSansSerif, 11));
  QPalette palette = form->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  form->setPalette(palette);
  form->setAutoFillBackground(true);

  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  c.Panel1 = new QFrame(form);
  c.Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  c.Panel1->setFixedHeight(kPanelHeight);
  c.Panel1->setAccessibleName(ToQString(kPanelName));
  c.RichEdit1 = new QTextEdit(form);
  // Its font, wrapping and scroll bars are QtResultView's. Lines break at blanks only: Qt's
  // default, which also breaks a word longer than the line, lays out such a word in time
  // quadratic in its length (a 400,000-letter word takes 17 s, a 10 MB clipboard line hours);
  // a longer word runs past the edge and the horizontal scroll bar shows.
  c.RichEdit1->setWordWrapMode(QTextOption::WordWrap);
  // Tab leaves the view for the next control instead of typing a tab into it.
  c.RichEdit1->setTabChangesFocus(true);
  c.RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
  c.RichEdit1->setAccessibleName(ToQString(kResultName));
  new CardZoom(c.RichEdit1);  // the view's child: Ctrl+wheel, Ctrl++, Ctrl+- and Ctrl+0
  layout->addWidget(c.Panel1);
  layout->addWidget(c.RichEdit1, 1);

  QWidget* panel = c.Panel1;
  c.ComboBox1 = new HistoryComboBox(panel);
  Place(c.ComboBox1, 8, 3, 377, 24, kQueryName);
  c.ComboBox1->setFont(DesignedFont(DesignedFamily::kMsSansSerif, 13, true));
  SetTextColor(c.ComboBox1, Qt::red);

  c.BitBtn1 = new PushButton(panel);
  Place(c.BitBtn1, 392, 3, 33, 25, kSearchName);
  c.BitBtn1->setIcon(BinocularsIcon());
  c.BitBtn1->setIconSize(QSize(16, 16));

  c.Animate1 = new FindAnimation(panel);
  Place(c.Animate1, 432, 8, 16, 16, kAnimationName);
  c.Animate1->hide();

  // One radio button per mode, in the order of the modes, with its row's text and hint.
  for (const ModeRule& rule : kModeRules) {
    const size_t i = static_cast<size_t>(rule.mode);
    const ButtonPlace& at = kModeButtonPlaces[i];
    c.mode_buttons[i] = MakeButton<QRadioButton>(panel, rule.button_text);
    Place(c.mode_buttons[i], at.left, at.top, at.width, at.height, rule.button_text,
          rule.button_hint);
  }
  c.RadioButton1 = c.ModeButton(SearchMode::kExact);
  c.RadioButton2 = c.ModeButton(SearchMode::kPartOfWord);
  c.RadioButton3 = c.ModeButton(SearchMode::kInTranslation);

  c.Edit2 = new QLineEdit(panel);
  // Never shown, so nothing of it is laid out for display: without echo a line edit keeps its
  // text but shapes none of it (shaping "Edit2" alone cost the start half a millisecond).
  c.Edit2->setEchoMode(QLineEdit::NoEcho);
  Place(c.Edit2, 552, 8, 81, 21, kEdit2Text);
  c.Edit2->setFocusPolicy(Qt::NoFocus);
  // It holds a whole clipboard line, however long; a line edit keeps 32767 characters unless
  // told otherwise.
  c.Edit2->setMaxLength(std::numeric_limits<int>::max());
  c.Edit2->setText(ToQString(kEdit2Text));
  c.Edit2->hide();

  c.chb_ap = MakeButton<QCheckBox>(panel, kClipboardText);
  Place(c.chb_ap, 8, 32, 153, 17, kClipboardText, kClipboardHint);
  c.Label1 = new QLabel(ToQString(kLabel1Text), panel);
  Place(c.Label1, 24, 48, 110, 13, kLabel1Text);
  c.Label1->setBuddy(c.chb_ap);

  c.Label2 = new ClickableLabel(ToQString(kLabel2Text), panel);
  Place(c.Label2, 240, 32, 25, 13, kLabel2Text, kLabel2Hint);
  c.Label2->setFont(DesignedFont(DesignedFamily::kMsSansSerif, 11, true));
  SetTextColor(c.Label2, Qt::red);
  c.Label2->setCursor(Qt::PointingHandCursor);

  c.CB_autosearch = MakeButton<QCheckBox>(panel, kAutoSearchText);
  Place(c.CB_autosearch, 312, 32, 97, 17, kAutoSearchText, kAutoSearchHint);
  c.CB_charCase_D = MakeButton<QCheckBox>(panel, kIgnoreCaseText);
  Place(c.CB_charCase_D, 160, 48, 217, 17, kIgnoreCaseText);
  c.CB_charCase_D->setChecked(true);
  c.CB_only_hole_vord = MakeButton<QCheckBox>(panel, kWholeWordText);
  Place(c.CB_only_hole_vord, 480, 48, 81, 17, kWholeWordText);
  c.CB_only_hole_vord->hide();

  c.BitBtn2 = new PushButton(panel);
  Place(c.BitBtn2, 656, 0, 27, 25, kHelpName);
  c.BitBtn2->setIcon(QuestionMarkIcon());
  c.BitBtn2->setIconSize(QSize(16, 16));

  c.PopupMenu1 = new QMenu(form);
  c.N1 = c.PopupMenu1->addAction(ToQString(kTranslateText));

  c.Timer1 = MakeTimer(form, timer_interval_ms);
  c.Timer2 = MakeTimer(form, timer_interval_ms);
  c.Timer4 = MakeTimer(form, timer_interval_ms);

  // Tab order: the view, then the panel's controls by their designed order. The labels and the
  // animation take no focus; Edit2 is never shown.
  QWidget* const after_modes[] = {c.chb_ap,        c.CB_autosearch,     c.BitBtn1,  c.BitBtn2,
                                  c.CB_charCase_D, c.CB_only_hole_vord, c.ComboBox1};
  std::vector<QWidget*> order(c.mode_buttons.begin(), c.mode_buttons.end());
  order.insert(order.begin(), c.RichEdit1);
  order.insert(order.end(), std::begin(after_modes), std::end(after_modes));
  for (size_t i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
  UpdateRadioTabStops(c);

  form->resize(kClientWidth, kClientHeight);
  return c;
}

void UpdateRadioTabStops(const Form1Controls& c) {
  bool any_checked = false;
  for (QRadioButton* b : c.mode_buttons) any_checked = any_checked || b->isChecked();
  for (QRadioButton* b : c.mode_buttons) {
    b->setFocusPolicy(!any_checked || b->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

}  // namespace tolkar
