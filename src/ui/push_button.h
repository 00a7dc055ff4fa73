// The window's push buttons (BitBtn1, BitBtn2): Qt's push button, which Space presses, that
// Return and the keypad's Enter press too while it has the focus, as on the desktop the window
// was designed for.
#ifndef TOLKAR_UI_PUSH_BUTTON_H_
#define TOLKAR_UI_PUSH_BUTTON_H_

#include <QPushButton>

namespace tolkar {

class PushButton : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;

 protected:
  // Return or Enter, pressed with no modifier other than the keypad's, clicks the button once
  // per press (a held key's repeats are not presses). Every other key goes to QPushButton.
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tolkar

#endif  // TOLKAR_UI_PUSH_BUTTON_H_
