#include "ui/pictures.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

namespace tolkar {
namespace {

// Every picture is drawn on a 16-unit grid and scaled to the pixmap's size.
QPixmap Draw(int size, void (*paint)(QPainter&)) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 16.0, size / 16.0);
  paint(painter);
  return pixmap;
}

// DrawnIcon's engine. The picture Qt would pick for a request is drawn before the request is handed
// to an icon of the pictures drawn so far, which then picks it too. So the first paint of a
// button draws 16 px only, and the window icon is drawn only where the platform reads it (on X11
// when the window is created, at all its sizes).
class DrawnIconEngine : public QIconEngine {
 public:
  DrawnIconEngine(std::initializer_list<int> sizes, void (*draw)(QPainter&))
      : sizes_(sizes), drawn_flags_(sizes_.size(), false), draw_(draw) {}

  QIconEngine* clone() const override { return new DrawnIconEngine(*this); }
  QString key() const override { return QStringLiteral("DrawnIconEngine"); }
  bool isNull() override { return false; }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    // The pictures are for the normal mode and the off state; Qt derives the others from them.
    QList<QSize> sizes;
    if (mode != QIcon::Normal || state != QIcon::Off) return sizes;
    for (int size : sizes_) sizes.append(QSize(size, size));
    return sizes;
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return DrawnFor(size).actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    // At a ratio of 1 QIcon hands the request to its engine unchanged.
    return DrawnFor(size).pixmap(size, 1.0, mode, state);
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // The drawn icon measures the rectangle, then takes the picture for its device pixels.
    const QPaintDevice* device = painter->device();
    const qreal ratio = device != nullptr ? device->devicePixelRatio() : qApp->devicePixelRatio();
    DrawnFor(rect.size());
    DrawnFor(rect.size() * ratio).paint(painter, rect, Qt::AlignCenter, mode, state);
  }

 private:
  // Draws the picture Qt picks for `size` when it is not drawn yet; returns the drawn ones.
  const QIcon& DrawnFor(const QSize& size) {
    const qint64 wanted = qint64(size.width()) * size.height();
    std::optional<size_t> smallest_enough;
    size_t largest = 0;
    for (size_t i = 0; i < sizes_.size(); ++i) {
      if (sizes_[i] > sizes_[largest]) largest = i;
      if (qint64(sizes_[i]) * sizes_[i] >= wanted &&
          (!smallest_enough || sizes_[i] < sizes_[*smallest_enough])) {
        smallest_enough = i;
      }
    }
    const size_t pick = smallest_enough.value_or(largest);
    if (!drawn_flags_[pick]) {
      drawn_.addPixmap(Draw(sizes_[pick], draw_));
      drawn_flags_[pick] = true;
    }
    return drawn_;
  }

  std::vector<int> sizes_;
  std::vector<bool> drawn_flags_;
  void (*draw_)(QPainter&);
  QIcon drawn_;
};

void PaintBinoculars(QPainter& p) {
  const QColor body(40, 40, 48);
  const QColor glass(110, 170, 230);
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  // The two barrels, the bridge between them and the eyepieces.
  p.drawRoundedRect(QRectF(1.0, 5.0, 6.0, 9.0), 1.5, 1.5);
  p.drawRoundedRect(QRectF(9.0, 5.0, 6.0, 9.0), 1.5, 1.5);
  p.drawRect(QRectF(6.0, 6.5, 4.0, 3.0));
  p.drawRoundedRect(QRectF(2.0, 2.0, 4.0, 4.0), 1.0, 1.0);
  p.drawRoundedRect(QRectF(10.0, 2.0, 4.0, 4.0), 1.0, 1.0);
  // The objective lenses with a highlight.
  p.setBrush(glass);
  p.drawEllipse(QRectF(2.0, 9.5, 4.0, 4.0));
  p.drawEllipse(QRectF(10.0, 9.5, 4.0, 4.0));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(2.8, 10.2, 1.3, 1.3));
  p.drawEllipse(QRectF(10.8, 10.2, 1.3, 1.3));
}

// The question mark's outline: a bold sans-serif "?" 15 px high, centred on the grid, in
// 1/128 of a grid unit. A fixed outline rather than a glyph of a font: finding and loading a
// font for one character costs the start about a millisecond.
struct OutlineStep {
  char op;       // 'M' starts a contour, 'L' a line, 'Q' a quadratic curve through (cx, cy)
  short cx, cy;  // the control point of 'Q'
  short x, y;    // the point reached
};
constexpr OutlineStep kQuestionMark[] = {
    // The hook.
    {'M', 0, 0, 1127, 1265},
    {'L', 0, 0, 789, 1265},
    {'L', 0, 0, 789, 1219},
    {'Q', 789, 1141, 820, 1082},
    {'Q', 851, 1023, 951, 931},
    {'L', 0, 0, 1011, 877},
    {'Q', 1063, 827, 1088, 784},
    {'Q', 1113, 741, 1113, 699},
    {'Q', 1113, 633, 1068, 596},
    {'Q', 1023, 559, 943, 559},
    {'Q', 867, 559, 779, 590},
    {'Q', 691, 621, 595, 683},
    {'L', 0, 0, 595, 389},
    {'Q', 709, 349, 803, 330},
    {'Q', 897, 311, 983, 311},
    {'Q', 1213, 311, 1333, 405},
    {'Q', 1453, 499, 1453, 677},
    {'Q', 1453, 769, 1416, 842},
    {'Q', 1379, 915, 1291, 999},
    {'L', 0, 0, 1231, 1051},
    {'Q', 1167, 1109, 1147, 1145},
    {'Q', 1127, 1181, 1127, 1223},
    {'L', 0, 0, 1127, 1265},
    // The dot.
    {'M', 0, 0, 789, 1403},
    {'L', 0, 0, 1127, 1403},
    {'L', 0, 0, 1127, 1737},
    {'L', 0, 0, 789, 1737},
    {'L', 0, 0, 789, 1403},
};

void PaintQuestionMark(QPainter& p) {
  constexpr double kUnit = 1.0 / 128;
  QPainterPath path;
  for (const OutlineStep& step : kQuestionMark) {
    const QPointF to(step.x * kUnit, step.y * kUnit);
    switch (step.op) {
      case 'M':
        path.moveTo(to);
        break;
      case 'L':
        path.lineTo(to);
        break;
      default:
        path.quadTo(QPointF(step.cx * kUnit, step.cy * kUnit), to);
        break;
    }
  }
  p.setPen(QPen(QColor(120, 90, 0), 1.0));
  p.setBrush(QColor(255, 215, 0));
  p.drawPath(path);
}

void PaintMagnifier(QPainter& p, QPointF centre, double radius) {
  const double handle = radius * 1.1;
  const QPointF end = centre + QPointF(radius + handle, radius + handle) * std::numbers::sqrt2 / 2;
  const QPointF start = centre + QPointF(radius, radius) * std::numbers::sqrt2 / 2;
  p.setPen(QPen(QColor(90, 60, 20), radius * 0.7, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(start, end);
  p.setPen(QPen(QColor(60, 60, 70), radius * 0.35));
  p.setBrush(QColor(180, 220, 255, 200));
  p.drawEllipse(centre, radius, radius);
}

void PaintWindowIcon(QPainter& p) {
  // An open book: two pages and a spine.
  p.setPen(QPen(QColor(30, 60, 120), 0.6));
  p.setBrush(QColor(250, 250, 240));
  QPainterPath left;
  left.moveTo(8.0, 4.0);
  left.cubicTo(6.0, 2.8, 3.0, 2.8, 0.8, 3.6);
  left.lineTo(0.8, 13.6);
  left.cubicTo(3.0, 12.8, 6.0, 12.8, 8.0, 14.0);
  left.closeSubpath();
  p.drawPath(left);
  QTransform mirror(-1, 0, 0, 1, 16, 0);
  p.drawPath(mirror.map(left));
  // Lines of text: red on the English page, blue on the Russian one.
  p.setPen(QPen(QColor(200, 40, 40), 0.6));
  for (double y = 6.0; y < 12.0; y += 1.8) p.drawLine(QPointF(2.2, y), QPointF(6.4, y + 0.4));
  p.setPen(QPen(QColor(40, 80, 200), 0.6));
  for (double y = 6.0; y < 12.0; y += 1.8) p.drawLine(QPointF(9.6, y + 0.4), QPointF(13.8, y));
  PaintMagnifier(p, QPointF(10.5, 7.5), 3.0);
}

}  // namespace

QIcon DrawnIcon(std::initializer_list<int> sizes, void (*draw)(QPainter&)) {
  return QIcon(new DrawnIconEngine(sizes, draw));
}

QIcon BinocularsIcon() { return DrawnIcon({16, 32}, PaintBinoculars); }

QIcon QuestionMarkIcon() { return DrawnIcon({16, 32}, PaintQuestionMark); }

QIcon WindowIcon() { return DrawnIcon({16, 32, 48, 64}, PaintWindowIcon); }

void DrawFindFrame(QPainter& painter, int frame, int size) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 16.0, size / 16.0);
  // The sheet with its lines of text.
  painter.setPen(QPen(QColor(120, 120, 120), 0.7));
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(2.5, 1.5, 10.0, 13.0));
  painter.setPen(QPen(QColor(150, 150, 160), 0.7));
  for (double y = 4.0; y < 13.0; y += 2.0) painter.drawLine(QPointF(4.0, y), QPointF(11.0, y));
  // The glass circles the middle of the sheet.
  const double angle = 2.0 * std::numbers::pi * (frame % kFindFrameCount) / kFindFrameCount;
  const QPointF centre(7.0 + 2.5 * std::cos(angle), 7.0 + 2.5 * std::sin(angle));
  PaintMagnifier(painter, centre, 2.6);
  painter.restore();
}

}  // namespace tolkar
