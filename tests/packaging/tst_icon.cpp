// The committed icon files load with Qt's own image plugins on this platform
// (the window icon comes from ornelle.ico through the qico plugin) and hold
// the sizes the desktop asks for, with the drawing actually in them.
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QtTest>

namespace {

const QString ico_path = QStringLiteral(TOLVANE_RESOURCE_DIR "/ornelle.ico");
const QString png_path = QStringLiteral(TOLVANE_RESOURCE_DIR "/ornelle-256.png");

const QList<int> ico_sizes = {16, 24, 32, 48, 64, 128, 256};

// The tile's corners are transparent; its centre (the zip on the folder) and
// its edge (the dark tile) are opaque. A blank, black or mis-decoded image
// fails at least one of these.
void check_drawn(const QImage& img) {
  const int n = img.width();
  QVERIFY(img.hasAlphaChannel());
  QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
  QCOMPARE(qAlpha(img.pixel(n - 1, n - 1)), 0);
  QCOMPARE(qAlpha(img.pixel(n / 2, n / 2)), 255);
  QCOMPARE(qAlpha(img.pixel(n / 2, n / 16 + 1)), 255);
  QSet<QRgb> colours;
  for (int y = 0; y < n; y += qMax(1, n / 16))
    for (int x = 0; x < n; x += qMax(1, n / 16)) colours.insert(img.pixel(x, y));
  QVERIFY2(colours.size() >= 4, "the image is nearly uniform");
}

}  // namespace

class tst_icon : public QObject {
  Q_OBJECT

 private slots:
  void ico_plugin_present();
  void ico_entries_data();
  void ico_entries();
  void ico_as_window_icon();
  void theme_png();
};

void tst_icon::ico_plugin_present() {
  QVERIFY2(QImageReader::supportedImageFormats().contains("ico"),
           "Qt's ico image plugin is missing: the window would get no icon");
}

void tst_icon::ico_entries_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<int>("size");
  for (int i = 0; i < ico_sizes.size(); ++i)
    QTest::newRow(qPrintable(QString::number(ico_sizes[i]) + " px")) << i << ico_sizes[i];
}

void tst_icon::ico_entries() {
  QFETCH(int, index);
  QFETCH(int, size);

  QImageReader reader(ico_path);
  QCOMPARE(reader.format(), QByteArray("ico"));
  QCOMPARE(reader.imageCount(), int(ico_sizes.size()));
  QVERIFY(reader.jumpToImage(index));
  const QImage img = reader.read();
  QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
  QCOMPARE(img.size(), QSize(size, size));
  check_drawn(img);
}

void tst_icon::ico_as_window_icon() {
  // What the program does with the file: QIcon must see every size, so the
  // title bar, the task bar and the switcher each get a fitting one.
  const QIcon icon(ico_path);
  QVERIFY(!icon.isNull());
  QSet<int> got;
  for (const QSize& s : icon.availableSizes()) got.insert(s.width());
  for (int s : ico_sizes) QVERIFY2(got.contains(s), qPrintable(QString::number(s)));
  QCOMPARE(icon.pixmap(QSize(48, 48)).size(), QSize(48, 48));
}

void tst_icon::theme_png() {
  const QImage img(png_path);
  QVERIFY(!img.isNull());
  QCOMPARE(img.size(), QSize(256, 256));
  check_drawn(img);
}

QTEST_MAIN(tst_icon)
#include "tst_icon.moc"
