/*
 * Clears only the minimized bit, so a maximized window returns maximized, then raises it.
 */
#include "app/desktop/bring_to_front.h"

#include <QWidget>

void bring_to_front(QWidget* window) {
  if (window->isMinimized())
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->show();
  window->raise();
  window->activateWindow();
}
