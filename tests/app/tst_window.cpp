// The window as it opens: its state, its look and layout, what screen
// readers and keyboard users get, and the footer link.
#include <QAccessible>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/link_label.h"
#include "app/pack_app.h"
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

QRect in_window(const QWidget* w) {
  return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

}  // namespace

class Window : public AppSuite {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void start_state();
  void window_cannot_be_resized_or_maximised();
  void layout_margins_and_spacing();
  void colours_as_rendered();
  void fonts_data();
  void fonts();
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
  QVERIFY(!app.busy);
  QCOMPARE(app.status->text(), "");
  QCOMPARE(app.prog->value(), app.prog->minimum());
  QCOMPARE(app.link->text(), QStringLiteral("Precisa de backup automatico e seguro na cloud?  ")
                                 + QStringLiteral(TOLVANE_SITE_HOST));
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

void Window::layout_margins_and_spacing() {
  const PackApp& app = *app_;
  const QRect wm = in_window(child(app, "wm"));
  const QRect subtitle = in_window(child(app, "subtitle"));
  const QRect caption1 = in_window(child(app, "caption", 0));
  const QRect caption2 = in_window(child(app, "caption", 1));
  const QRect row1 = in_window(child(app, "row1"));
  const QRect row2 = in_window(child(app, "row2"));
  const QRect field1 = in_window(app.origem);
  const QRect browse1 = in_window(child(app, "browse", 0));
  const QRect box = in_window(app.subpastas);
  const QRect btn = in_window(app.btn);
  const QRect prog = in_window(app.prog);
  const QRect status = in_window(app.status);
  const QRect foot = in_window(child(app, "foot"));
  const QRect link = in_window(app.link);
  const QRect head = in_window(child(app, "head"));

  const struct { const char* what; int got; int want; } checks[] = {
      {"name: left margin", wm.left(), 28},
      {"name: top margin", wm.top(), 22},
      {"subtitle: 2 below the name", subtitle.top() - wm.bottom() - 1, 2},
      {"header: 6 below the subtitle", head.bottom() - subtitle.bottom(), 6},
      {"caption: 10 below the header", caption1.top() - head.bottom() - 1, 10},
      {"caption: left margin", caption1.left(), 28},
      {"row: 4 below its caption", row1.top() - caption1.bottom() - 1, 4},
      {"field: left edge", field1.left(), 28},
      {"field: 8 before its button", browse1.left() - field1.right() - 1, 8},
      {"button: right margin", 560 - browse1.right() - 1, 28},
      {"caption: 12 below the row", caption2.top() - row1.bottom() - 1, 12},
      {"check box: 12 below the row", box.top() - row2.bottom() - 1, 12},
      {"check box: left margin", box.left(), 28},
      {"start: 16 below the check box", btn.top() - box.bottom() - 1, 16},
      {"start: full width", btn.width(), 504},
      {"bar: 8 below the start button", prog.top() - btn.bottom() - 1, 8},
      {"bar: full width", prog.width(), 504},
      {"status: 6 below the bar", status.top() - prog.bottom() - 1, 6},
      {"footer: against the bottom edge", foot.bottom(), 439},
      {"footer: full width", foot.width(), 560},
      {"link: 8 above", link.top() - foot.top(), 8},
      {"link: 8 below", foot.bottom() - link.bottom(), 8},
      {"link: text centred", app.link->alignment() & Qt::AlignHCenter ? 1 : 0, 1},
      {"field: 6 above and below the text",
       field1.height() - QFontMetrics(app.origem->font()).height() >= 12 ? 1 : 0, 1},
  };
  for (const auto& check : checks) {
    if (check.got != check.want)
      QFAIL(qPrintable(QStringLiteral("%1: got %2, want %3")
                           .arg(QLatin1String(check.what)).arg(check.got).arg(check.want)));
  }
  QVERIFY2(status.bottom() < foot.top(), "the body fits above the footer");
}

void Window::colours_as_rendered() {
  const PackApp& app = *app_;
  const QImage shot = root_->grab().toImage();
  const auto colour_at = [&shot](const QWidget* w, QPoint inside) {
    return shot.pixelColor(w->mapTo(w->window(), inside)).name().toUpper();
  };
  QCOMPARE(shot.pixelColor(5, 5).name().toUpper(), "#0D1B2A");             // header
  QCOMPARE(colour_at(child(app, "body"), QPoint(5, 5)), "#0D1B2A");      // body
  QCOMPARE(colour_at(child(app, "foot"), QPoint(3, 3)), "#162032");      // footer
  QCOMPARE(colour_at(app.origem, QPoint(1, 1)), "#162032");              // field
  QCOMPARE(colour_at(child(app, "browse"), QPoint(2, 2)), "#162032");    // Procurar
  QCOMPARE(colour_at(app.btn, QPoint(3, app.btn->height() / 2)), "#0078D4");  // start
}

void Window::fonts_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("points");
  QTest::addColumn<bool>("bold");
  QTest::addColumn<bool>("underline");
  QTest::newRow("product name") << "wm" << 20 << true << false;
  QTest::newRow("subtitle") << "subtitle" << 10 << false << false;
  QTest::newRow("caption") << "caption" << 10 << true << false;
  QTest::newRow("field") << "origem" << 10 << false << false;
  QTest::newRow("Procurar") << "browse" << 9 << true << false;
  QTest::newRow("check box") << "subpastas" << 9 << false << false;
  QTest::newRow("start button") << "btn" << 12 << true << false;
  QTest::newRow("status") << "status" << 9 << false << false;
  QTest::newRow("link") << "link" << 9 << false << true;
}

void Window::fonts() {
  QFETCH(QString, name);
  QFETCH(int, points);
  QFETCH(bool, bold);
  QFETCH(bool, underline);
  const PackApp& app = *app_;
  const QWidget* w = name == "origem"      ? app.origem
                     : name == "subpastas" ? static_cast<QWidget*>(app.subpastas)
                                           : child(app, name.toUtf8().constData());
  QVERIFY(w != nullptr);
  QCOMPARE(w->font().pointSize(), points);
  QCOMPARE(w->font().bold(), bold);
  QCOMPARE(w->font().underline(), underline);
  QCOMPARE(w->font().families().value(0), "Segoe UI");
  // Where "Segoe UI" is missing a listed look-alike is used, not whatever
  // the platform picks.
  const QString used = QFontInfo(w->font()).family();
  QVERIFY2(w->font().families().contains(used), qPrintable(used));
}

void Window::every_control_has_an_accessible_name() {
  const PackApp& app = *app_;
  const QList<QWidget*> controls = {
      app.origem, child(app, "browse", 0), app.destino, child(app, "browse", 1),
      app.subpastas, app.btn, app.prog, app.link};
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
  const QList<QWidget*> expected = {
      app.origem, child(app, "browse", 0), app.destino, child(app, "browse", 1),
      app.subpastas, app.btn, app.link};
  QList<QWidget*> chain;
  QWidget* w = app.origem;
  do {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(root_.get()) &&
        w->isEnabled())
      chain << w;
    w = w->nextInFocusChain();
  } while (w != app.origem && chain.size() < 50);
  QCOMPARE(chain, expected);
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
  QCOMPARE(browser.urls, opens ? QList<QUrl>{QUrl(QString::fromUtf8(site_url))}
                               : QList<QUrl>{});
}

QTEST_MAIN(Window)
#include "tst_window.moc"
