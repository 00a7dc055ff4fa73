// Zoom of the result view, as text viewers have it: Ctrl with the mouse wheel over the cards,
// and Ctrl++ (or Ctrl+=), Ctrl+- and Ctrl+0 while the view has the focus, make its text larger
// or smaller by a step and return it to the designed size. The size is not kept between runs.
#ifndef TOLKAR_UI_CARD_ZOOM_H_
#define TOLKAR_UI_CARD_ZOOM_H_

#include <QFont>
#include <QObject>
#include <QTextEdit>
#include <optional>

namespace tolkar {

class CardZoom : public QObject {
  Q_OBJECT

 public:
  // The steps reach from kMinStep to kMaxStep; each is a tenth larger than the one below it.
  // With the designed 16 px: step -5 is 10 px, step 1 is 18 px, step 10 is 41 px.
  static constexpr int kMinStep = -5;
  static constexpr int kMaxStep = 10;

  // Watches `view` (and its viewport) and lives as its child. The view's font when it is first
  // zoomed is its designed size. REQUIRES: view != nullptr.
  explicit CardZoom(QTextEdit* view);

  // The current step: 0 is the designed size.
  int Step() const { return step_; }
  // Moves `steps` steps (negative: smaller), within the range.
  void ZoomBy(int steps);
  // Returns to the designed size.
  void Reset();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Apply();

  QTextEdit* view_;
  std::optional<QFont> designed_;
  int step_ = 0;
  int wheel_angle_ = 0;  // eighths of a degree not yet turned into a step (fine-grained wheels)
};

}  // namespace tolkar

#endif  // TOLKAR_UI_CARD_ZOOM_H_
