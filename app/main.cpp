// The program's entry: the top-level window, its icon when the program runs
// from its packaged form, the form, and the event loop.
#include <QApplication>
#include <QIcon>
#include <QWidget>

#include "app/pack_app.h"
#include "app/packaged_form.h"
#include "app/qt_translations.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  install_qt_translations(application);
  QWidget root;
  // A missing or unreadable icon leaves the toolkit's default, silently.
  if (const std::optional<QString> icon_path = packaged_icon_path()) {
    const QIcon icon(*icon_path);
    if (!icon.isNull()) root.setWindowIcon(icon);
  }
  PackApp app(&root);
  root.show();
  return application.exec();
}
