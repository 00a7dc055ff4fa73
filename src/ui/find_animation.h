// Animate1: the small looping find animation the search shows while it works. The frames are
// drawn by DrawFindFrame; a timer of the widget's own advances them while it plays.
#ifndef TOLKAR_UI_FIND_ANIMATION_H_
#define TOLKAR_UI_FIND_ANIMATION_H_

#include <QTimer>
#include <QWidget>

namespace tolkar {

class FindAnimation : public QWidget {
  Q_OBJECT

 public:
  // The time each frame stays on screen.
  static constexpr int kFrameMs = 120;

  explicit FindAnimation(QWidget* parent = nullptr);

  // Starts playing from the first frame (the first of the frames 1 to 8). Playing again
  // restarts; visibility is the caller's.
  void Start();
  // Stops on the frame shown.
  void Stop();
  bool IsPlaying() const { return timer_.isActive(); }
  // The frame shown, 0-based.
  int Frame() const { return frame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  int frame_ = 0;
};

}  // namespace tolkar

#endif  // TOLKAR_UI_FIND_ANIMATION_H_
