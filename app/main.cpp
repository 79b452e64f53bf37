// The program's entry: the mark that it runs (for its installer), the
// top-level window, its icon when the program runs from its packaged form,
// the form, the folder it may have been started with, and the event loop.
#include <QApplication>
#include <QIcon>
#include <QMetaObject>
#include <QWidget>

#include "app/pack_app.h"
#include "app/packaged_form.h"
#include "app/qt_translations.h"
#include "app/running_mark.h"

int main(int argc, char* argv[]) {
  hold_running_mark();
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
  // Once the event loop runs, so that the window is up under the job's
  // dialogs. Explorer's "Arquivar com Tolvane Pack", a folder dropped on the
  // program and the desktop entry's %f all come this way; on Windows Qt
  // reads the command line as UTF-16.
  const QStringList arguments = application.arguments().mid(1);
  QMetaObject::invokeMethod(
      &app, [&app, arguments] { app.start_with_arguments(arguments); }, Qt::QueuedConnection);
  return application.exec();
}
