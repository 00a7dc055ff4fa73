#include "ui/form1_controls.h"

#include <QPalette>
#include <QVBoxLayout>
#include <iterator>
#include <limits>
#include <string_view>
#include <vector>

#include "text/cp1251_literal.h"
#include "ui/card_zoom.h"
#include "ui/designed_fonts.h"
#include "ui/pictures.h"
#include "ui/push_button.h"
#include "ui/qt_cp1251.h"

namespace tolkar {
namespace {

// The texts of the controls, in Windows-1251. The mode buttons' texts and hints are their rows'
// in kModeRules.
constexpr std::string_view kEdit2Text = "Edit2";
constexpr std::string_view kClipboardText = "автоматический поиск "_cp1251;
constexpr std::string_view kClipboardHint = "сразу искать слово в буфере обмена"_cp1251;
constexpr std::string_view kLabel1Text = "скопированого слова"_cp1251;
constexpr std::string_view kLabel2Text = "ops!";
constexpr std::string_view kLabel2Hint = "йцуке<>qwert \r\nF11"_cp1251;
constexpr std::string_view kAutoSearchText = "auto search";
constexpr std::string_view kAutoSearchHint =
    "автоматически искать при наборе слова через 1 сек."_cp1251;
constexpr std::string_view kIgnoreCaseText = "НЕ учитывать регистр "_cp1251;
constexpr std::string_view kWholeWordText = "целиком"_cp1251;
constexpr std::string_view kTranslateText = "перевести"_cp1251;

// Accessible names of the controls that show no text.
constexpr std::string_view kQueryName = "запрос"_cp1251;
constexpr std::string_view kSearchName = "искать"_cp1251;
constexpr std::string_view kHelpName = "справка"_cp1251;
constexpr std::string_view kResultName = "статьи словаря"_cp1251;
constexpr std::string_view kAnimationName = "идет поиск"_cp1251;
constexpr std::string_view kPanelName = "панель поиска"_cp1251;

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
