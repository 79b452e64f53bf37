// The Linux keep-awake against a real session bus (run under
// dbus-run-session): a small inhibit service of the test's own, on a
// connection of its own, records every call it gets and answers as the
// desktop portal or PowerManagement does, or late, or not at all.
//
// What must hold: the portal is asked for "suspend" (not "idle": the screen
// may sleep) with our reason, and its request is closed on release; where
// no portal answers, PowerManagement's inhibit and uninhibit, with its
// cookie; where none answers, nothing; and a request answered only after
// the release is closed all the same.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTest>
#include <memory>

#include "app/desktop/keep_awake.h"

namespace {

const QString portal_name = "org.freedesktop.portal.Desktop";
const QString power_management_name = "org.freedesktop.PowerManagement";

// Answers every call under /org/freedesktop: the portal's Inhibit with the
// request path it makes, PowerManagement's Inhibit with a cookie of 7, and
// anything else with an empty reply; or keeps the portal's answer back
// until answer_held() when `late`.
class FakeInhibitor : public QDBusVirtualObject {
 public:
  explicit FakeInhibitor(QDBusConnection bus) : bus_(std::move(bus)) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& m, const QDBusConnection&) override {
    QString record = m.path() + " " + m.interface() + "." + m.member();
    if (m.member() == "Inhibit" && m.interface() == "org.freedesktop.portal.Inhibit") {
      const QVariantMap options = qdbus_cast<QVariantMap>(m.arguments().value(2));
      const QString token = options.value("handle_token").toString();
      record += QString(" flags=%1 reason=%2")
                    .arg(m.arguments().value(1).toUInt())
                    .arg(options.value("reason").toString());
      QString sender = m.service().mid(1);
      sender.replace('.', '_');
      const QString request = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
      QDBusMessage reply = m.createReply(QVariant::fromValue(QDBusObjectPath(request)));
      if (late) {
        held_back_ = reply;
      } else {
        bus_.send(reply);
      }
    } else if (m.member() == "Inhibit") {
      record += " " + m.arguments().value(0).toString() + " " + m.arguments().value(1).toString();
      bus_.send(m.createReply(QVariant::fromValue(7u)));
    } else {
      for (const QVariant& a : m.arguments()) record += " " + a.toString();
      bus_.send(m.createReply());
    }
    calls << record;
    return true;
  }

  void answer_held() { bus_.send(held_back_); }

  QStringList calls;
  bool late = false;

 private:
  QDBusConnection bus_;
  QDBusMessage held_back_;
};

}  // namespace

class KeepAwakeDbus : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanup();
  void portal();
  void power_management_where_no_portal_answers();
  void nothing_where_no_service_answers();
  void late_answer_is_released();

 private:
  // Serves `names` under /org/freedesktop on a connection of its own.
  void serve(const QStringList& names);
  // Waits until the service has seen `n` calls.
  bool calls_reach(int n);

  std::unique_ptr<FakeInhibitor> service_;
  QString connection_name_;
  int serial_ = 0;
};

void KeepAwakeDbus::initTestCase() {
  if (!QDBusConnection::sessionBus().isConnected())
    QSKIP("no session bus: run under dbus-run-session");
}

void KeepAwakeDbus::serve(const QStringList& names) {
  connection_name_ = QString("fake-inhibitor-%1").arg(++serial_);
  QDBusConnection bus =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection_name_);
  QVERIFY(bus.isConnected());
  service_ = std::make_unique<FakeInhibitor>(bus);
  QVERIFY(bus.registerVirtualObject("/org/freedesktop", service_.get(), QDBusConnection::SubPath));
  for (const QString& name : names) QVERIFY(bus.registerService(name));
}

void KeepAwakeDbus::cleanup() {
  if (connection_name_.isEmpty()) return;
  {
    QDBusConnection bus(connection_name_);
    bus.unregisterService(portal_name);
    bus.unregisterService(power_management_name);
    bus.unregisterObject("/org/freedesktop", QDBusConnection::UnregisterTree);
  }
  service_.reset();  // its copy of the connection with it
  QDBusConnection::disconnectFromBus(connection_name_);
  connection_name_.clear();
  // Our own connection sees the names go before the next test serves them.
  QTRY_VERIFY(
      !QDBusConnection::sessionBus().interface()->isServiceRegistered(portal_name) &&
      !QDBusConnection::sessionBus().interface()->isServiceRegistered(power_management_name));
}

bool KeepAwakeDbus::calls_reach(int n) {
  return QTest::qWaitFor([this, n] { return service_->calls.size() >= n; }, 10000);
}

void KeepAwakeDbus::portal() {
  serve({portal_name, power_management_name});
  const auto awake = system_keep_awake();
  awake->hold();
  awake->hold();  // once asked, nothing more
  QVERIFY(calls_reach(1));
  QTest::qWait(200);  // the answer comes back
  awake->release();
  QVERIFY(calls_reach(2));
  QCOMPARE(service_->calls.size(), 2);
  QCOMPARE(service_->calls[0],
           "/org/freedesktop/portal/desktop org.freedesktop.portal.Inhibit.Inhibit flags=4 "
           "reason=A criar um arquivo ZIP");
  QVERIFY2(service_->calls[1].startsWith("/org/freedesktop/portal/desktop/request/") &&
               service_->calls[1].endsWith(" org.freedesktop.portal.Request.Close"),
           qPrintable(service_->calls[1]));
}

void KeepAwakeDbus::power_management_where_no_portal_answers() {
  serve({power_management_name});
  const auto awake = system_keep_awake();
  awake->hold();
  QVERIFY(calls_reach(1));
  QTest::qWait(200);
  awake->release();
  QVERIFY(calls_reach(2));
  QCOMPARE(service_->calls,
           (QStringList{"/org/freedesktop/PowerManagement/Inhibit "
                        "org.freedesktop.PowerManagement.Inhibit.Inhibit Tolvane Pack A criar um "
                        "arquivo ZIP",
                        "/org/freedesktop/PowerManagement/Inhibit "
                        "org.freedesktop.PowerManagement.Inhibit.UnInhibit 7"}));
}

void KeepAwakeDbus::nothing_where_no_service_answers() {
  const auto awake = system_keep_awake();
  QElapsedTimer calls;
  calls.start();
  awake->hold();
  awake->release();
  awake->hold();
  const qint64 calls_ms = calls.elapsed();
  QTest::qWait(500);  // the bus's errors come back and change nothing
  awake->release();
  // Without a service the bus refuses at once; whether a call waits for an
  // answer shows where one is late (late_answer_is_released).
  QVERIFY2(calls_ms < 2000, qPrintable(QString("%1 ms").arg(calls_ms)));
}

void KeepAwakeDbus::late_answer_is_released() {
  serve({portal_name});
  service_->late = true;
  auto awake = system_keep_awake();
  QElapsedTimer hold;
  hold.start();
  awake->hold();
  // The call only sends: a wait for the answer, which this thread's own
  // service holds back, would last the call's whole timeout (25 s).
  const qint64 hold_ms = hold.elapsed();
  QVERIFY2(hold_ms < 2000, qPrintable(QString("%1 ms").arg(hold_ms)));
  QVERIFY(calls_reach(1));
  awake->release();  // before the portal has answered
  QTest::qWait(100);
  QCOMPARE(service_->calls.size(), 1);
  service_->answer_held();
  QVERIFY(calls_reach(2));
  QVERIFY2(service_->calls[1].endsWith(" org.freedesktop.portal.Request.Close"),
           qPrintable(service_->calls[1]));
  awake.reset();
  QTest::qWait(100);
  QCOMPARE(service_->calls.size(), 2);
}

QTEST_MAIN(KeepAwakeDbus)
#include "tst_keep_awake_dbus.moc"
