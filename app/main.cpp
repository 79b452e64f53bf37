// The program's entry: the allocator's set-up for the job's threads, the
// hand-over to a copy of the program that runs already (single_instance.h),
// the top-level window, its icon when the program runs from its packaged
// form, the form, the folder it may have been started with, and the event
// loop.
#include <QApplication>
#include <QIcon>
#include <QMetaObject>
#include <QWidget>

#include "app/desktop/bring_to_front.h"
#include "app/desktop/packaged_form.h"
#include "app/form/pack_app.h"
#include "app/instance/folder_arguments.h"
#include "app/instance/single_instance.h"
#include "app/words/qt_translations.h"
#include "job/os/platform.h"

int main(int argc, char* argv[]) {
  tolvane::share_allocator_pools();
  // Files in the cloud listed as what they are, where Windows can say so.
  tolvane::show_cloud_files_as_they_are();
  QApplication application(argc, argv);
  // Explorer's "Arquivar com Tolvane Pack", a folder dropped on the program
  // and the desktop entry's %F all come this way; on Windows Qt reads the
  // command line as UTF-16.
  const QStringList folders = absolute_folders(application.arguments().mid(1));
  SingleInstance instance;
  if (instance.join(folders) == SingleInstance::Role::handed_over) return 0;
  install_qt_translations(application);
  QWidget root;
  // A missing or unreadable icon leaves the toolkit's default, silently.
  if (const std::optional<QString> icon_path = packaged_icon_path()) {
    const QIcon icon(*icon_path);
    if (!icon.isNull()) root.setWindowIcon(icon);
  }
  PackApp app(&root);
  // Another start's folders: that start hears "received" once they are in
  // hand here, and packs them itself when this window is closing.
  instance.take_folders = [&root, &app](const QStringList& more) {
    if (!app.take_handed_over(more)) return false;
    bring_to_front(&root);
    return true;
  };
  root.show();
  // Once the event loop runs, so that the window is up under the job's
  // dialogs.
  QMetaObject::invokeMethod(
      &app, [&app, folders] { app.enqueue_folders(folders); }, Qt::QueuedConnection);
  return application.exec();
}
