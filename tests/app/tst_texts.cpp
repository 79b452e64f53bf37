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

#include "app/form/parent_folder.h"
#include "app/tracker/remaining_time.h"
#include "app/tracker/work_done.h"
#include "app/words/texts.h"

using texts::DoneReport;

// Qt Test carries a column's values through its tables as meta-types. The macro specialises a
// template, so it must stand at namespace scope and before the first function that uses the type
// as a column.
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(tolvane::JobProgress)

class Texts : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs each of these slots as a test, except those ending in _data: such a slot is
  // called first, to fill the table of the slot with the same name less the ending. The other slot
  // then runs once a row, so both names must change together.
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
  void folder_protection_words_data();
  void folder_protection_words();
  void cloud_fetching_data();
  void cloud_fetching();
  void done_with_the_engine_report_data();
  void done_with_the_engine_report();
  void reason_words_data();
  void reason_words();
  void details_list();
  void queue_status_data();
  void queue_status();
  void summary_texts_data();
  void summary_texts();
  void close_question_data();
  void close_question();
  void parent_folder_data();
  void parent_folder();
};

// A megabyte is 1048576 bytes here, shown with one decimal. Each value put in a row must have
// exactly its column's type, which Qt Test checks at run time, hence the quint64() around plain
// numbers; a string literal is taken as a QString.
void Texts::mb_format_data() {
  QTest::addColumn<quint64>("nbytes");
  QTest::addColumn<QString>("text");
  QTest::newRow("empty archive") << quint64(0) << "0.0";
  // 52428 / 1048576 is 0.0499992, which rounds down, and one byte more gives 0.0500002, which
  // rounds up. No whole number of bytes falls on 0.05 itself, so these two rows pin the step from
  // both sides.
  QTest::newRow("just under 0.05 MB") << quint64(52428) << "0.0";
  QTest::newRow("just over 0.05 MB") << quint64(52429) << "0.1";
  QTest::newRow("exactly 1 MB") << quint64(1048576) << "1.0";
  // Exact ties go to the even digit.
  QTest::newRow("0.25 MB tie") << quint64(262144) << "0.2";
  // 0.75 is exact in binary and so a real tie between 0.7 and 0.8; the even digit takes it up,
  // where 0.25 goes down to 0.2. Rounding halves up would break the rows of 0.25 and 1.25, and
  // cutting off would break this one.
  QTest::newRow("0.75 MB tie") << quint64(786432) << "0.8";
  QTest::newRow("1.25 MB tie") << quint64(1310720) << "1.2";
  QTest::newRow("2.75 MB tie") << quint64(2883584) << "2.8";
  // 1310721 / 1048576 is 1.25000095: no longer a tie, so it goes up to 1.3 where 1.25 itself gives
  // 1.2.
  QTest::newRow("a byte above the tie") << quint64(1310721) << "1.3";
  // 0.99999905 rounds to 1.0; cutting the digits off instead would show 0.9.
  QTest::newRow("a byte below 1 MB") << quint64(1048575) << "1.0";
  QTest::newRow("3.4 MB") << quint64(3565158) << "3.4";
  // No digit grouping, however large.
  QTest::newRow("1000 MB") << quint64(1048576000) << "1000.0";
  // The cast on the first factor makes the whole product 64 bits wide; as int it would overflow,
  // since 5 TiB is about 5.5 million million bytes.
  QTest::newRow("5 TiB") << quint64(5) * 1024 * 1024 * 1048576 << "5242880.0";
}

// The bytes go through mb_of and then format_mb, so a rounding done too early in the first would
// show up here as well.
void Texts::mb_format() {
  QFETCH(quint64, nbytes);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(texts::format_mb(texts::mb_of(nbytes))), text);
}

namespace {

// A number punctuation that writes 1234.5 as "1.234,5".
struct CommaDecimals : std::numpunct<char> {
  // The grouping "\3" is the character whose value is 3, a group size of three digits, and not the
  // digit '3', whose own code would be read as the size.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

}  // namespace

// Sets a comma locale for both C and C++, formats under it, puts both back and only then compares.
// The texts must come out with a point and without grouping whatever the user's locale is.
void Texts::mb_format_ignores_the_locale() {
  // The C library's locale, where one with "," is installed, and the C++
  // global locale, which streams take their punctuation from.
  const bool c_comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  // std::locale::global returns the locale it replaces, kept for putting back. The new locale owns
  // the facet made with new and deletes it with the last locale that uses it, so there is no
  // delete here.
  const std::locale saved =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
  // 1234.5625 needs both a decimal mark and a thousands mark: with the facet's punctuation it
  // would read "1.234,6". The counts on the next line have no decimals, so they can give away the
  // grouping alone.
  const QString text = QString::fromStdString(texts::format_mb(1234.5625));
  const QString count = QString::fromStdString(texts::progress(12345, 23456));
  // Both locales go back before the first QCOMPARE, because a failing QCOMPARE returns from the
  // function at once and would leave the comma locale set for the tests that follow.
  std::locale::global(saved);
  std::setlocale(LC_ALL, "C");
  QCOMPARE(text, "1234.6");
  QCOMPARE(count, "12345/23456 ficheiros...");
  // setlocale returns null and changes nothing where the locale is not installed. The test still
  // passes then, on the strength of the C++ half, so the log says what was not covered.
  if (!c_comma) qInfo("no de_DE locale installed: the C library's part went unchecked");
}

// Compares the counts shown during a job with the words used while the files are still being
// listed. Counts appear in full, without grouping.
void Texts::progress_text() {
  QCOMPARE(QString::fromStdString(texts::progress(5, 12)), "5/12 ficheiros...");
  QCOMPARE(QString::fromStdString(texts::progress(12345, 12345)), "12345/12345 ficheiros...");
  // While the listing goes on: before the first file, then as it grows.
  QCOMPARE(QString::fromStdString(texts::counting(std::nullopt)), "a contar ficheiros...");
  // Zero is a count like the others and is shown; only the empty optional above leaves the number
  // out.
  QCOMPARE(QString::fromStdString(texts::counting(0)), "a contar ficheiros... 0 encontrados");
  QCOMPARE(QString::fromStdString(texts::counting(250000)),
           "a contar ficheiros... 250000 encontrados");
  // The same words as counting, but with a capital letter, for use as a text of its own.
  QCOMPARE(QString::fromStdString(texts::counting_status(7)),
           "A contar ficheiros... 7 encontrados");
}

// The rows stand on both sides of each change of unit: seconds in steps of five, then minutes,
// then hours with tens of minutes, then whole hours. A change to one threshold should move a row
// here.
void Texts::time_left_text_data() {
  QTest::addColumn<double>("seconds");
  QTest::addColumn<QString>("text");
  // Five seconds is the least that is shown, so even 0 s gives "cerca de 5 s".
  QTest::newRow("nothing left") << 0.0 << "cerca de 5 s";
  QTest::newRow("a few seconds") << 3.2 << "cerca de 5 s";
  // Seconds round up to the next five: 41 becomes 45, though 40 is nearer.
  QTest::newRow("seconds go up to fives") << 41.0 << "cerca de 45 s";
  QTest::newRow("the last seconds step") << 55.0 << "cerca de 55 s";
  // 56 s rounds up to 60, which is shown as a minute and not as "60 s".
  QTest::newRow("from there, a minute") << 56.0 << "cerca de 1 min";
  // Minutes go to the nearest and no longer up: 89 / 60 is 1.48 and gives 1, while 90 / 60 is 1.5
  // and gives 2 in the next row.
  QTest::newRow("minutes to the nearest") << 89.0 << "cerca de 1 min";
  QTest::newRow("a minute and a half") << 90.0 << "cerca de 2 min";
  QTest::newRow("the issue's example") << 125.0 << "cerca de 2 min";
  // 3569 / 60 is 59.48 and stays at 59 min. One second more makes 59.5, which rounds to 60 and
  // must be written as 1 h, as the next row expects.
  QTest::newRow("the last minutes") << 3569.0 << "cerca de 59 min";
  QTest::newRow("an hour") << 3570.0 << "cerca de 1 h";
  // 4830 s is 80.5 minutes, to the nearest ten 80, so 1 h 20 min.
  QTest::newRow("hours and tens of minutes") << 4830.0 << "cerca de 1 h 20 min";
  // 35699 s is 594.98 minutes, just below the halfway mark of 595, so it goes down to 590 minutes:
  // 9 h 50 min.
  QTest::newRow("just under ten hours") << 35699.0 << "cerca de 9 h 50 min";
  // 45000 / 3600 is 12.5 hours, shown as 13 with the minutes dropped.
  QTest::newRow("from ten hours, whole hours") << 45000.0 << "cerca de 13 h";
  // An infinite time must still end in a finite number of hours, and the next row expects the same
  // text for not-a-number. Neither may reach the conversion to a whole number unchecked, as that
  // has no defined result in C++.
  QTest::newRow("no end in sight") << HUGE_VAL << "cerca de 2778 h";
  QTest::newRow("not a number") << std::nan("") << "cerca de 2778 h";
}

// Checks each text alone and again in brackets after a count, the form the progress line takes.
void Texts::time_left_text() {
  QFETCH(double, seconds);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(texts::time_left(seconds)), text);
  QCOMPARE(QString::fromStdString(
               texts::with_time_left("120/4000 ficheiros...", texts::time_left(seconds))),
           "120/4000 ficheiros... (" + text + ")");
  // With no time left to show, the count stands alone, without empty brackets.
  QCOMPARE(QString::fromStdString(texts::with_time_left("120/4000 ficheiros...", "")),
           "120/4000 ficheiros...");
}

namespace {

// A job's samples as (elapsed s, fraction done): `rate` of the work a
// second, sampled every `every` seconds from `from` to `to`, after `start`
// of the work done at `from`.
QList<QPointF> steady(double from, double to, double start, double rate, double every = 0.1) {
  // The first point is one step after `from`, so stretches can be joined with + without giving the
  // same time twice. For example steady(0, 3, 0, 0.01, 1.0) gives (1, 0.01), (2, 0.02) and (3,
  // 0.03).
  QList<QPointF> out;
  // Times are worked out as k * every, not summed, so rounding errors don't pile up. The 1e-9
  // keeps the last sample at `to` when the product lands a hair above it; a check at that time
  // would otherwise find no sample. The fraction is capped at 1.0 for the same kind of error.
  for (int k = 1; from + k * every <= to + 1e-9; ++k)
    out << QPointF(from + k * every, std::min(1.0, start + rate * k * every));
  return out;
}

}  // namespace

void Texts::remaining_time_data() {
  // Each row feeds samples in order; at each check's time (x) the time left
  // shown must be y, within `within` of it (relative), or none when y < 0.
  QTest::addColumn<QList<QPointF>>("samples");
  // The checks must be in order of time, and each must fall on the time of a sample, or the test
  // fails at its end.
  QTest::addColumn<QList<QPointF>>("checks");
  QTest::addColumn<double>("within");
  // At 3 s three hundredths are done at 0.01 a second, so 0.97 / 0.01 = 97 s are left. At 2.9 s
  // the pace is the same, but the job is too young for an estimate to be shown.
  QTest::newRow("a steady job of 100 s")
      << steady(0, 20, 0, 0.01) << QList<QPointF>{{1, -1}, {2.9, -1}, {3, 97}, {10, 90}, {20, 80}}
      << 0.01;
  // Samples fall at 1.7, 3.4 and so on to 20.4 s. At 3.4 s the work left is 0.966, so 96.6 s: the
  // estimate has to use the real time between samples and not assume one a second.
  QTest::newRow("samples a second apart, or rarer")
      << steady(0, 20.4, 0, 0.01, 1.7) << QList<QPointF>{{1.7, -1}, {3.4, 96.6}, {20.4, 79.6}}
      << 0.01;
  // At 3 s this job has 5 s left and no time is shown, while the job of 12 s in the next row has 9
  // s left and gets one. All checks here expect nothing, so the tolerance of 0.0 plays no part.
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

// Plays a row's samples into a fresh RemainingTime and asks for the time left right after the
// sample whose time matches the next check.
void Texts::remaining_time() {
  QFETCH(QList<QPointF>, samples);
  QFETCH(QList<QPointF>, checks);
  QFETCH(double, within);
  // The estimate depends on the samples before it, so each row needs its own object.
  RemainingTime estimate;
  qsizetype next_check = 0;
  for (const QPointF& sample : samples) {
    estimate.add(sample.x(), sample.y());
    // The sample times are computed, so they are matched within 1e-6 and not with ==. The size
    // test comes first, to keep from reading past the last check. It's a loop so that two checks
    // at the same time would both be taken.
    while (next_check < checks.size() && std::abs(checks[next_check].x() - sample.x()) < 1e-6) {
      const QPointF check = checks[next_check++];
      const std::optional<double> left = estimate.seconds_left();
      const QString at = QString::number(check.x());
      if (check.y() < 0) {
        // The message may be built even when the check holds and there is no value, so it uses
        // value_or and not *left.
        QVERIFY2(!left, qPrintable(at + " s: " + QString::number(left.value_or(0))));
      } else {
        // QVERIFY2 returns on failure, so the lines after it can read *left without a further
        // test.
        QVERIFY2(left, qPrintable(at + " s: nothing shown"));
        // The half second on top of the relative tolerance matters near the end, where a share of
        // almost nothing leaves no room: at 97 s and 0.01 the margin is 0.97 + 0.5 = 1.47 s, at 0
        // s it is still 0.5 s.
        QVERIFY2(std::abs(*left - check.y()) <= within * check.y() + 0.5,
                 qPrintable(at + " s: " + QString::number(*left) + " against " +
                            QString::number(check.y())));
      }
    }
  }
  // A check whose time matches no sample is not consumed and holds up those after it, so they
  // would all go untested. This comparison turns that into a failure.
  QCOMPARE(next_check, checks.size());
}

// The values are thousandths of the whole bar. In each row the numbers go in pairs of done and
// total: entries written, bytes read, entries read back and bytes read back.
void Texts::bar_value_data() {
  QTest::addColumn<tolvane::JobProgress>("progress");
  QTest::addColumn<int>("value");
  using P = tolvane::JobProgress;
  // 8u << 20 is 8388608 bytes, large enough that the weight of a single entry does not change the
  // expected thousandths.
  const std::uint64_t big = 8u << 20;
  // One 8 MiB file, read back.
  QTest::newRow("nothing done yet") << P{{}, 0, 1, 0, big, 0, 1, 0, big} << 0;
  // The whole work is the 8388608 bytes plus an eighth for the read-back, 9437184 in all, and the
  // small weight of the entry. Half the bytes, 4194304, is 0.444 of that.
  QTest::newRow("half its bytes read") << P{{}, 0, 1, big / 2, big, 0, 1, 0, big} << 444;
  // The read-back (an eighth of the bytes, 1 KiB an entry) is still to come.
  QTest::newRow("written, not yet read back") << P{{}, 1, 1, big, big, 0, 1, 0, big} << 888;
  // 8388608 bytes written plus half of the read-back's 1048576 make 8912896 of 9437184, or 0.9444,
  // cut to 944.
  QTest::newRow("half read back") << P{{}, 1, 1, big, big, 0, 1, big / 2, big} << 944;
  // One byte of 8 MiB is far less than a thousandth, so rounding to the nearest would already show
  // a full bar. The value has to be cut down.
  QTest::newRow("a byte short of the end") << P{{}, 1, 1, big, big, 0, 1, big - 1, big} << 999;
  // All the bytes are done here, but one entry is still open: the full bar waits for the entries
  // too.
  QTest::newRow("the last entry not yet counted") << P{{}, 1, 1, big, big, 0, 1, big, big} << 999;
  // Every pair is complete, which is what 1000 stands for.
  QTest::newRow("done") << P{{}, 1, 1, big, big, 1, 1, big, big} << 1000;
  // A total of zero for the read-back means there is none, and its share must not be missing from
  // a finished bar.
  QTest::newRow("done, not read back") << P{{}, 1, 1, big, big, 0, 0, 0, 0} << 1000;
  // 100 000 empty files: each counts, so the bar moves without bytes.
  QTest::newRow("empty files, a quarter written")
      << P{{}, 25000, 100000, 0, 0, 0, 100000, 0, 0} << 166;
  // A hundred billion bytes: a byte short is still not the end.
  const std::uint64_t huge = 100'000'000'000;
  // The missing part is so small that float precision, or rounding to the nearest, would turn it
  // into 1.
  QTest::newRow("huge, a byte short") << P{{}, 0, 1, huge - 1, huge, 0, 0, 0, 0} << 999;
}

// Tests the bar and the fraction together, as both come from the same progress.
void Texts::bar_value() {
  QFETCH(tolvane::JobProgress, progress);
  QFETCH(int, value);
  // The leading :: is needed: inside the class, bar_value alone would name this slot and not the
  // function under test.
  QCOMPARE(::bar_value(progress, 1000), value);
  const double fraction = done_fraction(progress);
  QVERIFY(fraction >= 0.0 && fraction <= 1.0);
  // The two must agree on the end, in both directions: a full bar means a fraction of exactly 1.0,
  // and no other fraction may fill it.
  QCOMPARE(fraction == 1.0, value == 1000);
}

// The report in these rows holds the total and the names left out; the number of files added is
// expected as the difference. The names come one a line, and "..." stands for those past the
// limit.
void Texts::done_texts_data() {
  // std::uint64_t and quint64 are different types on some platforms, even at the same width, so
  // the casts in the rows name the column's own type.
  QTest::addColumn<std::uint64_t>("total");
  QTest::addColumn<double>("mb");
  QTest::addColumn<std::vector<std::string>>("skipped");
  QTest::addColumn<QString>("status");
  QTest::addColumn<QString>("question");
  // How many names the question may list (fewer on a small screen).
  QTest::addColumn<int>("names_shown");

  const QString head = QStringLiteral("ZIP criado com sucesso!\n\n/d/20260315_Docs.zip\n");
  // With nothing left out, the status gives one number and the question has no list.
  QTest::newRow("all added") << std::uint64_t(12) << 3.4 << std::vector<std::string>{}
                             << "Concluido: 12 ficheiros - 3.4 MB"
                             << head + "(12 ficheiros, 3.4 MB)\n\nAbrir a pasta?"
                             << int(texts::skipped_names_shown);
  // 12 in all less 1 left out gives 11, in both texts. The size of 1.25 is a tie and shows as 1.2,
  // by the rule checked in mb_format.
  QTest::newRow("one left out") << std::uint64_t(12) << 1.25
                                << std::vector<std::string>{"a/locked.xlsx"}
                                << "Concluido: 11 de 12 ficheiros - 1.2 MB"
                                << head +
                                       "(11 ficheiros, 1.2 MB)\n\n"
                                       "Nao foi possivel incluir 1 ficheiros:\na/locked.xlsx\n\n"
                                       "Abrir a pasta?"
                                << int(texts::skipped_names_shown);
  // Five names just fit the normal limit. An ellipsis here would announce more names where there
  // are none.
  QTest::newRow("five left out: all named, no ellipsis")
      << std::uint64_t(7) << 0.0 << std::vector<std::string>{"1", "2", "3", "4", "5"}
      << "Concluido: 2 de 7 ficheiros - 0.0 MB"
      << head +
             "(2 ficheiros, 0.0 MB)\n\n"
             "Nao foi possivel incluir 5 ficheiros:\n1\n2\n3\n4\n5\n\n"
             "Abrir a pasta?"
      << int(texts::skipped_names_shown);
  QTest::newRow("six left out: five named, then ...")
      << std::uint64_t(8) << 0.0 << std::vector<std::string>{"1", "2", "3", "4", "5", "6"}
      << "Concluido: 2 de 8 ficheiros - 0.0 MB"
      << head +
             "(2 ficheiros, 0.0 MB)\n\n"
             "Nao foi possivel incluir 6 ficheiros:\n1\n2\n3\n4\n5\n...\n\n"
             "Abrir a pasta?"
      << int(texts::skipped_names_shown);
  // \xc3\xb3 are the two UTF-8 bytes of the letter ó. An escape of this kind takes in all hex
  // digits that follow it, so such a literal has to be split if the next letter is from a to f.
  QTest::newRow("names in UTF-8 pass through")
      << std::uint64_t(2) << 0.0 << std::vector<std::string>{"pasta/Relat\xc3\xb3rio.txt"}
      << "Concluido: 1 de 2 ficheiros - 0.0 MB"
      << head + QString::fromUtf8(
                    "(1 ficheiros, 0.0 MB)\n\n"
                    "Nao foi possivel incluir 1 ficheiros:\n"
                    "pasta/Relat\xc3\xb3rio.txt\n\nAbrir a pasta?")
      << int(texts::skipped_names_shown);
  // The limit of two cuts only the list; the sentence above it still counts all six files.
  QTest::newRow("six left out, two names shown")
      << std::uint64_t(8) << 0.0 << std::vector<std::string>{"1", "2", "3", "4", "5", "6"}
      << "Concluido: 2 de 8 ficheiros - 0.0 MB"
      << head +
             "(2 ficheiros, 0.0 MB)\n\n"
             "Nao foi possivel incluir 6 ficheiros:\n1\n2\n...\n\n"
             "Abrir a pasta?"
      << 2;
  // With a limit of zero the "..." stays as the one sign that a list exists.
  QTest::newRow("six left out, no name shown")
      << std::uint64_t(8) << 0.0 << std::vector<std::string>{"1", "2", "3", "4", "5", "6"}
      << "Concluido: 2 de 8 ficheiros - 0.0 MB"
      << head +
             "(2 ficheiros, 0.0 MB)\n\n"
             "Nao foi possivel incluir 6 ficheiros:\n...\n\n"
             "Abrir a pasta?"
      << 0;
}

// Builds the report straight from the row, without a job's result, and compares the status line
// and the dialog's question.
void Texts::done_texts() {
  QFETCH(std::uint64_t, total);
  QFETCH(double, mb);
  QFETCH(std::vector<std::string>, skipped);
  QFETCH(QString, status);
  QFETCH(QString, question);
  QFETCH(int, names_shown);
  // The values are matched to the fields by position, so a new field in the middle of DoneReport
  // would shift them.
  const DoneReport report{"/d/20260315_Docs.zip", total, mb, skipped};
  QCOMPARE(QString::fromStdString(texts::done_status(report)), status);
  QCOMPARE(QString::fromStdString(texts::done_question(report, std::size_t(names_shown))),
           question);
}

// The kind decides which other columns count: the system's text for some, the entry's name for
// another. The kinds travel as int, which needs no meta-type declaration for the enum.
void Texts::failure_message_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("system_text");
  QTest::addColumn<QString>("entry_name");
  // The last row gives 0xFFFFFFFF, which is 4294967295 bytes, one short of 4 GiB; that is why its
  // text speaks of files of 4 GB or more.
  QTest::addColumn<qulonglong>("limit_nbytes");
  QTest::addColumn<QString>("message");
  const QString head = "Erro ao criar o ZIP:\n";
  const QString disk_full = "No space left on device: /media/usb/20260315_Docs.zip.part";
  QTest::newRow("the platform's words")
      << int(tolvane::FailureKind::system) << disk_full << "" << 0ull << head + disk_full;
  // This kind has words of its own, so its row needs no text from the system.
  QTest::newRow("no file could be read") << int(tolvane::FailureKind::no_file_readable) << ""
                                         << "" << 0ull << head + "Nenhum ficheiro pode ser lido.";
  QTest::newRow("anything else, with its own text")
      << int(tolvane::FailureKind::internal) << "std::bad_alloc"
      << "" << 0ull << head + "std::bad_alloc";
  QTest::newRow("an entry read back differs, named as stored")
      << int(tolvane::FailureKind::archive_mismatch) << ""
      << QString::fromUtf8("docs/Relatório.txt") << 0ull
      << head + QString::fromUtf8(
                    "O arquivo escrito nao corresponde ao ficheiro lido: docs/Relatório.txt");
  // The same kind as the row before, told apart by the empty entry name: without one, the mismatch
  // is in the archive's index and not in a stored file.
  QTest::newRow("the archive's directory read back is wrong")
      << int(tolvane::FailureKind::archive_mismatch) << ""
      << "" << 0ull << head + "O arquivo escrito nao tem um indice valido.";
  // A FAT stick with free space: the limit and the way out, never a full disk.
  QTest::newRow("the destination holds no file this large")
      << int(tolvane::FailureKind::destination_limit) << ""
      << "" << 0xFFFFFFFFull
      << head +
             "O destino e uma pen ou disco em FAT32, que nao guarda ficheiros de 4 GB ou mais, "
             "e este ZIP seria maior. Escolha outro destino, ou formate a pen em exFAT ou NTFS "
             "(formatar apaga tudo o que ela tem).";
}

// Puts the failure together by position: kind, system text, entry name, limit.
void Texts::failure_message() {
  QFETCH(int, kind);
  QFETCH(QString, system_text);
  QFETCH(QString, entry_name);
  QFETCH(qulonglong, limit_nbytes);
  QFETCH(QString, message);
  const tolvane::JobFailure failure{static_cast<tolvane::FailureKind>(kind),
                                    system_text.toStdString(), entry_name.toStdString(),
                                    limit_nbytes};
  QCOMPARE(QString::fromStdString(texts::failure_message(failure)), message);
}

// The extra words are expected only when three things meet: the archive could not be created, the
// cause is a denied access or a path not found, and the protection is on. Each row without them
// misses one of the three.
void Texts::folder_protection_words_data() {
  QTest::addColumn<bool>("creating");  // the archive's creation failed, else a later step
  QTest::addColumn<int>("cause");
  QTest::addColumn<bool>("protection_on");
  QTest::addColumn<bool>("named");
  using tolvane::SystemCause;
  QTest::newRow("access denied, on") << true << int(SystemCause::no_permission) << true << true;
  // "Not found" counts as well as "access denied" for the creation of the archive, so vanished is
  // named here too.
  QTest::newRow("not found, on") << true << int(SystemCause::vanished) << true << true;
  QTest::newRow("access denied, off") << true << int(SystemCause::no_permission) << false << false;
  QTest::newRow("in use, on") << true << int(SystemCause::in_use) << true << false;
  QTest::newRow("another text, on") << true << int(SystemCause::other) << true << false;
  // Same cause and same setting as the first row, but in a later step: the file had been created
  // by then, so the words would not fit.
  QTest::newRow("denied while written, on")
      << false << int(SystemCause::no_permission) << true << false;
}

// Checks the same failure in both places where it is told, and the rule that decides whether the
// words can apply at all.
void Texts::folder_protection_words() {
  QFETCH(bool, creating);
  QFETCH(int, cause);
  QFETCH(bool, protection_on);
  QFETCH(bool, named);
  // The text keeps its line break in the middle, to show that the system's words are passed on as
  // they are.
  const std::string denied = "Access is denied.\r\n: C:\\Users\\u\\Documents\\20260315_Docs.zip";
  tolvane::JobFailure failure{tolvane::FailureKind::system, denied};
  failure.step = creating ? tolvane::FailureStep::creating_archive : tolvane::FailureStep::other;
  failure.cause = static_cast<tolvane::SystemCause>(cause);
  const std::string after = named ? std::string("\n\n") + texts::folder_protection : "";
  // The system's own text first, in the dialog and in a queue's summary.
  QCOMPARE(texts::failure_message(failure, protection_on),
           "Erro ao criar o ZIP:\n" + denied + after);
  QCOMPARE(texts::failure_reason(failure, protection_on), denied + after);
  // blocked_by_protection looks at the failure alone and does not know the setting, so it is true
  // for the denied creation with the protection off, where no words are added. A new row with the
  // protection off and another cause would need this expression changed.
  QCOMPARE(texts::blocked_by_protection(failure), named || (creating && !protection_on));
}

namespace {

// The cause comes before the text in the parameters but after it in the reason's fields, so that
// most callers can leave the text out.
tolvane::SkippedFile skipped(std::string name, tolvane::SkipKind kind,
                             tolvane::SystemCause cause = tolvane::SystemCause::other,
                             std::string system_text = {}) {
  return {std::move(name), {kind, std::move(system_text), cause}};
}

// Fills in just the numbers. The lists stay empty, so the caller has to add the files left out to
// match the difference between total and added.
tolvane::PackResult result_of(std::size_t total, std::size_t added, std::uint64_t nbytes) {
  tolvane::PackResult result;
  result.total = total;
  result.added = added;
  result.archive_nbytes = nbytes;
  return result;
}

}  // namespace

void Texts::done_with_the_engine_report_data() {
  // The engine's count of files added is shown as it is, not worked out
  // again from the list of files left out; folders left out get a line of
  // their own, so that the success is not read as "everything is in it".
  QTest::addColumn<int>("files_left_out");
  // The folders are counted apart: they change neither the 40 files in the total nor the number
  // added.
  QTest::addColumn<int>("folders_left_out");
  QTest::addColumn<QString>("status");
  QTest::addColumn<QString>("question");
  const QString head = QStringLiteral("ZIP criado com sucesso!\n\n/d/20260315_Docs.zip\n");
  QTest::newRow("nothing left out") << 0 << 0 << "Concluido: 40 ficheiros - 1.0 MB"
                                    << head + "(40 ficheiros, 1.0 MB)\n\nAbrir a pasta?";
  // One folder takes the singular sentence, more take the plural one in the row below. The status
  // line does not mention folders.
  QTest::newRow("one folder left out")
      << 0 << 1 << "Concluido: 40 ficheiros - 1.0 MB"
      << head + "(40 ficheiros, 1.0 MB)\n\nFicou de fora 1 pasta.\n\nAbrir a pasta?";
  // 40 less 2 files gives 38; the 3 folders are not taken off. The names f0 and f1 come in the
  // order they were put in the list.
  QTest::newRow("files and folders left out")
      << 2 << 3 << "Concluido: 38 de 40 ficheiros - 1.0 MB"
      << head +
             "(38 ficheiros, 1.0 MB)\n\nNao foi possivel incluir 2 ficheiros:\nf0\nf1\n"
             "Ficaram de fora 3 pastas.\n\nAbrir a pasta?";
}

// Goes through done_report, the step from the engine's result to the window's texts, which
// done_texts leaves out by building the report by hand.
void Texts::done_with_the_engine_report() {
  QFETCH(int, files_left_out);
  QFETCH(int, folders_left_out);
  QFETCH(QString, status);
  QFETCH(QString, question);
  // 1048576 bytes make the "1.0 MB" of every row.
  tolvane::PackResult result = result_of(40, 40 - files_left_out, 1048576);
  for (int i = 0; i < files_left_out; ++i)
    result.skipped.push_back(skipped("f" + std::to_string(i), tolvane::SkipKind::not_regular));
  for (int i = 0; i < folders_left_out; ++i)
    result.skipped_folders.push_back(
        skipped("d" + std::to_string(i), tolvane::SkipKind::link_not_followed));
  // Files renamed or changed are in the archive: they change no count.
  result.noticed.push_back({"a:b.txt", tolvane::NoticeKind::renamed, "a_b.txt"});
  const DoneReport report = texts::done_report("/d/20260315_Docs.zip", result);
  QCOMPARE(QString::fromStdString(texts::done_status(report)), status);
  // Without a second argument the question uses its own default for the number of names.
  QCOMPARE(QString::fromStdString(texts::done_question(report)), question);
}

// For a file or folder that could not be read, a known cause has its own words; other causes pass
// on the system's text, and if that is empty a general sentence takes its place. The remaining
// kinds speak for themselves.
void Texts::reason_words_data() {
  using tolvane::SkipKind;
  using tolvane::SystemCause;
  QTest::addColumn<int>("kind");
  QTest::addColumn<int>("cause");
  QTest::addColumn<QString>("system_text");
  QTest::addColumn<QString>("words");
  const QString denied = "Permission denied: /src/a";
  // The system's text is given but must not appear: the known cause wins over it.
  QTest::newRow("file in use") << int(SkipKind::unreadable) << int(SystemCause::in_use)
                               << "The process cannot access the file"
                               << "em uso por outro programa";
  QTest::newRow("file without permission")
      << int(SkipKind::unreadable) << int(SystemCause::no_permission) << denied << "sem permissao";
  QTest::newRow("file vanished") << int(SkipKind::unreadable) << int(SystemCause::vanished)
                                 << "No such file or directory"
                                 << "desapareceu";
  QTest::newRow("file, another cause: the platform's words")
      << int(SkipKind::unreadable) << int(SystemCause::other) << "Input/output error"
      << "Input/output error";
  // With no text to pass on, the line must still say something, or the list would show a name
  // followed by nothing.
  QTest::newRow("file, another cause without words")
      << int(SkipKind::unreadable) << int(SystemCause::other) << ""
      << "nao foi possivel ler";
  QTest::newRow("not a regular file") << int(SkipKind::not_regular) << int(SystemCause::other) << ""
                                      << "nao e um ficheiro comum";
  QTest::newRow("a link to nothing") << int(SkipKind::broken_link) << int(SystemCause::other) << ""
                                     << "ligacao partida";
  QTest::newRow("name too long") << int(SkipKind::name_too_long) << int(SystemCause::other) << ""
                                 << "nome demasiado longo para um ZIP";
  QTest::newRow("shrank") << int(SkipKind::shrank) << int(SystemCause::other) << ""
                          << "ficou mais pequeno durante a leitura";
  QTest::newRow("grew past 4 GiB") << int(SkipKind::grew_past_4gib) << int(SystemCause::other) << ""
                                   << "passou de 4 GiB durante a leitura";
  QTest::newRow("folder without permission")
      << int(SkipKind::folder_unreadable) << int(SystemCause::no_permission) << denied
      << "sem permissao";
  QTest::newRow("folder vanished")
      << int(SkipKind::folder_unreadable) << int(SystemCause::vanished) << ""
      << "desapareceu";
  QTest::newRow("folder, another cause")
      << int(SkipKind::folder_unreadable) << int(SystemCause::other) << "Input/output error"
      << "Input/output error";
  // The general sentence differs from the one for files: here a folder could not be opened.
  QTest::newRow("folder, another cause without words")
      << int(SkipKind::folder_unreadable) << int(SystemCause::other) << ""
      << "nao foi possivel abrir a pasta";
  QTest::newRow("link to a folder")
      << int(SkipKind::link_not_followed) << int(SystemCause::other) << ""
      << "ligacao nao seguida";
  QTest::newRow("a loop") << int(SkipKind::folder_repeated) << int(SystemCause::other) << ""
                          << "repeticao de uma pasta acima";
  // The plain words first, then why the system could not fetch it.
  QTest::newRow("only in the cloud, not fetched")
      << int(SkipKind::cloud_not_fetched) << int(SystemCause::cloud_unavailable)
      << "The cloud file provider is not running."
      << "so esta na nuvem e nao foi possivel transferi-lo: The cloud file provider is not "
         "running.";
  // Without the system's text the colon goes too, so the sentence does not end in the air.
  QTest::newRow("only in the cloud, without the system's words")
      << int(SkipKind::cloud_not_fetched) << int(SystemCause::cloud_unavailable) << ""
      << "so esta na nuvem e nao foi possivel transferi-lo";
  // The sentence about the cloud belongs to the kind cloud_not_fetched. A folder with the same
  // cause has another kind and gets the system's text alone.
  QTest::newRow("folder in the cloud: the platform's words")
      << int(SkipKind::folder_unreadable) << int(SystemCause::cloud_unavailable)
      << "The cloud file provider is not running."
      << "The cloud file provider is not running.";
}

// Turns the ints back into their enums and builds the reason in the order kind, text, cause.
void Texts::reason_words() {
  QFETCH(int, kind);
  QFETCH(int, cause);
  QFETCH(QString, system_text);
  QFETCH(QString, words);
  const tolvane::SkipReason reason{static_cast<tolvane::SkipKind>(kind), system_text.toStdString(),
                                   static_cast<tolvane::SystemCause>(cause)};
  QCOMPARE(QString::fromStdString(texts::skip_reason(reason)), words);
}

// Checks the long list behind the dialog: folders first, then files, then notes, then the cloud.
// Blocks are separated by an empty line, and a block with nothing in it leaves out its heading as
// well.
void Texts::details_list() {
  using tolvane::NoticeKind;
  using tolvane::SkipKind;
  using tolvane::SystemCause;
  // Nothing to say: no details at all.
  QCOMPARE(QString::fromStdString(texts::done_details(result_of(3, 3, 10))), QString());

  // Six files, four added: the two missing ones are the two entries put in `skipped` below.
  tolvane::PackResult result = result_of(6, 4, 10);
  // Folders get a "/" after the name in the text, which is how a reader tells them from files.
  result.skipped_folders = {skipped("Fotos/privado", SkipKind::folder_unreadable,
                                    SystemCause::no_permission, "Permission denied"),
                            skipped("atalho", SkipKind::link_not_followed),
                            skipped("montagem/volta", SkipKind::folder_repeated)};
  result.skipped = {skipped("relatorio.docx", SkipKind::unreadable, SystemCause::in_use),
                    skipped("pipe", SkipKind::not_regular)};
  // The third value is the name inside the archive. It appears in the text for a renamed file; for
  // one changed while read it is the same name again and is not repeated.
  result.noticed = {{"a:b.txt", NoticeKind::renamed, "a_b.txt"},
                    {"base.sqlite", NoticeKind::changed_while_read, "base.sqlite"},
                    {"Relat\xc3\xb3rio.", NoticeKind::renamed, "Relat\xc3\xb3rio_"}};
  QCOMPARE(QString::fromStdString(texts::done_details(result)),
           QString::fromUtf8("Pastas deixadas de fora, com tudo o que contem:\n"
                             "Fotos/privado/ - sem permissao\n"
                             "atalho/ - ligacao nao seguida\n"
                             "montagem/volta/ - repeticao de uma pasta acima\n"
                             "\n"
                             "Ficheiros deixados de fora:\n"
                             "relatorio.docx - em uso por outro programa\n"
                             "pipe - nao e um ficheiro comum\n"
                             "\n"
                             "Ficheiros guardados com uma nota:\n"
                             "a:b.txt - guardado como a_b.txt\n"
                             "base.sqlite - alterado durante a leitura\n"
                             "Relat\xc3\xb3rio. - guardado como Relat\xc3\xb3rio_\n"));
  // One kind alone: its heading only.
  tolvane::PackResult one = result_of(2, 2, 10);
  one.noticed = {{"x", NoticeKind::changed_while_read, "x"}};
  QCOMPARE(QString::fromStdString(texts::done_details(one)),
           "Ficheiros guardados com uma nota:\nx - alterado durante a leitura\n");
  // Files fetched from the cloud: how many and how much, after the rest.
  one.cloud_files_fetched = 3;
  // Five and a half times 1048576 bytes, so the text must read 5.5 MB.
  one.cloud_fetched_nbytes = 5 * 1048576 + 1048576 / 2;
  QCOMPARE(QString::fromStdString(texts::done_details(one)),
           "Ficheiros guardados com uma nota:\nx - alterado durante a leitura\n\n"
           "Transferidos da nuvem: 3 ficheiros, 5.5 MB.\n");
  // The cloud line alone: no heading and no empty line in front of it, and the singular "ficheiro"
  // for one.
  tolvane::PackResult fetched = result_of(2, 2, 10);
  fetched.cloud_files_fetched = 1;
  // 1000 bytes are 0.00095 MB, shown as 0.0. The line still appears, since it depends on a file
  // having been fetched and not on the rounded size.
  fetched.cloud_fetched_nbytes = 1000;
  QCOMPARE(QString::fromStdString(texts::done_details(fetched)),
           "Transferidos da nuvem: 1 ficheiro, 0.0 MB.\n");
}

// Only the last part of the path is shown, and the number already fetched follows it when there is
// one.
void Texts::cloud_fetching_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("fetched");
  QTest::addColumn<QString>("status");
  // With none fetched yet the second half is left out, instead of saying "0 ja transferidos".
  QTest::newRow("the first") << "Fotos/2024/praia.jpg" << 0 << "A transferir da nuvem: praia.jpg";
  QTest::newRow("one fetched") << "relatorio.docx" << 1
                               << "A transferir da nuvem: relatorio.docx - 1 ja transferido";
  QTest::newRow("several fetched")
      << "a/b.pdf" << 12 << "A transferir da nuvem: b.pdf - 12 ja transferidos";
  // The name of 42 characters is cut to its first 25 plus "...". The count is in characters: the
  // letters ç and ã take two bytes each, so counting bytes would cut earlier and could split a
  // letter.
  QTest::newRow("a long name, shortened")
      << QString::fromUtf8("Documentos/Apresentação do projeto final de 2024.pptx") << 2
      << QString::fromUtf8(
             "A transferir da nuvem: Apresentação do projeto f... - 2 ja transferidos");
}

void Texts::cloud_fetching() {
  QFETCH(QString, name);
  QFETCH(int, fetched);
  QFETCH(QString, status);
  QCOMPARE(QString::fromStdString(
               texts::cloud_fetching(name.toStdString(), static_cast<std::size_t>(fetched))),
           status);
}

// The line starts with the folder's last part, and its brackets hold up to two things, the time
// left and the number waiting, joined by "; ".
void Texts::queue_status_data() {
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QString>("count");
  QTest::addColumn<QString>("left");
  QTest::addColumn<int>("waiting");
  QTest::addColumn<QString>("status");
  QTest::newRow("two waiting, time left")
      << "/home/u/Docs"
      << "120/4000 ficheiros..."
      << "cerca de 2 min" << 2
      << "Docs: 120/4000 ficheiros... (cerca de 2 min; mais 2 pastas em espera)";
  // The trailing separator is passed over, or the name would come out empty. With no time left the
  // brackets hold just the folders waiting, in the singular for one.
  QTest::newRow("one waiting, no time left yet")
      << "/home/u/Docs/"
      << "5/12 ficheiros..."
      << "" << 1 << "Docs: 5/12 ficheiros... (mais 1 pasta em espera)";
  // Backslashes separate too, and this row runs on every platform, unlike those of parent_folder.
  // With none waiting, the brackets hold the time alone.
  QTest::newRow("the last of a queue")
      << "C:\\Users\\u\\Fotos"
      << "5/12 ficheiros..."
      << "cerca de 5 s" << 0 << "Fotos: 5/12 ficheiros... (cerca de 5 s)";
  // Cut like the long name in cloud_fetching: 25 characters and "...", with the two bytes of ó
  // counted as one character.
  QTest::newRow("a long name is shortened")
      << QString::fromUtf8("/m/Relat\xc3\xb3rios de contas anuais da empresa")
      << "5/12 ficheiros..."
      << "" << 3
      << QString::fromUtf8(
             "Relat\xc3\xb3rios de contas anua...: 5/12 ficheiros... (mais 3 pastas em espera)");
  // A root has no last part to show, so it stands for itself.
  QTest::newRow("a root") << "/"
                          << "5/12 ficheiros..."
                          << "" << 1 << "/: 5/12 ficheiros... (mais 1 pasta em espera)";
}

void Texts::queue_status() {
  QFETCH(QString, folder);
  QFETCH(QString, count);
  QFETCH(QString, left);
  QFETCH(int, waiting);
  QFETCH(QString, status);
  QCOMPARE(QString::fromStdString(texts::queue_progress(folder.toStdString(), count.toStdString(),
                                                        left.toStdString(), waiting)),
           status);
}

// Has to come here, at namespace scope and before the two pairs of slots that use this type as a
// column.
Q_DECLARE_METATYPE(std::vector<texts::QueueOutcome>)

void Texts::summary_texts_data() {
  using texts::QueueOutcome;
  using texts::QueueOutcomeKind;
  QTest::addColumn<std::vector<QueueOutcome>>("outcomes");
  QTest::addColumn<QString>("status");
  QTest::addColumn<QString>("question");
  QTest::addColumn<QString>("details");
  // How many lines each list may show (fewer on a small screen).
  QTest::addColumn<int>("lines_shown");
  // The normal limit, as an int to match its column. The rows at the end use small numbers to
  // force a cut.
  const int shown = int(texts::summary_lines_shown);

  // Makes an outcome whose lists agree with its numbers: each file from `added` to `total` is left
  // out for lack of permission. With 40 in all and 38 added, these are f38.txt and f39.txt.
  const auto archived = [](std::string folder, std::string saida, std::size_t total,
                           std::size_t added, std::uint64_t nbytes) {
    QueueOutcome outcome{std::move(folder), QueueOutcomeKind::archived, std::move(saida)};
    outcome.result = result_of(total, added, nbytes);
    for (std::size_t i = added; i < total; ++i)
      outcome.result.skipped.push_back(skipped("f" + std::to_string(i) + ".txt",
                                               tolvane::SkipKind::unreadable,
                                               tolvane::SystemCause::no_permission));
    return outcome;
  };
  // `why` is needed for a failed folder, whose line repeats it. The other kinds have fixed words.
  const auto not_archived = [](std::string folder, QueueOutcomeKind kind, std::string why = {}) {
    QueueOutcome outcome{std::move(folder), kind};
    outcome.why = std::move(why);
    return outcome;
  };

  // The sizes are added before rounding: 3565158 + 1048576 = 4613734 bytes, which is 4.4 MB. Both
  // archives lie in /d, so the list has file names alone and the folder is said once below.
  QTest::newRow("all made, one folder")
      << std::vector<QueueOutcome>{archived("/s/Docs", "/d/20260315_Docs.zip", 12, 12, 3565158),
                                   archived("/s/Fotos", "/d/20260315_Fotos.zip", 40, 40, 1048576)}
      << "Concluido: 2 de 2 pastas arquivadas - 4.4 MB"
      << "Arquivos criados: 2 de 2 pastas.\n\n20260315_Docs.zip (12 ficheiros, 3.4 MB)\n"
         "20260315_Fotos.zip (40 ficheiros, 1.0 MB)\nGuardados em /d\n\nAbrir a pasta?"
      << "" << shown;
  // Built apart because it needs a folder left out on top of the two files, which `archived` does
  // not add.
  QueueOutcome folders_out = archived("/s/Fotos", "/e/20260315_Fotos.zip", 40, 38, 1048576);
  folders_out.result.skipped_folders.push_back(
      skipped("atalho", tolvane::SkipKind::link_not_followed));
  // The archives lie in /d and /e, so each line has its full path and "Guardados em" is gone. The
  // details take in only the archive that left something out, under a heading of its own.
  QTest::newRow("failures, files and folders left out, several folders")
      << std::vector<QueueOutcome>{archived("/s/Docs", "/d/20260315_Docs.zip", 12, 12, 0),
                                   not_archived("/s/Vazia", QueueOutcomeKind::empty),
                                   not_archived("/s/Velho", QueueOutcomeKind::failed,
                                                "No space left on device"),
                                   folders_out,
                                   not_archived("nao-existe", QueueOutcomeKind::failed,
                                                texts::queued_not_a_folder)}
      << "Concluido: 2 de 5 pastas arquivadas - 1.0 MB"
      << "Arquivos criados: 2 de 5 pastas.\n\n/d/20260315_Docs.zip (12 ficheiros, 0.0 MB)\n"
         "/e/20260315_Fotos.zip (38 de 40 ficheiros, 1.0 MB)\n\n"
         "Sem arquivo:\nVazia - a pasta nao tem ficheiros\nVelho - No space left on device\n"
         "nao-existe - nao e uma pasta\n\n"
         "Nao foi possivel incluir 2 ficheiros.\nFicou de fora 1 pasta.\n\nAbrir a pasta?"
      << "== 20260315_Fotos.zip (Fotos)\n"
         "Pastas deixadas de fora, com tudo o que contem:\natalho/ - ligacao nao seguida\n\n"
         "Ficheiros deixados de fora:\nf38.txt - sem permissao\nf39.txt - sem permissao\n"
      << shown;
  // With no archive there is no folder to open, so the closing question is dropped. One cancelled
  // folder is enough to turn "Concluido" into "Cancelado".
  QTest::newRow("nothing made: no question")
      << std::vector<QueueOutcome>{not_archived("/s/A", QueueOutcomeKind::empty),
                                   not_archived("/s/B", QueueOutcomeKind::cancelled)}
      << "Cancelado: 0 de 2 pastas arquivadas - 0.0 MB"
      << "Arquivos criados: 0 de 2 pastas.\n\n"
         "Sem arquivo:\nA - a pasta nao tem ficheiros\nB - cancelada"
      << "" << shown;
  // The folder being worked on and the one still waiting get different words, though the same
  // cancelling stopped both.
  QTest::newRow("cancelled after one")
      << std::vector<QueueOutcome>{archived("/s/A", "/d/20260315_A.zip", 1, 1, 0),
                                   not_archived("/s/B", QueueOutcomeKind::cancelled),
                                   not_archived("/s/C", QueueOutcomeKind::not_started)}
      << "Cancelado: 1 de 3 pastas arquivadas - 0.0 MB"
      << "Arquivos criados: 1 de 3 pastas.\n\n20260315_A.zip (1 ficheiros, 0.0 MB)\nGuardados em "
         "/d\n\n"
         "Sem arquivo:\nB - cancelada\nC - nao iniciada (cancelado)\n\nAbrir a pasta?"
      << "" << shown;
  // Two more than the normal limit of ten, to check the cut and the number after it.
  std::vector<QueueOutcome> twelve;
  QString twelve_lines;
  for (int i = 1; i <= 12; ++i) {
    const std::string name = (i < 10 ? "A0" : "A") + std::to_string(i);
    twelve.push_back(archived("/s/" + name, "/d/20260315_" + name + ".zip", 1, 1, 0));
    // Collects the full list as the details should show it; the question's shorter list is cut
    // from it below.
    twelve_lines += QStringLiteral("20260315_%1.zip (1 ficheiros, 0.0 MB)\n").arg(name.c_str());
  }
  QTest::newRow("twelve archives: ten listed, the whole list in the details")
      << twelve << "Concluido: 12 de 12 pastas arquivadas - 0.0 MB"
      << "Arquivos criados: 12 de 12 pastas.\n\n" +
             twelve_lines.section('\n', 0, 9, QString::SectionIncludeTrailingSep) +
             "... e mais 2 (lista completa nos detalhes)\nGuardados em /d\n\nAbrir a pasta?"
      << "Arquivos criados:\n" + twelve_lines << shown;
  // Two archives and three folders without one, mixed in order, so that the two lists have to be
  // picked out of the same outcomes. The folder not started makes the status "Cancelado" even with
  // none marked as cancelled.
  const std::vector<QueueOutcome> mixed{
      archived("/s/Docs", "/d/20260315_Docs.zip", 12, 12, 0),
      not_archived("/s/Vazia", QueueOutcomeKind::empty),
      archived("/s/Fotos", "/d/20260315_Fotos.zip", 3, 2, 0),
      not_archived("/s/Velho", QueueOutcomeKind::failed, "No space left on device"),
      not_archived("/s/C", QueueOutcomeKind::not_started)};
  // Each list is cut by itself: two archives leave 1 over, three others leave 2. Both then appear
  // in full in the details.
  QTest::newRow("one line each: both lists cut, whole in the details before what was left out")
      << mixed << "Cancelado: 2 de 5 pastas arquivadas - 0.0 MB"
      << "Arquivos criados: 2 de 5 pastas.\n\n20260315_Docs.zip (12 ficheiros, 0.0 MB)\n"
         "... e mais 1 (lista completa nos detalhes)\nGuardados em /d\n\n"
         "Sem arquivo:\nVazia - a pasta nao tem ficheiros\n"
         "... e mais 2 (lista completa nos detalhes)\n\n"
         "Nao foi possivel incluir 1 ficheiros.\n\nAbrir a pasta?"
      << "Arquivos criados:\n20260315_Docs.zip (12 ficheiros, 0.0 MB)\n"
         "20260315_Fotos.zip (2 de 3 ficheiros, 0.0 MB)\n\n"
         "Sem arquivo:\nVazia - a pasta nao tem ficheiros\nVelho - No space left on device\n"
         "C - nao iniciada (cancelado)\n\n"
         "== 20260315_Fotos.zip (Fotos)\nFicheiros deixados de fora:\nf2.txt - sem permissao\n"
      << 1;
  // The limit equals the number of archives, so nothing is cut and the details stay empty. A
  // comparison off by one would show here.
  QTest::newRow("as many lines as the list: nothing cut")
      << std::vector<QueueOutcome>{archived("/s/A", "/d/20260315_A.zip", 1, 1, 0),
                                   archived("/s/B", "/d/20260315_B.zip", 2, 2, 0)}
      << "Concluido: 2 de 2 pastas arquivadas - 0.0 MB"
      << "Arquivos criados: 2 de 2 pastas.\n\n20260315_A.zip (1 ficheiros, 0.0 MB)\n"
         "20260315_B.zip (2 ficheiros, 0.0 MB)\nGuardados em /d\n\nAbrir a pasta?"
      << "" << 2;
  // A limit of zero is taken as one, unlike done_question, which accepts zero names.
  QTest::newRow("no line asked for: one shown all the same")
      << std::vector<QueueOutcome>{not_archived("/s/A", QueueOutcomeKind::empty),
                                   not_archived("/s/B", QueueOutcomeKind::cancelled)}
      << "Cancelado: 0 de 2 pastas arquivadas - 0.0 MB"
      << "Arquivos criados: 0 de 2 pastas.\n\n"
         "Sem arquivo:\nA - a pasta nao tem ficheiros\n"
         "... e mais 1 (lista completa nos detalhes)"
      << "Sem arquivo:\nA - a pasta nao tem ficheiros\nB - cancelada\n"
      << 0;
}

// Status, question and details are made from the same outcomes.
void Texts::summary_texts() {
  QFETCH(std::vector<texts::QueueOutcome>, outcomes);
  QFETCH(QString, status);
  QFETCH(QString, question);
  QFETCH(QString, details);
  QFETCH(int, lines_shown);
  QCOMPARE(QString::fromStdString(texts::summary_status(outcomes)), status);
  // Question and details must get the same limit: the details repeat a list in full when the
  // question had to cut it, so two different numbers could promise a list that is not there.
  const auto lines = std::size_t(lines_shown);
  QCOMPARE(QString::fromStdString(texts::summary_question(outcomes, lines)), question);
  QCOMPARE(QString::fromStdString(texts::summary_details(outcomes, lines)), details);
}

// An empty `running` means that no job is at work. The question then leaves out the sentence about
// interrupting one.
void Texts::close_question_data() {
  using texts::QueueOutcome;
  using texts::QueueOutcomeKind;
  QTest::addColumn<std::vector<QueueOutcome>>("outcomes");
  QTest::addColumn<QString>("running");
  QTest::addColumn<int>("waiting");
  QTest::addColumn<QString>("question");
  // Gives each failure the fixed text for something queued that is not a folder, so the rows can
  // expect the same words after each name.
  const auto failed = [](std::string folder) {
    QueueOutcome outcome{std::move(folder), QueueOutcomeKind::failed};
    outcome.why = texts::queued_not_a_folder;
    return outcome;
  };
  QueueOutcome made{"/s/Docs", QueueOutcomeKind::archived, "/d/20260315_Docs.zip"};
  // More failures than the question names: the rest as "...".
  std::vector<QueueOutcome> many{made};
  // A to G are seven failures; with the one made before them they are the 8 folders of the text.
  // Five are named and "..." stands for the other two.
  for (char c = 'A'; c <= 'G'; ++c) many.push_back(failed(std::string("/s/") + c));
  // "se fechar agora" goes with the job that would be interrupted. With no job running, the next
  // row expects it in the sentence about the folders waiting.
  QTest::newRow("many failures, a job running, folders waiting")
      << many << "/s/Longo" << 3
      << "Arquivos criados ate agora: 1 de 8 pastas.\nSem arquivo:\n"
         "A - nao e uma pasta\nB - nao e uma pasta\nC - nao e uma pasta\n"
         "D - nao e uma pasta\nE - nao e uma pasta\n...\n\n"
         "A pasta Longo esta a ser arquivada e sera interrompida se fechar agora.\n"
         "3 pastas ainda esperam a sua vez e nao serao arquivadas.\n\nFechar mesmo assim?";
  // Between two jobs: nothing runs for a moment.
  QTest::newRow("no job running, one folder waiting")
      << std::vector<QueueOutcome>{made} << "" << 1
      << "Arquivos criados ate agora: 1 de 1 pastas.\n\n"
         "1 pasta ainda espera a sua vez e nao sera arquivada se fechar agora.\n\n"
         "Fechar mesmo assim?";
  // With nothing running and nothing waiting, what is left is the summary so far and the question
  // itself.
  QTest::newRow("no job running, none waiting")
      << std::vector<QueueOutcome>{failed("/s/A")} << "" << 0
      << "Arquivos criados ate agora: 0 de 1 pastas.\nSem arquivo:\nA - nao e uma pasta\n\n"
         "Fechar mesmo assim?";
}

// Passes the row on unchanged; `waiting` must not be negative, as it becomes an unsigned size.
void Texts::close_question() {
  QFETCH(std::vector<texts::QueueOutcome>, outcomes);
  QFETCH(QString, running);
  QFETCH(int, waiting);
  QFETCH(QString, question);
  QCOMPARE(QString::fromStdString(
               texts::close_with_outcomes(outcomes, running.toStdString(), std::size_t(waiting))),
           question);
}

// The rule works on the text of the path: these folders need not exist on the machine that runs
// the test.
void Texts::parent_folder_data() {
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QString>("parent");
  QTest::newRow("usual") << "/home/user/Docs"
                         << "/home/user";
  // The separator at the end must not count as a last, empty part; the answer would then be the
  // folder itself.
  QTest::newRow("trailing separator") << "/home/user/Docs/"
                                      << "/home/user";
  // The parent keeps its "/", because an empty text would no longer mean the root.
  QTest::newRow("top level") << "/Docs"
                             << "/";
  QTest::newRow("root is its own parent") << "/"
                                          << "/";
  // A name without a separator has no parent in its text, and the answer is empty, not ".".
  QTest::newRow("single relative component") << "Docs"
                                             << "";
  // The bytes of ã and ó must come through whole, in the parent as well as in the part cut off.
  QTest::newRow("non-ASCII kept") << QString::fromUtf8("/home/Jo\xc3\xa3o/Relat\xc3\xb3rios")
                                  << QString::fromUtf8("/home/Jo\xc3\xa3o");
#ifdef _WIN32
  // Drives and backslashes have this meaning on Windows alone; elsewhere a backslash is an
  // ordinary character in a name. The separators come back as they were given.
  QTest::newRow("drive, forward slashes") << "C:/Users/user/Docs"
                                          << "C:/Users/user";
  QTest::newRow("drive, backslashes") << "C:\\Users\\user\\Docs"
                                      << "C:\\Users\\user";
  // The "/" has to stay: on Windows "C:" without it means the current folder of that drive and not
  // its root.
  QTest::newRow("folder on a drive root") << "C:/Docs"
                                          << "C:/";
  QTest::newRow("drive root") << "C:/"
                              << "C:/";
  QTest::newRow("drive root, backslash") << "C:\\"
                                         << "C:\\";
#endif
}

// The namespace is written out because the slot has the same name as the function it tests.
void Texts::parent_folder() {
  QFETCH(QString, folder);
  QFETCH(QString, parent);
  QCOMPARE(QString::fromStdString(tolvane::parent_folder(folder.toStdString())), parent);
}

// Makes a main without an application object, enough for pure functions that need neither a window
// nor an event loop. The .moc file comes last because Q_OBJECT is used in a .cpp: its generated
// code needs the class defined above it.
QTEST_APPLESS_MAIN(Texts)
#include "tst_texts.moc"
