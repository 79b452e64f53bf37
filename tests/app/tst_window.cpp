// The window as it opens: its state, its layout and colours as rendered,
// its fonts' fallback, what screen readers and keyboard users get, and the
// footer link.
#include <QAccessible>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/form/link_label.h"
#include "app/form/pack_app.h"
#include "app_test_support.h"

namespace {

constexpr const char* site_url = "https://" TOLVANE_SITE_HOST "/backup-empresas.html";

QWidget* child(const PackApp& app, const char* name, int index = 0) {
  QList<QWidget*> found = app.findChildren<QWidget*>(QString::fromUtf8(name));
  std::sort(found.begin(), found.end(), [&app](QWidget* a, QWidget* b) {
    return a->mapTo(&app, QPoint()).y() < b->mapTo(&app, QPoint()).y();
  });
  return index < found.size() ? found[index] : nullptr;
}

QRect in_window(const QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

}  // namespace

class Window : public AppSuite {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void start_state();
  void window_cannot_be_resized_or_maximised();
  void layout_as_rendered();
  void colours_as_rendered();
  void check_box_indicator_stands_out_data();
  void check_box_indicator_stands_out();
  void check_box_as_rendered();
  void progress_bar_in_the_palette();
  void focused_field_shows_a_border();
  void fonts_fall_back_to_listed_look_alikes();
  void every_control_has_an_accessible_name();
  void focus_order_follows_the_form();
  void link_data();
  void link();
};

void Window::initTestCase() {
  QVERIFY(set_up_suite());
  // Without fonts every glyph renders as a box and no test would notice.
  QVERIFY(!QFontDatabase::families().isEmpty());
}

void Window::init() { QVERIFY(open_window(true)); }

void Window::cleanup() { close_window(); }

void Window::start_state() {
  PackApp& app = *app_;
  QCOMPARE(root_->windowTitle(), "Tolvane Pack");
  QCOMPARE(app.origem->text(), "");
  QCOMPARE(app.destino->text(), QDir::toNativeSeparators(desktop_));
  QVERIFY(app.subpastas->isChecked());
  QCOMPARE(app.btn->text(), "Criar ZIP");
  QVERIFY(app.btn->isEnabled());
  QVERIFY(!app.jobs().busy);
  QCOMPARE(app.status->text(), "");
  QCOMPARE(app.prog->value(), app.prog->minimum());
  QCOMPARE(app.link->text(), QStringLiteral("Precisa de backup automatico e seguro na cloud?  ") +
                                 QStringLiteral(TOLVANE_SITE_HOST));
  QCOMPARE(app.btn->cursor().shape(), Qt::PointingHandCursor);
  QCOMPARE(app.link->cursor().shape(), Qt::PointingHandCursor);
  QCOMPARE(child(app, "browse", 0)->cursor().shape(), Qt::PointingHandCursor);
  QCOMPARE(child(app, "browse", 1)->cursor().shape(), Qt::PointingHandCursor);
  // Kept for people to look at: the window as the offscreen platform draws it.
  root_->grab().save(QCoreApplication::applicationDirPath() + "/window-offscreen.png");
}

void Window::window_cannot_be_resized_or_maximised() {
  QCOMPARE(root_->size(), QSize(560, 440));
  QCOMPARE(root_->minimumSize(), QSize(560, 440));
  QCOMPARE(root_->maximumSize(), QSize(560, 440));
  QVERIFY(!root_->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(root_->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(root_->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  root_->resize(800, 600);
  QCOMPARE(root_->size(), QSize(560, 440));
}

void Window::layout_as_rendered() {
  // What the user sees, whatever the fonts: the parts stacked top to bottom
  // without overlap, none squeezed below its own height, the body between
  // its side margins, the start button across that width, and the footer
  // across the bottom edge. Edges are read off the rendered window.
  const PackApp& app = *app_;
  const QList<const QWidget*> top_to_bottom = {child(app, "wm"),
                                               child(app, "subtitle"),
                                               child(app, "caption", 0),
                                               child(app, "row1"),
                                               child(app, "caption", 1),
                                               child(app, "row2"),
                                               app.subpastas,
                                               app.btn,
                                               app.prog,
                                               app.status,
                                               child(app, "foot")};
  for (qsizetype i = 0; i < top_to_bottom.size(); ++i) {
    const QWidget* w = top_to_bottom[i];
    const QString what = w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName();
    QVERIFY2(w->height() >= w->sizeHint().height(), qPrintable(what + " is squeezed"));
    QVERIFY2(QRect(0, 0, 560, 440).contains(in_window(w)), qPrintable(what + " leaves the window"));
    if (i > 0)
      QVERIFY2(in_window(top_to_bottom[i - 1]).bottom() < in_window(w).top(),
               qPrintable(what + " overlaps what is above it"));
    if (w != top_to_bottom.back())
      QVERIFY2(in_window(w).left() >= 28 && in_window(w).right() <= 531,
               qPrintable(what + " crosses a side margin"));
  }

  const QImage shot = root_->grab().toImage();
  const auto colour = [&shot](int x, int y) { return shot.pixelColor(x, y).name().toUpper(); };
  const int button_y = in_window(app.btn).center().y();
  QCOMPARE(colour(27, button_y), "#0D1B2A");
  QCOMPARE(colour(28, button_y), "#0078D4");   // start button from margin
  QCOMPARE(colour(531, button_y), "#0078D4");  // to margin
  QCOMPARE(colour(532, button_y), "#0D1B2A");
  const int row_y = in_window(app.destino).center().y();  // not focused
  QCOMPARE(colour(27, row_y), "#0D1B2A");
  QCOMPARE(colour(28, row_y), "#162032");   // the field from the margin
  QCOMPARE(colour(531, row_y), "#162032");  // its button to the margin
  QCOMPARE(colour(532, row_y), "#0D1B2A");
  QCOMPARE(colour(0, 439), "#162032");  // the footer, corner to corner
  QCOMPARE(colour(559, 439), "#162032");
}

void Window::colours_as_rendered() {
  const PackApp& app = *app_;
  const QImage shot = root_->grab().toImage();
  const auto colour_at = [&shot](const QWidget* w, QPoint inside) {
    return shot.pixelColor(w->mapTo(w->window(), inside)).name().toUpper();
  };
  QCOMPARE(shot.pixelColor(5, 5).name().toUpper(), "#0D1B2A");                // header
  QCOMPARE(colour_at(child(app, "body"), QPoint(5, 5)), "#0D1B2A");           // body
  QCOMPARE(colour_at(child(app, "foot"), QPoint(3, 3)), "#162032");           // footer
  QCOMPARE(colour_at(app.origem, QPoint(1, 1)), "#162032");                   // field
  QCOMPARE(colour_at(child(app, "browse"), QPoint(2, 2)), "#162032");         // Procurar
  QCOMPARE(colour_at(app.btn, QPoint(3, app.btn->height() / 2)), "#0078D4");  // start
}

// How far a colour's lightness lies from NAVY's: a border must be seen.
static int lightness_above_navy(const QColor& c) {
  return c.lightness() - QColor("#0D1B2A").lightness();
}

void Window::check_box_indicator_stands_out_data() {
  QTest::addColumn<int>("state");
  QTest::addColumn<bool>("ticked");
  const QList<std::pair<const char*, int>> states = {
      {"normal", 0},
      {"hover", QStyle::State_MouseOver},
      {"focus", QStyle::State_HasFocus},
      {"pressed", QStyle::State_Sunken | QStyle::State_MouseOver}};
  for (const auto& [name, state] : states) {
    QTest::newRow(qPrintable(QString("%1, unticked").arg(name))) << state << false;
    QTest::newRow(qPrintable(QString("%1, ticked").arg(name))) << state << true;
  }
}

void Window::check_box_indicator_stands_out() {
  // The indicator as the box's own style draws it on the window's NAVY:
  // a NAVY2 inside, a border well lighter than NAVY, and a light tick only
  // when ticked.
  QFETCH(int, state);
  QFETCH(bool, ticked);
  QCheckBox* box = app_->subpastas;
  QStyleOptionButton option;
  option.initFrom(box);
  option.state = QStyle::State_Enabled | QStyle::State_Active | QStyle::StateFlag(state) |
                 (ticked ? QStyle::State_On : QStyle::State_Off);
  const int w = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, box);
  const int h = box->style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, box);
  QVERIFY(w >= 9 && h >= 9);
  option.rect = QRect(0, 0, w, h);
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor("#0D1B2A"));
  {
    QPainter painter(&image);
    box->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, box);
  }
  for (const QPoint edge :
       {QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, 0), QPoint(w / 2, h - 1)})
    QVERIFY2(lightness_above_navy(image.pixelColor(edge)) >= 60,
             qPrintable(image.pixelColor(edge).name() + " border"));
  QCOMPARE(image.pixelColor(2, 2).name().toUpper(), "#162032");  // inside
  int light_inside = 0;
  for (int y = 2; y < h - 2; ++y)
    for (int x = 2; x < w - 2; ++x) light_inside += image.pixelColor(x, y).lightness() > 180;
  QVERIFY2(ticked ? light_inside > 3 : light_inside == 0,
           qPrintable(QString::number(light_inside)));
}

void Window::check_box_as_rendered() {
  // In the window itself, an unticked box still shows a light square edge
  // around a NAVY2 inside.
  QCheckBox* box = app_->subpastas;
  box->setChecked(false);
  QStyleOptionButton option;
  option.initFrom(box);
  const QRect indicator = box->style()
                              ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box)
                              .translated(box->mapTo(box->window(), QPoint(0, 0)));
  const QImage shot = root_->grab().toImage();
  QCOMPARE(shot.pixelColor(indicator.center()).name().toUpper(), "#162032");
  int light_edge = 0;
  for (int x = indicator.left(); x <= indicator.right(); ++x)
    light_edge += lightness_above_navy(shot.pixelColor(x, indicator.top())) >= 60;
  QVERIFY2(light_edge >= indicator.width() / 2, qPrintable(QString::number(light_edge)));
}

void Window::progress_bar_in_the_palette() {
  // Idle: the whole bar is a flat NAVY2 trough, no light frame. Partly done:
  // AZURE, the start button's blue, from the left. The bar keeps the
  // toolkit's own height.
  QProgressBar* bar = app_->prog;
  QProgressBar plain;
  plain.setTextVisible(false);
  QCOMPARE(bar->sizeHint().height(), plain.sizeHint().height());
  const QRect where = in_window(bar);
  QImage shot = root_->grab().toImage();
  for (int y = where.top(); y <= where.bottom(); ++y)
    for (int x = where.left(); x <= where.right(); ++x)
      if (shot.pixelColor(x, y).name().toUpper() != "#162032")
        QFAIL(qPrintable(
            QString("idle bar at %1,%2 is %3").arg(x).arg(y).arg(shot.pixelColor(x, y).name())));
  bar->setRange(0, 4);
  bar->setValue(1);
  shot = root_->grab().toImage();
  const int y = where.center().y();
  QCOMPARE(shot.pixelColor(where.left() + 2, y).name().toUpper(), "#0078D4");
  QCOMPARE(shot.pixelColor(where.left() + where.width() / 4 - 3, y).name().toUpper(), "#0078D4");
  QCOMPARE(shot.pixelColor(where.left() + where.width() / 4 + 3, y).name().toUpper(), "#162032");
  QCOMPARE(shot.pixelColor(where.right() - 2, y).name().toUpper(), "#162032");
}

void Window::focused_field_shows_a_border() {
  // The field with keyboard focus is framed in SKY; the other keeps a
  // frame in its own NAVY2, so that nothing moves when focus does.
  PackApp& app = *app_;
  root_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(root_.get()));
  for (QLineEdit* focused : {app.origem, app.destino}) {
    focused->setFocus();
    QTRY_VERIFY(focused->hasFocus());
    const QImage shot = root_->grab().toImage();
    for (QLineEdit* field : {app.origem, app.destino}) {
      const QRect r = in_window(field);
      const QString want = field == focused ? "#00B4F0" : "#162032";
      for (const QPoint edge :
           {QPoint(r.center().x(), r.top()), QPoint(r.left(), r.center().y()),
            QPoint(r.center().x(), r.bottom()), QPoint(r.right(), r.center().y())})
        QCOMPARE(shot.pixelColor(edge).name().toUpper(), want);
    }
  }
}

void Window::fonts_fall_back_to_listed_look_alikes() {
  // Every text is in "Segoe UI"; where it is missing, one of the listed
  // look-alikes is used, not whatever the platform picks.
  const PackApp& app = *app_;
  const QList<const QWidget*> texts = {child(app, "wm"),
                                       child(app, "subtitle"),
                                       child(app, "caption"),
                                       app.origem,
                                       child(app, "browse"),
                                       app.subpastas,
                                       app.btn,
                                       app.status,
                                       app.link};
  for (const QWidget* w : texts) {
    QVERIFY(w != nullptr);
    QCOMPARE(w->font().families().value(0), "Segoe UI");
    const QString used = QFontInfo(w->font()).family();
    QVERIFY2(w->font().families().contains(used), qPrintable(used));
  }
}

void Window::every_control_has_an_accessible_name() {
  const PackApp& app = *app_;
  const QList<QWidget*> controls = {app.origem,    child(app, "browse", 0),
                                    app.destino,   child(app, "browse", 1),
                                    app.subpastas, app.btn,
                                    app.prog,      app.link};
  QStringList names;
  for (QWidget* control : controls) {
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(control);
    QVERIFY(a11y != nullptr);
    const QString name = a11y->text(QAccessible::Name);
    QVERIFY2(!name.trimmed().isEmpty(), control->metaObject()->className());
    names << name;
  }
  // The two "Procurar" buttons must not sound alike.
  QCOMPARE(names[0], "Pasta a arquivar");
  QCOMPARE(names[2], "Guardar o .zip em");
  QVERIFY(names[1] != names[3]);
  // The status line is read out by what it says.
  app_->status->setText("5/12 ficheiros...");
  QCOMPARE(QAccessible::queryAccessibleInterface(app_->status)->text(QAccessible::Name),
           "5/12 ficheiros...");
}

void Window::focus_order_follows_the_form() {
  const PackApp& app = *app_;
  const QList<QWidget*> expected = {app.origem,    child(app, "browse", 0),
                                    app.destino,   child(app, "browse", 1),
                                    app.subpastas, app.btn,
                                    app.link};
  QCOMPARE(tab_chain(app.origem, root_.get()), expected);
}

void Window::link_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<bool>("opens");
  QTest::newRow("left press") << "left" << true;
  QTest::newRow("right press") << "right" << false;
  QTest::newRow("middle press") << "middle" << false;
  QTest::newRow("Enter with focus") << "enter" << true;
  QTest::newRow("Space with focus") << "space" << true;
  QTest::newRow("other key") << "x" << false;
}

void Window::link() {
  QFETCH(QString, action);
  QFETCH(bool, opens);
  UrlCatcher browser;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
  LinkLabel* label = app_->link;
  if (action == "left") QTest::mousePress(label, Qt::LeftButton);
  if (action == "right") QTest::mousePress(label, Qt::RightButton);
  if (action == "middle") QTest::mousePress(label, Qt::MiddleButton);
  label->setFocus();
  if (action == "enter") QTest::keyClick(label, Qt::Key_Return);
  if (action == "space") QTest::keyClick(label, Qt::Key_Space);
  if (action == "x") QTest::keyClick(label, Qt::Key_X);
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  QCOMPARE(browser.urls, opens ? QList<QUrl>{QUrl(QString::fromUtf8(site_url))} : QList<QUrl>{});
}

QTEST_MAIN(Window)
#include "tst_window.moc"
