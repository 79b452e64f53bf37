// PackApp's side of a job: the launch from the form's fields, its checks
// and warnings, and "Cancelar". Running the job and showing its reports are
// the tracker's (job_tracker.h). UI thread only.
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>

#include "app/desktop/desktop_dir.h"
#include "app/form/pack_app.h"
#include "app/words/texts.h"
#include "job/launch.h"

void PackApp::warn(const char* text) {
  QMessageBox::warning(root, QString::fromUtf8(texts::title), QString::fromUtf8(text));
}

void PackApp::start() {
  // A job is in hand; the press is ignored without a word.
  if (jobs_->busy || jobs_->in_hand()) return;
  // A folder the field got from a chooser, a drop or another program is
  // taken as it came; once the user edits it, it is typed text.
  const auto origem_text =
      origem->text() == origem_given_ ? tolvane::OrigemText::exact : tolvane::OrigemText::typed;
  const tolvane::LaunchPlan plan = tolvane::plan_launch(
      origem->text().toStdString(), destino->text().toStdString(),
      [] { return desktop_dir().toStdString(); }, tolvane::local_now, origem_text);
  switch (plan.problem) {
    case tolvane::LaunchProblem::bad_origem:
      warn(texts::bad_origem);
      return;
    case tolvane::LaunchProblem::bad_destino:
      warn(texts::bad_destino);
      return;
    case tolvane::LaunchProblem::none:
      break;
  }
  jobs_->launch(plan, subpastas->isChecked());
}

void PackApp::cancel() { jobs_->cancel(); }
