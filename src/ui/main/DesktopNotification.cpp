// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace tolva {

namespace {

const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";

// A server that reads markup in the body gets the text escaped, so a sender's "<img src=...>"
// in a Subject is shown as those characters, never loaded or linked; one that does not gets
// the text as it is, which it shows as it is.
QString BodyFor(const QStringList& capabilities, const QString& text) {
    return capabilities.contains("body-markup") ? text.toHtmlEscaped() : text;
}

void SendNotify(QDBusConnection& bus, const QString& summary, const QString& body) {
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
    QVariantMap hints;
    hints["desktop-entry"] = QString("org.tolvamail.TolvaMail");
    hints["category"] = QString("email.arrived");
    notify << QString("TolvaMail") << 0u << QString("tolvamail") << summary << body << QStringList()
           << hints << -1;
    bus.send(notify);
}

}  // namespace

void NotifyDesktop(const QString& summary, const QString& text) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // Asked each time: the server can change while we run.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, kService, "GetCapabilities");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [summary, text](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         const QDBusPendingReply<QStringList> reply = *call;
                         // A server that cannot say what it reads is taken to read markup.
                         const QStringList capabilities =
                             reply.isError() ? QStringList{"body-markup"} : reply.value();
                         QDBusConnection bus = QDBusConnection::sessionBus();
                         SendNotify(bus, summary, BodyFor(capabilities, text));
                     });
}

}  // namespace tolva
