// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace tolva {

void NotifyDesktop(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage notify = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                         "/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "Notify");
    QVariantMap hints;
    hints["desktop-entry"] = QString("org.tolvamail.TolvaMail");
    hints["category"] = QString("email.arrived");
    notify << QString("TolvaMail") << 0u << QString("tolvamail") << summary << body << QStringList()
           << hints << -1;
    bus.send(notify);
}

}  // namespace tolva
