// Linux body of keep_awake.h: the session's inhibit service over D-Bus,
// through asynchronous calls only.
//
// One request is in flight at a time. hold() asks the portal; an answer
// that comes after release() is released at once, so a slow service never
// keeps the computer awake past the job. The portal's request object is
// named by a token of ours, so it can be closed even when the portal's
// answer never came back (a timeout): the inhibition it may have made is
// not left behind.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QString>
#include <QVariantMap>

#include "app/desktop/keep_awake.h"
#include "app/words/texts.h"

namespace {

const QString portal_service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portal_path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString pm_service = QStringLiteral("org.freedesktop.PowerManagement");
const QString pm_path = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
const QString pm_interface = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");

constexpr unsigned portal_flag_suspend = 4;  // not "idle" (8): the screen may sleep

// How long a call may wait for its answer. The calls never block: this
// only bounds how long the portal may take before the fallback is asked.
constexpr int call_timeout_ms = 5000;

class SessionInhibit final : public KeepAwake {
 public:
  SessionInhibit() : bus_(QDBusConnection::sessionBus()) {}
  ~SessionInhibit() override {
    wanted_ = false;
    let_go();
    // Answers still to come find nothing to report to: the bus drops an
    // inhibition whose caller has left it.
    alive_->gone = true;
  }
  SessionInhibit(const SessionInhibit&) = delete;
  SessionInhibit& operator=(const SessionInhibit&) = delete;

  void hold() override {
    wanted_ = true;
    if (asking_ || held()) return;
    ask_portal();
  }

  void release() override {
    wanted_ = false;
    if (!asking_) let_go();
  }

 private:
  // Set when the object goes, for answers that arrive after it.
  struct Alive {
    bool gone = false;
  };

  bool held() const { return !portal_request_.isEmpty() || pm_cookie_ != 0; }

  void ask_portal() {
    if (!bus_.isConnected()) return;  // no session bus: nothing to ask
    const QString token = QStringLiteral("tolvane_pack_%1").arg(++token_serial_);
    // Where the portal puts the request it makes for this call.
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString request = portal_path + QStringLiteral("/request/") + sender + "/" + token;
    QDBusMessage call = QDBusMessage::createMethodCall(
        portal_service, portal_path, QStringLiteral("org.freedesktop.portal.Inhibit"),
        QStringLiteral("Inhibit"));
    const QVariantMap options{
        {QStringLiteral("handle_token"), token},
        {QStringLiteral("reason"), QString::fromUtf8(texts::keep_awake_reason)}};
    call << QString() << portal_flag_suspend << options;
    send(call, [this, request](const QDBusMessage& answer) {
      if (answer.type() == QDBusMessage::ReplyMessage) {
        const auto path = answer.arguments().value(0).value<QDBusObjectPath>().path();
        portal_request_ = path.isEmpty() ? request : path;
        return;
      }
      // A portal that did not answer in time may still make the request:
      // it is closed on release all the same (closing none is harmless).
      if (answer.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply"))
        portal_request_ = request;
      if (wanted_) ask_power_management();
    });
  }

  void ask_power_management() {
    QDBusMessage call = QDBusMessage::createMethodCall(pm_service, pm_path, pm_interface,
                                                       QStringLiteral("Inhibit"));
    call << QString::fromUtf8(texts::title) << QString::fromUtf8(texts::keep_awake_reason);
    send(call, [this](const QDBusMessage& answer) {
      if (answer.type() == QDBusMessage::ReplyMessage)
        pm_cookie_ = answer.arguments().value(0).toUInt();
    });
  }

  // Sends a call and hands its answer (reply or error) to `then`; once
  // nothing more is asked, a request no longer wanted is let go.
  template <typename Then>
  void send(const QDBusMessage& call, Then then) {
    asking_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, call_timeout_ms), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp,
                     [this, alive = alive_, then](QDBusPendingCallWatcher* done) {
                       done->deleteLater();
                       if (alive->gone) return;
                       asking_ = false;
                       then(done->reply());
                       if (!asking_ && !wanted_) let_go();
                     });
  }

  // Ends whatever inhibition is held; each call is sent and not waited for.
  void let_go() {
    if (!portal_request_.isEmpty()) {
      bus_.asyncCall(QDBusMessage::createMethodCall(
                         portal_service, portal_request_,
                         QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close")),
                     call_timeout_ms);
      portal_request_.clear();
    }
    if (pm_cookie_ != 0) {
      QDBusMessage call = QDBusMessage::createMethodCall(pm_service, pm_path, pm_interface,
                                                         QStringLiteral("UnInhibit"));
      call << pm_cookie_;
      bus_.asyncCall(call, call_timeout_ms);
      pm_cookie_ = 0;
    }
  }

  QDBusConnection bus_;
  std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
  bool wanted_ = false;     // a job runs
  bool asking_ = false;     // a call is waiting for its answer
  QString portal_request_;  // the portal's request object, while held
  unsigned pm_cookie_ = 0;  // PowerManagement's cookie, while held
  unsigned token_serial_ = 0;
};

}  // namespace

std::unique_ptr<KeepAwake> system_keep_awake() { return std::make_unique<SessionInhibit>(); }
