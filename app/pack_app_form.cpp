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
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

#include "app/desktop_dir.h"
#include "app/link_label.h"
#include "app/pack_app.h"
#include "app/palette.h"
#include "app/texts.h"

namespace {

// Builds the fixed-size window as nested layouts: root holds the PackApp widget, which stacks
// head, body and foot. The object names passed to make_section and make_label, or set directly,
// are the selectors of form_style_sheet, so a name and its rule must change together. Controls the
// form needs later are kept in members, which start and the methods that show a job's reports then
// read and write. The rest belong to their Qt parents and are reached only through layouts and
// connections.
constexpr int window_width = 560;
constexpr int window_height = 440;

// "Segoe UI" where it exists (Windows); look-alikes elsewhere.
QFont ui_font(int point_size, bool bold = false, bool underline = false) {
  QFont font;
  font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
                    QStringLiteral("DejaVu Sans"),
                    QStringLiteral(".AppleSystemUIFont"),
                    QStringLiteral("Helvetica Neue"), QStringLiteral("Arial")});
  font.setPointSize(point_size);
  font.setBold(bold);
  font.setUnderline(underline);
  return font;
}

// The name picks the text colour in the style sheet: WHITE for "wm" and "caption", GRAY for
// "subtitle" and "status". The parent owns the label.
QLabel* make_label(const char* text, const char* name, const QFont& font,
                   QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromUtf8(name));
  label->setFont(font);
  return label;
}

// The sheet gives a background only to the names head, body, row1, row2 and foot. Its rules name
// the frames one by one because QLabel is a QFrame too and a bare QFrame rule would reach the
// labels.
QFrame* make_section(const char* name, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QString::fromUtf8(name));
  return frame;
}

// Colours of the whole form. Every button keeps a 1 px border in its own
// background colour, which turns SKY when it has keyboard focus.
QString form_style_sheet() {
  // The markers follow the order of the arguments below: %1 NAVY, %2 NAVY2, %3 SKY, %4 AZURE, %5
  // WHITE, %6 GRAY, so a new colour goes last, as %7. Between rules of equal weight the later one
  // wins: :focus stands after :hover so that a focused button keeps its SKY border under the
  // mouse.
  return QStringLiteral(
             "QFrame#head, QFrame#body, QFrame#row1, QFrame#row2"
             " { background: %1; border: none; }"
             "QFrame#foot { background: %2; border: none; }"
             "QLabel { background: %1; }"
             "QLabel#wm, QLabel#caption { color: %5; }"
             "QLabel#subtitle, QLabel#status { color: %6; }"
             "LinkLabel#link { color: %3; background: %2;"
             " border: 1px solid %2; }"
             "LinkLabel#link:focus { border: 1px dotted %3; }"
             "QLineEdit { background: %2; color: %5; border: none;"
             " padding: 6px 2px; selection-background-color: %4;"
             " selection-color: %5; }"
             "QPushButton#browse { background: %2; color: %5;"
             " border: 1px solid %2; padding: 4px 10px; }"
             "QPushButton#browse:hover, QPushButton#browse:pressed"
             " { background: %4; border-color: %4; }"
             "QPushButton#browse:focus { border-color: %3; }"
             "QPushButton#btn { background: %4; color: white;"
             " border: 1px solid %4; padding: 8px 0px; }"
             "QPushButton#btn:hover, QPushButton#btn:pressed"
             " { background: #106EBE; border-color: #106EBE; }"
             "QPushButton#btn:focus { border-color: %3; }"
             "QPushButton#btn:disabled { color: #A9CFF0; }"
             "QCheckBox { color: %6; background: %1; }"
             "QCheckBox:hover, QCheckBox:focus { color: %5; }")
      .arg(QString::fromUtf8(NAVY), QString::fromUtf8(NAVY2),
           QString::fromUtf8(SKY), QString::fromUtf8(AZURE),
           QString::fromUtf8(WHITE), QString::fromUtf8(GRAY));
}

}  // namespace

// Runs once, from the constructor, since a widget takes only one layout. The tab order comes last
// because it needs the controls to exist.
void PackApp::build_form() {
  root->setWindowTitle(QString::fromUtf8(texts::title));
  // Title, system menu, minimise and close; no maximise button.
  root->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint |
                       Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinimizeButtonHint |
                       Qt::WindowCloseButtonHint);
  root->setFixedSize(window_width, window_height);
  // The style sheet below is set on this widget and does not reach its parent, so root gets its
  // NAVY through the palette.
  QPalette window_palette = root->palette();
  window_palette.setColor(QPalette::Window, QColor(QString::fromUtf8(NAVY)));
  root->setPalette(window_palette);
  root->setAutoFillBackground(true);
  auto* root_layout = new QVBoxLayout(root);
  root_layout->setContentsMargins(0, 0, 0, 0);
  root_layout->addWidget(this);

  // Applies to the children created from here on as well. Message boxes have root as their parent,
  // not this widget, so these rules leave them alone.
  setStyleSheet(form_style_sheet());
  auto* sections = new QVBoxLayout(this);
  sections->setContentsMargins(0, 0, 0, 0);
  sections->setSpacing(0);

  // Header: product name and subtitle.
  QFrame* head = make_section("head", this);
  auto* head_layout = new QVBoxLayout(head);
  head_layout->setContentsMargins(28, 22, 28, 6);
  head_layout->setSpacing(0);
  head_layout->addWidget(make_label(texts::title, "wm", ui_font(20, true), head));
  head_layout->addSpacing(2);
  head_layout->addWidget(make_label(texts::subtitle, "subtitle", ui_font(10), head));
  sections->addWidget(head);

  // Body: two captioned rows, the check box, the start button, the bar and
  // the status line.
  QFrame* body = make_section("body", this);
  auto* body_layout = new QVBoxLayout(body);
  // Leaves the rows 560 - 28 - 28 = 504 px of width.
  body_layout->setContentsMargins(28, 10, 28, 10);
  body_layout->setSpacing(0);

  // Builds one caption, field and button row and returns the two controls the caller must still
  // connect. The captures by reference hold because it is called only inside build_form.
  const auto add_row = [&](const char* caption, const char* row_name,
                           const char* browse_name_a11y) {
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
    // Links the caption to its field for assistive tools; the captions contain no "&", so no
    // shortcut key comes of it.
    label->setBuddy(field);
    auto* browse = new QPushButton(QString::fromUtf8(texts::browse), row);
    browse->setObjectName(QStringLiteral("browse"));
    browse->setFont(ui_font(9, true));
    browse->setCursor(Qt::PointingHandCursor);
    // Both buttons show the same word, so only this name tells them apart when read aloud.
    browse->setAccessibleName(QString::fromUtf8(browse_name_a11y));
    browse->setAutoDefault(false);
    // The stretch gives the field all the width left over: beside a 90 px button, 504 - 8 - 90 =
    // 406 px.
    row_layout->addWidget(field, 1);
    row_layout->addWidget(browse);
    body_layout->addWidget(row);
    body_layout->addSpacing(12);
    return std::pair{field, browse};
  };
  auto [origem_field, browse_origem] =
      add_row(texts::caption_origem, "row1", texts::a11y_browse_origem);
  auto [destino_field, browse_destino] =
      add_row(texts::caption_destino, "row2", texts::a11y_browse_destino);
  origem = origem_field;
  destino = destino_field;
  destino->setText(desktop_dir());
  // With this as context, the connection ends when the form is destroyed.
  connect(browse_origem, &QPushButton::clicked, this, [this] { pick_origem(); });
  connect(browse_destino, &QPushButton::clicked, this, [this] { pick_destino(); });

  subpastas = new QCheckBox(QString::fromUtf8(texts::subpastas), body);
  subpastas->setFont(ui_font(9));
  // start reads the box once, at launch; changing it during a job does not affect that job.
  subpastas->setChecked(true);
  // The indicator takes its colours (NAVY2 box, light tick) from the palette,
  // which the Fusion style honours on every platform.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
    // setStyle does not take ownership, so the check box is made the parent and deletes the style
    // with itself. When Fusion cannot be created, the box keeps the style it had.
    fusion->setParent(subpastas);
    subpastas->setStyle(fusion);
  }
  QPalette box_palette = subpastas->palette();
  box_palette.setColor(QPalette::Base, QColor(QString::fromUtf8(NAVY2)));
  box_palette.setColor(QPalette::Text, QColor(QString::fromUtf8(WHITE)));
  subpastas->setPalette(box_palette);
  // Aligned left, the box keeps its own width, so clicks in the empty space to its right do not
  // toggle it.
  body_layout->addWidget(subpastas, 0, Qt::AlignLeft);
  body_layout->addSpacing(16);

  // start disables this button and changes its text; restore_idle undoes both.
  btn = new QPushButton(QString::fromUtf8(texts::start_idle), body);
  btn->setObjectName(QStringLiteral("btn"));
  btn->setFont(ui_font(12, true));
  btn->setCursor(Qt::PointingHandCursor);
  btn->setAutoDefault(false);
  body_layout->addWidget(btn);
  body_layout->addSpacing(8);

  prog = new QProgressBar(body);
  // A placeholder range until show_progress_setup sets 0 to bar_max. A range of 0 to 0 would show
  // a moving busy bar instead.
  prog->setRange(0, 100);
  prog->setValue(0);
  prog->setTextVisible(false);
  prog->setAccessibleName(QString::fromUtf8(texts::a11y_progress));
  body_layout->addWidget(prog);
  body_layout->addSpacing(6);

  status = make_label("", "status", ui_font(9), body);
  // No accessible name: a label without one is announced by its text, and
  // Qt tells screen readers each time that text changes.
  body_layout->addWidget(status);
  // Takes up the spare height, so the controls stay together at the top of the body.
  body_layout->addStretch(1);
  // Only the body stretches, which keeps the footer at the bottom edge.
  sections->addWidget(body, 1);

  // Footer: the link to the maker's page, against the bottom edge.
  QFrame* foot = make_section("foot", this);
  auto* foot_layout = new QVBoxLayout(foot);
  foot_layout->setContentsMargins(0, 8, 0, 8);
  // TOLVANE_SITE_HOST must expand to a string literal, as QStringLiteral accepts nothing else.
  link = new LinkLabel(QString::fromUtf8(texts::footer) +
                           QStringLiteral("  ") +
                           QStringLiteral(TOLVANE_SITE_HOST),
                       foot);
  link->setObjectName(QStringLiteral("link"));
  link->setFont(ui_font(9, false, true));
  link->setAlignment(Qt::AlignCenter);
  foot_layout->addWidget(link);
  sections->addWidget(foot);

  // Tab order follows the form from top to bottom.
  QWidget::setTabOrder(origem, browse_origem);
  // Each call places its second control right after its first, so the calls must run in chain
  // order. A control inserted between two others needs both links: from the one before it and to
  // the one after.
  QWidget::setTabOrder(browse_origem, destino);
  QWidget::setTabOrder(destino, browse_destino);
  QWidget::setTabOrder(browse_destino, subpastas);
  QWidget::setTabOrder(subpastas, btn);
  QWidget::setTabOrder(btn, link);
}

// root_window must not be null: build_form uses it at once. As the Qt parent it also owns this
// widget.
PackApp::PackApp(QWidget* root_window) : QWidget(root_window), root(root_window) {
  build_form();
  // Comes after build_form, which creates the controls and sets the members that point to them.
  wire_actions();
}
