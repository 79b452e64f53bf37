// A job from launch to restore, with the real engine on fixtures made here:
// which posts reach the window, in which order, with which effect; the three
// outcomes with their dialogs; and the texts when files could not be added.
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef _WIN32
#include <windows.h>
#endif

#include "app/desktop/folder_protection.h"
#include "app/form/pack_app.h"
#include "app_test_support.h"
#include "job/listing/listing.h"
#include "job/os/paths.h"
#include "job/pack_seams.h"

namespace {

constexpr const char* busy_btn = "btn 'A criar...' off";
constexpr const char* idle_btn = "btn 'Criar ZIP' on";

QString state(const QString& status, const char* btn) {
  return QStringLiteral("status '%1' | %2").arg(status, QLatin1String(btn));
}

// The bar's part of a recorded effect ("bar V/M | ..."), and the rest.
QString bar_of(const QString& effect) { return effect.section(" | ", 0, 0).mid(4); }
QString rest_of(const QString& effect) { return effect.section(" | ", 1); }

// The listing's reports of files found so far, as one line with the number
// as "N": how many come depends on how the folders were read.
QString without_found_count(const QString& effect) {
  static const QRegularExpression found(QStringLiteral("A contar ficheiros\\.\\.\\. \\d+ "));
  return rest_of(effect).replace(found, QStringLiteral("A contar ficheiros... N "));
}

// The effects of the job's reports and its outcome, without the bar: the
// reports of how far it has come (one at least, the exact last one, and
// more as time passes) that change only the bar, or on a slow machine not
// even that, and open no dialog, are left out.
QStringList without_bar_steps(const QStringList& effects, const QStringList& dialogs) {
  QStringList out;
  for (qsizetype k = 0; k < effects.size(); ++k) {
    const QString opened = QStringLiteral("during post %1:").arg(k + 1);
    const bool dialog = std::any_of(dialogs.begin(), dialogs.end(),
                                    [&](const QString& d) { return d.startsWith(opened); });
    const QString rest = without_found_count(effects[k]);
    const bool work_only = k > 0 && !dialog && rest == without_found_count(effects[k - 1]);
    if (!work_only) out << rest;
  }
  return out;
}

bool counting_shown(const QString& effect) {
  return rest_of(effect).startsWith("status 'A contar ficheiros...");
}

// The bar's values through a job: never back, and full exactly when the
// success is shown (and not before the job's last report).
bool bar_fills_once(const QStringList& effects, QString& why) {
  int before = -1;
  for (qsizetype k = 0; k < effects.size(); ++k) {
    const QString bar = bar_of(effects[k]);
    // While the files are counted the bar moves without a scale.
    if (counting_shown(effects[k]) && bar == "0/0") continue;
    const int value = bar.section('/', 0, 0).toInt();
    if (bar.section('/', 1) != "1000") return why = "bar scale " + bar, false;
    if (value < before) return why = QStringLiteral("bar goes back at post %1").arg(k + 1), false;
    const bool done = rest_of(effects[k]).contains("Concluido");
    if (done && value != 1000) return why = "success shown with the bar at " + bar, false;
    before = value;
  }
  return true;
}

// Dialog records may end in "*": the rest of the text is the platform's own
// and only has to be there. "during post *" stands for any post: the job's
// reports of how far it has come may come before it, as time passes.
bool dialogs_match(const QStringList& got, const QStringList& want) {
  if (got.size() != want.size()) return false;
  static const QRegularExpression any_post(QStringLiteral("^during post \\d+: "));
  for (qsizetype i = 0; i < got.size(); ++i) {
    QString seen = got[i];
    QString wanted = want[i];
    if (wanted.startsWith("during post *: ")) {
      seen.replace(any_post, QString());
      wanted.remove(0, int(strlen("during post *: ")));
    }
    if (wanted.endsWith('*')) {
      const QString head = wanted.chopped(1);
      if (!seen.startsWith(head) || seen.size() == head.size()) return false;
    } else if (seen != wanted) {
      return false;
    }
  }
  return true;
}

bool make_fifo(const QString& path) {
#ifdef Q_OS_UNIX
  return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#else
  Q_UNUSED(path);
  return false;
#endif
}

bool make_dangling_link(const QString& path) {
#ifdef Q_OS_UNIX
  return QFile::link(path + ".missing-target", path);
#else
  Q_UNUSED(path);
  return false;
#endif
}

// A file held open without sharing, as an editor or a virus scanner may hold
// it on Windows: nobody else can open it until this ends.
class LockedFile {
 public:
  explicit LockedFile(const QString& path) {
#ifdef _WIN32
    write_file(path, "locked");
    handle_ = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                          GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
#else
    Q_UNUSED(path);
#endif
  }
  ~LockedFile() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#endif
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
#ifdef _WIN32
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  bool held() const { return false; }
#endif
};

}  // namespace

class JobPosts : public AppSuite {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void post_order_data();
  void post_order();
  void bar_follows_the_work();
  void counting_while_the_listing_goes_on();
  void outcomes_data();
  void outcomes();
  void files_fetched_from_the_cloud();
  void time_left_leaves_out_cloud_waits();
  void failure_from_the_worker_itself_data();
  void failure_from_the_worker_itself();
  void protection_setting_data();
  void protection_setting();
  void honest_count_data();
  void honest_count();

 private:
  // Runs one job to its end with every post recorded; the UI thread is held
  // until the worker has finished, so the order seen is the order posted.
  void run_job(PostRecorder& recorder);

  QString src_, dest_;
  // Every step of the engine reported: the form's count line goes through
  // each of its steps whatever the machine's speed.
  tolvane::PackSeams every_step_;
};

void JobPosts::initTestCase() { QVERIFY(set_up_suite()); }

void JobPosts::init() {
  src_ = test_folder("src");
  dest_ = test_folder("dest");
  QVERIFY(open_window());
  app_->destino->setText(dest_);
  every_step_ = {};
  every_step_.progress_interval = std::chrono::milliseconds(0);
  app_->jobs().engine_seams = &every_step_;
}

void JobPosts::cleanup() { close_window(); }

void JobPosts::run_job(PostRecorder& recorder) {
  app_->start();
  QVERIFY(app_->jobs().busy);
  QCOMPARE(recorder.snapshot(), "bar 0/1000 | " + state("", busy_btn));
  QVERIFY(wait_for_worker_holding_ui(*app_));
  QVERIFY(QTest::qWaitFor([this] { return app_->btn->isEnabled(); }, 20000));
  QTest::qWait(20);  // nothing may follow the restore
}

void JobPosts::post_order_data() {
  QTest::addColumn<int>("files");
  QTest::addColumn<QStringList>("effects");
  const QString done12 = "Concluido: 12 ficheiros - 0.0 MB";
  // The files in the folder itself are found first; the subfolder's may be
  // found before the listing ends or with its end.
  const QString found = "A contar ficheiros... N encontrados";
  QTest::newRow("12 files") << 12
                            << QStringList{state(found, busy_btn),
                                           state("5/12 ficheiros...", busy_btn),
                                           state("10/12 ficheiros...", busy_btn),
                                           state("12/12 ficheiros...", busy_btn),
                                           state(done12, busy_btn),
                                           state(done12, idle_btn)};
  QTest::newRow("5 files") << 5
                           << QStringList{state(found, busy_btn),
                                          state("5/5 ficheiros...", busy_btn),
                                          state("Concluido: 5 ficheiros - 0.0 MB", busy_btn),
                                          state("Concluido: 5 ficheiros - 0.0 MB", idle_btn)};
  QTest::newRow("4 files") << 4
                           << QStringList{state(found, busy_btn),
                                          state("4/4 ficheiros...", busy_btn),
                                          state("Concluido: 4 ficheiros - 0.0 MB", busy_btn),
                                          state("Concluido: 4 ficheiros - 0.0 MB", idle_btn)};
}

void JobPosts::post_order() {
  QFETCH(int, files);
  QFETCH(QStringList, effects);
  // Spread over a subfolder too: with subfolders every file counts.
  QDir(src_).mkdir("sub");
  make_files(QDir(src_), files / 2);
  make_files(QDir(src_ + "/sub"), files - files / 2);
  app_->origem->setText(src_);
  ModalWatcher watcher;
  PostRecorder recorder(*app_, watcher);
  run_job(recorder);
  QCOMPARE(without_bar_steps(recorder.effects, recorder.dialogs), effects);
  QString why;
  QVERIFY2(bar_fills_once(recorder.effects, why), qPrintable(why));
  const QStringList made = file_names(QDir(dest_));
  QCOMPARE(made.size(), 1);
  const QString question =
      QStringLiteral(
          "during post %1: question | Tolvane Pack | ZIP criado com sucesso!\n\n%2\n"
          "(%3 ficheiros, 0.0 MB)\n\nAbrir a pasta?")
          .arg(recorder.effects.size() - 1)
          .arg(QDir::toNativeSeparators(QDir(dest_).filePath(made[0])))
          .arg(files);
  QCOMPARE(recorder.dialogs, QStringList{question});
}

void JobPosts::bar_follows_the_work() {
  // One large file among many small ones, with the engine's reports as
  // users get them (at most one a tenth of a second, and the exact last
  // one): the bar never goes back and is full exactly when the success
  // shows; the count line moves in steps of five, up to every file.
  app_->jobs().engine_seams = nullptr;
  QByteArray text;
  for (int i = 0; text.size() < 24 * 1024 * 1024; ++i)
    text += "linha " + QByteArray::number(i) + "\n";
  write_file(QDir(src_).filePath("grande.txt"), text);
  make_files(QDir(src_), 200);
  app_->origem->setText(src_);
  ModalWatcher watcher;
  PostRecorder recorder(*app_, watcher);
  QElapsedTimer job;
  job.start();
  app_->start();
  QVERIFY(wait_for_worker_holding_ui(*app_));
  const qint64 job_ms = job.elapsed();
  QVERIFY(QTest::qWaitFor([this] { return app_->btn->isEnabled(); }, 20000));
  QTest::qWait(20);

  QString why;
  QVERIFY2(bar_fills_once(recorder.effects, why), qPrintable(why));
  QCOMPARE(bar_of(recorder.effects.value(recorder.effects.size() - 3)), "1000/1000");
  // The count lines shown, without the time left that a slow machine may
  // add: each a step of five, never back, the last one every file.
  static const QRegularExpression count_line(
      QStringLiteral("^status '(\\d+)/201 ficheiros\\.\\.\\.'"));
  int shown = 0;
  for (const QString& effect : recorder.effects) {
    const QString state_now =
        rest_of(effect).remove(QRegularExpression(QStringLiteral(" \\(cerca de [^)]*\\)")));
    const QRegularExpressionMatch m = count_line.match(state_now);
    if (!m.hasMatch()) continue;
    const int count = m.captured(1).toInt();
    QVERIFY2(count >= shown, qPrintable(state_now));
    QVERIFY2(count % 5 == 0 || count == 201, qPrintable(state_now));
    shown = count;
  }
  QCOMPARE(shown, 201);
  // Besides the outcome and the restore, at most one post a tenth of a
  // second, and the exact last one.
  const int reports = recorder.posts() - 2;
  qInfo("%d reports of the work in %lld ms", reports, job_ms);
  QVERIFY(reports >= 1);
  QVERIFY2(reports <= job_ms / 100 + 1, qPrintable(QString::number(reports)));
}

void JobPosts::counting_while_the_listing_goes_on() {
  // The listing held before a subfolder: the files found so far show, with
  // the bar moving without a percentage; once it ends, the count line and
  // the bar by bytes as for any job.
  QDir(src_).mkdir("sub");
  make_files(QDir(src_), 7);
  make_files(QDir(src_ + "/sub"), 3);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  every_step_.listing_hooks.before_folder = [released](const std::string& name) {
    if (name == "sub") released.wait_for(std::chrono::seconds(20));
  };
  // Whatever fails below, the listing goes on and the job ends.
  std::unique_ptr<std::promise<void>, void (*)(std::promise<void>*)> releaser(
      &release, [](std::promise<void>* p) { p->set_value(); });
  app_->origem->setText(src_);
  ModalWatcher watcher;
  PostRecorder recorder(*app_, watcher);
  app_->start();
  QVERIFY2(
      QTest::qWaitFor(
          [this] { return app_->status->text() == "A contar ficheiros... 7 encontrados"; }, 10000),
      qPrintable(app_->status->text()));
  QCOMPARE(app_->prog->maximum(), 0);  // busy: no percentage yet
  QVERIFY(!app_->btn->isEnabled());
  QTest::qWait(100);
  QCOMPARE(app_->status->text(), "A contar ficheiros... 7 encontrados");

  releaser.reset();
  QVERIFY(wait_until_idle(*app_));
  QCOMPARE(app_->prog->maximum(), 1000);
  QCOMPARE(app_->status->text(), "Concluido: 10 ficheiros - 0.0 MB");
  QString why;
  QVERIFY2(bar_fills_once(recorder.effects, why), qPrintable(why));
  const QStringList states = without_bar_steps(recorder.effects, recorder.dialogs);
  QVERIFY2(states.contains(state("5/10 ficheiros...", busy_btn)), qPrintable(states.join("\n")));
  QVERIFY2(states.indexOf(state("A contar ficheiros... N encontrados", busy_btn)) <
               states.indexOf(state("5/10 ficheiros...", busy_btn)),
           qPrintable(states.join("\n")));
}

void JobPosts::outcomes_data() {
  QTest::addColumn<QString>("fixture");
  QTest::addColumn<bool>("subfolders");
  QTest::addColumn<QString>("bar");  // as the first post leaves it
  QTest::addColumn<QStringList>("effects");
  QTest::addColumn<QStringList>("dialogs");
  const QString earlier = "earlier";  // what an earlier job left
  QTest::newRow("empty: only subfolders, without subfolders")
      << "subfolders-only" << false << "300/1000"
      << QStringList{state(earlier, busy_btn), state(earlier, idle_btn)}
      << QStringList{"during post 1: information | Tolvane Pack | A pasta nao tem ficheiros."};
  QTest::newRow("empty: a tree of empty folders")
      << "empty-tree" << true << "300/1000"
      << QStringList{state(earlier, busy_btn), state(earlier, idle_btn)}
      << QStringList{"during post 1: information | Tolvane Pack | A pasta nao tem ficheiros."};
  // The dated name grows past what a file name may hold: creating the
  // archive fails with the platform's own words.
  QTest::newRow("failure: archive cannot be created")
      << "long-name" << true << "0/1000"
      << QStringList{state(earlier, busy_btn), state(earlier, busy_btn), state(earlier, idle_btn)}
      << QStringList{"during post *: critical | Tolvane Pack | Erro ao criar o ZIP:\n*"};
#ifdef Q_OS_UNIX
  QTest::newRow("failure: no file could be read")
      << "fifo-only" << true << "0/1000"
      << QStringList{state(earlier, busy_btn), state("1/1 ficheiros...", busy_btn),
                     state("1/1 ficheiros...", busy_btn), state("1/1 ficheiros...", idle_btn)}
      << QStringList{
             "during post *: critical | Tolvane Pack | Erro ao criar o ZIP:\n"
             "Nenhum ficheiro pode ser lido."};
#endif
}

void JobPosts::outcomes() {
  QFETCH(QString, fixture);
  QFETCH(bool, subfolders);
  QFETCH(QString, bar);
  QFETCH(QStringList, effects);
  QFETCH(QStringList, dialogs);
  QString origem = src_;
  if (fixture == "subfolders-only") {
    QDir(src_).mkpath("a/b");
    make_files(QDir(src_ + "/a"), 2);
  } else if (fixture == "empty-tree") {
    QDir(src_).mkpath("a/b/c");
    QDir(src_).mkpath("d");
  } else if (fixture == "long-name") {
    origem = src_ + "/" + QString(247, 'x');
    QVERIFY(QDir().mkpath(origem));
    make_files(QDir(origem), 1);
  } else if (fixture == "fifo-only") {
    QVERIFY(make_fifo(src_ + "/pipe"));
  }
  app_->origem->setText(origem);
  app_->subpastas->setChecked(subfolders);
  app_->status->setText("earlier");
  app_->prog->setValue(300);

  ModalWatcher watcher;
  PostRecorder recorder(*app_, watcher);
  app_->start();
  QVERIFY(wait_for_worker_holding_ui(*app_));
  QVERIFY(QTest::qWaitFor([this] { return app_->btn->isEnabled(); }, 20000));
  QTest::qWait(20);
  QCOMPARE(without_bar_steps(recorder.effects, recorder.dialogs), effects);
  QCOMPARE(bar_of(recorder.effects.value(0)), bar);
  QVERIFY2(dialogs_match(recorder.dialogs, dialogs), qPrintable(recorder.dialogs.join("\n--\n")));
  // No outcome but success leaves a file behind, not even a partial one.
  QCOMPARE(file_names(QDir(dest_)), QStringList{});
}

void JobPosts::files_fetched_from_the_cloud() {
  // Two files whose bytes are only in the cloud (as Windows lists its
  // placeholders), each fetched at its first read, one after the other:
  // while the job waits for one, the line names it with the count fetched
  // so far; then the count line again, and the details of the outcome say
  // how many came from the cloud and how much.
  make_files(QDir(src_), 6);
  write_file(QDir(src_).filePath("nuvem-a.pdf"), QByteArray(3000, 'a'));
  write_file(QDir(src_).filePath("nuvem-b.pdf"), QByteArray(5000, 'b'));
  app_->origem->setText(src_);
  std::vector<std::string> cloud_in_order;
  std::vector<std::size_t> cloud_indexes;
  const auto listed = tolvane::list_files(tolvane::path_from_utf8(src_.toStdString()), true);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (listed[i].name.rfind("nuvem-", 0) != 0) continue;
    cloud_in_order.push_back(listed[i].name);
    cloud_indexes.push_back(i);
  }
  QCOMPARE(cloud_in_order.size(), std::size_t(2));
  every_step_.readers = 1;  // one file read at a time
  every_step_.listing_hooks.cloud_only = [](const std::string& name) {
    return name.rfind("nuvem-", 0) == 0;
  };
  every_step_.hooks.before_read = [cloud_indexes](std::size_t index, std::uint64_t offset) {
    if (offset == 0 && std::count(cloud_indexes.begin(), cloud_indexes.end(), index) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  ModalWatcher watcher;
  PostRecorder recorder(*app_, watcher);
  run_job(recorder);
  const QStringList states = without_bar_steps(recorder.effects, recorder.dialogs);
  const QString first =
      state("A transferir da nuvem: " + QString::fromStdString(cloud_in_order[0]), busy_btn);
  const QString second = state(
      "A transferir da nuvem: " + QString::fromStdString(cloud_in_order[1]) + " - 1 ja transferido",
      busy_btn);
  QVERIFY2(states.contains(first), qPrintable(states.join("\n")));
  QVERIFY2(states.indexOf(second) > states.indexOf(first), qPrintable(states.join("\n")));
  // The count comes back after the last wait, before the outcome.
  QVERIFY2(states.indexOf(state("8/8 ficheiros...", busy_btn)) > states.indexOf(second),
           qPrintable(states.join("\n")));
  QCOMPARE(states.last(), state("Concluido: 8 ficheiros - 0.0 MB", idle_btn));
  QString why;
  QVERIFY2(bar_fills_once(recorder.effects, why), qPrintable(why));
  QCOMPARE(watcher.details, QStringList{"Transferidos da nuvem: 2 ficheiros, 0.0 MB.\n"});
}

void JobPosts::time_left_leaves_out_cloud_waits() {
  // Reports as the engine makes them, fed to the window: 5 MB a second of
  // 100 MB for 8 s, then a minute's wait for a file in the cloud with
  // nothing else done, then the work again. The time left after the wait
  // is what the work's own speed gives, as before it: the wait says
  // nothing of that speed (counted in, it would say about 10 minutes).
  tolvane::JobProgress p;
  p.listing_done = true;
  p.files_total = 1;
  p.input_total_nbytes = 100'000'000;
  const auto at = [&](double elapsed_s, double wait_s, double done_mb, const char* fetching) {
    p.elapsed = std::chrono::milliseconds(static_cast<long long>(elapsed_s * 1000));
    p.cloud_wait = std::chrono::milliseconds(static_cast<long long>(wait_s * 1000));
    p.input_done_nbytes = static_cast<std::uint64_t>(done_mb * 1'000'000);
    p.cloud_fetching = fetching;
    app_->jobs().show_advance(p);
    return app_->status->text();
  };
  QString before;
  for (double t = 0.5; t <= 8.0; t += 0.5) before = at(t, 0, 5 * t, "");
  QCOMPARE(before, "0/1 ficheiros... (cerca de 15 s)");
  for (double t = 8.5; t <= 68.0; t += 0.5)
    QCOMPARE(at(t, t - 8, 40, "nuvem/x.pdf"), "A transferir da nuvem: x.pdf");
  QCOMPARE(at(69, 60, 45, ""), before);
}

void JobPosts::failure_from_the_worker_itself_data() {
  QTest::addColumn<bool>("destination_gone");  // else the source is
  QTest::addColumn<bool>("protection_on");
  QTest::addColumn<int>("settings_read");
  QTest::addColumn<bool>("protection_named");
  QTest::newRow("archive not created, protection off") << true << false << 1 << false;
  // "Not found" is what the protection says to some programs.
  QTest::newRow("archive not created, protection on") << true << true << 1 << true;
  // Nothing the protection does: its setting is not even read.
  QTest::newRow("source gone, protection on") << false << true << 0 << false;
}

void JobPosts::failure_from_the_worker_itself() {
  QFETCH(bool, destination_gone);
  QFETCH(bool, protection_on);
  QFETCH(int, settings_read);
  QFETCH(bool, protection_named);
  // The worker called as the launch would, with an archive path in a folder
  // that is not there (gone since the launch), or a source gone: the error
  // dialog, the form restored, nothing written.
  make_files(QDir(src_), 3);
  const QString origem = destination_gone ? src_ : src_ + "/gone";
  const QString saida =
      destination_gone ? dest_ + "/gone/20260315_x.zip" : dest_ + "/20260315_x.zip";
  int reads = 0;
  app_->jobs().folder_protection_on = [&reads, protection_on] {
    ++reads;
    return protection_on;
  };
  ModalWatcher watcher;
  PostRecorder recorder(*app_, watcher);
  app_->jobs().busy = true;
  app_->btn->setEnabled(false);
  app_->jobs()._zip_worker(origem.toStdString(), saida.toStdString(), true);
  QVERIFY(!app_->jobs().busy);
  QVERIFY(QTest::qWaitFor([this] { return app_->btn->isEnabled(); }, 20000));
  // The failure is the last post but the restore, whatever reports of the
  // listing came before it.
  QVERIFY2(dialogs_match(recorder.dialogs, {QStringLiteral("during post %1: critical | Tolvane "
                                                           "Pack | Erro ao criar o ZIP:\n*")
                                                .arg(recorder.posts() - 1)}),
           qPrintable(recorder.dialogs.join("\n--\n")));
  QCOMPARE(reads, settings_read);
  // The protection's words come after the system's own text, never alone.
  const QString words = QString::fromUtf8(texts::folder_protection);
  const QString dialog = recorder.dialogs.value(0);
  QCOMPARE(dialog.endsWith("\n\n" + words), protection_named);
  QVERIFY2(!dialog.contains("ZIP:\n\n"), qPrintable(dialog));
  QCOMPARE(dialog.contains("Acesso controlado a pastas"), protection_named);
  QVERIFY(!QDir(dest_ + "/gone").exists());
  QCOMPARE(file_names(QDir(dest_)), QStringList{});
}

void JobPosts::protection_setting_data() {
  QTest::addColumn<int>("policy");  // -1: no value there
  QTest::addColumn<int>("local");
  QTest::addColumn<bool>("blocks");
  QTest::newRow("nothing set") << -1 << -1 << false;
  QTest::newRow("on") << -1 << 1 << true;
  QTest::newRow("off") << -1 << 0 << false;
  QTest::newRow("audit only") << -1 << 2 << false;
  QTest::newRow("disk sectors only") << -1 << 3 << false;
  QTest::newRow("a policy turns it on") << 1 << 0 << true;
  QTest::newRow("a policy turns it off") << 0 << 1 << false;
  QTest::newRow("a policy of audit only") << 2 << 1 << false;
}

// The setting as Windows keeps it, read back from the registry itself
// (Wine's, on Windows builds), and the decision from its two values.
void JobPosts::protection_setting() {
  QFETCH(int, policy);
  QFETCH(int, local);
  QFETCH(bool, blocks);
  const auto value = [](int v) {
    return v < 0 ? std::nullopt : std::optional<unsigned long>(static_cast<unsigned long>(v));
  };
  QCOMPARE(folder_protection_blocks(value(policy), value(local)), blocks);
#ifdef _WIN32
  const wchar_t* keys[] = {
      L"SOFTWARE\\Policies\\Microsoft\\Windows Defender\\Windows Defender Exploit "
      L"Guard\\Controlled Folder Access",
      L"SOFTWARE\\Microsoft\\Windows Defender\\Windows Defender Exploit Guard\\Controlled "
      L"Folder Access"};
  const int values[] = {policy, local};
  for (int i = 0; i < 2; ++i) {
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, keys[i], L"EnableControlledFolderAccess");
    const DWORD v = static_cast<DWORD>(values[i]);
    if (values[i] >= 0)
      QCOMPARE(RegSetKeyValueW(HKEY_LOCAL_MACHINE, keys[i], L"EnableControlledFolderAccess",
                               REG_DWORD, &v, sizeof v),
               LONG(ERROR_SUCCESS));
  }
  const bool read = folder_protection_blocks();
  for (const wchar_t* key : keys)
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key, L"EnableControlledFolderAccess");
  QCOMPARE(read, blocks);
#else
  QCOMPARE(folder_protection_blocks(), false);  // no such protection here
#endif
}

void JobPosts::honest_count_data() {
  QTest::addColumn<int>("regular");
  QTest::addColumn<int>("dangling");
  QTest::addColumn<int>("fifos");
  QTest::newRow("two of five left out") << 3 << 1 << 1;
  QTest::newRow("seven of eight left out") << 1 << 7 << 0;
}

void JobPosts::honest_count() {
  QFETCH(int, regular);
  QFETCH(int, dangling);
  QFETCH(int, fifos);
  make_files(QDir(src_), regular);
  QStringList left_out;
  // Files that cannot be read: broken links and FIFOs on POSIX systems,
  // files locked by another program on Windows.
  std::vector<std::unique_ptr<LockedFile>> locks;
  const auto unreadable = [&](const QString& name, bool (*make)(const QString&)) {
    left_out << name;
    const QString path = QDir(src_).filePath(name);
#ifdef _WIN32
    Q_UNUSED(make);
    locks.push_back(std::make_unique<LockedFile>(path));
    return locks.back()->held();
#else
    return make(path);
#endif
  };
  for (int i = 1; i <= dangling; ++i)
    QVERIFY(unreadable(QStringLiteral("dangling%1").arg(i), make_dangling_link));
  for (int i = 1; i <= fifos; ++i) QVERIFY(unreadable(QStringLiteral("pipe%1").arg(i), make_fifo));
  const int total = regular + dangling + fifos;
  app_->origem->setText(src_);
  ModalWatcher watcher;
  app_->start();
  QVERIFY(wait_until_idle(*app_));
  QTRY_COMPARE(watcher.seen.size(), 1);

  QCOMPARE(app_->status->text(),
           QStringLiteral("Concluido: %1 de %2 ficheiros - 0.0 MB").arg(regular).arg(total));
  const QStringList made = file_names(QDir(dest_));
  QCOMPARE(made.size(), 1);
  QStringList lines = watcher.seen[0].split('\n');
  const QStringList head = {
      "question | Tolvane Pack | ZIP criado com sucesso!",
      "",
      QDir::toNativeSeparators(QDir(dest_).filePath(made[0])),
      QStringLiteral("(%1 ficheiros, 0.0 MB)").arg(regular),
      "",
      QStringLiteral("Nao foi possivel incluir %1 ficheiros:").arg(left_out.size())};
  QCOMPARE(lines.mid(0, head.size()), head);
  QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"", "Abrir a pasta?"}));
  // Up to five names, in the engine's listing order, then "..." for the rest.
  QStringList names = lines.mid(head.size(), lines.size() - head.size() - 2);
  const qsizetype named = std::min<qsizetype>(left_out.size(), 5);
  if (left_out.size() > 5) {
    QCOMPARE(names.size(), named + 1);
    QCOMPARE(names.takeLast(), "...");
  }
  QCOMPARE(names.size(), named);
  for (const QString& name : names) QVERIFY2(left_out.contains(name), qPrintable(name));
  QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), named);
}

QTEST_MAIN(JobPosts)
#include "tst_job_posts.moc"
