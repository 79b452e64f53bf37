// Draws the form as the window's own code does after a cancelled job, saves
// that picture as PNG_PATH, prints where the status line lies in it ("x y
// width height", pixels) and ends. The Xvfb test compares that line with
// the installed program's after it has cancelled a job there: the same code
// and fonts on the same X server draw the same pixels. The picture is
// Qt's own drawing of the window, as it sends it to the X server, so other
// windows on the screen do not matter.
//
//   cancelled_form_probe PNG_PATH
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "app/form/pack_app.h"
#include "app/words/texts.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) return 64;
  QWidget root;
  PackApp app(&root);
  app.status->setText(QString::fromUtf8(texts::cancelled));
  root.show();
  QApplication::processEvents();
  if (!root.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) return 1;
  const QPoint at = app.status->mapTo(&root, QPoint(0, 0));
  std::printf("%d %d %d %d\n", at.x(), at.y(), app.status->width(), app.status->height());
  return 0;
}
