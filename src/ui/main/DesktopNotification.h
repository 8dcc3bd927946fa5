// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace tolva {

// Shows a notification on the desktop through the session bus's notification service
// (org.freedesktop.Notifications). text is plain text (a sender's From and Subject): it is
// escaped for a server that reads markup. Never waits for it: without a bus or a service
// nothing happens.
void NotifyDesktop(const QString& summary, const QString& text);

}  // namespace tolva
