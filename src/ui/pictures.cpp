#include "ui/pictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>
#include <functional>
#include <numbers>

namespace tolkar {
namespace {

// Every picture is drawn on a 16-unit grid and scaled to the pixmap's size.
QPixmap Draw(int size, const std::function<void(QPainter&)>& paint) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 16.0, size / 16.0);
  paint(painter);
  return pixmap;
}

QIcon IconAt(std::initializer_list<int> sizes, const std::function<void(QPainter&)>& paint) {
  QIcon icon;
  for (int size : sizes) icon.addPixmap(Draw(size, paint));
  return icon;
}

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

void PaintQuestionMark(QPainter& p) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  font.setPixelSize(15);
  QPainterPath path;
  path.addText(0, 0, font, QStringLiteral("?"));
  // Centre the glyph in the square whatever font the system substitutes.
  const QRectF box = path.boundingRect();
  path.translate(8.0 - box.center().x(), 8.0 - box.center().y());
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

QIcon BinocularsIcon() { return IconAt({16, 32}, PaintBinoculars); }

QIcon QuestionMarkIcon() { return IconAt({16, 32}, PaintQuestionMark); }

QIcon WindowIcon() { return IconAt({16, 32, 48, 64}, PaintWindowIcon); }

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
