#include "app/tracker/ask.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QString>
#include <QStyle>
#include <QTextEdit>
#include <algorithm>
#include <utility>

#include "app/words/texts.h"

namespace {

// Pixels kept free at the screen's edges: at a fractional scale (150 %) the
// frame's size, in the system's pixels, is rounded to ours.
constexpr int rounding_slack_npx = 2;

// A message box that shortens its lists until it fits the screen.
//
// QMessageBox sizes itself to its text only once it is shown (in its show
// event, before the window reaches the screen), and QDialog then centres it
// over its parent, clamped to the screen: so the fitting is done there, in
// between, and the box placed again at its final size. Nothing is drawn
// before that.
class FittedBox : public QMessageBox {
 public:
  FittedBox(Icon icon, ListingOf listing, std::size_t lines_max, QWidget* parent)
      : QMessageBox(icon, QString::fromUtf8(texts::title), QString(), NoButton, parent),
        listing_(std::move(listing)),
        lines_(lines_max) {
    set(listing_(lines_));
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (event->spontaneous()) return;
    bool changed = narrow_to_screen();
    while (lines_ > 0 && needed_height() > area().height()) {
      set(listing_(--lines_));
      narrow_to_screen();
      changed = true;
    }
    if (changed) QDialog::showEvent(event);
    leave_room_below();
    placed_ = true;
  }

  void resizeEvent(QResizeEvent* event) override {
    QMessageBox::resizeEvent(event);
    // Opening the details sizes the box again.
    if (placed_ && isVisible()) narrow_to_screen();
  }

 private:
  void set(const Listing& listing) {
    // The details first: the text's change is what makes the box size itself.
    if (!listing.details.empty() || !detailedText().isEmpty())
      setDetailedText(QString::fromStdString(listing.details));
    setText(QString::fromStdString(listing.text));
  }

  // The available area of the screen the dialog is placed on: its parent's.
  QRect area() const {
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : this;
    const QScreen* on = owner->screen();
    return on != nullptr ? on->availableGeometry() : QRect(QPoint(), size());
  }

  // What the window's frame adds to its size; unknown before the first show
  // on some systems, where the parent's is taken.
  QSize frame_size() const {
    QSize frame = frameGeometry().size() - size();
    if (parentWidget() != nullptr) {
      const QWidget* owner = parentWidget()->window();
      frame = frame.expandedTo(owner->frameGeometry().size() - owner->size());
    }
    return frame;
  }

  // QMessageBox lets a wide text make the box as wide as a small screen, its
  // frame left out: it is made narrower, and as tall as its text then needs.
  bool narrow_to_screen() {
    const int room_w = area().width() - frame_size().width() - rounding_slack_npx;
    if (width() <= room_w || layout() == nullptr) return false;
    const int height_h =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(room_w) : height();
    setFixedSize(room_w, std::max(height_h, height()));
    return true;
  }

  // The whole dialog's height with its details open: its own, its frame's,
  // and the details' pane while it is closed.
  int needed_height() const {
    return height() + frame_size().height() + closed_details_height() + rounding_slack_npx;
  }

  int closed_details_height() const {
    const QTextEdit* edit = findChild<QTextEdit*>();
    const QWidget* pane = edit != nullptr ? edit->parentWidget() : nullptr;
    if (pane == nullptr || !pane->isHidden()) return 0;
    int spacing = -1;
    if (const auto* grid = qobject_cast<const QGridLayout*>(layout()))
      spacing = grid->verticalSpacing();
    if (spacing < 0)
      spacing = style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, this);
    return pane->sizeHint().height() + std::max(spacing, 0);
  }

  // Opening the details grows the box downwards from where it stands: it
  // is placed with room for them below it, before it reaches the screen
  // (moving it later would race with the window manager's frame).
  void leave_room_below() {
    const QRect screen = area();
    const int bottom = screen.bottom() + 1;
    if (y() + needed_height() <= bottom) return;
    move(x(), std::max(screen.top(), bottom - needed_height()));
  }

  ListingOf listing_;
  std::size_t lines_;
  bool placed_ = false;
};

}  // namespace

bool ask_fitted(QWidget* parent, const ListingOf& listing, std::size_t lines_max,
                Default preselected) {
  FittedBox question(QMessageBox::Question, listing, lines_max, parent);
  QPushButton* yes = question.addButton(QString::fromUtf8(texts::answer_yes), QMessageBox::YesRole);
  QPushButton* no = question.addButton(QString::fromUtf8(texts::answer_no), QMessageBox::NoRole);
  question.setDefaultButton(preselected == Default::yes ? yes : no);
  question.setEscapeButton(no);
  question.exec();
  return question.clickedButton() == yes;
}

bool ask(QWidget* parent, const std::string& text, const std::string& details,
         Default preselected) {
  const auto listing = [&text, &details](std::size_t) { return Listing{text, details}; };
  return ask_fitted(parent, listing, 1, preselected);
}

void warn_fitted(QWidget* parent, const ListingOf& listing, std::size_t lines_max) {
  FittedBox warning(QMessageBox::Warning, listing, lines_max, parent);
  warning.setStandardButtons(QMessageBox::Ok);
  warning.exec();
}
