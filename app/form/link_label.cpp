#include "app/form/link_label.h"

#include <QKeyEvent>
#include <QMouseEvent>

LinkLabel::LinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
  // Reachable with Tab so that keyboard users can follow it too.
  setFocusPolicy(Qt::StrongFocus);
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  // The link acts on the press of the left button, not on its release.
  if (event->button() == Qt::LeftButton) {
    event->accept();
    emit activated();
    return;
  }
  QLabel::mousePressEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      event->accept();
      emit activated();
      return;
    default:
      QLabel::keyPressEvent(event);
  }
}
