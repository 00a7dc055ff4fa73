// The controls of the main window, made at their designed geometry (pixels at 96 dpi), with
// their texts, fonts, colours, hints, accessible names, tab order and initial states. The
// window owns them as Qt children; Form1Controls only points at them.
#ifndef TOLKAR_UI_FORM1_CONTROLS_H_
#define TOLKAR_UI_FORM1_CONTROLS_H_

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <array>
#include <string_view>

#include "search/search_modes.h"
#include "text/cp1251_literal.h"
#include "ui/clickable_label.h"
#include "ui/find_animation.h"
#include "ui/history_combo_box.h"

namespace tolkar {

// The caption of N1 before the selected text.
inline constexpr std::string_view kTranslatePrefix = "перевести: "_cp1251;

// The client size of the window at start: 690 x 342 (698 x 369 with the frame).
inline constexpr int kClientWidth = 690;
inline constexpr int kClientHeight = 342;
inline constexpr int kPanelHeight = 65;

struct Form1Controls {
  QTextEdit* RichEdit1;        // the result view, below the panel
  QFrame* Panel1;              // the panel of the input controls
  HistoryComboBox* ComboBox1;  // the query box with the history
  QPushButton* BitBtn1;        // the search button (binoculars)
  FindAnimation* Animate1;     // the find animation
  // The radio button of each mode, by mode, with its row's text (kModeRules); the first three
  // keep their designed names.
  std::array<QRadioButton*, kModeRules.size()> mode_buttons;
  QRadioButton* RadioButton1;  // "слово точно": mode Exact
  QRadioButton* RadioButton2;  // "часть слова": mode PartOfWord
  QRadioButton* RadioButton3;  // "в переводе": mode InTranslation
  QLineEdit* Edit2;            // hidden: the clipboard text the watch read last
  QCheckBox* chb_ap;           // "автоматический поиск ": the clipboard watch
  QLabel* Label1;              // "скопированого слова", the second line of chb_ap
  ClickableLabel* Label2;      // "ops!": the layout swap
  QCheckBox* CB_autosearch;    // "auto search"
  QCheckBox* CB_charCase_D;    // "НЕ учитывать регистр "
  QCheckBox* CB_only_hole_vord;  // "целиком": whole word, shown in mode InTranslation only
  QPushButton* BitBtn2;          // the help button (yellow question mark)
  QMenu* PopupMenu1;             // the context menu of RichEdit1
  QAction* N1;                   // its one item, "перевести"
  QTimer* Timer1;                // progress caption
  QTimer* Timer2;                // auto-search countdown
  QTimer* Timer4;                // clipboard watch

  QRadioButton* ModeButton(SearchMode mode) const {
    return mode_buttons[static_cast<size_t>(mode)];
  }
};

// Makes every control as a child of `form` and lays out the panel and the view in it. The
// timers get `timer_interval_ms` and are stopped. No signal is connected here.
Form1Controls BuildForm1Controls(QWidget* form, int timer_interval_ms);

// Gives the tab stop of the radio group to its checked button only (every one while none is
// checked), as a radio group is entered by Tab.
void UpdateRadioTabStops(const Form1Controls& controls);

}  // namespace tolkar

#endif  // TOLKAR_UI_FORM1_CONTROLS_H_
