// The window's pure functions, checked as tables: its texts (progress, the
// time left, success, the words for the engine's failures), the parent-folder
// rule, and how the job's progress becomes the bar and the time left.
#include <QPointF>
#include <QTest>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "app/parent_folder.h"
#include "app/remaining_time.h"
#include "app/texts.h"
#include "app/work_done.h"

using texts::DoneReport;

Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(tolvane::JobProgress)

class Texts : public QObject {
  Q_OBJECT

 private slots:
  void mb_format_data();
  void mb_format();
  void mb_format_ignores_the_locale();
  void progress_text();
  void time_left_text_data();
  void time_left_text();
  void remaining_time_data();
  void remaining_time();
  void bar_value_data();
  void bar_value();
  void done_texts_data();
  void done_texts();
  void failure_message_data();
  void failure_message();
  void parent_folder_data();
  void parent_folder();
};

void Texts::mb_format_data() {
  QTest::addColumn<quint64>("nbytes");
  QTest::addColumn<QString>("text");
  QTest::newRow("empty archive") << quint64(0) << "0.0";
  QTest::newRow("just under 0.05 MB") << quint64(52428) << "0.0";
  QTest::newRow("just over 0.05 MB") << quint64(52429) << "0.1";
  QTest::newRow("exactly 1 MB") << quint64(1048576) << "1.0";
  // Exact ties go to the even digit.
  QTest::newRow("0.25 MB tie") << quint64(262144) << "0.2";
  QTest::newRow("0.75 MB tie") << quint64(786432) << "0.8";
  QTest::newRow("1.25 MB tie") << quint64(1310720) << "1.2";
  QTest::newRow("2.75 MB tie") << quint64(2883584) << "2.8";
  QTest::newRow("a byte above the tie") << quint64(1310721) << "1.3";
  QTest::newRow("a byte below 1 MB") << quint64(1048575) << "1.0";
  QTest::newRow("3.4 MB") << quint64(3565158) << "3.4";
  // No digit grouping, however large.
  QTest::newRow("1000 MB") << quint64(1048576000) << "1000.0";
  QTest::newRow("5 TiB") << quint64(5) * 1024 * 1024 * 1048576 << "5242880.0";
}

void Texts::mb_format() {
  QFETCH(quint64, nbytes);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(texts::format_mb(texts::mb_of(nbytes))), text);
}

namespace {

// A number punctuation that writes 1234.5 as "1.234,5".
struct CommaDecimals : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

}  // namespace

void Texts::mb_format_ignores_the_locale() {
  // The C library's locale, where one with "," is installed, and the C++
  // global locale, which streams take their punctuation from.
  const bool c_comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  const std::locale saved =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
  const QString text = QString::fromStdString(texts::format_mb(1234.5625));
  const QString count = QString::fromStdString(texts::progress(12345, 23456));
  std::locale::global(saved);
  std::setlocale(LC_ALL, "C");
  QCOMPARE(text, "1234.6");
  QCOMPARE(count, "12345/23456 ficheiros...");
  if (!c_comma) qInfo("no de_DE locale installed: the C library's part went unchecked");
}

void Texts::progress_text() {
  QCOMPARE(QString::fromStdString(texts::progress(5, 12)), "5/12 ficheiros...");
  QCOMPARE(QString::fromStdString(texts::progress(12345, 12345)), "12345/12345 ficheiros...");
}

void Texts::time_left_text_data() {
  QTest::addColumn<double>("seconds");
  QTest::addColumn<QString>("text");
  QTest::newRow("nothing left") << 0.0 << "cerca de 5 s";
  QTest::newRow("a few seconds") << 3.2 << "cerca de 5 s";
  QTest::newRow("seconds go up to fives") << 41.0 << "cerca de 45 s";
  QTest::newRow("the last seconds step") << 55.0 << "cerca de 55 s";
  QTest::newRow("from there, a minute") << 56.0 << "cerca de 1 min";
  QTest::newRow("minutes to the nearest") << 89.0 << "cerca de 1 min";
  QTest::newRow("a minute and a half") << 90.0 << "cerca de 2 min";
  QTest::newRow("the issue's example") << 125.0 << "cerca de 2 min";
  QTest::newRow("the last minutes") << 3569.0 << "cerca de 59 min";
  QTest::newRow("an hour") << 3570.0 << "cerca de 1 h";
  QTest::newRow("hours and tens of minutes") << 4830.0 << "cerca de 1 h 20 min";
  QTest::newRow("just under ten hours") << 35699.0 << "cerca de 9 h 50 min";
  QTest::newRow("from ten hours, whole hours") << 45000.0 << "cerca de 13 h";
  QTest::newRow("no end in sight") << HUGE_VAL << "cerca de 2778 h";
  QTest::newRow("not a number") << std::nan("") << "cerca de 2778 h";
}

void Texts::time_left_text() {
  QFETCH(double, seconds);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(texts::time_left(seconds)), text);
  QCOMPARE(QString::fromStdString(
               texts::with_time_left("120/4000 ficheiros...", texts::time_left(seconds))),
           "120/4000 ficheiros... (" + text + ")");
  QCOMPARE(QString::fromStdString(texts::with_time_left("120/4000 ficheiros...", "")),
           "120/4000 ficheiros...");
}

namespace {

// A job's samples as (elapsed s, fraction done): `rate` of the work a
// second, sampled every `every` seconds from `from` to `to`, after `start`
// of the work done at `from`.
QList<QPointF> steady(double from, double to, double start, double rate, double every = 0.1) {
  QList<QPointF> out;
  for (int k = 1; from + k * every <= to + 1e-9; ++k)
    out << QPointF(from + k * every, std::min(1.0, start + rate * k * every));
  return out;
}

}  // namespace

void Texts::remaining_time_data() {
  // Each row feeds samples in order; at each check's time (x) the time left
  // shown must be y, within `within` of it (relative), or none when y < 0.
  QTest::addColumn<QList<QPointF>>("samples");
  QTest::addColumn<QList<QPointF>>("checks");
  QTest::addColumn<double>("within");
  QTest::newRow("a steady job of 100 s")
      << steady(0, 20, 0, 0.01) << QList<QPointF>{{1, -1}, {2.9, -1}, {3, 97}, {10, 90}, {20, 80}}
      << 0.01;
  QTest::newRow("samples a second apart, or rarer")
      << steady(0, 20.4, 0, 0.01, 1.7) << QList<QPointF>{{1.7, -1}, {3.4, 96.6}, {20.4, 79.6}}
      << 0.01;
  QTest::newRow("a job of 8 s is given no time left")
      << steady(0, 8, 0, 1.0 / 8) << QList<QPointF>{{3, -1}, {5, -1}, {7.9, -1}} << 0.0;
  // Once shown, it stays to the end, down to "cerca de 5 s".
  QTest::newRow("a job of 12 s is, to its end")
      << steady(0, 12, 0, 1.0 / 12) << QList<QPointF>{{2.9, -1}, {3, 9}, {11, 1}, {12, 0}} << 0.01;
  // Between samples less than a second apart nothing changes: a burst of
  // work at 3.5 s shows only at the next second.
  QTest::newRow("at most once a second")
      << steady(0, 3, 0, 0.01, 1.0) + QList<QPointF>{{3.5, 0.2}, {3.9, 0.2}, {4.0, 0.2}}
      << QList<QPointF>{{3, 97}, {3.5, 97}, {3.9, 97}, {4.0, 39}} << 0.05;
  // 5 % of the work in one second (five times the pace), then the old pace
  // again: the estimate moves a fifth of the way to what that second alone
  // says (13 s), and comes back as the pace holds.
  QTest::newRow("a burst moves it only part of the way")
      << steady(0, 30, 0, 0.01) + steady(30, 31, 0.30, 0.05, 1.0) + steady(31, 90, 0.35, 0.01)
      << QList<QPointF>{{30, 70}, {31, 52}, {90, 6}} << 0.1;
  // The pace halves at 20 s: a second later the estimate is still near the
  // old pace's (30 s), thirty seconds later near the new one's (30 s left
  // of 60).
  QTest::newRow("a slower stretch moves it gradually")
      << steady(0, 20, 0, 0.02) + steady(20, 60, 0.40, 0.01)
      << QList<QPointF>{{20, 30}, {21, 30}, {50, 30}} << 0.15;
}

void Texts::remaining_time() {
  QFETCH(QList<QPointF>, samples);
  QFETCH(QList<QPointF>, checks);
  QFETCH(double, within);
  RemainingTime estimate;
  qsizetype next_check = 0;
  for (const QPointF& sample : samples) {
    estimate.add(sample.x(), sample.y());
    while (next_check < checks.size() && std::abs(checks[next_check].x() - sample.x()) < 1e-6) {
      const QPointF check = checks[next_check++];
      const std::optional<double> left = estimate.seconds_left();
      const QString at = QString::number(check.x());
      if (check.y() < 0) {
        QVERIFY2(!left, qPrintable(at + " s: " + QString::number(left.value_or(0))));
      } else {
        QVERIFY2(left, qPrintable(at + " s: nothing shown"));
        QVERIFY2(std::abs(*left - check.y()) <= within * check.y() + 0.5,
                 qPrintable(at + " s: " + QString::number(*left) + " against " +
                            QString::number(check.y())));
      }
    }
  }
  QCOMPARE(next_check, checks.size());
}

void Texts::bar_value_data() {
  QTest::addColumn<tolvane::JobProgress>("progress");
  QTest::addColumn<int>("value");
  using P = tolvane::JobProgress;
  const std::uint64_t big = 8u << 20;
  // One 8 MiB file, read back.
  QTest::newRow("nothing done yet") << P{{}, 0, 1, 0, big, 0, 1, 0, big} << 0;
  QTest::newRow("half its bytes read") << P{{}, 0, 1, big / 2, big, 0, 1, 0, big} << 444;
  // The read-back (an eighth of the bytes, 1 KiB an entry) is still to come.
  QTest::newRow("written, not yet read back") << P{{}, 1, 1, big, big, 0, 1, 0, big} << 888;
  QTest::newRow("half read back") << P{{}, 1, 1, big, big, 0, 1, big / 2, big} << 944;
  QTest::newRow("a byte short of the end") << P{{}, 1, 1, big, big, 0, 1, big - 1, big} << 999;
  QTest::newRow("the last entry not yet counted") << P{{}, 1, 1, big, big, 0, 1, big, big} << 999;
  QTest::newRow("done") << P{{}, 1, 1, big, big, 1, 1, big, big} << 1000;
  QTest::newRow("done, not read back") << P{{}, 1, 1, big, big, 0, 0, 0, 0} << 1000;
  // 100 000 empty files: each counts, so the bar moves without bytes.
  QTest::newRow("empty files, a quarter written")
      << P{{}, 25000, 100000, 0, 0, 0, 100000, 0, 0} << 166;
  // A hundred billion bytes: a byte short is still not the end.
  const std::uint64_t huge = 100'000'000'000;
  QTest::newRow("huge, a byte short") << P{{}, 0, 1, huge - 1, huge, 0, 0, 0, 0} << 999;
}

void Texts::bar_value() {
  QFETCH(tolvane::JobProgress, progress);
  QFETCH(int, value);
  QCOMPARE(::bar_value(progress, 1000), value);
  const double fraction = done_fraction(progress);
  QVERIFY(fraction >= 0.0 && fraction <= 1.0);
  QCOMPARE(fraction == 1.0, value == 1000);
}

void Texts::done_texts_data() {
  QTest::addColumn<std::uint64_t>("total");
  QTest::addColumn<double>("mb");
  QTest::addColumn<std::vector<std::string>>("skipped");
  QTest::addColumn<QString>("status");
  QTest::addColumn<QString>("question");

  const QString head = QStringLiteral("ZIP criado com sucesso!\n\n/d/20260315_Docs.zip\n");
  QTest::newRow("all added") << std::uint64_t(12) << 3.4 << std::vector<std::string>{}
                             << "Concluido: 12 ficheiros - 3.4 MB"
                             << head + "(12 ficheiros, 3.4 MB)\n\nAbrir a pasta?";
  QTest::newRow("one left out") << std::uint64_t(12) << 1.25
                                << std::vector<std::string>{"a/locked.xlsx"}
                                << "Concluido: 11 de 12 ficheiros - 1.2 MB"
                                << head +
                                       "(11 ficheiros, 1.2 MB)\n\n"
                                       "Nao foi possivel incluir 1 ficheiros:\na/locked.xlsx\n\n"
                                       "Abrir a pasta?";
  QTest::newRow("five left out: all named, no ellipsis")
      << std::uint64_t(7) << 0.0 << std::vector<std::string>{"1", "2", "3", "4", "5"}
      << "Concluido: 2 de 7 ficheiros - 0.0 MB"
      << head +
             "(2 ficheiros, 0.0 MB)\n\n"
             "Nao foi possivel incluir 5 ficheiros:\n1\n2\n3\n4\n5\n\n"
             "Abrir a pasta?";
  QTest::newRow("six left out: five named, then ...")
      << std::uint64_t(8) << 0.0 << std::vector<std::string>{"1", "2", "3", "4", "5", "6"}
      << "Concluido: 2 de 8 ficheiros - 0.0 MB"
      << head +
             "(2 ficheiros, 0.0 MB)\n\n"
             "Nao foi possivel incluir 6 ficheiros:\n1\n2\n3\n4\n5\n...\n\n"
             "Abrir a pasta?";
  QTest::newRow("names in UTF-8 pass through")
      << std::uint64_t(2) << 0.0 << std::vector<std::string>{"pasta/Relat\xc3\xb3rio.txt"}
      << "Concluido: 1 de 2 ficheiros - 0.0 MB"
      << head + QString::fromUtf8(
                    "(1 ficheiros, 0.0 MB)\n\n"
                    "Nao foi possivel incluir 1 ficheiros:\n"
                    "pasta/Relat\xc3\xb3rio.txt\n\nAbrir a pasta?");
}

void Texts::done_texts() {
  QFETCH(std::uint64_t, total);
  QFETCH(double, mb);
  QFETCH(std::vector<std::string>, skipped);
  QFETCH(QString, status);
  QFETCH(QString, question);
  const DoneReport report{"/d/20260315_Docs.zip", total, mb, skipped};
  QCOMPARE(QString::fromStdString(texts::done_status(report)), status);
  QCOMPARE(QString::fromStdString(texts::done_question(report)), question);
}

void Texts::failure_message_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("system_text");
  QTest::addColumn<QString>("entry_name");
  QTest::addColumn<QString>("message");
  const QString head = "Erro ao criar o ZIP:\n";
  const QString disk_full = "No space left on device: /media/usb/20260315_Docs.zip.part";
  QTest::newRow("the platform's words")
      << int(tolvane::FailureKind::system) << disk_full << "" << head + disk_full;
  QTest::newRow("no file could be read") << int(tolvane::FailureKind::no_file_readable) << ""
                                         << "" << head + "Nenhum ficheiro pode ser lido.";
  QTest::newRow("anything else, with its own text")
      << int(tolvane::FailureKind::internal) << "std::bad_alloc"
      << "" << head + "std::bad_alloc";
  QTest::newRow("an entry read back differs, named as stored")
      << int(tolvane::FailureKind::archive_mismatch) << ""
      << QString::fromUtf8("docs/Relatório.txt")
      << head + QString::fromUtf8(
                    "O arquivo escrito nao corresponde ao ficheiro lido: docs/Relatório.txt");
  QTest::newRow("the archive's directory read back is wrong")
      << int(tolvane::FailureKind::archive_mismatch) << ""
      << "" << head + "O arquivo escrito nao tem um indice valido.";
}

void Texts::failure_message() {
  QFETCH(int, kind);
  QFETCH(QString, system_text);
  QFETCH(QString, entry_name);
  QFETCH(QString, message);
  const tolvane::JobFailure failure{static_cast<tolvane::FailureKind>(kind),
                                    system_text.toStdString(), entry_name.toStdString()};
  QCOMPARE(QString::fromStdString(texts::failure_message(failure)), message);
}

void Texts::parent_folder_data() {
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QString>("parent");
  QTest::newRow("usual") << "/home/user/Docs"
                         << "/home/user";
  QTest::newRow("trailing separator") << "/home/user/Docs/"
                                      << "/home/user";
  QTest::newRow("top level") << "/Docs"
                             << "/";
  QTest::newRow("root is its own parent") << "/"
                                          << "/";
  QTest::newRow("single relative component") << "Docs"
                                             << "";
  QTest::newRow("non-ASCII kept") << QString::fromUtf8("/home/Jo\xc3\xa3o/Relat\xc3\xb3rios")
                                  << QString::fromUtf8("/home/Jo\xc3\xa3o");
#ifdef _WIN32
  QTest::newRow("drive, forward slashes") << "C:/Users/user/Docs"
                                          << "C:/Users/user";
  QTest::newRow("drive, backslashes") << "C:\\Users\\user\\Docs"
                                      << "C:\\Users\\user";
  QTest::newRow("folder on a drive root") << "C:/Docs"
                                          << "C:/";
  QTest::newRow("drive root") << "C:/"
                              << "C:/";
  QTest::newRow("drive root, backslash") << "C:\\"
                                         << "C:\\";
#endif
}

void Texts::parent_folder() {
  QFETCH(QString, folder);
  QFETCH(QString, parent);
  QCOMPARE(QString::fromStdString(tolvane::parent_folder(folder.toStdString())), parent);
}

QTEST_APPLESS_MAIN(Texts)
#include "tst_texts.moc"
