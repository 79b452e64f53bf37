// PackApp's side of a job: the launch from the form's fields, its checks
// and warnings, and "Cancelar". Running the job and showing its reports are
// the tracker's (job_tracker.h). UI thread only.
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>

#include "app/desktop/desktop_dir.h"
#include "app/form/pack_app.h"
#include "app/words/texts.h"
#include "job/launch.h"

void PackApp::warn(const char* text) {
  QMessageBox::warning(root, QString::fromUtf8(texts::title), QString::fromUtf8(text));
}

void PackApp::start() { start_from_fields(Warn::now); }

void PackApp::start_from_fields(Warn when) {
  // A job is in hand; the press is ignored without a word.
  if (jobs_->busy || jobs_->in_hand()) return;
  // A folder the field got from a chooser, a drop or another program is
  // taken as it came; once the user edits it, it is typed text.
  const auto origem_text =
      origem->text() == origem_given_ ? tolvane::OrigemText::exact : tolvane::OrigemText::typed;
  const tolvane::LaunchPlan plan = tolvane::plan_launch(
      origem->text().toStdString(), destino->text().toStdString(),
      [] { return desktop_dir().toStdString(); }, tolvane::local_now, origem_text);
  const char* problem = nullptr;
  switch (plan.problem) {
    case tolvane::LaunchProblem::bad_origem:
      problem = texts::bad_origem;
      break;
    case tolvane::LaunchProblem::bad_destino:
      problem = texts::bad_destino;
      break;
    case tolvane::LaunchProblem::none:
      break;
  }
  if (problem != nullptr && when == Warn::now) warn(problem);
  if (problem != nullptr && when == Warn::after_return)
    QMetaObject::invokeMethod(
        this, [this, problem] { warn(problem); }, Qt::QueuedConnection);
  if (problem != nullptr) return;
  jobs_->launch(plan, subpastas->isChecked());
}

void PackApp::cancel() { jobs_->cancel(); }
