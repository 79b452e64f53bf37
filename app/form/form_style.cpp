#include "app/form/form_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

#include "app/form/palette.h"

namespace {

QColor colour(const char* name) { return QColor(QString::fromUtf8(name)); }

// The indicator: NAVY2 fill, a GRAY border that turns WHITE while the box
// is hovered, focused or pressed, and a WHITE tick (or a bar when partly
// ticked). A 1 px border of a light colour is what makes an unticked box
// stand out from the NAVY behind it.
void draw_check_indicator(const QStyleOption& option, QPainter& painter) {
  const bool active =
      option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Sunken);
  const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(colour(active ? WHITE : GRAY), 1.0));
  painter.setBrush(colour(NAVY2));
  painter.drawRect(box);
  const qreal w = box.width();
  const qreal h = box.height();
  QPen tick(colour(WHITE), std::max<qreal>(1.5, w / 7.0));
  tick.setCapStyle(Qt::RoundCap);
  tick.setJoinStyle(Qt::RoundJoin);
  painter.setPen(tick);
  painter.setBrush(Qt::NoBrush);
  if (option.state & QStyle::State_On) {
    QPainterPath path;
    path.moveTo(box.left() + 0.22 * w, box.top() + 0.52 * h);
    path.lineTo(box.left() + 0.42 * w, box.top() + 0.72 * h);
    path.lineTo(box.left() + 0.78 * w, box.top() + 0.30 * h);
    painter.drawPath(path);
  } else if (option.state & QStyle::State_NoChange) {
    painter.drawLine(QPointF(box.left() + 0.25 * w, box.center().y()),
                     QPointF(box.right() - 0.25 * w, box.center().y()));
  }
  painter.restore();
}

// The bar's done part: AZURE, flat, across the share of `contents` that is
// done (the trough behind it is the groove, drawn NAVY2 before).
void draw_progress_fill(const QStyleOptionProgressBar& bar, QPainter& painter) {
  const QRect contents = bar.rect;
  const qint64 span = qint64(bar.maximum) - bar.minimum;
  if (span <= 0) return;  // no range: nothing to show as done
  const qint64 done = qBound<qint64>(0, qint64(bar.progress) - bar.minimum, span);
  QRect fill = contents;
  if (bar.state & QStyle::State_Horizontal) {
    fill.setWidth(int(contents.width() * done / span));
    if (bar.invertedAppearance != (bar.direction == Qt::RightToLeft))
      fill.moveRight(contents.right());
  } else {
    fill.setTop(contents.bottom() + 1 - int(contents.height() * done / span));
  }
  if (!fill.isEmpty()) painter.fillRect(fill, colour(AZURE));
}

}  // namespace

// Over Fusion on every platform: it draws the rest of both controls from
// the palette, and its sizes are the same everywhere.
FormStyle::FormStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void FormStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
  if (element == PE_IndicatorCheckBox && option != nullptr) {
    draw_check_indicator(*option, *painter);
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void FormStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
  // The bar's two layers, each asked for on its own by whichever style
  // draws the whole bar (a style sheet's included).
  if (element == CE_ProgressBarGroove && option != nullptr) {
    painter->fillRect(option->rect, colour(NAVY2));
    return;
  }
  if (element == CE_ProgressBarContents) {
    if (const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) {
      draw_progress_fill(*bar, *painter);
      return;
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}
