// Joins the running program's election exactly as the program does, without
// a window, and says on stdout (UTF-8, one line each, flushed) what happened:
// "owner", "handed" or "alone"; then, as owner, "arrived" followed by a
// "folder\t<path>" line per folder and "end" for each other start's request.
// tst_single_instance starts several of these at once and kills the owner.
#include <QApplication>
#include <QStringList>
#include <cstdio>

#include "app/instance/folder_arguments.h"
#include "app/instance/single_instance.h"

namespace {

void say(const QString& line) {
  const QByteArray utf8 = line.toUtf8() + '\n';
  std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QStringList folders = absolute_folders(application.arguments().mid(1));
  SingleInstance instance;
  switch (instance.join(folders)) {
    case SingleInstance::Role::handed_over:
      say(QStringLiteral("handed"));
      return 0;
    case SingleInstance::Role::alone:
      say(QStringLiteral("alone"));
      return 0;
    case SingleInstance::Role::owner:
      break;
  }
  say(QStringLiteral("owner"));
  instance.take_folders = [](const QStringList& more) {
    say(QStringLiteral("arrived"));
    for (const QString& folder : more) say(QStringLiteral("folder\t") + folder);
    say(QStringLiteral("end"));
    return true;
  };
  return application.exec();
}
