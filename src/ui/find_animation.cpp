/*
 * Each timeout moves frame_ on, wrapping after the last frame, and asks for a repaint that draws
 * it.
 */
#include "ui/find_animation.h"

#include <QPainter>

#include "ui/pictures.h"

namespace tolkar {

FindAnimation::FindAnimation(QWidget* parent) : QWidget(parent) {
  timer_.setInterval(kFrameMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    frame_ = (frame_ + 1) % kFindFrameCount;
    update();
  });
}

void FindAnimation::Start() {
  frame_ = 0;
  timer_.start();
  // Shows the first frame without waiting for the first timeout.
  update();
}

void FindAnimation::Stop() { timer_.stop(); }

void FindAnimation::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // The shorter side sets the size, so the picture fits a widget that is not square.
  DrawFindFrame(painter, frame_, std::min(width(), height()));
}

}  // namespace tolkar
