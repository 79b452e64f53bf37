// PackApp's construction: the form's controls, their look and their place.
// Sizes are pixels, font sizes points.
#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop/desktop_dir.h"
#include "app/form/form_style.h"
#include "app/form/link_label.h"
#include "app/form/pack_app.h"
#include "app/form/palette.h"
#include "app/words/texts.h"

namespace {

constexpr int window_width = 560;
constexpr int window_height = 440;

// "Segoe UI" where it exists (Windows); look-alikes elsewhere.
QFont ui_font(int point_size, bool bold = false, bool underline = false) {
  QFont font;
  font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
                    QStringLiteral("DejaVu Sans"), QStringLiteral(".AppleSystemUIFont"),
                    QStringLiteral("Helvetica Neue"), QStringLiteral("Arial")});
  font.setPointSize(point_size);
  font.setBold(bold);
  font.setUnderline(underline);
  return font;
}

QLabel* make_label(const char* text, const char* name, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromUtf8(name));
  label->setFont(font);
  return label;
}

// The toolkit's style with the palette's indicator and bar (form_style.h),
// owned by the widget it styles.
void use_form_style(QWidget* widget) {
  auto* style = new FormStyle;
  style->setParent(widget);
  widget->setStyle(style);
}

QFrame* make_section(const char* name, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QString::fromUtf8(name));
  return frame;
}

// Colours of the whole form. Every rule names the section it applies in:
// dialogs opened over the window are its children too, and an unscoped rule
// would dress their labels and fields in the form's dark colours. Every
// field and button keeps a 1 px border in its own background colour (inside
// the field's inner spacing of 6), which turns SKY when it has keyboard focus.
QString form_style_sheet() {
  return QStringLiteral(
             "QFrame#head, QFrame#body, QFrame#row1, QFrame#row2"
             " { background: %1; border: none; }"
             "QFrame#foot { background: %2; border: none; }"
             "QFrame#head QLabel, QFrame#body QLabel { background: %1; }"
             "QFrame#head QLabel#wm, QFrame#body QLabel#caption { color: %5; }"
             "QFrame#head QLabel#subtitle, QFrame#body QLabel#status"
             " { color: %6; }"
             "QFrame#foot LinkLabel#link { color: %3; background: %2;"
             " border: 1px solid %2; }"
             "QFrame#foot LinkLabel#link:focus { border: 1px dotted %3; }"
             "QFrame#body QLineEdit { background: %2; color: %5;"
             " border: 1px solid %2; padding: 5px 1px;"
             " selection-background-color: %4; selection-color: %5; }"
             "QFrame#body QLineEdit:focus { border-color: %3; }"
             "QFrame#body QPushButton#browse { background: %2; color: %5;"
             " border: 1px solid %2; padding: 4px 10px; }"
             "QFrame#body QPushButton#browse:hover,"
             " QFrame#body QPushButton#browse:pressed"
             " { background: %4; border-color: %4; }"
             "QFrame#body QPushButton#browse:focus { border-color: %3; }"
             "QFrame#body QPushButton#cancel { background: %2; color: %5;"
             " border: 1px solid %2; padding: 1px 10px; }"
             "QFrame#body QPushButton#cancel:hover,"
             " QFrame#body QPushButton#cancel:pressed"
             " { background: %4; border-color: %4; }"
             "QFrame#body QPushButton#cancel:focus { border-color: %3; }"
             "QFrame#body QPushButton#btn { background: %4; color: white;"
             " border: 1px solid %4; padding: 8px 0px; }"
             "QFrame#body QPushButton#btn:hover, QFrame#body QPushButton#btn:pressed"
             " { background: #106EBE; border-color: #106EBE; }"
             "QFrame#body QPushButton#btn:focus { border-color: %3; }"
             "QFrame#body QPushButton#btn:disabled { color: #A9CFF0; }"
             "QFrame#body QCheckBox { color: %6; background: %1; }"
             "QFrame#body QCheckBox:hover, QFrame#body QCheckBox:focus"
             " { color: %5; }")
      .arg(QString::fromUtf8(NAVY), QString::fromUtf8(NAVY2), QString::fromUtf8(SKY),
           QString::fromUtf8(AZURE), QString::fromUtf8(WHITE), QString::fromUtf8(GRAY));
}

// The top-level window: title, fixed size, no maximise button, NAVY behind
// everything, and `form` filling it.
void set_up_window(QWidget* root, QWidget* form) {
  root->setWindowTitle(QString::fromUtf8(texts::title));
  // Title, system menu, minimise and close; no maximise button. On Windows
  // a fixed frame as well: without it the border still offers a resize
  // cursor that does nothing.
  root->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  root->setFixedSize(window_width, window_height);
  QPalette window_palette = root->palette();
  window_palette.setColor(QPalette::Window, QColor(QString::fromUtf8(NAVY)));
  root->setPalette(window_palette);
  root->setAutoFillBackground(true);
  auto* root_layout = new QVBoxLayout(root);
  root_layout->setContentsMargins(0, 0, 0, 0);
  root_layout->addWidget(form);
}

// Header: product name and subtitle.
void add_header(QVBoxLayout* sections) {
  QFrame* head = make_section("head", sections->parentWidget());
  auto* layout = new QVBoxLayout(head);
  layout->setContentsMargins(28, 22, 28, 6);
  layout->setSpacing(0);
  layout->addWidget(make_label(texts::title, "wm", ui_font(20, true), head));
  layout->addSpacing(2);
  layout->addWidget(make_label(texts::subtitle, "subtitle", ui_font(10), head));
  sections->addWidget(head);
}

// The body's controls are added top to bottom, each helper adding the
// control and the space below it to the body's layout.
struct FolderRow {
  QLineEdit* field;
  QPushButton* browse;
};

// A caption, then a row of a field and its "Procurar" button.
FolderRow add_folder_row(QVBoxLayout* body_layout, const char* caption, const char* row_name,
                         const char* browse_name_a11y) {
  QWidget* body = body_layout->parentWidget();
  QLabel* label = make_label(caption, "caption", ui_font(10, true), body);
  body_layout->addWidget(label);
  body_layout->addSpacing(4);
  QFrame* row = make_section(row_name, body);
  auto* row_layout = new QHBoxLayout(row);
  row_layout->setContentsMargins(0, 0, 0, 0);
  row_layout->setSpacing(8);
  auto* field = new QLineEdit(row);
  field->setFont(ui_font(10));
  field->setAccessibleName(QString::fromUtf8(caption));
  // Folders dropped on a field are handled by the window (dropEvent).
  field->setAcceptDrops(false);
  label->setBuddy(field);
  auto* browse = new QPushButton(QString::fromUtf8(texts::browse), row);
  browse->setObjectName(QStringLiteral("browse"));
  browse->setFont(ui_font(9, true));
  browse->setCursor(Qt::PointingHandCursor);
  browse->setAccessibleName(QString::fromUtf8(browse_name_a11y));
  browse->setAutoDefault(false);
  row_layout->addWidget(field, 1);
  row_layout->addWidget(browse);
  body_layout->addWidget(row);
  body_layout->addSpacing(12);
  return {field, browse};
}

QCheckBox* add_subfolders_box(QVBoxLayout* body_layout) {
  auto* box = new QCheckBox(QString::fromUtf8(texts::subpastas), body_layout->parentWidget());
  box->setFont(ui_font(9));
  box->setChecked(true);
  // The platform would draw the indicator in its own light colours, or in
  // colours too close to NAVY to be seen when unticked.
  use_form_style(box);
  body_layout->addWidget(box, 0, Qt::AlignLeft);
  body_layout->addSpacing(16);
  return box;
}

QPushButton* add_start_button(QVBoxLayout* body_layout) {
  auto* button = new QPushButton(QString::fromUtf8(texts::start_idle), body_layout->parentWidget());
  button->setObjectName(QStringLiteral("btn"));
  button->setFont(ui_font(12, true));
  button->setCursor(Qt::PointingHandCursor);
  button->setAutoDefault(false);
  body_layout->addWidget(button);
  body_layout->addSpacing(8);
  return button;
}

QProgressBar* add_progress_bar(QVBoxLayout* body_layout) {
  auto* bar = new QProgressBar(body_layout->parentWidget());
  // Jobs report their work on this scale (work_done.h); an empty bar
  // looks the same whatever its range.
  bar->setRange(0, JobTracker::bar_max);
  bar->setValue(0);
  bar->setTextVisible(false);
  bar->setAccessibleName(QString::fromUtf8(texts::a11y_progress));
  // The platform's white trough would outshine everything on the form.
  use_form_style(bar);
  body_layout->addWidget(bar);
  body_layout->addSpacing(6);
  return bar;
}

struct StatusRow {
  QLabel* line;
  QPushButton* cancel;
};

// The status line and, at its right end, the small "Cancelar" button that
// only a running job shows. The row keeps the button's room when it is
// hidden, so that nothing moves when it comes and goes; the line's text
// keeps its place at the top of the row.
StatusRow add_status_row(QVBoxLayout* body_layout) {
  QWidget* body = body_layout->parentWidget();
  auto* row = new QWidget(body);
  auto* row_layout = new QHBoxLayout(row);
  row_layout->setContentsMargins(0, 0, 0, 0);
  row_layout->setSpacing(8);
  QLabel* line = make_label("", "status", ui_font(9), row);
  line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A long line (a queue names its folder) is cut at the row's end rather
  // than widening the row and moving the controls.
  line->setSizePolicy(QSizePolicy::Ignored, line->sizePolicy().verticalPolicy());
  // No accessible name: a label without one is announced by its text, and
  // Qt tells screen readers each time that text changes.
  auto* cancel = new QPushButton(QString::fromUtf8(texts::cancel), row);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setFont(ui_font(9, true));
  cancel->setCursor(Qt::PointingHandCursor);
  cancel->setAccessibleName(QString::fromUtf8(texts::a11y_cancel));
  cancel->setAutoDefault(false);
  // Reached with Tab; a click leaves keyboard focus where the user had it.
  cancel->setFocusPolicy(Qt::TabFocus);
  QSizePolicy keeps_room = cancel->sizePolicy();
  keeps_room.setRetainSizeWhenHidden(true);
  cancel->setSizePolicy(keeps_room);
  cancel->hide();
  row_layout->addWidget(line, 1, Qt::AlignTop);
  row_layout->addWidget(cancel, 0, Qt::AlignTop);
  body_layout->addWidget(row);
  return {line, cancel};
}

// Footer: the link to the maker's page, against the bottom edge.
LinkLabel* add_footer(QVBoxLayout* sections) {
  QFrame* foot = make_section("foot", sections->parentWidget());
  auto* layout = new QVBoxLayout(foot);
  layout->setContentsMargins(0, 8, 0, 8);
  auto* link = new LinkLabel(
      QString::fromUtf8(texts::footer) + QStringLiteral("  ") + QStringLiteral(TOLVANE_SITE_HOST),
      foot);
  link->setObjectName(QStringLiteral("link"));
  link->setFont(ui_font(9, false, true));
  link->setAlignment(Qt::AlignCenter);
  layout->addWidget(link);
  sections->addWidget(foot);
  return link;
}

}  // namespace

void PackApp::build_form() {
  set_up_window(root, this);
  setStyleSheet(form_style_sheet());
  auto* sections = new QVBoxLayout(this);
  sections->setContentsMargins(0, 0, 0, 0);
  sections->setSpacing(0);
  add_header(sections);
  sections->addWidget(build_body(), 1);
  link = add_footer(sections);
  QWidget::setTabOrder(cancel_btn, link);  // after the body's own order (build_body)
}

// Body: two captioned rows, the check box, the start button, the bar and
// the status line.
QFrame* PackApp::build_body() {
  QFrame* body = make_section("body", this);
  auto* body_layout = new QVBoxLayout(body);
  body_layout->setContentsMargins(28, 10, 28, 10);
  body_layout->setSpacing(0);
  const FolderRow from =
      add_folder_row(body_layout, texts::caption_origem, "row1", texts::a11y_browse_origem);
  const FolderRow to =
      add_folder_row(body_layout, texts::caption_destino, "row2", texts::a11y_browse_destino);
  origem = from.field;
  destino = to.field;
  destino->setText(desktop_dir());
  connect(from.browse, &QPushButton::clicked, this, [this] { pick_origem(); });
  connect(to.browse, &QPushButton::clicked, this, [this] { pick_destino(); });
  subpastas = add_subfolders_box(body_layout);
  btn = add_start_button(body_layout);
  prog = add_progress_bar(body_layout);
  const StatusRow status_row = add_status_row(body_layout);
  status = status_row.line;
  cancel_btn = status_row.cancel;
  body_layout->addStretch(1);

  // Tab order follows the form from top to bottom.
  QWidget::setTabOrder(origem, from.browse);
  QWidget::setTabOrder(from.browse, destino);
  QWidget::setTabOrder(destino, to.browse);
  QWidget::setTabOrder(to.browse, subpastas);
  QWidget::setTabOrder(subpastas, btn);
  QWidget::setTabOrder(btn, cancel_btn);
  return body;
}

PackApp::PackApp(QWidget* root_window) : QWidget(root_window), root(root_window) {
  build_form();
  jobs_ = std::make_unique<JobTracker>(
      JobControls{root, btn, cancel_btn, prog, status,
                  [this](const QStringList& archives) { reveal_archives(archives); }});
  wire_actions();
}
