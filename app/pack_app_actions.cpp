// PackApp's actions on the form: the folder choosers, folder drops, Enter in
// the fields, "Cancelar" and Escape, the footer link, and the folder the
// program was started with. UI thread only.
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>

#include "app/link_label.h"
#include "app/pack_app.h"
#include "app/parent_folder.h"
#include "app/reveal_archive.h"
#include "app/texts.h"

namespace {

// The one local folder carried by a drag, in the form the folder chooser
// gives (the platform's separators, no trailing one but on a root); empty when
// the drag carries anything else (files, several items, web addresses).
QString dropped_folder(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return {};
  const QList<QUrl> urls = mime->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
  const QString path = QDir::cleanPath(urls.front().toLocalFile());
  return QFileInfo(path).isDir() ? QDir::toNativeSeparators(path) : QString();
}

}  // namespace

void PackApp::wire_actions() {
  // The platform's own chooser (the shell's dialog on Windows). Qt hands
  // the folder back with "/" separators; it is shown and used with the
  // platform's own, so that a Windows user never sees C:/Users/...\x.zip.
  choose_folder = [this](const QString& title) {
    return QDir::toNativeSeparators(
        QFileDialog::getExistingDirectory(this, title, QString(), QFileDialog::ShowDirsOnly));
  };
  reveal_archive = [](const QString& archive) { reveal_in_file_manager(archive); };
  connect(btn, &QPushButton::clicked, this, [this] { start(); });
  // Enter in either field starts the job as the button does.
  connect(origem, &QLineEdit::returnPressed, this, [this] { start(); });
  connect(destino, &QLineEdit::returnPressed, this, [this] { start(); });
  connect(link, &LinkLabel::activated, this, [this] { open_site(); });
  // Escape anywhere in the window does what "Cancelar" does. A dialog over
  // the window takes its own Escape.
  connect(cancel_btn, &QPushButton::clicked, this, [this] { cancel(); });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { cancel(); });
  setAcceptDrops(true);
}

void PackApp::pick_origem() {
  const QString chosen = choose_folder(QString::fromUtf8(texts::choose_origem));
  if (chosen.isEmpty()) return;  // cancelled
  set_origem_from(chosen);
}

void PackApp::pick_destino() {
  const QString chosen = choose_folder(QString::fromUtf8(texts::choose_destino));
  if (chosen.isEmpty()) return;  // cancelled
  destino->setText(chosen);
}

void PackApp::set_origem_from(const QString& folder) {
  origem->setText(folder);
  // Only an exactly empty field is filled: spaces are the user's own text.
  if (destino->text().isEmpty()) {
    destino->setText(QString::fromStdString(tolvane::parent_folder(folder.toStdString())));
  }
}

void PackApp::start_with_arguments(const QStringList& arguments) {
  if (arguments.isEmpty()) return;
  if (arguments.size() > 1) {
    // A path with spaces that reached us unquoted comes as several: the
    // user sees it whole in the field, but nothing is guessed from it.
    origem->setText(QDir::toNativeSeparators(arguments.join(QLatin1Char(' '))));
    warn(texts::bad_origem);
    return;
  }
  QString folder = arguments.front();
  // Relative to the folder the program was started in, which the field
  // would not show: made absolute, so that the archive is named after the
  // folder itself ("." names nothing). A blank argument stays blank, for the
  // launch to refuse, rather than becoming the working folder.
  if (!folder.trimmed().isEmpty()) folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  origem->setText(QDir::toNativeSeparators(folder));
  start();
}

void PackApp::enqueue_folders(const QStringList& folders) { start_with_arguments(folders); }

void PackApp::open_site() {
  // Whether a browser came up is not checked: there is nothing to tell.
  QDesktopServices::openUrl(
      QUrl(QStringLiteral("https://" TOLVANE_SITE_HOST "/backup-empresas.html")));
}

void PackApp::dragEnterEvent(QDragEnterEvent* event) {
  if (!dropped_folder(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void PackApp::dropEvent(QDropEvent* event) {
  const QString folder = dropped_folder(event->mimeData());
  if (folder.isEmpty()) return;
  event->acceptProposedAction();
  // Dropped on the destination field: it becomes the destination. Anywhere
  // else: the source, with the same rule for a blank destination as the
  // chooser's.
  const QWidget* target = childAt(event->position().toPoint());
  if (target != nullptr && (target == destino || destino->isAncestorOf(target)))
    destino->setText(folder);
  else
    set_origem_from(folder);
}
