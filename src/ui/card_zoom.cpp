/*
 * Turns Ctrl+wheel and Ctrl+key events into a bounded step and sets the view's font from it. The
 * event filter feeds ZoomBy and Reset, which change step_ and then call Apply. Apply reads
 * designed_, so ZoomBy must have stored it first; Reset can rely on that because step_ leaves 0
 * only in ZoomBy.
 */
#include "ui/card_zoom.h"

#include <QKeyEvent>
#include <QTextDocument>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace tolkar {
namespace {

// One notch of a common mouse wheel: 15 degrees, in eighths of a degree.
constexpr int kNotch = 120;

}  // namespace

CardZoom::CardZoom(QTextEdit* view) : QObject(view), view_(view) {
  view_->installEventFilter(this);
  view_->viewport()->installEventFilter(this);
}

void CardZoom::ZoomBy(int steps) {
  const int step = std::clamp(step_ + steps, kMinStep, kMaxStep);
  if (step == step_) return;
  // Stored once, before the first change, so that an already zoomed font is never taken for the
  // designed one.
  if (!designed_) designed_ = view_->font();
  step_ = step;
  Apply();
}

void CardZoom::Reset() {
  if (step_ == 0) return;
  step_ = 0;
  Apply();
}

void CardZoom::Apply() {
  QFont font = *designed_;
  // Scaling starts from the designed size, so rounding does not add up: 16 px at step 2 is 19.36,
  // set as 19, while growing the rounded 18 px of step 1 would give 20.
  const double factor = std::pow(1.1, step_);
  // Qt gives a pixel size of -1 for a font set in points; such a font is scaled by its point size.
  if (designed_->pixelSize() > 0) {
    font.setPixelSize(static_cast<int>(std::lround(designed_->pixelSize() * factor)));
  } else {
    font.setPointSizeF(designed_->pointSizeF() * factor);
  }
  view_->setFont(font);
  view_->document()->setDefaultFont(font);
}

bool CardZoom::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && watched == view_->viewport()) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
    wheel_angle_ += wheel->angleDelta().y();
    const int steps = wheel_angle_ / kNotch;
    // The remainder waits for the next event: two turns of 80 give no step, then one, with 40 left
    // over. Division truncates towards zero, so turning down works alike with negative values.
    wheel_angle_ -= steps * kNotch;
    ZoomBy(steps);
    wheel->accept();
    return true;  // not a scroll
  }
  if (event->type() == QEvent::KeyPress && watched == view_) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl alone, or with Shift (Ctrl++ on keyboards where + is a shifted key) or the keypad.
    const Qt::KeyboardModifiers others =
        key->modifiers() & ~(Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
    if (!(key->modifiers() & Qt::ControlModifier) || others != Qt::NoModifier) return false;
    switch (key->key()) {
      case Qt::Key_Plus:
      case Qt::Key_Equal:
        ZoomBy(1);
        return true;
      case Qt::Key_Minus:
        ZoomBy(-1);
        return true;
      case Qt::Key_0:
        Reset();
        return true;
      default:
        return false;
    }
  }
  return false;
}

}  // namespace tolkar
