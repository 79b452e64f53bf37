#include "app/tracker/job_tracker.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <chrono>

#include "app/desktop/desktop_dir.h"
#include "app/desktop/taskbar.h"
#include "app/tracker/ask.h"
#include "app/tracker/work_done.h"
#include "job/launch.h"
#include "job/os/paths.h"
#include "job/reports/job_reports.h"

namespace {

QString from_utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string to_utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString path_text(const std::filesystem::path& path) {
  return from_utf8(tolvane::path_to_utf8(path));
}

}  // namespace

JobTracker::JobTracker(JobControls controls) : controls_(std::move(controls)), thread_(this) {}

void JobTracker::launch(const tolvane::LaunchPlan& plan, bool subpastas) {
  if (in_hand_) return;
  in_hand_ = true;
  show_busy();
  start_job(plan, subpastas);
}

void JobTracker::enqueue(std::vector<Waiting> folders) {
  if (folders.empty()) return;
  for (Waiting& folder : folders) queue_.push_back(std::move(folder));
  if (in_hand_) {
    // The job in hand now runs in a queue: the status line names it and
    // says how many wait (unless it has ended and its outcome is showing).
    if (busy) show_status();
    return;
  }
  // The form is idle behind an outcome's dialog: the folders start once it
  // is answered, never behind it.
  if (presenting_) {
    next_after_answer_ = true;
    return;
  }
  start_waiting();
}

void JobTracker::start_waiting() {
  in_hand_ = true;
  show_busy();
  if (launch_next()) return;
  // None could start: the summary says why, once whoever handed them over
  // has been answered (enqueue never opens a dialog itself).
  QMetaObject::invokeMethod(
      this, [this] { job_ended(); }, Qt::QueuedConnection);
}

std::string JobTracker::close_question() const {
  if (in_hand_ && !kept_.empty())
    return texts::close_with_outcomes(kept_, busy ? folder_ : std::string(), queue_.size());
  if (!queue_.empty()) return texts::close_with_waiting(queue_.size());
  return {};
}

void JobTracker::show_busy() {
  QWidget* root = controls_.window;
  focus_before_ = root->focusWidget();
  // Shown before the start button is disabled: focus on the start button
  // passes on to "Cancelar", where Space stops what it started.
  controls_.cancel->show();
  controls_.btn->setEnabled(false);
  controls_.btn->setText(QString::fromUtf8(texts::start_busy));
  focus_after_start_ = root->focusWidget();
}

void JobTracker::start_job(const tolvane::LaunchPlan& plan, bool subpastas) {
  busy = true;
  cancel_asked_ = false;
  // Each job starts from a clean line: an earlier job's count would be
  // read as this one's.
  counting_ = false;
  found_.reset();
  total_ = 0;
  count_.clear();
  time_left_.clear();
  fetching_.clear();
  fetch_shown_ = false;
  folder_ = plan.origem;
  if (queue_run()) show_status();
  keep_awake->hold();  // until the last job in hand has ended, whatever the outcome
  // The thread gets values only; the tracker stays valid for as long as it
  // runs (see job_thread.h).
  thread_.launch([this, origem = plan.origem, saida = plan.saida, subpastas](std::stop_token stop) {
    _zip_worker(origem, saida, subpastas, stop);
  });
}

bool JobTracker::launch_next() {
  while (!queue_.empty()) {
    const Waiting next = std::move(queue_.front());
    queue_.pop_front();
    // A queued folder always came from outside the fields: taken exactly.
    const tolvane::LaunchPlan plan = tolvane::plan_launch(
        to_utf8(next.folder), to_utf8(next.destino), [] { return to_utf8(desktop_dir()); },
        tolvane::local_now, tolvane::OrigemText::exact);
    folder_ = to_utf8(next.folder);
    switch (plan.problem) {
      case tolvane::LaunchProblem::bad_origem:
        keep(texts::QueueOutcomeKind::failed, texts::queued_not_a_folder);
        continue;
      case tolvane::LaunchProblem::bad_destino:
        keep(texts::QueueOutcomeKind::failed, texts::queued_no_destino);
        continue;
      case tolvane::LaunchProblem::none:
        break;
    }
    start_job(plan, next.subpastas);
    return true;
  }
  return false;
}

void JobTracker::keep(texts::QueueOutcomeKind kind, std::string why) {
  texts::QueueOutcome outcome;
  outcome.folder = folder_;
  outcome.kind = kind;
  outcome.why = std::move(why);
  kept_.push_back(std::move(outcome));
}

void JobTracker::cancel() {
  if (!busy || cancel_asked_) return;
  cancel_asked_ = true;
  for (const Waiting& waiting : queue_) dropped_.push_back(to_utf8(waiting.folder));
  queue_.clear();
  thread_.request_stop();
}

void JobTracker::show_advance(const tolvane::JobProgress& progress) {
  // A file in the cloud being fetched: the line says so whatever else it
  // would show, since nothing else moves meanwhile.
  const std::string fetching =
      progress.cloud_fetching.empty()
          ? std::string()
          : texts::cloud_fetching(progress.cloud_fetching, progress.cloud_files_fetched);
  const bool fetch_changed = fetching != fetching_;
  fetching_ = fetching;
  fetch_shown_ = fetch_shown_ || !fetching.empty();
  // While the listing goes on, the files found so far; nothing is counted
  // against a total that still grows.
  if (!progress.listing_done) {
    show_found(progress.files_total);
    return;
  }
  if (!counting_) start_counting(progress.files_total);
  // The bar never goes back, even when the job finds more to do than its
  // listing said (a file that grew).
  QProgressBar* prog = controls_.prog;
  const int value = std::max(prog->value(), bar_value(progress, bar_max));
  if (value != prog->value()) {
    prog->setValue(value);
    show_on_taskbar(controls_.window, TaskbarState::running, value, bar_max);
  }
  // The job's own working time: the waits for the cloud say nothing of
  // how fast it works, and would make the time left grow without end.
  remaining_.add(std::chrono::duration<double>(progress.elapsed - progress.cloud_wait).count(),
                 done_fraction(progress));
  const auto seconds_left = remaining_.seconds_left();
  const std::string time_left = seconds_left ? texts::time_left(*seconds_left) : std::string();
  const std::size_t shown = files_shown(progress.files_done, progress.files_total);
  const std::string count = shown != 0 ? texts::progress(shown, total_) : std::string();
  if (!fetch_changed && time_left == time_left_ && count == count_) return;
  time_left_ = time_left;
  count_ = count;
  show_status();
}

void JobTracker::show_found(std::size_t found) {
  if (!found_) {
    // What the bar and the status showed before, for an outcome that comes
    // before the listing's end and leaves both as an earlier job left them.
    status_before_ = controls_.status->text();
    bar_before_ = controls_.prog->value();
    controls_.prog->setRange(0, 0);  // busy, without a percentage
    show_on_taskbar(controls_.window, TaskbarState::counting);
  }
  found_ = found;
  show_status();
}

void JobTracker::end_finding(bool restore) {
  if (!found_) return;
  found_.reset();
  controls_.prog->setRange(0, bar_max);
  if (!restore) return;
  controls_.prog->setValue(bar_before_);
  controls_.status->setText(status_before_);
  show_on_taskbar(controls_.window, TaskbarState::none);
}

void JobTracker::start_counting(std::size_t total) {
  end_finding(false);
  counting_ = true;
  controls_.prog->setValue(0);
  show_on_taskbar(controls_.window, TaskbarState::running, 0, bar_max);
  total_ = total;
  remaining_ = RemainingTime();
}

void JobTracker::show_status() {
  if (queue_run()) {
    const std::string count = !fetching_.empty() ? fetching_
                              : !count_.empty()  ? count_
                              : counting_        ? texts::progress(0, total_)
                                                 : texts::counting(found_);
    const std::string left = fetching_.empty() ? time_left_ : std::string();
    controls_.status->setText(
        from_utf8(texts::queue_progress(folder_, count, left, queue_.size())));
    return;
  }
  if (!fetching_.empty()) {
    controls_.status->setText(from_utf8(fetching_));
    return;
  }
  if (found_) {
    controls_.status->setText(from_utf8(texts::counting_status(*found_)));
    return;
  }
  // Before the fifth file, the count shows only with the time left (or in
  // place of the cloud's words, once a wait has ended).
  if (count_.empty() && time_left_.empty() && !fetch_shown_) return;
  controls_.status->setText(from_utf8(
      texts::with_time_left(count_.empty() ? texts::progress(0, total_) : count_, time_left_)));
}

void JobTracker::show_empty() {
  end_finding(!queue_run());
  if (queue_run()) {
    keep(texts::QueueOutcomeKind::empty);
    return;
  }
  presenting_ = true;
  QMessageBox::information(controls_.window, QString::fromUtf8(texts::title),
                           QString::fromUtf8(texts::empty_folder));
  end_presenting();
}

void JobTracker::show_failure(const tolvane::JobFailure& failure) {
  end_finding(!queue_run());
  // The setting is read only where the protection may be the cause.
  const bool protection = texts::blocked_by_protection(failure) && folder_protection_on();
  if (queue_run()) {
    keep(texts::QueueOutcomeKind::failed, texts::failure_reason(failure, protection));
    return;
  }
  show_on_taskbar(controls_.window, TaskbarState::failed, controls_.prog->value(), bar_max);
  presenting_ = true;
  QMessageBox::critical(controls_.window, QString::fromUtf8(texts::title),
                        from_utf8(texts::failure_message(failure, protection)));
  show_on_taskbar(controls_.window, TaskbarState::none);
  end_presenting();
}

void JobTracker::show_cancelled() {
  end_finding(false);
  controls_.prog->setValue(controls_.prog->minimum());
  if (!kept_.empty()) {
    // Archives made earlier in the queue are there: the summary names them.
    keep(texts::QueueOutcomeKind::cancelled);
    return;
  }
  controls_.status->setText(QString::fromUtf8(texts::cancelled));
}

void JobTracker::end_presenting() {
  presenting_ = false;
  if (!next_after_answer_) return;
  next_after_answer_ = false;
  if (in_hand_)
    job_ended();
  else
    start_waiting();
}

void JobTracker::job_ended() {
  // The dialog's own event loop runs the job's last post while the user
  // still reads its outcome. The form may go idle behind it, as a job alone
  // always has; but a folder waiting starts only once it is answered.
  if (presenting_ && !queue_.empty()) {
    next_after_answer_ = true;
    // No job runs while the answer may be a long time coming.
    keep_awake->release();
    return;
  }
  // The job's thread has made its last post and is about to end: let it,
  // so that it can no longer touch `busy` once the next job has set it.
  thread_.wait_for_latest();
  for (;;) {
    // Held on from one job of a queue to the next.
    if (launch_next()) return;
    keep_awake->release();
    if (kept_.empty()) break;
    show_summary();
    // Folders that arrived while the summary was open make a new queue.
    kept_.clear();
  }
  dropped_.clear();
  restore_idle();
}

void JobTracker::restore_idle() {
  in_hand_ = false;
  QWidget* root = controls_.window;
  const QWidget* focus_now = root->focusWidget();
  controls_.cancel->hide();
  controls_.btn->setEnabled(true);
  controls_.btn->setText(QString::fromUtf8(texts::start_idle));
  show_on_taskbar(root, TaskbarState::none);
  // Disabling the start button passed focus on down the chain, and hiding
  // "Cancelar" passes it on again, to the footer link, where Enter would open
  // the web page: the user gets it back where it was (the start button, or
  // the field Enter was pressed in), unless they have put it elsewhere since.
  const bool moved_by_user =
      focus_now != nullptr && focus_now != focus_after_start_ && focus_now != controls_.cancel;
  if (!moved_by_user && focus_before_ != nullptr && focus_before_->isEnabled())
    focus_before_->setFocus(Qt::OtherFocusReason);
  focus_before_ = nullptr;
  focus_after_start_ = nullptr;
}

void JobTracker::present_done(const texts::DoneReport& report, const std::string& details) {
  controls_.status->setText(from_utf8(texts::done_status(report)));
  presenting_ = true;
  // Made absolute because neither a file URL nor another program can use a
  // path relative to this program's working folder.
  const auto listing = [&report, &details](std::size_t names_shown) {
    return Listing{texts::done_question(report, names_shown), details};
  };
  if (ask_fitted(controls_.window, listing, texts::skipped_names_shown))
    controls_.reveal({QFileInfo(from_utf8(report.saida)).absoluteFilePath()});
  end_presenting();
}

void JobTracker::_done(const QString& saida, std::size_t total, double mb,
                       const std::vector<std::string>& skipped) {
  present_done(texts::DoneReport{saida.toStdString(), total, mb, skipped}, {});
}

void JobTracker::_done(const tolvane::PackResult& result) {
  const QString saida = path_text(result.saida);
  if (queue_run()) {
    texts::QueueOutcome outcome;
    outcome.folder = folder_;
    outcome.saida = to_utf8(saida);
    outcome.result = result;
    kept_.push_back(std::move(outcome));
    return;
  }
  present_done(texts::done_report(to_utf8(saida), result), texts::done_details(result));
}

void JobTracker::show_summary() {
  for (const std::string& folder : dropped_) {
    texts::QueueOutcome outcome;
    outcome.folder = folder;
    outcome.kind = texts::QueueOutcomeKind::not_started;
    kept_.push_back(std::move(outcome));
  }
  dropped_.clear();
  controls_.status->setText(from_utf8(texts::summary_status(kept_)));
  show_on_taskbar(controls_.window, TaskbarState::none);
  // The user may have gone on to other work while the queue ran: the
  // taskbar button flashes (it does nothing to a window in front).
  QApplication::alert(controls_.window);
  QStringList archives;
  for (const texts::QueueOutcome& outcome : kept_)
    if (outcome.kind == texts::QueueOutcomeKind::archived)
      archives << QFileInfo(from_utf8(outcome.saida)).absoluteFilePath();
  const auto listing = [this](std::size_t lines_shown) {
    return Listing{texts::summary_question(kept_, lines_shown),
                   texts::summary_details(kept_, lines_shown)};
  };
  if (archives.isEmpty()) {
    warn_fitted(controls_.window, listing, texts::summary_lines_shown);
    return;
  }
  if (ask_fitted(controls_.window, listing, texts::summary_lines_shown)) controls_.reveal(archives);
}
