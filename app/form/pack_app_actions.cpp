// PackApp's actions on the form: the folder choosers, folder drops, Enter in
// the fields, "Cancelar" and Escape, the footer link, and the folders the
// program was started with or handed. UI thread only.
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>

#include "app/desktop/reveal_archive.h"
#include "app/form/link_label.h"
#include "app/form/pack_app.h"
#include "app/form/parent_folder.h"
#include "app/instance/folder_arguments.h"
#include "app/tracker/ask.h"
#include "app/words/texts.h"

namespace {

// The local folders carried by a drag, in the form the folder chooser gives
// (the platform's separators, no trailing one but on a root); none when the
// drag carries anything else too (files, web addresses).
QStringList dropped_folders(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return {};
  QStringList folders;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) return {};
    const QString path = QDir::cleanPath(url.toLocalFile());
    if (!QFileInfo(path).isDir()) return {};
    folders << QDir::toNativeSeparators(path);
  }
  return folders;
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
  reveal_archives = [](const QStringList& archives) { reveal_in_file_manager(archives); };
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
  root->installEventFilter(this);
}

bool PackApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == root && event->type() == QEvent::Close) {
    if (!may_close()) {
      event->ignore();
      return true;
    }
    closing_ = true;
  }
  return QWidget::eventFilter(watched, event);
}

bool PackApp::may_close() {
  // Folders handed over by another program were answered "received", and a
  // queue shows what became of its folders only at its end: neither goes
  // without a word. A job alone stops as the window closes.
  const std::string question = jobs_->close_question();
  if (question.empty()) return true;
  // Folders handed over while the question is open would not be in it.
  closing_ = true;
  // "Nao" preselected: an Enter pressed out of habit keeps them.
  closing_ = ask(root, question, {}, Default::no);
  return closing_;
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
  origem_given_ = folder;
  // Only an exactly empty field is filled: spaces are the user's own text.
  if (destino->text().isEmpty()) {
    destino->setText(QString::fromStdString(tolvane::parent_folder(folder.toStdString())));
  }
}

void PackApp::enqueue_folders(const QStringList& folders) {
  if (folders.isEmpty()) return;
  if (folders.size() == 1 && !jobs_->in_hand()) {
    origem_given_ = absolute_folder(folders.front());
    origem->setText(origem_given_);
    start();
    return;
  }
  jobs_->enqueue(waiting_from(folders));
}

bool PackApp::take_handed_over(const QStringList& folders) {
  if (closing_) return false;
  if (folders.isEmpty()) return true;
  if (folders.size() == 1 && !jobs_->in_hand()) {
    origem_given_ = absolute_folder(folders.front());
    origem->setText(origem_given_);
    start_from_fields(Warn::after_return);
    return true;
  }
  jobs_->enqueue(waiting_from(folders));
  return true;
}

std::vector<JobTracker::Waiting> PackApp::waiting_from(const QStringList& folders) const {
  std::vector<JobTracker::Waiting> waiting;
  for (const QString& folder : folders)
    waiting.push_back({absolute_folder(folder), destino->text(), subpastas->isChecked()});
  return waiting;
}

void PackApp::start_with_arguments(const QStringList& arguments) { enqueue_folders(arguments); }

void PackApp::open_site() {
  // Whether a browser came up is not checked: there is nothing to tell.
  QDesktopServices::openUrl(
      QUrl(QStringLiteral("https://" TOLVANE_SITE_HOST "/backup-empresas.html")));
}

void PackApp::dragEnterEvent(QDragEnterEvent* event) {
  // One folder at a time for the fields; while a job is in hand, any number
  // join the queue.
  const qsizetype n = dropped_folders(event->mimeData()).size();
  if (n == 1 || (n > 1 && jobs_->in_hand())) event->acceptProposedAction();
}

void PackApp::dropEvent(QDropEvent* event) {
  const QStringList folders = dropped_folders(event->mimeData());
  if (folders.isEmpty() || (folders.size() > 1 && !jobs_->in_hand())) return;
  event->acceptProposedAction();
  // Dropped on the destination field: it becomes the destination. Anywhere
  // else: while a job is in hand, the folders join the queue; otherwise the
  // source, with the same rule for a blank destination as the chooser's.
  const QWidget* target = childAt(event->position().toPoint());
  const bool on_destino = target != nullptr && (target == destino || destino->isAncestorOf(target));
  if (on_destino && folders.size() == 1)
    destino->setText(folders.front());
  else if (jobs_->in_hand())
    enqueue_folders(folders);
  else
    set_origem_from(folders.front());
}
