#include "packaged_form.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

namespace {

// Where the packaged form keeps its resource files, relative to the folder
// of the executable (packaged_form.h).
#ifdef _WIN32
constexpr auto resource_dir_from_exe_dir = "";
#else
constexpr auto resource_dir_from_exe_dir = "/../share/tolvane-pack";
#endif
constexpr auto icon_name = "ornelle.ico";

}  // namespace

std::optional<QString> packaged_icon_path() {
  const QString exe_dir = QCoreApplication::applicationDirPath();
  if (exe_dir.isEmpty()) return std::nullopt;  // no application object or no known path
  const QString resource_dir = QDir::cleanPath(exe_dir + QLatin1String(resource_dir_from_exe_dir));
  const QFileInfo icon(QDir(resource_dir).filePath(QLatin1String(icon_name)));
  // A folder or a dangling link by that name does not count: the window
  // would get no icon from it anyway.
  if (!icon.isFile()) return std::nullopt;
  return icon.filePath();
}
