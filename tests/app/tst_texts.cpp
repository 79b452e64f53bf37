// The window's pure functions, checked as tables: its texts (progress,
// success, the words for the engine's failures) and the parent-folder rule.
#include <QTest>
#include <clocale>
#include <cstdint>
#include <locale>
#include <string>
#include <vector>

#include "app/parent_folder.h"
#include "app/texts.h"

using texts::DoneReport;

Q_DECLARE_METATYPE(std::vector<std::string>)

class Texts : public QObject {
  Q_OBJECT

 private slots:
  void mb_format_data();
  void mb_format();
  void mb_format_ignores_the_locale();
  void progress_text();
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
