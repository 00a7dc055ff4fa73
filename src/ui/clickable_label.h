// A text label that reports a click of the left mouse button (Label2, "ops!").
#ifndef TOLKAR_UI_CLICKABLE_LABEL_H_
#define TOLKAR_UI_CLICKABLE_LABEL_H_

#include <QLabel>

namespace tolkar {

class ClickableLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 signals:
  // The left button was pressed and released over the label.
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace tolkar

#endif  // TOLKAR_UI_CLICKABLE_LABEL_H_
